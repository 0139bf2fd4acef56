// The one place GUI code recovers from an error break.
//
// The runtime error handler has shown the error's message before it throws
// ErrorBreak; what is left is to abandon the work that met it. An action of
// a screen also ends the screen, since the tables it works on can no longer
// be trusted. Every slot, event handler and screen entry that runs data code
// goes through here, so no ErrorBreak ever crosses Qt's event loop.
#pragma once

#include <functional>

class QWidget;

namespace torv::toolkit {

// Runs `work`; false when an error break abandoned it.
bool Recover(const std::function<void()>& work);

// Ends the dialog `screen` is in (cancelled, without the closing check)
// from the event loop, once the handler that met the error has returned.
// Nothing for a control outside a dialog.
void EndScreen(QWidget* screen);

// Runs `work` as an action of `screen`: an error break ends the screen.
// False when it did.
bool ScreenAction(QWidget* screen, const std::function<void()>& work);

}  // namespace torv::toolkit

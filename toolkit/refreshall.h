// REFRESHALL: after an editor changed bound variables itself (a lost-focus
// hook copying one field into another, say), shows every control's value
// again where its text no longer matches.
#pragma once

namespace torv::toolkit {

class TDialog;

// Edit fields whose text (without trailing blanks) differs from their value
// as it would be shown are shown again; fields keeping a mistyped date or
// number, list views and a focused combo box are left alone; any other
// control is repainted. A call made while one is running (a change hook
// calling back) returns at once.
void REFRESHALL(TDialog& dialog);

}  // namespace torv::toolkit

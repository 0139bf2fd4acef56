// The desktop's programs: the PDF viewer and the mail program. Each is
// started directly with an argument list, never through a shell.
#pragma once

#include <string>

namespace torv::gui {

// Opens `path` with the program the desktop associates with its type.
bool OpenWithDesktop(const std::string& path);

// Opens the user's mail program on a new mail with `path` attached:
// `xdg-email --attach`, or with the marker file Thunderbird's compose
// window. False when the program could not be started.
bool ComposeMailWith(const std::string& path);

}  // namespace torv::gui

// The state of the Num Lock and Caps Lock keys, for the message bar.
#pragma once

#include <optional>

namespace torv::gui {

struct LockKeys {
  std::optional<bool> num;   // nullopt: the system cannot tell
  std::optional<bool> caps;
};

// Asks the window system; both unknown where it cannot be asked (no X
// server, another platform plugin).
LockKeys QueryLockKeys();

}  // namespace torv::gui

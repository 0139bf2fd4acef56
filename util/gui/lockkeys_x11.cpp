// Lock-key state on X11, through the Xkb named indicators. libX11 is loaded
// at run time so that the program neither links against it nor needs it on
// other window systems.
#include <dlfcn.h>

#include <QGuiApplication>

#include "util/gui/lockkeys.h"

namespace torv::gui {

namespace {

using Display = void;
using Atom = unsigned long;
using Bool = int;

// Holds libX11, one display connection and the two indicator atoms; copying is deleted so the
// display is closed and the library unloaded only once.
class XkbIndicators {
 public:
  XkbIndicators() {
    lib_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (lib_ == nullptr) return;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib_, "XOpenDisplay"));
    auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(lib_, "XInternAtom"));
    indicator_ = reinterpret_cast<Bool (*)(Display*, Atom, int*, Bool*, void*, Bool*)>(
        dlsym(lib_, "XkbGetNamedIndicator"));
    close_ = reinterpret_cast<int (*)(Display*)>(dlsym(lib_, "XCloseDisplay"));
    if (open == nullptr || intern == nullptr || indicator_ == nullptr || close_ == nullptr) return;
    // A missing symbol or no display leaves display_ null, which State reads as unknown; the null
    // name picks the display from the environment.
    display_ = open(nullptr);
    if (display_ == nullptr) return;
    num_ = intern(display_, "Num Lock", 0);
    caps_ = intern(display_, "Caps Lock", 0);
  }
  ~XkbIndicators() {
    if (display_ != nullptr) close_(display_);
    // The display is closed before the library that provides close_ is unloaded.
    if (lib_ != nullptr) dlclose(lib_);
  }
  XkbIndicators(const XkbIndicators&) = delete;
  XkbIndicators& operator=(const XkbIndicators&) = delete;

  std::optional<bool> State(bool caps) const {
    if (display_ == nullptr) return std::nullopt;
    Bool on = 0;
    // Only the on state is asked for; a false return, such as an indicator the server does not
    // name, reads as unknown.
    if (!indicator_(display_, caps ? caps_ : num_, nullptr, &on, nullptr, nullptr)) return std::nullopt;
    return on != 0;
  }

 private:
  void* lib_ = nullptr;
  Display* display_ = nullptr;
  Bool (*indicator_)(Display*, Atom, int*, Bool*, void*, Bool*) = nullptr;
  int (*close_)(Display*) = nullptr;
  Atom num_ = 0;
  Atom caps_ = 0;
};

}  // namespace

LockKeys QueryLockKeys() {
  // Under any other platform plugin libX11 is never loaded and both keys stay unknown.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  // Built on the first call and kept for the program's life; a failed set-up is not tried again.
  static const XkbIndicators indicators;
  return {indicators.State(false), indicators.State(true)};
}

}  // namespace torv::gui

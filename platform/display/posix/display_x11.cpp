#include "platform/display/display.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

PlatformDisplayLostHandler s_handler = nullptr;
char s_what[256];

int DisplayIoError(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  std::snprintf(s_what, sizeof s_what, "X connection to %s broken", name && *name ? name : "the display");
  s_handler(s_what);
  std::_Exit(1);  // never reached: a handler that returned would have Xlib exit with the clean-up
}

}  // namespace

bool PlatformWatchDisplay(PlatformDisplayLostHandler handler) {
  // The Xlib that SDL (or the OpenGL library) has loaded already, if any: the handler is one per
  // process, so it covers every connection, SDL's and the OpenGL driver's.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib || !handler) {
    if (xlib) dlclose(xlib);
    return false;
  }
  auto set_handler = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
  if (set_handler) {
    s_handler = handler;
    set_handler(DisplayIoError);
  }
  dlclose(xlib);  // only the reference this lookup took: the library stays loaded
  return set_handler != nullptr;
}

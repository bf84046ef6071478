// SDL draws the box on the desktops of these systems.
#include "platform/msgbox/msgbox.h"

#include <SDL.h>

void PlatformShowErrorBox(const char* title, const char* text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", text ? text : "", nullptr);
}

// The error screen: a window titled "Zyvo Error" with the reason centred in it, drawn into a 32-bit
// canvas that retro_run hands to the host every frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libretro/retro_core.h"
#include "libretro/ugui.h"

namespace {

// Draws one window holding one centred textbox into a canvas in memory. ShowErrorScreen stores the
// message, asks the host for 32-bit pixels and builds the window; after that, each gui_draw makes
// the toolkit paint through GuiSetPixel. Message, window and canvas are shared by all the
// functions here, so only one such screen exists at a time.
UG_GUI gui;
UG_DEVICE display;
UG_WINDOW window;
UG_OBJECT objects[2];
UG_TEXTBOX textbox;

uint32_t* canvas = nullptr;
int canvasWidth = 0, canvasHeight = 0;
char message[4096];

// The toolkit keeps the title by pointer.
const char kTitle[] = "Zyvo Error";

void GuiSetPixel(UG_S16 x, UG_S16 y, UG_COLOR colour) {
  // The canvas is one run of rows without padding: at width 320, pixel (5, 2) is element 645.
  // Without a canvas, drawing does nothing.
  if (canvas) canvas[x + y * canvasWidth] = colour;
}

void GuiFlush() {}

void WindowCallback(UG_MESSAGE*) {}

}  // namespace

void ShowErrorScreen(const char* text) {
  // Stored before gui_init, which hands the message buffer to the new textbox.
  gui_set_message(text);
  bErrorScreen = true;
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (environ_cb) environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
  gui_init(nFrameBufferWidth, nFrameBufferHeight, 4);
  gui_set_window_title(kTitle);
}

void gui_init(int width, int height, int bytesPerPixel) {
  // Releasing the old canvas lets this run again with another size; pointers from
  // gui_get_framebuffer end here.
  std::free(canvas);
  canvasWidth = width;
  canvasHeight = height;
  canvas = (width > 0 && height > 0 && bytesPerPixel > 0)
               ? static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), size_t(bytesPerPixel)))
               : nullptr;
  display = {UG_S16(width), UG_S16(height), GuiSetPixel, GuiFlush};
  UG_Init(&gui, &display);
  UG_FontSelect(&FONT_6X8);
  UG_WindowCreate(&window, objects, 2, WindowCallback);
  UG_WindowSetStyle(&window, WND_STYLE_2D | WND_STYLE_SHOW_TITLE);
  UG_WindowSetForeColor(&window, C_BLACK);
  UG_WindowSetTitleTextFont(&window, &FONT_6X8);
  UG_WindowSetXStart(&window, 0);
  UG_WindowSetYStart(&window, 0);
  // End coordinates are inclusive, hence the minus one.
  UG_WindowSetXEnd(&window, UG_S16(width - 1));
  UG_WindowSetYEnd(&window, UG_S16(height - 1));
  UG_TextboxCreate(&window, &textbox, 0, 0, 0, UG_S16(UG_WindowGetInnerWidth(&window) - 1),
                   UG_S16(UG_WindowGetInnerHeight(&window) - 1));
  UG_TextboxSetAlignment(&window, 0, ALIGN_CENTER);
  UG_TextboxSetText(&window, 0, message);
  UG_WindowShow(&window);
}

void gui_set_message(const char* text) {
  std::memset(message, 0, sizeof(message));
  // Text beyond 4095 characters is cut, and null becomes an empty message.
  std::snprintf(message, sizeof(message), "%s", text ? text : "");
  UG_TextboxSetText(&window, 0, message);
}

void gui_set_window_title(const char* title) { UG_WindowSetTitleText(&window, title); }

void gui_draw() {
  if (message[0]) UG_TextboxSetText(&window, 0, message);
  UG_Update();
}

uint32_t* gui_get_framebuffer() { return canvas; }

const char* gui_get_message() { return message; }

void gui_window_resize(int x0, int y0, int x1, int y1) {
  UG_WindowResize(&window, UG_S16(x0), UG_S16(y0), UG_S16(x1), UG_S16(y1));
}

void gui_exit() {
  std::free(canvas);
  // Cleared so that a second call frees nothing and late drawing is ignored.
  canvas = nullptr;
  canvasWidth = canvasHeight = 0;
}

// A small GUI toolkit for software canvases: one display drawn through a pixel routine, windows
// with a title bar, and text boxes inside them. Only the parts the error screen uses.
#pragma once

#include <cstdint>

typedef int16_t UG_S16;
typedef uint8_t UG_U8;
typedef uint32_t UG_COLOR;
typedef int8_t UG_RESULT;

enum : UG_RESULT { UG_RESULT_OK = 0, UG_RESULT_FAIL = -1 };

// Window styles: bit 1 shows the title bar; without bit 0 the window is flat.
enum : UG_U8 { WND_STYLE_2D = 0x00, WND_STYLE_3D = 0x01, WND_STYLE_HIDE_TITLE = 0x00, WND_STYLE_SHOW_TITLE = 0x02 };

// Text alignment: horizontal bits 0-2, vertical bits 3-5.
enum : UG_U8 {
  ALIGN_H_LEFT = 0x01,
  ALIGN_H_CENTER = 0x02,
  ALIGN_H_RIGHT = 0x04,
  ALIGN_V_TOP = 0x08,
  ALIGN_V_CENTER = 0x10,
  ALIGN_V_BOTTOM = 0x20,
  ALIGN_CENTER = ALIGN_H_CENTER | ALIGN_V_CENTER,
  ALIGN_CENTER_LEFT = ALIGN_H_LEFT | ALIGN_V_CENTER,
};

constexpr UG_COLOR C_BLACK = 0x000000;
constexpr UG_COLOR C_WHITE = 0xFFFFFF;
constexpr UG_COLOR C_BLUE = 0x0000FF;
constexpr UG_COLOR C_WINDOW_BACK = 0xF0F0F0;
constexpr UG_COLOR C_TITLE_INACTIVE = 0x808080;
constexpr int UG_TITLE_HEIGHT = 15;

// A fixed-size font: rows of bit patterns per character, the leftmost pixel in the highest of
// char_width bits.
struct UG_FONT {
  const uint8_t* rows;  // char_height bytes per character, start_char first
  UG_U8 char_width;
  UG_U8 char_height;
  UG_U8 cell_width;   // advance per character
  UG_U8 cell_height;  // advance per line
  UG_U8 start_char;
  UG_U8 end_char;
};

extern const UG_FONT FONT_6X8;

struct UG_MESSAGE {
  UG_U8 type;
  UG_U8 id;
};

struct UG_DEVICE {
  UG_S16 x_dim;
  UG_S16 y_dim;
  void (*pset)(UG_S16 x, UG_S16 y, UG_COLOR c);
  void (*flush)();
};

struct UG_TEXTBOX {
  const char* str;
  const UG_FONT* font;
  UG_COLOR fc;
  UG_COLOR bc;
  UG_U8 align;
};

struct UG_OBJECT {
  UG_U8 used;
  UG_U8 id;
  UG_U8 update;
  UG_S16 xs, ys, xe, ye;  // window-relative, inside the window's inner area
  UG_TEXTBOX* textbox;
};

struct UG_WINDOW {
  UG_OBJECT* objs;
  UG_U8 objcnt;
  UG_U8 visible;
  UG_U8 redraw;
  UG_U8 style;
  UG_COLOR fc;
  UG_COLOR bc;
  UG_S16 xs, ys, xe, ye;
  const char* title;
  const UG_FONT* title_font;
  UG_COLOR title_fc;
  UG_COLOR title_bc;
  void (*cb)(UG_MESSAGE*);
};

struct UG_GUI {
  UG_DEVICE* device;
  const UG_FONT* font;
  UG_WINDOW* active;
};

UG_RESULT UG_Init(UG_GUI* gui, UG_DEVICE* device);
void UG_FontSelect(const UG_FONT* font);
// Draws what changed since the last update, then flushes the display.
void UG_Update();

UG_RESULT UG_WindowCreate(UG_WINDOW* wnd, UG_OBJECT* objs, UG_U8 count, void (*cb)(UG_MESSAGE*));
UG_RESULT UG_WindowShow(UG_WINDOW* wnd);
UG_RESULT UG_WindowSetStyle(UG_WINDOW* wnd, UG_U8 style);
UG_RESULT UG_WindowSetForeColor(UG_WINDOW* wnd, UG_COLOR c);
UG_RESULT UG_WindowSetBackColor(UG_WINDOW* wnd, UG_COLOR c);
// The title text is kept by pointer.
UG_RESULT UG_WindowSetTitleText(UG_WINDOW* wnd, const char* str);
UG_RESULT UG_WindowSetTitleTextFont(UG_WINDOW* wnd, const UG_FONT* font);
UG_RESULT UG_WindowSetXStart(UG_WINDOW* wnd, UG_S16 xs);
UG_RESULT UG_WindowSetYStart(UG_WINDOW* wnd, UG_S16 ys);
UG_RESULT UG_WindowSetXEnd(UG_WINDOW* wnd, UG_S16 xe);
UG_RESULT UG_WindowSetYEnd(UG_WINDOW* wnd, UG_S16 ye);
UG_RESULT UG_WindowResize(UG_WINDOW* wnd, UG_S16 xs, UG_S16 ys, UG_S16 xe, UG_S16 ye);
UG_S16 UG_WindowGetInnerWidth(const UG_WINDOW* wnd);
UG_S16 UG_WindowGetInnerHeight(const UG_WINDOW* wnd);

UG_RESULT UG_TextboxCreate(UG_WINDOW* wnd, UG_TEXTBOX* txb, UG_U8 id, UG_S16 xs, UG_S16 ys, UG_S16 xe, UG_S16 ye);
UG_RESULT UG_TextboxSetAlignment(UG_WINDOW* wnd, UG_U8 id, UG_U8 align);
// The text is kept by pointer; setting it again marks the box for redrawing.
UG_RESULT UG_TextboxSetText(UG_WINDOW* wnd, UG_U8 id, const char* str);

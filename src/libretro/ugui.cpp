// The toolkit: windows and text boxes drawn through the display's pixel routine. A window is drawn
// whole when it is shown or moved; a text box again whenever its text is set.
#include "libretro/ugui.h"

#include <cstring>

namespace {

// Null until UG_Init succeeds; drawing, updates, font selection and window creation all test it
// first.
UG_GUI* gui = nullptr;

void PSet(UG_S16 x, UG_S16 y, UG_COLOR c) {
  // The display's bounds are the toolkit's; the pixel routine sees only points inside them.
  if (!gui || !gui->device || x < 0 || y < 0 || x >= gui->device->x_dim || y >= gui->device->y_dim) return;
  gui->device->pset(x, y, c);
}

// Both corners are inclusive, so x1 = 2 and x2 = 4 fill three columns, and an end below its start
// fills nothing.
void FillFrame(UG_S16 x1, UG_S16 y1, UG_S16 x2, UG_S16 y2, UG_COLOR c) {
  for (UG_S16 y = y1; y <= y2; y++)
    for (UG_S16 x = x1; x <= x2; x++) PSet(x, y, c);
}

bool HasTitle(const UG_WINDOW* wnd) { return wnd->style & WND_STYLE_SHOW_TITLE; }
int Border(const UG_WINDOW* wnd) { return (wnd->style & WND_STYLE_3D) ? 3 : 0; }

// Characters the font lacks show as '?'; a UTF-8 sequence counts as one character.
UG_U8 Glyph(const UG_FONT* font, const char*& p) {
  unsigned char c = static_cast<unsigned char>(*p++);
  // Skipping the continuation bytes keeps one cell per character: the two bytes C3 A9 advance p by
  // two and yield one glyph. The terminating zero is no continuation byte, so the skip stops
  // there.
  if (c >= 0x80)
    while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) p++;
  return (c >= font->start_char && c <= font->end_char) ? c : '?';
}

// Steps with Glyph just as PutText does, so the measured width matches the cells drawn.
int LineLength(const UG_FONT* font, const char* p) {
  int n = 0;
  while (*p && *p != '\n') {
    Glyph(font, p);
    n++;
  }
  return n;
}

void PutChar(const UG_FONT* font, UG_U8 c, int x, int y, UG_COLOR fc, int clipX1, int clipY1, int clipX2, int clipY2) {
  // With char_height 8 and start_char 32, 'A' (65) starts at byte 33 * 8 = 264.
  const uint8_t* rows = font->rows + (c - font->start_char) * font->char_height;
  for (int r = 0; r < font->char_height; r++) {
    for (int b = 0; b < font->char_width; b++) {
      // For char_width 6, column 0 tests bit 5 and column 5 tests bit 0. Clear bits are skipped,
      // so the background stays visible around the strokes.
      if (!(rows[r] & (1u << (font->char_width - 1 - b)))) continue;
      int px = x + b, py = y + r;
      if (px >= clipX1 && px <= clipX2 && py >= clipY1 && py <= clipY2) PSet(UG_S16(px), UG_S16(py), fc);
    }
  }
}

// Lines at the line feeds, placed by the alignment inside the box, clipped to it.
void PutText(const UG_FONT* font, const char* str, UG_U8 align, UG_COLOR fc, int x1, int y1, int x2, int y2) {
  if (!str || !font) return;
  // An empty string is still one line, and a trailing line feed adds an empty one that counts
  // towards the height.
  int lines = 1;
  for (const char* p = str; *p; p++) lines += *p == '\n';
  const int height = lines * font->cell_height;
  int y = y1;
  // Two lines of cell height 10 in a box from y 0 to 39 start at (40 - 20) / 2 = 10. Text taller
  // than the box gets a negative offset, and the clipping in PutChar trims it. With no vertical
  // flag the text stays at the top.
  if (align & ALIGN_V_CENTER) y = y1 + ((y2 - y1 + 1) - height) / 2;
  if (align & ALIGN_V_BOTTOM) y = y2 + 1 - height;
  const char* p = str;
  for (int line = 0; line < lines; line++) {
    const int width = LineLength(font, p) * font->cell_width;
    int x = x1;
    if (align & ALIGN_H_CENTER) x = x1 + ((x2 - x1 + 1) - width) / 2;
    if (align & ALIGN_H_RIGHT) x = x2 + 1 - width;
    while (*p && *p != '\n') {
      UG_U8 c = Glyph(font, p);
      PutChar(font, c, x, y, fc, x1, y1, x2, y2);
      x += font->cell_width;
    }
    // Steps over the line feed that ended this line; at the end of the string p stays on the
    // terminator.
    if (*p == '\n') p++;
    y += font->cell_height;
  }
}

UG_OBJECT* FindObject(UG_WINDOW* wnd, UG_U8 id) {
  if (!wnd) return nullptr;
  for (UG_U8 i = 0; i < wnd->objcnt; i++)
    if (wnd->objs[i].used && wnd->objs[i].id == id) return &wnd->objs[i];
  return nullptr;
}

// Must agree with the layout in DrawWindow. A 3D window with a title at 10, 20 has its inner
// origin at 13, 38: 3 for the border, 15 for the title bar.
void InnerOrigin(const UG_WINDOW* wnd, int* x, int* y) {
  *x = wnd->xs + Border(wnd);
  *y = wnd->ys + Border(wnd) + (HasTitle(wnd) ? UG_TITLE_HEIGHT : 0);
}

void DrawTextbox(UG_WINDOW* wnd, UG_OBJECT* obj) {
  int ox, oy;
  InnerOrigin(wnd, &ox, &oy);
  const int x1 = ox + obj->xs, y1 = oy + obj->ys, x2 = ox + obj->xe, y2 = oy + obj->ye;
  // Filling the whole box first erases the previous text.
  FillFrame(UG_S16(x1), UG_S16(y1), UG_S16(x2), UG_S16(y2), obj->textbox->bc);
  PutText(obj->textbox->font, obj->textbox->str, obj->textbox->align, obj->textbox->fc, x1, y1, x2, y2);
  obj->update = 0;
}

void DrawWindow(UG_WINDOW* wnd) {
  int top = wnd->ys;
  const int b = Border(wnd);
  if (b) {
    FillFrame(wnd->xs, wnd->ys, wnd->xe, wnd->ys + b - 1, C_WHITE);
    FillFrame(wnd->xs, wnd->ys, wnd->xs + b - 1, wnd->ye, C_WHITE);
    // Drawn after the white edges, so the corners they share at bottom left and top right end up
    // grey.
    FillFrame(wnd->xs, wnd->ye - b + 1, wnd->xe, wnd->ye, C_TITLE_INACTIVE);
    FillFrame(wnd->xe - b + 1, wnd->ys, wnd->xe, wnd->ye, C_TITLE_INACTIVE);
    top += b;
  }
  if (HasTitle(wnd)) {
    const int x1 = wnd->xs + b, x2 = wnd->xe - b, y2 = top + UG_TITLE_HEIGHT - 1;
    FillFrame(UG_S16(x1), UG_S16(top), UG_S16(x2), UG_S16(y2), wnd->title_bc);
    PutText(wnd->title_font, wnd->title, ALIGN_CENTER_LEFT, wnd->title_fc, x1 + 3, top, x2, y2);
    top += UG_TITLE_HEIGHT;
  }
  FillFrame(UG_S16(wnd->xs + b), UG_S16(top), UG_S16(wnd->xe - b), UG_S16(wnd->ye - b), wnd->bc);
  wnd->redraw = 0;
  // The body fill has painted over the text boxes, so each one in use is marked; UG_Update draws
  // them right after this in the same pass.
  for (UG_U8 i = 0; i < wnd->objcnt; i++)
    if (wnd->objs[i].used) wnd->objs[i].update = 1;
}

}  // namespace

UG_RESULT UG_Init(UG_GUI* g, UG_DEVICE* device) {
  // The pixel routine is required, while flush may be null. A failed call leaves the current gui
  // in place.
  if (!g || !device || !device->pset) return UG_RESULT_FAIL;
  g->device = device;
  g->font = nullptr;
  g->active = nullptr;
  gui = g;
  return UG_RESULT_OK;
}

// Windows and text boxes copy this pointer when created, so select the font before creating them;
// a later selection leaves existing ones as they are.
void UG_FontSelect(const UG_FONT* font) {
  if (gui) gui->font = font;
}

void UG_Update() {
  if (!gui) return;
  UG_WINDOW* wnd = gui->active;
  if (wnd && wnd->visible) {
    // The window must come before its boxes, since DrawWindow covers them and sets their update
    // marks.
    if (wnd->redraw) DrawWindow(wnd);
    for (UG_U8 i = 0; i < wnd->objcnt; i++) {
      UG_OBJECT* obj = &wnd->objs[i];
      if (obj->used && obj->update && obj->textbox) DrawTextbox(wnd, obj);
    }
  }
  if (gui->device->flush) gui->device->flush();
}

UG_RESULT UG_WindowCreate(UG_WINDOW* wnd, UG_OBJECT* objs, UG_U8 count, void (*cb)(UG_MESSAGE*)) {
  if (!wnd || !objs || count == 0 || !gui) return UG_RESULT_FAIL;
  // Clears the used marks, so all slots are free for UG_TextboxCreate.
  std::memset(objs, 0, sizeof(UG_OBJECT) * count);
  *wnd = {};
  wnd->objs = objs;
  wnd->objcnt = count;
  wnd->style = WND_STYLE_3D | WND_STYLE_SHOW_TITLE;
  wnd->fc = C_BLACK;
  wnd->bc = C_WINDOW_BACK;
  // Ends are inclusive: a display 640 wide gives xe = 639. The window starts out covering the
  // whole display, but stays hidden until UG_WindowShow.
  wnd->xe = UG_S16(gui->device->x_dim - 1);
  wnd->ye = UG_S16(gui->device->y_dim - 1);
  wnd->title = "";
  wnd->title_font = gui->font;
  wnd->title_fc = C_WHITE;
  wnd->title_bc = C_BLUE;
  wnd->cb = cb;
  return UG_RESULT_OK;
}

UG_RESULT UG_WindowShow(UG_WINDOW* wnd) {
  if (!wnd || !gui) return UG_RESULT_FAIL;
  wnd->visible = 1;
  wnd->redraw = 1;
  // Only the active window is drawn, so showing one takes the place of the window shown before.
  gui->active = wnd;
  return UG_RESULT_OK;
}

UG_RESULT UG_WindowSetStyle(UG_WINDOW* wnd, UG_U8 style) {
  if (!wnd) return UG_RESULT_FAIL;
  // The style decides border and title bar, so it also shifts the inner origin; the full redraw
  // places the text boxes anew.
  wnd->style = style;
  wnd->redraw = 1;
  return UG_RESULT_OK;
}

UG_RESULT UG_WindowSetForeColor(UG_WINDOW* wnd, UG_COLOR c) {
  if (!wnd) return UG_RESULT_FAIL;
  // Serves as the default text colour for boxes created later; existing boxes keep their own copy.
  wnd->fc = c;
  wnd->redraw = 1;
  return UG_RESULT_OK;
}

UG_RESULT UG_WindowSetBackColor(UG_WINDOW* wnd, UG_COLOR c) {
  if (!wnd) return UG_RESULT_FAIL;
  wnd->bc = c;
  wnd->redraw = 1;
  return UG_RESULT_OK;
}

UG_RESULT UG_WindowSetTitleText(UG_WINDOW* wnd, const char* str) {
  if (!wnd) return UG_RESULT_FAIL;
  wnd->title = str ? str : "";
  wnd->redraw = 1;
  return UG_RESULT_OK;
}

UG_RESULT UG_WindowSetTitleTextFont(UG_WINDOW* wnd, const UG_FONT* font) {
  if (!wnd || !font) return UG_RESULT_FAIL;
  wnd->title_font = font;
  wnd->redraw = 1;
  return UG_RESULT_OK;
}

// Each edge is checked against the other three as they stand, so order matters: moving 100..200 to
// 300..400 needs the end set first, because a start of 300 is refused while the end is 200.
UG_RESULT UG_WindowSetXStart(UG_WINDOW* wnd, UG_S16 xs) { return UG_WindowResize(wnd, xs, wnd->ys, wnd->xe, wnd->ye); }
UG_RESULT UG_WindowSetYStart(UG_WINDOW* wnd, UG_S16 ys) { return UG_WindowResize(wnd, wnd->xs, ys, wnd->xe, wnd->ye); }
UG_RESULT UG_WindowSetXEnd(UG_WINDOW* wnd, UG_S16 xe) { return UG_WindowResize(wnd, wnd->xs, wnd->ys, xe, wnd->ye); }
UG_RESULT UG_WindowSetYEnd(UG_WINDOW* wnd, UG_S16 ye) { return UG_WindowResize(wnd, wnd->xs, wnd->ys, wnd->xe, ye); }

UG_RESULT UG_WindowResize(UG_WINDOW* wnd, UG_S16 xs, UG_S16 ys, UG_S16 xe, UG_S16 ye) {
  // Everything is checked before anything is stored, so a refused size leaves the window
  // unchanged. A window of one pixel is allowed.
  if (!wnd || !gui || xs < 0 || ys < 0 || xe < xs || ye < ys || xe >= gui->device->x_dim || ye >= gui->device->y_dim)
    return UG_RESULT_FAIL;
  wnd->xs = xs;
  wnd->ys = ys;
  wnd->xe = xe;
  wnd->ye = ye;
  wnd->redraw = 1;
  return UG_RESULT_OK;
}

UG_S16 UG_WindowGetInnerWidth(const UG_WINDOW* wnd) {
  // A 3D window from 0 to 639 gives 640 - 6 = 634, so the last inner column is 633.
  return wnd ? UG_S16(wnd->xe - wnd->xs + 1 - 2 * Border(wnd)) : 0;
}

UG_S16 UG_WindowGetInnerHeight(const UG_WINDOW* wnd) {
  return wnd ? UG_S16(wnd->ye - wnd->ys + 1 - 2 * Border(wnd) - (HasTitle(wnd) ? UG_TITLE_HEIGHT : 0)) : 0;
}

UG_RESULT UG_TextboxCreate(UG_WINDOW* wnd, UG_TEXTBOX* txb, UG_U8 id, UG_S16 xs, UG_S16 ys, UG_S16 xe, UG_S16 ye) {
  // Ids are unique within a window, which lets FindObject stop at the first match.
  if (!wnd || !txb || !gui || FindObject(wnd, id)) return UG_RESULT_FAIL;
  UG_OBJECT* obj = nullptr;
  for (UG_U8 i = 0; i < wnd->objcnt && !obj; i++)
    if (!wnd->objs[i].used) obj = &wnd->objs[i];
  if (!obj) return UG_RESULT_FAIL;
  *txb = {"", gui->font, wnd->fc, wnd->bc, ALIGN_CENTER};
  *obj = {1, id, 1, xs, ys, xe, ye, txb};
  return UG_RESULT_OK;
}

UG_RESULT UG_TextboxSetAlignment(UG_WINDOW* wnd, UG_U8 id, UG_U8 align) {
  UG_OBJECT* obj = FindObject(wnd, id);
  if (!obj) return UG_RESULT_FAIL;
  obj->textbox->align = align;
  obj->update = 1;
  return UG_RESULT_OK;
}

UG_RESULT UG_TextboxSetText(UG_WINDOW* wnd, UG_U8 id, const char* str) {
  UG_OBJECT* obj = FindObject(wnd, id);
  if (!obj) return UG_RESULT_FAIL;
  // Null becomes an empty string, leaving just the background. The update mark waits until the
  // window is active and visible.
  obj->textbox->str = str ? str : "";
  obj->update = 1;
  return UG_RESULT_OK;
}

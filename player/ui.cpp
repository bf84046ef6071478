/*
 * Keeps a frame going from input to screen and wraps the widgets that are drawn in between.
 * UiCreateContext comes first, then one of the two init calls, which sets the flags that steer the
 * frame, draw and shutdown calls. Input arriving between frames waits in static variables until
 * UiNewFrame hands it to ImGui. While uiTrace points to a trace, the text and control wrappers
 * also record their label and measure whether it fits before they draw; otherwise they go straight
 * to ImGui.
 */
#include "player/ui.h"

#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "player/sdl3_compat.h"

UiTrace* uiTrace = nullptr;

namespace {

// Chosen by the last init call; frame, draw and shutdown must all address the same renderer
// backend.
bool s_opengl = false;
// Each ready flag holds its backend's own init result, so a backend that failed to start is
// neither called nor shut down.
bool s_platform_ready = false;
bool s_renderer_ready = false;
bool s_mouse_pending = false;
// One position, not a queue: with several moves between two frames the last one wins.
ImVec2 s_mouse_pos;
bool s_release_buttons = false;

// Segoe UI is the Windows face; here the DejaVu face that the build's font package installs.
const char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Inclusive pairs ended by a zero: Latin-1, then the bullet U+2022 alone. ImGui keeps the pointer
// until it builds the font atlas, so the array must have static lifetime.
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2022, 0x2022, 0};

// Builds the lines a test looks up, such as "button:Criar sala" or, when disabled, "button:Criar
// sala (disabled)".
void Record(const char* kind, const char* label, bool enabled = true) {
  if (!uiTrace) return;
  std::string item = std::string(kind) + ":" + label;
  if (!enabled) item += " (disabled)";
  uiTrace->items.push_back(std::move(item));
}

// The label a widget shows: ImGui hides what follows "##".
std::string Visible(const char* label) {
  // "Sair##menu" gives "Sair", and "##menu" gives an empty string.
  std::string text(label);
  size_t hidden = text.find("##");
  return hidden == std::string::npos ? text : text.substr(0, hidden);
}

float TextWidth(const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; }

// Wrapping breaks lines between words only: the longest word must fit.
float LongestWord(const std::string& text) {
  float widest = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" \n", start);
    // The last word has no separator after it; it ends with the text. Two separators in a row give
    // an empty word of width 0, which changes nothing.
    if (end == std::string::npos) end = text.size();
    widest = std::max(widest, TextWidth(text.substr(start, end - start)));
    start = end + 1;
  }
  return widest;
}

// Notes an item whose text needs more than room pixels; room is what the column leaves at the
// cursor unless the item has a width of its own. Callers measure only while a test traces.
void Fit(const char* kind, const std::string& label, float needed, float room = -1) {
  if (room < 0) room = ImGui::GetContentRegionAvail().x;
  // Half a pixel of tolerance absorbs rounding: 100.4 fits in 100, 100.6 is noted.
  if (needed <= room + 0.5f) return;
  uiTrace->overflows.push_back(std::string(kind) + ":" + label + " needs " + std::to_string(static_cast<int>(needed)) +
                               " px of " + std::to_string(static_cast<int>(room)));
}

// A frame with its label beside it (combo, slider): the frame's width, the spacing, the label.
void FitLabelled(const char* kind, const char* label) {
  if (!uiTrace) return;
  const std::string visible = Visible(label);
  // A label that is all hidden, as in "##volume", takes no room beside the frame.
  if (visible.empty()) return;
  // CalcItemWidth sees a width set for the next item only until a widget uses it up, so callers
  // measure before they draw.
  Fit(kind, visible, ImGui::CalcItemWidth() + ImGui::GetStyle().ItemInnerSpacing.x + TextWidth(visible));
}

// A line of text as wide as it is drawn.
void FitText(const char* kind, const std::string& text) {
  if (uiTrace) Fit(kind, text, TextWidth(text));
}

// A box or circle (a frame's height square) with its label beside it.
void FitMarked(const char* kind, const char* label) {
  if (!uiTrace) return;
  const std::string visible = Visible(label);
  Fit(kind, visible, ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + TextWidth(visible));
}

// Text beyond 1023 bytes is cut, and vsnprintf still ends it with a null. The caller keeps
// ownership of args and calls va_end.
std::string Format(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  return buffer;
}

}  // namespace

// Compares whole lines: "button:Sair" does not find "button:Sair (disabled)".
bool UiTrace::Has(const std::string& item) const {
  return std::find(items.begin(), items.end(), item) != items.end();
}

void UiCreateContext() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // A null name keeps ImGui from reading or writing a settings file.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
  // ImGui asserts on a font file it cannot open, so the file is probed first. Without it no font
  // is added and ImGui falls back to its built-in one.
  if (FILE* probe = std::fopen(kFontPath, "rb")) {
    std::fclose(probe);
    io.Fonts->AddFontFromFileTTF(kFontPath, 19.0f, nullptr, kGlyphRanges);
  }
  // This fills the whole colour table, so it has to run before the single colours below are set.
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(18, 16);
  style.WindowRounding = 14;
  style.ChildRounding = 10;
  style.PopupRounding = 9;
  style.FramePadding = ImVec2(12, 8);
  style.FrameRounding = 7;
  style.ItemSpacing = ImVec2(12, 11);
  style.ScrollbarSize = 12;
  style.GrabRounding = 7;
  ImVec4* c = style.Colors;
  c[ImGuiCol_WindowBg] = ImVec4(0.035f, 0.05f, 0.08f, 0.98f);
  c[ImGuiCol_ChildBg] = ImVec4(0.055f, 0.075f, 0.11f, 1);
  c[ImGuiCol_Border] = ImVec4(0.16f, 0.22f, 0.30f, 1);
  c[ImGuiCol_FrameBg] = ImVec4(0.10f, 0.14f, 0.20f, 1);
  c[ImGuiCol_TitleBgActive] = ImVec4(0.05f, 0.11f, 0.17f, 1);
  c[ImGuiCol_CheckMark] = ImVec4(0.25f, 0.85f, 1, 1);
  c[ImGuiCol_SliderGrab] = ImVec4(0.25f, 0.85f, 1, 1);
  c[ImGuiCol_Button] = ImVec4(0.10f, 0.20f, 0.29f, 1);
  c[ImGuiCol_ButtonHovered] = ImVec4(0.12f, 0.35f, 0.46f, 1);
  c[ImGuiCol_ButtonActive] = ImVec4(0.16f, 0.48f, 0.60f, 1);
  c[ImGuiCol_Header] = ImVec4(0.11f, 0.30f, 0.40f, 1);
}

bool UiInitOpenGL(SDL_Window* window, void* gl_context) {
  s_opengl = true;
  s_platform_ready = ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
  // The shader version needs a context of OpenGL 3.3 or later. This runs even if the platform
  // backend failed; the result is true when both started.
  s_renderer_ready = ImGui_ImplOpenGL3_Init("#version 330 core");
  return s_platform_ready && s_renderer_ready;
}

bool UiInitSdlRenderer(SDL_Window* window, SDL_Renderer* renderer) {
  s_opengl = false;
  s_platform_ready = ImGui_ImplSDL2_InitForSDLRenderer(window);
  s_renderer_ready = ImGui_ImplSDLRenderer_Init(renderer);
  return s_platform_ready && s_renderer_ready;
}

void UiNewFrame() {
  if (s_renderer_ready) {
    if (s_opengl) {
      ImGui_ImplOpenGL3_NewFrame();
    } else {
      ImGui_ImplSDLRenderer_NewFrame();
    }
  }
  if (s_platform_ready) ImGui_ImplSDL2_NewFrame();
  // 1.86 takes the mouse from ImGuiIO as the platform backend left it: queued events go in now.
  ImGuiIO& io = ImGui::GetIO();
  if (s_mouse_pending) io.MousePos = s_mouse_pos;
  s_mouse_pending = false;
  // The platform backend has just written MouseDown and ImGui::NewFrame derives clicks and
  // releases from it, so the buttons can be cleared only between the two.
  if (s_release_buttons) {
    for (bool& down : io.MouseDown) down = false;
  }
  s_release_buttons = false;
  ImGui::NewFrame();
}

void UiRender() {
  // Runs without a renderer too, because each ImGui::NewFrame has to be closed before the next.
  ImGui::Render();
  if (!s_renderer_ready) return;
  if (s_opengl) {
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  } else {
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  }
}

void UiShutdown() {
  // Backends keep their data in the ImGui context, so they go first and the context last. The
  // cleared flags and the context check make a second call do nothing.
  if (s_renderer_ready) {
    if (s_opengl) {
      ImGui_ImplOpenGL3_Shutdown();
    } else {
      ImGui_ImplSDLRenderer_Shutdown();
    }
  }
  if (s_platform_ready) ImGui_ImplSDL2_Shutdown();
  s_renderer_ready = s_platform_ready = false;
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
}

void UiProcessEvent(const SDL_Event& event) {
  if (s_platform_ready) ImGui_ImplSDL2_ProcessEvent(&event);
}

void UiAddMousePosEvent(float x, float y) {
  s_mouse_pos = ImVec2(x, y);
  s_mouse_pending = true;
}

void UiReleaseMouseButtons() { s_release_buttons = true; }

ImGuiWindowFlags UiOverlayWindowFlags() {
  return ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
         ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
}

void UiText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  Record("text", text.c_str());
  FitText("text", text);
  // The text is already formatted; drawing it unformatted keeps a percent sign in it from being
  // read as a format again.
  ImGui::TextUnformatted(text.c_str());
}

void UiTextUnformatted(const char* text) {
  Record("text", text);
  FitText("text", text);
  ImGui::TextUnformatted(text);
}

void UiTextWrapped(const char* text) {
  Record("text", text);
  if (uiTrace) Fit("wrapped", text, LongestWord(text));
  // Position 0 wraps at the right edge of the window or column. The push needs its pop, or later
  // texts would wrap as well.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

void UiTextDisabledWrapped(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  // Recorded as "text", unlike UiTextDisabled, which records "dim".
  UiTextWrapped(text);
  ImGui::PopStyleColor();
}

void UiTextDisabled(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  Record("dim", text.c_str());
  FitText("dim", text);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

void UiTextColored(const ImVec4& colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  Record("text", text.c_str());
  FitText("text", text);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

bool UiButton(const char* label, const ImVec2& size, bool enabled) {
  Record("button", Visible(label).c_str(), enabled);
  if (uiTrace) {
    const std::string visible = Visible(label);
    const float text = TextWidth(visible) + 2 * ImGui::GetStyle().FramePadding.x;
    // A fixed width is checked twice: the button against the column, then the label with its
    // padding against the button. A 200 px button in a 180 px column fails the first, a label
    // needing 210 px the second.
    if (size.x > 0) {
      Fit("button", visible, size.x);
      Fit("button", visible, text, size.x);
    } else {
      Fit("button", visible, text);
    }
  }
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  // The test's press is matched against the visible label, so buttons that differ only after "##"
  // all answer to it.
  if (uiTrace && enabled && uiTrace->press == Visible(label)) pressed = true;
  return pressed && enabled;
}

bool UiCheckbox(const char* label, bool* value) {
  Record("checkbox", label);
  FitMarked("checkbox", label);
  return ImGui::Checkbox(label, value);
}

bool UiSliderFloat(const char* label, float* value, float min, float max, const char* format) {
  Record("slider", label);
  FitLabelled("slider", label);
  return ImGui::SliderFloat(label, value, min, max, format);
}

bool UiSliderInt(const char* label, int* value, int min, int max, const char* format) {
  Record("slider", label);
  FitLabelled("slider", label);
  return ImGui::SliderInt(label, value, min, max, format);
}

bool UiRadioButton(const char* label, bool active) {
  Record("radio", label);
  FitMarked("radio", label);
  return ImGui::RadioButton(label, active);
}

bool UiBeginCombo(const char* label, const char* preview) {
  // The chosen value is part of the line, as in "combo:Idioma=English", so a test can read the
  // selection.
  Record("combo", (std::string(label) + "=" + preview).c_str());
  FitLabelled("combo", label);
  if (uiTrace) {
    const float box = TextWidth(preview) + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();  // text, arrow
    // The preview has to fit inside the frame beside the arrow, whatever room the column has.
    Fit("combo", preview, box, ImGui::CalcItemWidth());
  }
  // UiEndCombo belongs to a true result only; ImGui has opened no popup to end when this is false.
  return ImGui::BeginCombo(label, preview);
}

bool UiSelectable(const char* label, bool selected, const ImVec2& size) {
  Record("item", Visible(label).c_str());
  if (uiTrace) FitText("item", Visible(label));
  bool pressed = ImGui::Selectable(label, selected, 0, size);
  if (uiTrace && uiTrace->press == Visible(label)) pressed = true;
  return pressed;
}

void UiEndCombo() { ImGui::EndCombo(); }

void UiSeparatorText(const char* label) {
  Record("separator", label);
  FitText("separator", label);
  ImGui::TextUnformatted(label);
  ImGui::Separator();
}

// ImGui wants EndChild after this whatever the result; false just means that nothing inside is
// visible.
bool UiBeginChild(const char* id, const ImVec2& size, bool border) { return ImGui::BeginChild(id, size, border); }

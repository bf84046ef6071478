// Dear ImGui as the game program calls it. The program is written against ImGui 1.92 with its SDL 3
// platform backend and its SDL renderer 3 and OpenGL 3 backends; Debian ships 1.86 with the SDL 2
// backends. This is the one place where the two meet:
// - the backends, their start, frame, draw and shutdown;
// - input events that 1.92 queues (mouse position, mouse buttons) and 1.86 reads from ImGuiIO
//   once per frame, after the platform backend has filled it;
// - widgets 1.86 lacks (SeparatorText) or names differently (bordered children);
// - window-flag masks given as numbers of 1.92, built from the named flags of the installed header.
//
// The widgets of the program's pages go through the Ui* functions below, which also let a test
// read what a frame drew and press a button by its label.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct SDL_Renderer;

// Context, configuration, font and style of the program's windows.
void UiCreateContext();
bool UiInitOpenGL(SDL_Window* window, void* gl_context);
bool UiInitSdlRenderer(SDL_Window* window, SDL_Renderer* renderer);
// Renderer backend, platform backend, then the ImGui frame.
void UiNewFrame();
// Ends the frame and draws it with the backend in use.
void UiRender();
void UiShutdown();
void UiProcessEvent(const SDL_Event& event);
void UiAddMousePosEvent(float x, float y);
// Every mouse button reported up, from the next frame on.
void UiReleaseMouseButtons();

// The small windows without decoration (1.92's 0x3036B): no title bar, resizing, scroll bar or
// collapsing, sized to their content, not saved, taking no mouse, navigation or focus.
ImGuiWindowFlags UiOverlayWindowFlags();

// What a frame drew, for tests: one line per widget ("button:Criar sala", "text:..."); a button
// whose label equals press reports a click (unless disabled). Texts that need more width than the
// column leaves them (the longest word, for wrapped text) are listed in overflows.
struct UiTrace {
  std::vector<std::string> items;
  std::vector<std::string> overflows;
  std::string press;
  bool Has(const std::string& item) const;
};
extern UiTrace* uiTrace;

void UiText(const char* format, ...) IM_FMTARGS(1);
void UiTextUnformatted(const char* text);
void UiTextWrapped(const char* text);
void UiTextDisabled(const char* format, ...) IM_FMTARGS(1);
// A dimmed note that wraps at the column's edge (not for windows that size themselves to their text).
void UiTextDisabledWrapped(const char* text);
void UiTextColored(const ImVec4& colour, const char* format, ...) IM_FMTARGS(2);
bool UiButton(const char* label, const ImVec2& size = ImVec2(0, 0), bool enabled = true);
bool UiCheckbox(const char* label, bool* value);
bool UiSliderFloat(const char* label, float* value, float min, float max, const char* format);
bool UiSliderInt(const char* label, int* value, int min, int max, const char* format);
bool UiRadioButton(const char* label, bool active);
bool UiBeginCombo(const char* label, const char* preview);
bool UiSelectable(const char* label, bool selected, const ImVec2& size = ImVec2(0, 0));
void UiEndCombo();
void UiSeparatorText(const char* label);
bool UiBeginChild(const char* id, const ImVec2& size, bool border);

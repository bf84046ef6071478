// A Dear ImGui context without a window or backend, for drawing the program's windows in tests.
#pragma once

#include <imgui.h>

#include "player/ui.h"
#include "player_fixture.h"

class UiTest : public PlayerTest {
 protected:
  UiTrace trace;

  void SetUp() override {
    PlayerTest::SetUp();
    UiCreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = i;  // what the platform backend sets
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    uiTrace = &trace;
  }
  void TearDown() override {
    uiTrace = nullptr;
    UiShutdown();
    PlayerTest::TearDown();
  }
  // One frame drawing what f draws; the trace holds that frame only.
  template <typename F>
  void Frame(F f, const std::string& press = "") {
    trace.items.clear();
    trace.overflows.clear();
    trace.press = press;
    UiNewFrame();
    f();
    ImGui::Render();
    trace.press.clear();
  }
};

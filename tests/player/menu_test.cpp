// The preferences window and the on-screen messages, drawn without a window.
#include <imgui_internal.h>

#include "platform/ini/ini.h"
#include "ui_fixture.h"

namespace {

using Menu = UiTest;

// Gives a page a window to draw into without the preferences window around it. Begin's result is
// ignored because ImGui wants End called either way.
void DrawInWindow(void (*page)()) {
  ImGui::Begin("test page");
  page();
  ImGui::End();
}

// SetMenuTab stores the nearest valid index, 0 to 4, in the global menuTab: 7 becomes 4 and -1
// becomes 0. No fixture is needed because nothing is drawn.
TEST(MenuTabs, ClampToTheFivePages) {
  struct Case {
    int asked, shown;
  } cases[] = {{7, 4}, {-1, 0}, {3, 3}, {4, 4}};
  for (const Case& c : cases) {
    SetMenuTab(c.asked);
    EXPECT_EQ(menuTab, c.shown) << c.asked;
  }
}

TEST_F(Menu, EveryPageDrawsAndTheWindowFitsASmallDisplay) {
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  menuOpen = true;
  for (int tab = 0; tab < 5; ++tab) {
    SetMenuTab(tab);
    Frame([] { DrawPreferencesWindow(false); });
    EXPECT_TRUE(menuOpen);
  }
  // The lookup goes by the title given to Begin, so the string here has to follow any change of
  // the window's title.
  ImGuiWindow* window = ImGui::FindWindowByName("Preferências • Dunmere Special");
  ASSERT_NE(window, nullptr);
  // The window keeps 16 pixels free on each side: 800 - 2 * 16 = 768 and 600 - 2 * 16 = 568.
  EXPECT_EQ(window->Size.x, 768);
  EXPECT_EQ(window->Size.y, 568);
  EXPECT_EQ(window->Pos.x, 16);
}

// With the font the program loads, no text of any page is wider than its column: it fits or
// wraps, on the usual display and on the smallest one the window is made for.
TEST_F(Menu, EveryTextFitsItsColumn) {
  ASSERT_GT(ImGui::GetIO().Fonts->Fonts.size(), 0);
  // ProggyClean is ImGui's built-in font. Its widths differ from those of the program's font, so
  // measuring with it would prove nothing about the real pages.
  ASSERT_NE(ImGui::GetIO().Fonts->Fonts[0]->GetDebugName(), std::string("ProggyClean.ttf, 13px"))
      << "the program's font is not installed";
  menuOpen = true;
  std::vector<std::string> overflows;
  const auto draw = [&](const std::string& what, bool gl) {
    // The window takes its size as it appears: two frames, the first laying it out.
    for (int i = 0; i < 2; ++i) Frame([gl] { DrawPreferencesWindow(gl); });
    for (const std::string& o : trace.overflows) overflows.push_back(what + ": " + o);
  };
  for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(800, 600)}) {
    ImGui::GetIO().DisplaySize = display;
    // Each opening sizes the window to the display again.
    menuOpen = false;
    // A frame has to pass with the menu closed. Switching menuOpen off and on between two frames
    // would not count as a new opening, and the size of the previous display would stay.
    Frame([] { DrawPreferencesWindow(false); });
    menuOpen = true;
    const std::string size = std::to_string(static_cast<int>(display.x)) + "x" +
                             std::to_string(static_cast<int>(display.y));
    for (int tab = 0; tab < 5; ++tab) {
      SetMenuTab(tab);
      draw(size + " page " + std::to_string(tab), false);
    }
    SetMenuTab(1);
    for (int mode : {SdlDevice, XInputPad, RawJoystick}) {
      playerInput[1].mode = mode;
      menuPlayer = 1;
      // A capture is left pending on player 1, so that the page is also measured while it waits
      // for a button. The kind follows the mode: 2 for XInput, 1 for the other two.
      bindCapturePlayer = 1;
      bindCaptureAction = 4;
      bindCaptureKind = mode == XInputPad ? 2 : 1;
      draw(size + " controls, mode " + std::to_string(mode), false);
    }
    // -1 means no capture is pending; the image pages below are drawn without one.
    bindCapturePlayer = -1;
    SetMenuTab(2);
    // These are the two filters that show the smoothing slider. The second is drawn with the
    // OpenGL flag set, so both forms of the page are measured.
    for (int filter : {1, 2}) {
      settings.Filter = filter;
      draw(size + " image, filter " + std::to_string(filter), filter == 2);
    }
  }
  // The streamed lambda runs only when the expectation fails; it then lists the overflows one per
  // line.
  EXPECT_TRUE(overflows.empty()) << [&] {
    std::string all;
    for (const std::string& o : overflows) all += o + "\n";
    return all;
  }();
}

TEST_F(Menu, SmoothingSliderOnlyForTheSmoothFilters) {
  for (int filter = 0; filter < 4; ++filter) {
    settings.Filter = filter;
    Frame([] { ImGui::Begin("t"); DrawImagePage(true); ImGui::End(); });
    EXPECT_EQ(trace.Has("slider:Suavização"), filter == 1 || filter == 2) << filter;
    EXPECT_TRUE(trace.Has("combo:Shader=" + std::string(kFilterNames[filter])));
  }
  // The loop leaves settings.Filter at 3, hence kFilterNames[3] below. Without the flag the combo
  // is labelled Filtro instead of Shader and a line of text is added.
  Frame([] { ImGui::Begin("t"); DrawImagePage(false); ImGui::End(); });
  EXPECT_TRUE(trace.Has("combo:Filtro=" + std::string(kFilterNames[3])));
  EXPECT_TRUE(trace.Has("text:Vídeo Direct3D / compatível: filtros disponíveis acima."));
}

TEST_F(Menu, ClosingSavesAndBlocksTheGamesInput) {
  // Closing the menu writes the settings, so the path must point into the test's own folder before
  // the button is pressed.
  settingsPath = (dir / "settings.ini").string();
  menuOpen = true;
  menuTab = 0;
  settings.Filter = 1;
  // 160 ms from the close, whenever within the frame it came.
  const uint64_t before = SDL_GetTicks();
  Frame([] { DrawPreferencesWindow(true); }, "Voltar ao jogo");
  EXPECT_FALSE(menuOpen);
  EXPECT_GE(inputBlockedUntil, before + 160);
  EXPECT_LE(inputBlockedUntil, SDL_GetTicks() + 160);
  // 9 is the fallback for a missing key, so reading 1 shows that the value was really written.
  EXPECT_EQ(PlatformIniReadInt(settingsPath, "Dunmere", "Filter", 9), 1);
}

TEST_F(Menu, CheatsPageUnlocksOnlyInTheRunningGame) {
  menuOpen = true;
  Frame([] { DrawInWindow(DrawCheatsPage); }, "Liberar personagens EX");
  EXPECT_EQ(notificationText, "Liberação EX indisponível neste estado.");
  EXPECT_TRUE(menuOpen);
  // The first press came before the RAM was signed: it changed the message but left the menu open.
  // From here on the same button is accepted, and it closes the menu.
  SignGameRam();
  Frame([] { DrawInWindow(DrawCheatsPage); }, "Liberar personagens EX");
  EXPECT_EQ(notificationText, "Alteração de teste aplicada. Confira a seleção.");
  EXPECT_FALSE(menuOpen);
  EXPECT_EQ(gameRamView.data[0x10E06A], 0x1F);
}

// In a lobby or a match the game's memory is not the player's alone: the unlock is refused and
// its button cannot be pressed.
TEST_F(Menu, ExUnlockIsRefusedInALobbyAndInAMatch) {
  SignGameRam();
  struct Case {
    const char* name;
    bool (*active)();
    uint64_t (*lobby)();
  } cases[] = {
      {"lobby", nullptr, [] { return uint64_t{0x0186000000000001}; }},
      {"match", [] { return true; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets one override and clears the other, so each of the two reasons must be enough
    // to refuse on its own.
    netplayActiveOverride = c.active;
    steamLobbyOverride = c.lobby;
    gameRamView.data[0x10E06A] = 0;
    // The direct call must refuse too, so the protection does not rest on the button being
    // disabled.
    EXPECT_FALSE(UnlockExCharacters());
    EXPECT_EQ(gameRamView.data[0x10E06A], 0);
    menuOpen = true;
    Frame([] { DrawInWindow(DrawCheatsPage); }, "Liberar personagens EX");
    EXPECT_TRUE(trace.Has("button:Liberar personagens EX (disabled)"));
    EXPECT_TRUE(menuOpen);
    EXPECT_EQ(gameRamView.data[0x10E06A], 0);
  }
  // The overrides are globals and would outlast this test. Clearing them also shows that they
  // caused the refusals, as the same RAM now accepts the unlock.
  netplayActiveOverride = nullptr;
  steamLobbyOverride = nullptr;
  EXPECT_TRUE(UnlockExCharacters()) << "alone again";
}

TEST_F(Menu, ResetAsksFirst) {
  menuOpen = true;
  Frame([] { DrawInWindow(DrawGamePage); }, "Reiniciar jogo");
  // The first press only brings up the question; its own button exists from the next frame on, so
  // confirming takes a second Frame.
  Frame([] { DrawInWindow(DrawGamePage); }, "Reiniciar");
  EXPECT_TRUE(resetRequested);
  EXPECT_FALSE(menuOpen);
}

TEST_F(Menu, DevicePreviewAndBindingTexts) {
  PlayerInputConfig p;
  struct Preview {
    int mode;
    int xinput;
    const char* text;
  } previews[] = {
      {Automatic, 0, "Automático • controle + teclado"}, {KeyboardOnly, 0, "Somente teclado"},
      {XInputPad, 2, "XInput • controle 3"},              {SdlDevice, 0, "SDL • Dispositivo desconectado"},
      {RawJoystick, 0, "Arcade / joystick • Dispositivo desconectado"},
  };
  // No such device is connected, so the SDL and joystick modes show the text for a disconnected
  // one. XInput goes by its slot instead, counted from 0: slot 2 reads as controle 3.
  p.device = "0300000000000000000000000000000#0";
  for (const Preview& c : previews) {
    p.mode = c.mode;
    p.xinput = c.xinput;
    EXPECT_EQ(DevicePreviewText(p), c.text);
  }
  // The first field of a binding picks the wording. Indexes count from 0 but are shown from 1, so
  // button 6 reads Botão 7 and axis 2 reads Eixo 3 with the sign of its direction. In kind 0, 0
  // gives a key name, while 25 falls back to Remapear.
  struct Bind {
    PadBinding b;
    const char* text;
  } binds[] = {{{0, 0, 0}, "a"},          {{0, 25, 0}, "Remapear"},       {{1, 6, 0}, "Botão 7"},
               {{2, 0, 8}, "Direcional 1 / 8"}, {{3, 2, 1}, "Eixo 3 +"}, {{3, 2, -1}, "Eixo 3 -"},
               {{4, 4096, 0}, "XInput / 4096"}};
  for (const Bind& c : binds) EXPECT_EQ(PadBindingText(c.b), c.text);
}

TEST_F(Menu, MessagesReplaceTheExNoticeWhileTheyAreDue) {
  // Both limits are exclusive. At 200 the notification hides the EX notice, at 4100 it has just
  // run out and the notice returns, and at 5000 nothing is left. A step of -1 means that the macro
  // has finished.
  exNoticeUntil = 5000;
  exMacroStep = 3;
  EXPECT_EQ(OsdMessageText(100), "Executando comando EX...");
  notificationText = "Widescreen 16:9 ligado";
  notificationUntil = 4100;
  EXPECT_EQ(OsdMessageText(200), "Widescreen 16:9 ligado");
  exMacroStep = -1;
  EXPECT_EQ(OsdMessageText(4100), "Sequência concluída; confira a seleção no jogo");
  EXPECT_EQ(OsdMessageText(5000), "");
  diagnosticsRecording = true;
  notificationUntil = SDL_GetTicks() + 600000;  // still shown however slow the frame
  notificationText = "100% %s %n";  // shown as it is, never as a format
  Frame([] { DrawOsd(); });
  EXPECT_TRUE(trace.Has("text:Gravando diagnóstico • F8 parar"));
  EXPECT_TRUE(trace.Has("text:100% %s %n"));
  diagnosticsRecording = false;
}

}  // namespace

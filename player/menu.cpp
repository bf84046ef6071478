// The preferences window's frame and pages, and the on-screen messages.
#include "player/menu.h"

#include <algorithm>

#include "player/core_host.h"
#include "player/diagnostics.h"
#include "player/ex_macro.h"
#include "player/frontend.h"
#include "player/netplay.h"
#include "player/settings.h"
#include "player/ui.h"

int menuTab = 0;
int menuPlayer = 0;
std::string notificationText;
uint64_t notificationUntil = 0;

const char* const kFilterNames[4] = {"Original • pixels nítidos", "Suave • interpolação", "Pixel suave • bordas 2x",
                                     "CRT • linhas e máscara RGB"};

namespace {

// The order must match the cases in DrawPreferencesWindow and the numbers passed to SetMenuTab; 3
// is the Online page.
const char* const kTabNames[5] = {"Jogo", "Controles", "Imagem", "Online", "Cheats"};
const ImVec4 kSubtitleColour(0.55f, 0.64f, 0.75f, 1.0f);
constexpr uint64_t kInputBlockMs = 160;

void ShowWidescreenMessage() {
  ShowNotification(settings.Widescreen ? "Widescreen 16:9 ligado" : "Modo original 4:3");
}

// Less side padding than the style's 18 pixels: the longest word of the column's notes,
// "automaticamente", needs all but 12 pixels of each side of the 174-pixel column.
constexpr float kNavigationPadding = 12.0f;

void DrawNavigation() {
  // A child window takes its padding when it begins, so the value is pushed before and popped
  // right after; the content keeps 174 - 2 * 12 = 150 pixels.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kNavigationPadding, ImGui::GetStyle().WindowPadding.y));
  UiBeginChild("navigation", ImVec2(174, 0), true);
  ImGui::PopStyleVar();
  ImGui::Spacing();
  ImGui::SetWindowFontScale(1.4f);
  UiTextUnformatted("DUNMERE");
  ImGui::SetWindowFontScale(1.0f);
  UiTextColored(ImVec4(0.3f, 0.85f, 1.0f, 1.0f), "SPECIAL");
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  for (int i = 0; i < 5; ++i) {
    if (UiSelectable(kTabNames[i], menuTab == i, ImVec2(0, 40))) menuTab = i;
  }
  // Keeps the two notes in the last 100 pixels: a column 560 high puts them at 460. When the tabs
  // already reach further down the cursor is left alone, so the notes do not overlap them.
  const float bottom = ImGui::GetWindowHeight() - 100.0f;
  if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
  UiTextDisabledWrapped("F1 / Esc: voltar");
  UiTextDisabledWrapped("Salvo automaticamente");
  ImGui::EndChild();
}

}  // namespace

void ShowNotification(const std::string& text) {
  notificationText = text;
  notificationUntil = SDL_GetTicks() + 4000;
}

// Out-of-range tabs go to the nearest page: -1 gives 0 and 7 gives 4.
void SetMenuTab(int tab) { menuTab = std::clamp(tab, 0, 4); }

// A notification hides the EX notice without stopping its time. With the notification ending at
// tick 5000 and the notice at 6000, the notice shows from 5000 to 5999.
std::string OsdMessageText(uint64_t now) {
  if (now < notificationUntil) return notificationText;
  if (now < exNoticeUntil) {
    // A step of 0 or more means the macro is still running; a negative one means its sequence has
    // ended.
    return exMacroStep >= 0 ? "Executando comando EX..." : "Sequência concluída; confira a seleção no jogo";
  }
  return {};
}

void DrawOsd() {
  const ImGuiWindowFlags flags = UiOverlayWindowFlags() | ImGuiWindowFlags_NoFocusOnAppearing;
  if (diagnosticsRecording) {
    ImGui::SetNextWindowPos(ImVec2(12, 90), ImGuiCond_Always);
    ImGui::Begin("Diagnóstico", nullptr, flags);
    UiTextUnformatted("Gravando diagnóstico • F8 parar");
    UiTextUnformatted("Vitória: F9 jogador 1 / F10 jogador 2");
    ImGui::End();
  }
  const std::string message = OsdMessageText(SDL_GetTicks());
  if (!message.empty()) {
    // The pivot of 0.5 centres the window on the point whatever the width of its text: on a
    // display 1280 pixels wide the middle is x = 640.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, 76), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::Begin("Atalho EX", nullptr, flags);
    UiTextUnformatted(message.c_str());
    ImGui::End();
  }
}

void DrawPageHeader(const char* title, const char* subtitle) {
  ImGui::SetWindowFontScale(1.35f);
  UiTextUnformatted(title);
  // The scale is part of the window's state, so it has to return to 1.0 or the rest of the page
  // would stay enlarged.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, kSubtitleColour);
  UiTextWrapped(subtitle);
  ImGui::PopStyleColor();
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

// Draws the navigation column and the chosen page side by side while the menu is open. The title
// bar's close button and the pages themselves can clear menuOpen, and the check after End handles
// both in the same frame.
void DrawPreferencesWindow(bool glPresenter) {
  if (!menuOpen) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Position and size apply as the window appears, so it can be moved and resized while open. A
  // 1280 by 720 display gives 960 by 600; 800 by 500 gives 768 by 468.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 32, 960.0f), std::min(display.y - 32, 600.0f)),
                           ImGuiCond_Appearing);
  ImGui::Begin("Preferências • Dunmere Special", &menuOpen, ImGuiWindowFlags_NoCollapse);
  DrawNavigation();
  ImGui::SameLine();
  UiBeginChild("content", ImVec2(0, 0), false);
  switch (menuTab) {
    case 0: DrawGamePage(); break;
    case 1: DrawControlsPage(); break;
    case 2: DrawImagePage(glPresenter); break;
    case 3: DrawOnlinePage(); break;
    default: DrawCheatsPage(); break;
  }
  ImGui::EndChild();
  ImGui::End();
  // However it was closed, the click or key that closed it must not reach the game.
  if (!menuOpen) {
    inputBlockedUntil = SDL_GetTicks() + kInputBlockMs;
    SettingsSave();
  }
}

void DrawGamePage() {
  DrawPageHeader("Do seu jeito", "Ajustes do jogo, inicialização e áudio.");
  if (UiCheckbox("Entrar direto no jogo", &settings.DirectBoot)) settingsDirty = true;
  UiTextDisabledWrapped("Pula a tela da BIOS na próxima abertura.");
  ImGui::Spacing();
  UiTextUnformatted("Estado inicial carregado automaticamente ao abrir.");
  UiTextUnformatted("Região da BIOS: Japão");
  UiTextDisabledWrapped("Região japonesa aplicada automaticamente.");
  ImGui::Spacing();
  // Stored from 0 to 1 and shown as a percentage: 0.35 appears as 35, and 80 is stored as 0.8.
  // Both directions are clamped.
  float volume = std::clamp(settings.Volume * 100.0f, 0.0f, 100.0f);
  if (UiSliderFloat("Volume", &volume, 0.0f, 100.0f, "%.0f%%")) {
    settings.Volume = std::clamp(volume, 0.0f, 100.0f) / 100.0f;
    settingsDirty = true;
  }
  if (UiCheckbox("Tela inteira sem bordas (F11)", &settings.BorderlessWindow)) {
    SetBorderlessWindow(settings.BorderlessWindow);
    settingsDirty = true;
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  // Closing saves and blocks the game's input at the end of the window's frame.
  if (UiButton("Voltar ao jogo", ImVec2(190, 38))) menuOpen = false;
  ImGui::SameLine();
  // The popup is opened by the same text that BeginPopupModal looks up, so both must change
  // together.
  if (UiButton("Reiniciar jogo", ImVec2(160, 38), !NetplayIsActive())) ImGui::OpenPopup("Reiniciar?");
  if (ImGui::BeginPopupModal("Reiniciar?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    UiTextUnformatted("A partida atual será encerrada.");
    if (UiButton("Reiniciar", ImVec2(140, 34))) {
      // Just asks for the reset; MainLoopFrameStep carries it out in a pass without an online
      // match.
      resetRequested = true;
      menuOpen = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (UiButton("Cancelar", ImVec2(140, 34))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::Spacing();
  // RunMainLoop sees this at the start of its next pass.
  if (UiButton("Sair", ImVec2(150, 32))) menuQuitRequested = true;
}

void DrawImagePage(bool glPresenter) {
  DrawPageHeader("Imagem", "Escolha o visual; a velocidade e os comandos do jogo não mudam.");
  if (UiCheckbox("Widescreen experimental 16:9 (F4)", &settings.Widescreen)) {
    settingsDirty = true;
    ShowWidescreenMessage();
  }
  UiTextDisabledWrapped("Desligado: imagem original 4:3. Preferência salva automaticamente.");
  // Limits the index to the four names without changing the stored setting.
  const int filter = std::clamp(settings.Filter, 0, 3);
  if (UiBeginCombo(glPresenter ? "Shader" : "Filtro", kFilterNames[filter])) {
    for (int i = 0; i < 4; ++i) {
      if (UiSelectable(kFilterNames[i], i == filter)) {
        settings.Filter = i;
        settingsDirty = true;
      }
    }
    UiEndCombo();
  }
  if (settings.Filter == 1 || settings.Filter == 2) {
    if (UiSliderFloat("Suavização", &settings.Smoothing, 0.0f, 1.0f, "%.2f")) settingsDirty = true;
  }
  if (UiSliderFloat("Brilho", &settings.Brightness, 0.6f, 1.4f, "%.2f")) settingsDirty = true;
  ImGui::Spacing();
  UiTextWrapped(
      "Pixel suave arredonda os degraus da pixel art sem alterar os arquivos do jogo. Original preserva cada "
      "pixel; CRT simula uma tela de tubo.");
  if (!glPresenter) {
    UiTextColored(ImVec4(1.0f, 0.75f, 0.35f, 1.0f), "Vídeo Direct3D / compatível: filtros disponíveis acima.");
  }
  if (UiButton("Restaurar imagem")) {
    // Filter 2 is the soft-pixel one; the widescreen choice is left as it is.
    settings.Filter = 2;
    settings.Smoothing = 0.8f;
    settings.Brightness = 1.0f;
    settingsDirty = true;
  }
}

void DrawOnlinePage() {
  DrawPageHeader("Online", "Versus com RBK e convites Steam.");
  NetplayLobbyWindow();
}

void DrawCheatsPage() {
  UiSeparatorText("Cheats");
  // The condition also rules out waiting in a lobby, not just a running match.
  if (UiButton("Liberar personagens EX", ImVec2(0, 0), !NetplayIsActive() && SteamLobbyId() == 0)) {
    if (UnlockExCharacters()) {
      // The closing is noticed at the end of DrawPreferencesWindow, which saves the settings; on
      // failure the menu stays open.
      menuOpen = false;
      ShowNotification("Alteração de teste aplicada. Confira a seleção.");
    } else {
      ShowNotification("Liberação EX indisponível neste estado.");
    }
  }
}

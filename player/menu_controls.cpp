// The "Controles" page: a device per player and the bindings of its ten actions.
#include <algorithm>
#include <string>

#include "player/menu.h"
#include "player/settings.h"
#include "player/ui.h"

namespace {

// Finds a device by its key; the first match wins. The pointer leads into inputDevices, so it must
// not be kept across a rescan of the list.
const InputDevice* ConnectedDevice(const std::string& key) {
  for (const InputDevice& d : inputDevices) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

// Replaces the controller bindings with the defaults for the chosen kind, because gamepads and raw
// joysticks start from different tables. Keyboard keys stay; earlier controller remaps are lost,
// also when the same entry is chosen again.
void ChooseDevice(PlayerInputConfig& p, const InputDevice& d, bool as_gamepad) {
  p.mode = as_gamepad ? SdlDevice : RawJoystick;
  p.device = d.key;
  const PadBinding* defaults = as_gamepad ? kDefaultPadBindings : kJoystickPadBindings;
  for (int i = 0; i < kActionCount; ++i) p.binds[i] = defaults[i];
  settingsDirty = true;
}

void DrawDeviceCombo(PlayerInputConfig& p) {
  const std::string preview = DevicePreviewText(p);
  // The box takes the width its label leaves: a device's name is the longest text it shows.
  ImGui::SetNextItemWidth(-(ImGui::CalcTextSize("Dispositivo").x + ImGui::GetStyle().ItemInnerSpacing.x));
  if (!UiBeginCombo("Dispositivo", preview.c_str())) return;
  if (UiSelectable("Automático • controle + teclado", p.mode == Automatic)) {
    p.mode = Automatic;
    settingsDirty = true;
  }
  if (UiSelectable("Somente teclado", p.mode == KeyboardOnly)) {
    p.mode = KeyboardOnly;
    settingsDirty = true;
  }
  for (const InputDevice& d : inputDevices) {
    // Devices of the same name stay apart by their joystick id.
    ImGui::PushID(static_cast<int>(d.id));
    const bool mine = p.device == d.key;
    const std::string label = (d.gamepad ? "SDL • " : "Arcade / joystick • ") + d.name;
    // The mode is compared too, since a gamepad has two entries with one key: one as an SDL
    // gamepad and one as a raw joystick.
    if (UiSelectable(label.c_str(), mine && p.mode == (d.gamepad ? SdlDevice : RawJoystick))) {
      ChooseDevice(p, d, d.gamepad != nullptr);
    }
    if (d.gamepad) {
      const std::string raw = "Joystick bruto • " + d.name;
      if (UiSelectable(raw.c_str(), mine && p.mode == RawJoystick)) ChooseDevice(p, d, false);
    }
    ImGui::PopID();
  }
  // The slot is stored from 0 to 3 and shown as 1 to 4.
  for (int i = 0; i < 4; ++i) {
    const std::string label = "XInput • controle " + std::to_string(i + 1);
    if (UiSelectable(label.c_str(), p.mode == XInputPad && p.xinput == i)) {
      p.mode = XInputPad;
      p.xinput = i;
      settingsDirty = true;
    }
  }
  UiEndCombo();
}

void DrawBindingsTable(PlayerInputConfig& p) {
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
  // EndTable may be called only when BeginTable returned true.
  if (!ImGui::BeginTable("bindings", 3, flags)) return;
  // The action names are short: their column is as wide as the longest, the buttons share the rest.
  float names = ImGui::CalcTextSize("Ação").x;
  for (const char* label : kActionLabels) names = std::max(names, ImGui::CalcTextSize(label).x);
  ImGui::TableSetupColumn("Ação", ImGuiTableColumnFlags_WidthFixed, names);
  ImGui::TableSetupColumn("Teclado", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Controle / arcade", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableHeadersRow();
  // A capture for the other player does not mark this table's buttons.
  const bool capturing = bindCapturePlayer == menuPlayer;
  for (int action = 0; action < kActionCount; ++action) {
    // The row number keeps the buttons of different rows apart when their text is the same.
    ImGui::PushID(action);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    UiTextUnformatted(kActionLabels[action]);
    ImGui::TableNextColumn();
    std::string key_text;
    if (capturing && bindCaptureKind == 1 && bindCaptureAction == action) {
      key_text = "Pressione a tecla...";
    } else {
      const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(p.keys[action]));
      // SDL gives an empty name for a key without one, so both null and empty lead to the prompt
      // to set a key.
      key_text = (name && *name) ? name : "Definir tecla";
    }
    // Text after ## is part of the button's identity but is not shown, so the two buttons of a row
    // stay distinct even with equal labels.
    if (UiButton((key_text + "##key").c_str(), ImVec2(-1, 0))) {
      // Just records which player, action and kind await input; there is one capture at a time,
      // and another click replaces it.
      bindCapturePlayer = menuPlayer;
      bindCaptureAction = action;
      bindCaptureKind = 1;
    }
    ImGui::TableNextColumn();
    const std::string pad_text = capturing && bindCaptureKind == 2 && bindCaptureAction == action
                                     ? "Pressione o botão..."
                                     : PadBindingText(p.binds[action]);
    if (UiButton((pad_text + "##pad").c_str(), ImVec2(-1, 0))) {
      bindCapturePlayer = menuPlayer;
      bindCaptureAction = action;
      bindCaptureKind = 2;
      xinputCaptureArmed = false;
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace

std::string DevicePreviewText(const PlayerInputConfig& p) {
  switch (p.mode) {
    case Automatic: return "Automático • controle + teclado";
    case KeyboardOnly: return "Somente teclado";
    case XInputPad: return "XInput • controle " + std::to_string(p.xinput + 1);
    // SdlDevice and RawJoystick both name a device by key. When the key is not in the list the
    // prefix stays: "SDL • Dispositivo desconectado".
    default: {
      const InputDevice* d = ConnectedDevice(p.device);
      return std::string(p.mode == SdlDevice ? "SDL • " : "Arcade / joystick • ") +
             (d ? d->name : "Dispositivo desconectado");
    }
  }
}

// Kinds 1 to 3 store indexes from 0 and show them from 1: kind 1 with index 4 reads "Botão 5", and
// kind 2 with index 0 and value 8 reads "Direcional 1 / 8". Kind 4 shows its index unchanged, and
// an unknown kind or button name asks for a remap.
std::string PadBindingText(const PadBinding& b) {
  switch (b.kind) {
    case 0: {
      const char* name = SDL_GetGamepadStringForButton(b.index);
      return name ? name : "Remapear";
    }
    case 1: return "Botão " + std::to_string(b.index + 1);
    case 2: return "Direcional " + std::to_string(b.index + 1) + " / " + std::to_string(b.value);
    case 3: return "Eixo " + std::to_string(b.index + 1) + (b.value > 0 ? " +" : " -");
    case 4: return "XInput / " + std::to_string(b.index);
    default: return "Remapear";
  }
}

void DrawControlsPage() {
  DrawPageHeader("Controles", "Escolha um dispositivo por jogador e personalize os botões.");
  if (UiButton("Atualizar controles")) {
    // SDL notices newly connected devices here, so the update comes before the scan.
    SDL_UpdateJoysticks();
    InputScanDevices();
  }
  ImGui::SameLine();
  UiTextDisabled("%d dispositivo(s) detectado(s)", static_cast<int>(inputDevices.size()));
  if (UiRadioButton("Jogador 1", menuPlayer == 0)) menuPlayer = 0;
  ImGui::SameLine();
  if (UiRadioButton("Jogador 2", menuPlayer == 1)) menuPlayer = 1;
  // Taken after the radio buttons, so a change of player shows in this same frame.
  PlayerInputConfig& p = playerInput[menuPlayer];
  DrawDeviceCombo(p);
  if (p.mode == SdlDevice || p.mode == XInputPad || p.mode == RawJoystick) {
    if (UiCheckbox("Também permitir o teclado", &p.keyboard)) settingsDirty = true;
  }
  UiTextDisabledWrapped("Para remapear, clique no campo e pressione uma tecla ou botão.");
  DrawBindingsTable(p);
  // Shows for a capture of either player, even when the other one's controls are on the page.
  if (bindCapturePlayer >= 0) UiTextColored(ImVec4(0.35f, 0.85f, 1.0f, 1.0f), "Aguardando entrada. Esc cancela.");
  ImGui::Spacing();
  UiTextWrapped(
      "DualSense e DualShock 4: USB ou Bluetooth pelo SDL. DualShock 3 depende de um driver compatível do "
      "Windows, como DsHidMini ou Sixaxis. Arcades genéricos podem ser mapeados como joystick bruto.");
  if (UiButton("Restaurar mapeamentos")) {
    ResetBindings();
    settingsDirty = true;
  }
}

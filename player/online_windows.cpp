/*
 * Draws the online page and the status window in immediate mode. Each frame asks the model again
 * and acts on a click on the spot, so the only thing remembered here is the friend picked for
 * invitations. The page narrows step by step: Steam not ready, match under way, inside a lobby, no
 * lobby. The status window is drawn separately and shows the link during a match or, for a while,
 * the last failure.
 */
#include "player/online_windows.h"

#include "player/ui.h"

// An id of 0 means nobody is chosen yet; the default name then serves as the prompt in the closed
// list.
ChosenFriend chosenFriend;

namespace {

void DrawFriendInvites(OnlineModel& model) {
  if (UiButton("Convidar amigo (overlay)")) model.SteamOpenInviteDialog();
  if (UiBeginCombo("Amigo Steam", chosenFriend.name.c_str())) {
    // Fetched afresh while the list is open; ids keep friends of the same name apart.
    for (const OnlineFriend& f : model.SteamListFriends()) {
      ImGui::PushID(std::to_string(f.id).c_str());
      if (UiSelectable(f.name.c_str(), f.id == chosenFriend.id)) chosenFriend = {f.id, f.name};
      ImGui::PopID();
    }
    UiEndCombo();
  }
  // The last argument is false until a friend is chosen, so no invitation goes out to id 0.
  if (UiButton("Enviar convite Steam", ImVec2(0, 0), chosenFriend.id != 0)) model.SteamInviteFriend(chosenFriend.id);
}

void DrawLobby(OnlineModel& model, uint64_t lobby) {
  UiText("Sala: %llu", static_cast<unsigned long long>(lobby));
  if (model.SteamPeerId() != 0) {
    UiText("Amigo: %s", model.SteamPeerName().c_str());
  } else {
    UiTextDisabled("Aguardando outro jogador...");
  }
  DrawFriendInvites(model);
  // Only the lobby's owner sees the delay and the start button, and starting also needs a peer to
  // be present.
  if (model.SteamIsLobbyOwner()) {
    UiSliderInt("Atraso de entrada", &model.InputDelay(), 0, 4, "%d quadros");
    if (UiButton("Iniciar versus", ImVec2(0, 0), model.SteamPeerId() != 0)) model.StartVersus();
  }
  if (UiButton("Sair da sala")) model.SteamLeaveLobby();
}

void DrawNoLobby(OnlineModel& model) {
  if (UiButton("Criar sala")) model.SteamCreateLobby();
  ImGui::SameLine();
  if (UiButton("Procurar salas")) model.SteamSearchLobbies();
  for (const OnlineRoom& room : model.SteamRoomList()) {
    // Each row has a button with the same label; without the lobby id on the ID stack ImGui could
    // not tell them apart.
    ImGui::PushID(std::to_string(room.lobby_id).c_str());
    if (UiButton("Entrar")) model.SteamJoinLobby(room.lobby_id);
    ImGui::SameLine();
    UiTextUnformatted(room.name.c_str());
    ImGui::PopID();
  }
  ImGui::Spacing();
  UiTextWrapped(
      "Cada pessoa usa seus controles de Jogador 1. O anfitrião será P1 e o convidado P2. Após iniciar, feche o F1 "
      "e pressione Start para entrar no jogo.");
}

}  // namespace

// Both limits are inclusive: 80 is still green, 81 to 150 yellow, 151 red.
ImVec4 PingColour(int ms) {
  if (ms <= 80) return ImVec4(0.35f, 1.0f, 0.65f, 1.0f);
  if (ms <= 150) return ImVec4(1.0f, 0.85f, 0.3f, 1.0f);
  return ImVec4(1.0f, 0.4f, 0.35f, 1.0f);
}

void DrawLobbyPage(OnlineModel& model) {
  UiTextWrapped(model.SteamStatusText().c_str());
  ImGui::Spacing();
  if (!model.SteamIsReady()) {
    if (UiButton("Conectar Steam")) model.SteamLoad();
    return;
  }
  UiText("Sua conta: %s", model.SteamPersonaName().c_str());
  UiTextDisabled("Overlay Steam: %s", model.SteamOverlayEnabled() ? "disponível" : "indisponível");
  if (UiButton("Abrir overlay Steam")) model.SteamOpenOverlay();
  UiTextWrapped(model.StatusText().c_str());
  // During a match the lobby controls are left out, so ending the match is the only action besides
  // the overlay button.
  if (model.State() != kOnlineIdle) {
    if (UiButton("Sair da partida")) model.EndMatch();
    return;
  }
  const uint64_t lobby = model.SteamLobbyId();
  if (lobby != 0) {
    DrawLobby(model, lobby);
  } else {
    DrawNoLobby(model);
  }
}

void DrawStatusWindow(OnlineModel& model) {
  const bool idle = model.State() == kOnlineIdle;
  // When idle, the window stays only for a recent failure: with a deadline of 10000 it is drawn at
  // 9999 and gone at 10000.
  if (idle && model.NowMs() >= model.LastFailureUntilMs()) return;
  // The pivot (0.5, 0) puts the middle of the top edge at this point, so the window stays centred
  // whatever its text's width.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, 12), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.75f);
  ImGui::Begin("RBK", nullptr, UiOverlayWindowFlags());
  if (model.HasSession() && model.Running()) {
    const int ping = model.RoundTripMs();
    // Zero means no measurement yet, and must not be coloured as an excellent ping.
    if (ping <= 0) {
      UiTextUnformatted("Medindo ping...");
    } else {
      UiTextColored(PingColour(ping), "PING %d ms", ping);
    }
    UiTextDisabled("P%d | Delay %d | RBK", model.LocalIndex() + 1, model.InputDelay());
  } else {
    // The temporary strings live until the whole call is finished, so the c_str() pointers stay
    // valid.
    UiTextUnformatted(idle ? model.LastFailure().c_str() : model.StatusText().c_str());
  }
  ImGui::End();
}

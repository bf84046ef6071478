// What the game program calls of the online play: the netplay glue that runs the core under the
// rollback session, its two windows and self tests, and the Steam client layer.
#pragma once

#include <cstdint>
#include <string>

#include "player/frontend.h"

// Takes over the adapters and the initial state (the caller's vector is left empty).
void NetplayConfigure(StateAdapters adapters, StateBuffer&& initial_state, uint64_t fingerprint);
// A match is being prepared, transferred or played.
bool NetplayIsActive();
void NetplayPump();
// One online frame with the local player's input word; true when a core frame was emulated.
bool NetplayRunFrame(uint16_t input_word);
void NetplayShutdown();
// The online page of the preferences window (inside an open window) and the "RBK" status window.
void NetplayLobbyWindow();
void NetplayStatusWindow();
bool NetplayPrepareSelfTest();
bool RollbackSelfTest(int frames);

bool SteamLoad();
bool SteamIsReady();
void SteamShutdown();
void SteamRunCallbacks();
void SteamCreateLobby();
uint64_t SteamLobbyId();
std::string SteamPersonaName();
bool SteamOverlayEnabled();
bool SteamOverlayActive();
bool SteamOverlayBusy();

// Tests put the frontend in a match or a lobby without a peer through these: when set, they answer
// for NetplayIsActive and SteamLobbyId. The program leaves them empty.
extern bool (*netplayActiveOverride)();
extern uint64_t (*steamLobbyOverride)();

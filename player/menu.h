// The preferences window (Esc or F1), the diagnostics banner and the short on-screen message.
#pragma once

#include <cstdint>
#include <string>

#include "player/input.h"

extern int menuTab;     // 0 Jogo, 1 Controles, 2 Imagem, 3 Online, 4 Cheats
extern int menuPlayer;  // the player whose controls the "Controles" page shows
extern std::string notificationText;
extern uint64_t notificationUntil;

extern const char* const kFilterNames[4];

// Shows text on screen for 4000 ms; a newer message replaces it at once.
void ShowNotification(const std::string& text);
void DrawOsd();
void SetMenuTab(int tab);
void DrawPreferencesWindow(bool glPresenter);

// The line of the "Atalho EX" window at now; empty when it is not shown.
std::string OsdMessageText(uint64_t now);
// The closed face of the "Dispositivo" combo for a player.
std::string DevicePreviewText(const PlayerInputConfig& config);
// The label of a controller binding's button ("Botão 3", "Eixo 1 +", ...).
std::string PadBindingText(const PadBinding& binding);

// The pages of the window (menu_pages.cpp, menu_controls.cpp).
void DrawPageHeader(const char* title, const char* subtitle);
void DrawGamePage();
void DrawControlsPage();
void DrawImagePage(bool glPresenter);
void DrawOnlinePage();
void DrawCheatsPage();

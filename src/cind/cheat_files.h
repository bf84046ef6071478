// Cheat files: fills the cheat engine's list for the running driver from the cheats folder
// (szAppCheatsPath): the line-format databases, the per-game ".ini", ".dat" and ".vct" files.
#pragma once

struct RFILE;

int ConfigCheatLoad();
void ConfigCheatLoadDatabase(int second);
// 0 when a file was read, 1 when none was found.
int ConfigCheatLoadIni(char* path);
// 1 when the cheat list is still empty after the file, else 0.
int ConfigCheatParseDatabase(RFILE* stream, char* fileName, const char* game);

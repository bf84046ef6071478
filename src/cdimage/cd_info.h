// CD identification: which system a disc image belongs to and, for the Neo Geo CD, which game it
// holds, with the texts and file-name stem of the running game.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// A const NGCDGAME, such as a row of games, fixes the pointers but not the characters they point
// to: writing through shortName or title still compiles. CDTocGame guards its texts with const.
struct NGCDGAME {
  char* shortName;
  char* title;
  char* year;
  char* company;
  uint32_t id;
};

struct CDTocGame {
  const char* tocSha1;
  const char* title;
  const char* shortName;
  const char* year;
  const char* company;
};

// The bounds of games and CDTocGameList. A definition with more rows than its bound fails to
// compile; one with fewer ends in zeroed rows with null texts, which a search up to the bound
// would meet.
enum { CD_GAME_COUNT = 180, CD_TOC_GAME_COUNT = 461 };

enum { CDLIST_NONE = 0, CDLIST_NEOGEO_CD = 1, CDLIST_PCE_CD = 2, CDLIST_PCFX = 3 };

struct CDListResult {
  int32_t system;
  int32_t matchKind;  // 1 system only, 2 the game
  int32_t grade;
  int32_t id;
  int32_t audioTrackCount;
  char dataTrackFile[260];
  // Room for the 40 hex digits of a SHA-1 and the terminator.
  char tocSha1[41];
  char shortName[256];
  char title[256];
  char year[32];
  char company[256];
  char systemCard[256];
  char evidence[256];
};

QARN_API const NGCDGAME games[CD_GAME_COUNT];
extern const CDTocGame CDTocGameList[CD_TOC_GAME_COUNT];

QARN_API NGCDGAME* pNeoCDGameInfo;
QARN_API char szCDGamePrefix[320];

QARN_API NGCDGAME* GetNeoGeoCDInfo(uint32_t id);
QARN_API int GetNGCDGameTitle(uint32_t id, NGCDGAME** out, bool log);
QARN_API void FreeNGCDGame(NGCDGAME** game);
QARN_API int CDListIdentifyEx(const char* path, CDListResult* result, uint32_t flags, int (*cancel)(void* user),
                              void (*onFile)(const char* file, void* user), void* user);
QARN_API int CDListIdentify(const char* path, CDListResult* result);
QARN_API int NeoCDList_CheckISO(char* path, void (*found)(int id, char* path));
QARN_API int GetNeoCDTitle(uint32_t id);
QARN_API int GetNeoGeoCD_Identifier();
QARN_API int NeoCDInfo_Init();
QARN_API void NeoCDInfo_Exit();
QARN_API char* NeoCDInfo_Text(int kind);
QARN_API int NeoCDInfo_ID();
QARN_API char* CDInfo_Text(int kind);
QARN_API char* CDInfo_GamePrefix();
// The 3 in date[3] is not enforced by the language: the parameter is a plain pointer, so the
// caller must supply three readable bytes.
QARN_API int CDTitleMatch(int id, const uint8_t date[3], uint8_t byte67, uint8_t byte6C, bool ddprg,
                          const char* volumeId, const char* path);

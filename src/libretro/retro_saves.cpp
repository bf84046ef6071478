// The files the core keeps for the user: the NVRAM file of every driver (for the Neo Geo CD it holds
// the console's memory card) and the memory card file of the cartridge games. A save replaces a
// file only when this session read it as its own, wrote it, or found none there; a file the core
// cannot read is set aside under a free name, never overwritten or cut (a read-only one keeps its
// name); a file the process may not read, a folder or anything else that is no file where a file
// goes is never opened, named at the load and left alone; so is a file whose reads fail. A failed
// save says so and why in the log and on screen, and leaves the file on disk as it was.
#include <cerrno>

#include "cdimage/cd_info.h"
#include "libretro/retro_core.h"
#include "platform/file/file_stream.h"

namespace {

// The other CD hardware family whose NVRAM is named after the disc.
constexpr uint32_t kFamilyOtherCD = 0x17040000;

// Names tried for a file set aside: "<file>.unread", then "<file>.unread-2" and so on.
constexpr int kAsideNames = 99;

// The file holds what this session read from it or wrote into it.
bool sCardOwned = false;
bool sNvramOwned = false;

// The file's length; -1 with the cause in *error when it cannot be had.
int64_t FileLength(const char* path, int* error) {
  errno = 0;
  RFILE* f = rfopen(path, "rb");
  const int64_t length = f ? rfsize(f) : -1;
  if (length < 0) *error = errno ? errno : EIO;
  rfclose(f);
  return length;
}

// Behind a link the file itself goes aside, beside itself: the link stays, and the next save goes
// where it points.
void SetAside(const char* path) {
  if (rftarget(path) == RFILE_TARGET_READ_ONLY) {  // what the user made read-only keeps its name
    HandleNotice(RETRO_LOG_WARN, "[Zyvo] %s is not a save file this core can read and is read-only: the game starts without it and leaves it as it is\n",
                 path);
    return;
  }
  char file[MAX_PATH_LEN], aside[MAX_PATH_LEN];
  if (!rfresolve(path, file, sizeof(file))) PathFormat(file, "%s", path);
  for (int n = 1; n <= kAsideNames; n++) {
    const bool fits = n == 1 ? PathFormat(aside, "%s.unread", file) : PathFormat(aside, "%s.unread-%d", file, n);
    if (!fits) break;
    const int result = rfrename_unused(file, aside);
    if (result == 0) {
      HandleNotice(RETRO_LOG_WARN, "[Zyvo] %s is not a save file this core can read: it was kept as %s and the game starts without it\n",
                   path, aside);
      return;
    }
    if (result < 0) break;
  }
  HandleNotice(RETRO_LOG_WARN, "[Zyvo] %s is not a save file this core can read and could not be set aside: the game starts without it and leaves it as it is\n",
               path);
}

// Nothing this session could read was there: what stands there instead is named, and stays.
void NoteNoFile(const char* path, int what) {
  if (what == RFILE_AT_UNREADABLE) {
    HandleNotice(RETRO_LOG_WARN, "[Zyvo] %s may not be read by this process: the game starts without it and leaves it as it is\n", path);
  } else if (const char* name = rfwhat_name(what)) {
    HandleNotice(RETRO_LOG_WARN, "[Zyvo] %s is %s, not a save file: the game starts without it\n", path, name);
  }
}

// A file there that could not be read whole (a disk's bad sector): it stays as it is, and since this
// session does not own it, no save goes over it.
void NoteUnread(const char* path, int error) {
  HandleNotice(RETRO_LOG_WARN, "[Zyvo] %s could not be read (%s): the game starts without it and leaves it as it is\n", path,
               rfread_cause(error));
}

// A save that went through says so when the file could not keep its permissions.
void NoteSaved(const char* path) {
  if (rfreplace_error() == RFILE_MODE_NOT_KEPT) {
    HandleNotice(RETRO_LOG_WARN, "[Zyvo] Saved %s, but %s\n", path, rfcause(RFILE_MODE_NOT_KEPT, path));
  }
}

// A save may replace the file when this session read or wrote it, or when there is none.
bool MayReplace(const char* path, bool owned) {
  if (owned || !rfexists(path)) return true;
  HandleNotice(RETRO_LOG_ERROR, "[Zyvo] %s was not saved: the file there is not one this session read\n", path);
  return false;
}

// The cause is the failed step's; whether a file is kept is told by what stands at the path now,
// since a failed save leaves it as it was.
void ReportFailedSave(const char* path) {
  const int kind = rftarget(path);
  const bool kept = kind == RFILE_TARGET_FILE || kind == RFILE_TARGET_READ_ONLY;
  HandleNotice(RETRO_LOG_ERROR, "[Zyvo] Could not save %s (%s)%s\n", path, rfcause(rfreplace_error(), path),
               kept ? ": the file on disk is as it was" : "");
}

void ScanCardFile(int action, CindAcbFn callback) {
  nMemcardFileResult = -1;
  CindAcb = callback;
  CindAreaScan(action, &nMemcardMinVersion);
}

}  // namespace

void ForgetSaveFiles() {
  szMemcardPath[0] = '\0';
  g_autofs_path[0] = '\0';
  sCardOwned = sNvramOwned = false;
  pMemcardRead = nullptr;
  nMemcardReadLength = 0;
}

void LoadMemoryCardFile() {
  if (!bIsNeogeoCartGame || nMemcardMode == 0) return;
  const char* card = nMemcardMode == 2 ? g_driver_name : "shared";
  if (!IsPlainName(card) || !PathFormat(szMemcardPath, "%s%czyvo%c%s.memcard", g_save_dir, PATH_SEP, PATH_SEP, card)) return;
  ScanCardFile(ACB_MEMCARD_ACTION | ACB_MEMCARD | ACB_WRITE, ReadCardFileArea);
  sCardOwned = nMemcardFileResult == 0;
  if (nMemcardFileResult != 1) return;
  const int what = rfwhat(szMemcardPath);
  if (what != RFILE_AT_FILE) {
    NoteNoFile(szMemcardPath, what);
  } else if (nMemcardReadError) {
    NoteUnread(szMemcardPath, nMemcardReadError);
  } else {
    SetAside(szMemcardPath);
  }
}

void LoadNvramFile() {
  const uint32_t family = CindDrvGetHardwareCode() & HARDWARE_PUBLIC_MASK;
  const bool cd = family == HARDWARE_SNK_NEOCD || family == kFamilyOtherCD;
  const char* name = cd ? CDInfo_GamePrefix() : CindDrvGetTextA(DRV_NAME);
  if (!IsPlainName(name)) return;
  if (!PathFormat(g_autofs_path, "%s%czyvo%c%s.fs", g_save_dir, PATH_SEP, PATH_SEP, name)) return;
  if (const int what = rfwhat(g_autofs_path); what != RFILE_AT_FILE) {  // a missing file is no error
    NoteNoFile(g_autofs_path, what);
    return;
  }
  // Only a file of exactly the NVRAM's length is read: a longer one would be cut at the next save.
  // The headered form is converted at exit, so it too is read only at the length of the NVRAM's own
  // headered file: one that holds more would lose it.
  int error = 0;
  const int64_t length = CindNvramLength(), fileLength = FileLength(g_autofs_path, &error);
  bool plain = false, headered = false;
  if (length > 0 && fileLength == length) {
    plain = CindNvramLoad(g_autofs_path) == 0;
    error = CindLoadReadError();
  }
  if (!plain && !error && length > 0 && fileLength == CindNvramStateFileLength()) {
    headered = CindStateLoad(g_autofs_path, 0, nullptr) == 0;
    error = CindLoadReadError();
  }
  if (plain) {
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] EEPROM successfully loaded from %s\n", g_autofs_path);
    sNvramOwned = true;
  } else if (headered) {
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] Headered & compressed EEPROM successfully loaded from %s\n", g_autofs_path);
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] It will be converted to unheadered & uncompressed format at exit\n");
    nCurrentFrame = 0;
    sNvramOwned = true;
  } else if (error) {
    NoteUnread(g_autofs_path, error);
  } else if (length > 0) {
    SetAside(g_autofs_path);
  }
}

void SaveMemoryCardFile() {
  if (!bIsNeogeoCartGame || nMemcardMode == 0 || !szMemcardPath[0]) return;
  if (!MayReplace(szMemcardPath, sCardOwned)) return;
  // Only a missing file asks for the header form; a card read in that form keeps it.
  if (!rfexists(szMemcardPath)) bMemcardFileMissing = true;
  nMemcardMinVersion = 0;
  ScanCardFile(ACB_MEMCARD_ACTION | ACB_MEMCARD | ACB_READ, WriteCardFileArea);
  if (nMemcardFileResult == 0) {
    sCardOwned = true;
    NoteSaved(szMemcardPath);
  }
  if (nMemcardFileResult == 1) ReportFailedSave(szMemcardPath);
}

void SaveNvramFile() {
  if (!g_autofs_path[0] || CindNvramLength() <= 0) return;
  if (!MayReplace(g_autofs_path, sNvramOwned)) return;
  if (CindNvramSave(g_autofs_path) != 0) {
    ReportFailedSave(g_autofs_path);
    return;
  }
  sNvramOwned = true;
  if (rfexists(g_autofs_path)) HandleMessage(RETRO_LOG_INFO, "[Zyvo] EEPROM succesfully saved to %s\n", g_autofs_path);
  NoteSaved(g_autofs_path);
}

// Folders on POSIX systems.
#include "platform/dir/dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

struct PlatformDir {
  DIR* dir = nullptr;
  std::string path;
  bool includeHidden = false;
  dirent* entry = nullptr;
};

PlatformDir* PlatformDirOpen(const char* path, bool includeHidden) {
  if (!path || !*path) return nullptr;
  DIR* d = opendir(path);
  if (!d) return nullptr;
  return new PlatformDir{d, path, includeHidden, nullptr};
}

bool PlatformDirNext(PlatformDir* dir) {
  if (!dir) return false;
  while ((dir->entry = readdir(dir->dir)) != nullptr) {
    const char* name = dir->entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    if (name[0] == '.' && !dir->includeHidden) continue;
    return true;
  }
  return false;
}

const char* PlatformDirEntryName(const PlatformDir* dir) { return (dir && dir->entry) ? dir->entry->d_name : nullptr; }

bool PlatformDirEntryIsDir(const PlatformDir* dir) {
  if (!dir || !dir->entry) return false;
  if (dir->entry->d_type == DT_DIR) return true;
  if (dir->entry->d_type != DT_UNKNOWN && dir->entry->d_type != DT_LNK) return false;
  return PlatformIsDirectory((dir->path + "/" + dir->entry->d_name).c_str());
}

void PlatformDirClose(PlatformDir* dir) {
  if (!dir) return;
  closedir(dir->dir);
  delete dir;
}

bool PlatformIsDirectory(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatformMakeDirectory(const char* path) {
  if (!path || !*path) return false;
  std::string p = path;
  // Each parent in turn; an existing one is fine.
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return PlatformIsDirectory(path);
}

// Folders on POSIX systems, or on the host's file system while it lends one with folders.
#include "platform/dir/dir.h"

#include <dirent.h>
#include <libretro.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/file/host_files.h"

// An open listing, in one of two forms: with host set, handle is used and dir and entry stay null;
// otherwise dir and entry are used.
struct PlatformDir {
  DIR* dir = nullptr;
  std::string path;
  bool includeHidden = false;
  dirent* entry = nullptr;
  const retro_vfs_interface* host = nullptr;  // set for a listing of the host's
  retro_vfs_dir_handle* handle = nullptr;
};

namespace {

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

const char* HostEntryName(const PlatformDir* dir) { return dir->host->dirent_get_name(dir->handle); }

// One folder of a path; true when it exists afterwards, made now or before.
bool MakeOneFolder(const std::string& path) {
  if (const retro_vfs_interface* vfs = PlatformHostFolders()) {
    const int result = vfs->mkdir(path.c_str());
    // The folder test also accepts an existing folder for which the host returned some other
    // error.
    return result == 0 || result == -2 || PlatformIsDirectory(path.c_str());  // -2: it exists
  }
  // EEXIST is also what a plain file of that name gives; PlatformMakeDirectory's last check
  // rejects that.
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

// The choice between host and system is made once, here, and kept in the record, so later calls on
// this listing go to the interface that opened it.
PlatformDir* PlatformDirOpen(const char* path, bool includeHidden) {
  if (!path || !*path) return nullptr;
  if (const retro_vfs_interface* vfs = PlatformHostFolders()) {
    retro_vfs_dir_handle* handle = vfs->opendir(path, includeHidden);
    if (!handle) return nullptr;
    PlatformDir* dir = new PlatformDir{nullptr, path, includeHidden, nullptr};
    dir->host = vfs;
    dir->handle = handle;
    return dir;
  }
  DIR* d = opendir(path);
  if (!d) return nullptr;
  return new PlatformDir{d, path, includeHidden, nullptr};
}

bool PlatformDirNext(PlatformDir* dir) {
  if (!dir) return false;
  if (dir->host) {
    while (dir->host->readdir(dir->handle)) {
      const char* name = HostEntryName(dir);
      // Hidden entries are filtered here too, whatever the host made of the flag given to opendir.
      if (!name || IsDotOrDotDot(name) || (name[0] == '.' && !dir->includeHidden)) continue;
      return true;
    }
    return false;
  }
  // At the end entry becomes null, so the name then reads as null and the folder test as false.
  while ((dir->entry = readdir(dir->dir)) != nullptr) {
    const char* name = dir->entry->d_name;
    if (IsDotOrDotDot(name)) continue;
    if (name[0] == '.' && !dir->includeHidden) continue;
    return true;
  }
  return false;
}

const char* PlatformDirEntryName(const PlatformDir* dir) {
  if (dir && dir->host) return HostEntryName(dir);
  return (dir && dir->entry) ? dir->entry->d_name : nullptr;
}

bool PlatformDirEntryIsDir(const PlatformDir* dir) {
  if (dir && dir->host) return dir->host->dirent_is_dir(dir->handle);
  if (!dir || !dir->entry) return false;
  if (dir->entry->d_type == DT_DIR) return true;
  // Some file systems give no type, and a link's type says nothing of its target; both go on to
  // stat, which follows links. A link to a folder thus counts as a folder.
  if (dir->entry->d_type != DT_UNKNOWN && dir->entry->d_type != DT_LNK) return false;
  return PlatformIsDirectory((dir->path + "/" + dir->entry->d_name).c_str());
}

void PlatformDirClose(PlatformDir* dir) {
  if (!dir) return;
  if (dir->host) {
    dir->host->closedir(dir->handle);
  } else {
    closedir(dir->dir);
  }
  delete dir;
}

bool PlatformIsDirectory(const char* path) {
  if (!path || !*path) return false;
  if (const retro_vfs_interface* vfs = PlatformHostFolders()) {
    int32_t size = 0;
    return vfs->stat(path, &size) & RETRO_VFS_STAT_IS_DIRECTORY;
  }
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatformMakeDirectory(const char* path) {
  if (!path || !*path) return false;
  std::string p = path;
  // Each parent in turn; an existing one is fine.
  for (size_t i = 1; i <= p.size(); i++) {
    // Cuts at each slash and at the end: "a/b/c" makes "a", "a/b", then "a/b/c". Starting at 1
    // keeps a leading slash from giving an empty path.
    if (i < p.size() && p[i] != '/') continue;
    if (!MakeOneFolder(p.substr(0, i))) return false;
  }
  return PlatformIsDirectory(path);
}

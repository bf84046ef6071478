// A host's file system for the tests, in the libretro VFS terms (version 3), over the OS: it keeps
// the libretro rules (a folder does not open as a file, mkdir says -2 for an existing folder) and
// counts every call by name and every path opened.
#pragma once

#include <dirent.h>
#include <libretro.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct retro_vfs_file_handle {
  FILE* fp;
  std::string path;
  int writes = 0;
  int reads = 0;
};

struct retro_vfs_dir_handle {
  DIR* dir;
  std::string path;
  bool hidden;
  dirent* entry;
};

namespace fakevfs {

inline std::map<std::string, int> calls;
inline std::vector<std::string> opened;  // paths, in the order they were opened
// Ways of hosts that keep to the letter of the interface only: a write takes at most this many
// bytes (0: all), and a folder opens as a stream that reads nothing.
inline uint64_t writeLimit = 0;
inline bool opensFolders = false;
// A host whose writes fail with this errno (0: none), as one on a full disk.
inline int writeError = 0;
// A host whose buffered file loses a chunk on a disk full for a moment and reports it written: the
// n-th write into a file whose path ends in dropSuffix takes nothing (0: none).
inline std::string dropSuffix;
inline int dropWrite = 0;
// A disk with a bad sector under the files whose paths end in readSuffix: from the readFrom-th read
// of such a file on, reads fail with readError (0: none).
inline int readError = 0;
inline std::string readSuffix;
inline int readFrom = 1;
// Opens of files whose paths end in openSuffix fail with openError (0: none), as a host that refuses
// them by rules of its own; renames fail with renameError (0: none).
inline int openError = 0;
inline std::string openSuffix;
inline int renameError = 0;

inline bool EndsWith(const std::string& path, const std::string& suffix) {
  return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline int Count(const char* name) { return calls.count(name) ? calls[name] : 0; }

inline const char* GetPath(retro_vfs_file_handle* f) {
  calls["get_path"]++;
  return f->path.c_str();
}
inline retro_vfs_file_handle* Open(const char* path, unsigned mode, unsigned) {
  calls["open"]++;
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode) && !opensFolders) return nullptr;
  const bool read = mode & RETRO_VFS_FILE_ACCESS_READ, write = mode & RETRO_VFS_FILE_ACCESS_WRITE;
  const bool keep = mode & RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING;
  if (openError && EndsWith(path, openSuffix)) {
    errno = openError;
    return nullptr;
  }
  const char* m = !write ? "rb" : keep ? "r+b" : read ? "w+b" : "wb";
  FILE* fp = std::fopen(path, m);
  if (!fp && write && keep) fp = std::fopen(path, read ? "w+b" : "wb");
  if (!fp) return nullptr;
  opened.push_back(path);
  return new retro_vfs_file_handle{fp, path, 0};
}
inline int Close(retro_vfs_file_handle* f) {
  calls["close"]++;
  const int r = std::fclose(f->fp);
  delete f;
  return r == 0 ? 0 : -1;
}
inline int64_t Size(retro_vfs_file_handle* f) {
  calls["size"]++;
  std::fflush(f->fp);
  struct stat st;
  return fstat(fileno(f->fp), &st) == 0 ? st.st_size : -1;
}
inline int64_t Truncate(retro_vfs_file_handle* f, int64_t length) {
  calls["truncate"]++;
  std::fflush(f->fp);
  return ftruncate(fileno(f->fp), length) == 0 ? 0 : -1;
}
inline int64_t Tell(retro_vfs_file_handle* f) {
  calls["tell"]++;
  return ftello(f->fp);
}
inline int64_t Seek(retro_vfs_file_handle* f, int64_t offset, int origin) {
  calls["seek"]++;
  const int whence = origin == RETRO_VFS_SEEK_POSITION_CURRENT ? SEEK_CUR
                     : origin == RETRO_VFS_SEEK_POSITION_END   ? SEEK_END
                                                               : SEEK_SET;
  return fseeko(f->fp, offset, whence) == 0 ? ftello(f->fp) : -1;
}
inline int64_t Read(retro_vfs_file_handle* f, void* s, uint64_t len) {
  calls["read"]++;
  if (readError && EndsWith(f->path, readSuffix) && ++f->reads >= readFrom) {
    errno = readError;
    return -1;
  }
  const size_t n = std::fread(s, 1, len, f->fp);
  return std::ferror(f->fp) ? -1 : int64_t(n);
}
inline int64_t Write(retro_vfs_file_handle* f, const void* s, uint64_t len) {
  calls["write"]++;
  if (writeError) {
    errno = writeError;
    return -1;
  }
  const uint64_t take = writeLimit && len > writeLimit ? writeLimit : len;
  if (++f->writes == dropWrite && EndsWith(f->path, dropSuffix)) return int64_t(take);
  const size_t n = std::fwrite(s, 1, take, f->fp);
  return std::ferror(f->fp) ? -1 : int64_t(n);
}
inline int Flush(retro_vfs_file_handle* f) {
  calls["flush"]++;
  return std::fflush(f->fp) == 0 ? 0 : -1;
}
inline int Remove(const char* path) {
  calls["remove"]++;
  return std::remove(path) == 0 ? 0 : -1;
}
inline int Rename(const char* from, const char* to) {
  calls["rename"]++;
  if (renameError) {
    errno = renameError;
    return -1;
  }
  return std::rename(from, to) == 0 ? 0 : -1;
}
inline int Stat(const char* path, int32_t* size) {
  calls["stat"]++;
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  if (size) *size = int32_t(st.st_size);
  return RETRO_VFS_STAT_IS_VALID | (S_ISDIR(st.st_mode) ? RETRO_VFS_STAT_IS_DIRECTORY : 0) |
         (S_ISCHR(st.st_mode) ? RETRO_VFS_STAT_IS_CHARACTER_SPECIAL : 0);
}
inline int Mkdir(const char* path) {
  calls["mkdir"]++;
  if (mkdir(path, 0755) == 0) return 0;
  return errno == EEXIST ? -2 : -1;
}
inline retro_vfs_dir_handle* OpenDir(const char* path, bool hidden) {
  calls["opendir"]++;
  DIR* d = opendir(path);
  return d ? new retro_vfs_dir_handle{d, path, hidden, nullptr} : nullptr;
}
inline bool ReadDir(retro_vfs_dir_handle* d) {
  calls["readdir"]++;
  while ((d->entry = readdir(d->dir)) && d->entry->d_name[0] == '.' && !d->hidden) {
  }
  return d->entry != nullptr;
}
inline const char* DirentName(retro_vfs_dir_handle* d) {
  calls["dirent_get_name"]++;
  return d->entry ? d->entry->d_name : nullptr;
}
inline bool DirentIsDir(retro_vfs_dir_handle* d) {
  calls["dirent_is_dir"]++;
  struct stat st;
  return d->entry && stat((d->path + "/" + d->entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline int CloseDir(retro_vfs_dir_handle* d) {
  calls["closedir"]++;
  closedir(d->dir);
  delete d;
  return 0;
}

inline retro_vfs_interface kInterface = {GetPath, Open,   Close,  Size,    Tell,       Seek,        Read,
                                         Write,   Flush,  Remove, Rename,  Truncate,   Stat,        Mkdir,
                                         OpenDir, ReadDir, DirentName, DirentIsDir, CloseDir};

inline void Clear() {
  calls.clear();
  opened.clear();
  writeLimit = 0;
  opensFolders = false;
  writeError = 0;
  dropSuffix.clear();
  dropWrite = 0;
  readError = 0;
  readSuffix.clear();
  readFrom = 1;
  openError = 0;
  openSuffix.clear();
  renameError = 0;
}

// Calls of any kind so far.
inline int Total() {
  int n = 0;
  for (const auto& [name, count] : calls) n += count;
  return n;
}

}  // namespace fakevfs

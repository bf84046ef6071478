// File streams on POSIX systems, over stdio with 64-bit offsets. A stream on the host's file system
// is a stdio stream too (glibc's cookie streams), so everything above the open works alike.
#include "platform/file/file_stream.h"

#include <libretro.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/file_stream_seams.h"
#include "platform/file/host_files.h"

struct RFILE {
  FILE* fp = nullptr;
  int read_error = 0;  // the cause of the first read that failed
  const retro_vfs_interface* host = nullptr;  // set for streams on the host's file system
  retro_vfs_file_handle* handle = nullptr;
  std::string replace_target;  // non-empty for rfopen_replace streams
  std::string temp_path;
  int hold = -1;  // the new file as the OS made it, with its lock, until it took the target's place or went away
  int64_t at = 0, end = 0;  // where a replace's writes stand, and the farthest they reached
  std::string meant;        // the bytes a replace on the host's file system handed the host
  bool keep = false;        // the target's owner and permissions go to the new file
  uid_t keep_uid = 0;
  gid_t keep_gid = 0;
  mode_t keep_mode = 0;
};

static std::string BinaryMode(const char* mode) {
  // Text and binary modes are the same here; keep only what fopen needs.
  std::string m;
  for (const char* p = mode; *p; ++p) {
    if (*p != 't') m += *p;
  }
  return m;
}

// ---- Streams on the host's file system ----------------------------------------------------------

namespace {

struct HostCookie {
  const retro_vfs_interface* vfs;
  retro_vfs_file_handle* handle;
  std::string* meant;  // a replace's: every byte the host took, where it took it
  int64_t at = 0;      // the host's position
};

// A replace keeps what the host said it wrote, to read the file back against it.
void Remember(HostCookie* c, const char* bytes, size_t n) {
  std::string& meant = *c->meant;
  const size_t at = size_t(c->at);
  if (meant.size() < at + n) meant.resize(at + n, '\0');
  meant.replace(at, n, bytes, n);
}

ssize_t HostRead(void* cookie, char* buffer, size_t size) {
  auto* c = static_cast<HostCookie*>(cookie);
  return ssize_t(c->vfs->read(c->handle, buffer, size));
}

ssize_t HostWrite(void* cookie, const char* buffer, size_t size) {
  auto* c = static_cast<HostCookie*>(cookie);
  // A host may take fewer bytes than asked; stdio counts any short write as an error, so the rest is
  // offered again until the host reports an error or stops taking bytes.
  size_t done = 0;
  while (done < size) {
    const int64_t n = c->vfs->write(c->handle, buffer + done, size - done);
    if (n <= 0) break;
    const size_t took = std::min(size_t(n), size - done);
    if (c->meant) Remember(c, buffer + done, took);
    c->at += int64_t(took);
    done += took;
  }
  return ssize_t(done);  // fewer than size (0 included) tells stdio the write failed
}

int HostSeek(void* cookie, off64_t* position, int whence) {
  auto* c = static_cast<HostCookie*>(cookie);
  const int origin = whence == SEEK_CUR   ? RETRO_VFS_SEEK_POSITION_CURRENT
                     : whence == SEEK_END ? RETRO_VFS_SEEK_POSITION_END
                                          : RETRO_VFS_SEEK_POSITION_START;
  if (c->vfs->seek(c->handle, *position, origin) < 0) return -1;
  // Hosts differ in what a seek returns; the position is asked for.
  const int64_t now = c->vfs->tell(c->handle);
  if (now < 0) return -1;
  *position = now;
  c->at = now;
  return 0;
}

int HostClose(void* cookie) {
  auto* c = static_cast<HostCookie*>(cookie);
  const int result = c->vfs->close(c->handle);
  delete c;
  return result == 0 ? 0 : EOF;
}

// The access flags of an fopen mode text.
unsigned HostAccess(const std::string& mode) {
  const bool plus = mode.find('+') != std::string::npos;
  switch (mode.empty() ? 'r' : mode[0]) {
    case 'w': return plus ? RETRO_VFS_FILE_ACCESS_READ_WRITE : RETRO_VFS_FILE_ACCESS_WRITE;
    case 'a':
      return (plus ? RETRO_VFS_FILE_ACCESS_READ_WRITE : RETRO_VFS_FILE_ACCESS_WRITE) | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING;
    default: return plus ? RETRO_VFS_FILE_ACCESS_READ_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING : RETRO_VFS_FILE_ACCESS_READ;
  }
}

// replace: the new file of a replace, which the OS made and holds: the host opens it without
// cutting it and keeps no stream of its own in any other mode.
RFILE* HostOpen(const retro_vfs_interface* vfs, const char* path, const std::string& mode, bool replace = false) {
  // A folder is no file, whatever the host's open makes of one (some give a stream that reads
  // nothing). Path queries go to the host when it has them, else to the OS as everywhere else.
  if (const retro_vfs_interface* folders = PlatformHostFolders()) {
    int32_t size = 0;
    if (folders->stat(path, &size) & RETRO_VFS_STAT_IS_DIRECTORY) return nullptr;
  } else if (struct stat st; stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    return nullptr;
  }
  const unsigned access = replace ? RETRO_VFS_FILE_ACCESS_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING : HostAccess(mode);
  retro_vfs_file_handle* handle = vfs->open(path, access, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!handle) return nullptr;
  if (mode[0] == 'a' && vfs->seek(handle, 0, RETRO_VFS_SEEK_POSITION_END) < 0) {
    vfs->close(handle);
    return nullptr;
  }
  // The host opens, truncates and positions: stdio only buffers, so no 'a' for it.
  std::string stdioMode = mode;
  if (stdioMode[0] == 'a') stdioMode[0] = 'w';
  RFILE* f = new RFILE;
  auto* cookie = new HostCookie{vfs, handle, replace ? &f->meant : nullptr};
  FILE* fp = fopencookie(cookie, stdioMode.c_str(), {HostRead, HostWrite, HostSeek, HostClose});
  if (!fp) {
    vfs->close(handle);
    delete cookie;
    delete f;
    return nullptr;
  }
  f->fp = fp;
  f->host = vfs;
  f->handle = handle;
  return f;
}

}  // namespace

// ---- Streams --------------------------------------------------------------------------------------

namespace {

// Notes why a read came up short when it was no end of file: errno was cleared before it.
void NoteReadFailure(RFILE* stream) {
  if (!stream->read_error && std::ferror(stream->fp)) stream->read_error = errno ? errno : EIO;
}

// The cause of the last failed replace (rfreplace_error).
thread_local int t_replaceError = 0;

void NoteReplaceFailure() { t_replaceError = errno ? errno : EIO; }

// A read finds a plain file or nothing: a pipe or a device would hold the caller, so what the OS
// sees at the path is asked before anything opens it. A host's open takes no flag that keeps it
// from waiting, so for the host's streams this look is all the guard there is.
bool NothingOrPlainFile(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISREG(st.st_mode)) return true;
  errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  return false;
}

// Opens an existing plain file without ever waiting: something swapped in since the look would
// otherwise hold the open.
FILE* OpenPlainFile(const char* path, const std::string& mode) {
  const int fd = open(path, (mode.find('+') != std::string::npos ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENXIO;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* fp = fdopen(fd, mode.c_str());
  if (!fp) close(fd);
  return fp;
}

}  // namespace

RFILE* rfopen(const char* path, const char* mode) {
  if (!path || !mode || !*path) return nullptr;
  const std::string m = BinaryMode(mode);
  const bool existing = m[0] == 'r';
  if (existing && !NothingOrPlainFile(path)) return nullptr;
  if (const retro_vfs_interface* vfs = PlatformHostStreams()) return HostOpen(vfs, path, m);
  FILE* fp = existing ? OpenPlainFile(path, m) : std::fopen(path, m.c_str());
  if (!fp) return nullptr;
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(fp);
    return nullptr;
  }
  RFILE* f = new RFILE;
  f->fp = fp;
  return f;
}

// Whether the name still gives the file open at fd.
static bool SameFile(int fd, const std::string& name) {
  struct stat held, named;
  return fd >= 0 && fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Removes the new file of a replace that does not go through, when its name still gives it: a name
// something else took is not this save's to remove. The cause of the failure stays in errno for the
// caller.
static void Discard(RFILE* stream) {
  const int error = errno;
  if (!stream->temp_path.empty() && SameFile(stream->hold, stream->temp_path)) {
    if (stream->host) {
      stream->host->remove(stream->temp_path.c_str());
    } else {
      unlink(stream->temp_path.c_str());
    }
  }
  errno = error;
}

// The lock goes last, so that no other save takes the name for a leftover while it is in use.
static void Release(RFILE* stream) {
  if (stream->hold >= 0) close(stream->hold);
  stream->hold = -1;
}

int rfclose(RFILE* stream) {
  if (!stream) return -1;
  const int error = errno;
  int result = std::fclose(stream->fp) == 0 ? 0 : -1;
  if (!stream->replace_target.empty()) Discard(stream);
  Release(stream);
  delete stream;
  errno = error;
  return result;
}

int64_t rfread(void* buffer, size_t elem_size, size_t elem_count, RFILE* stream) {
  if (!stream || !buffer || elem_size == 0) return 0;
  errno = 0;
  const size_t n = std::fread(buffer, elem_size, elem_count, stream->fp);
  if (n < elem_count) NoteReadFailure(stream);
  return static_cast<int64_t>(n);
}

int64_t rfwrite(const void* buffer, size_t elem_size, size_t elem_count, RFILE* stream) {
  if (!stream || !buffer || elem_size == 0) return 0;
  const size_t n = std::fwrite(buffer, elem_size, elem_count, stream->fp);
  if (!stream->replace_target.empty()) {
    if (n < elem_count) NoteReplaceFailure();
    stream->at += int64_t(n * elem_size);
    stream->end = std::max(stream->end, stream->at);
  }
  return static_cast<int64_t>(n);
}

int rfseek(RFILE* stream, int64_t offset, int origin) {
  if (!stream) return -1;
  int whence = origin == RFILE_SEEK_CUR ? SEEK_CUR : origin == RFILE_SEEK_END ? SEEK_END : SEEK_SET;
  if (origin < 0 || origin > 2) return -1;
  if (fseeko(stream->fp, static_cast<off_t>(offset), whence) != 0) return -1;
  if (!stream->replace_target.empty()) stream->at = ftello(stream->fp);
  return 0;
}

int64_t rftell(RFILE* stream) {
  if (!stream) return -1;
  return static_cast<int64_t>(ftello(stream->fp));
}

int64_t rfsize(RFILE* stream) {
  if (!stream) return -1;
  std::fflush(stream->fp);
  if (stream->host) return stream->host->size(stream->handle);
  struct stat st;
  if (fstat(fileno(stream->fp), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int rferror(RFILE* stream) { return stream ? stream->read_error || std::ferror(stream->fp) : 1; }
int rfread_error(RFILE* stream) { return stream ? stream->read_error : 0; }
int rfeof(RFILE* stream) { return stream ? std::feof(stream->fp) : 1; }
int rfflush(RFILE* stream) { return stream && std::fflush(stream->fp) == 0 ? 0 : -1; }

char* rfgets(char* buffer, int max_count, RFILE* stream) {
  if (!stream || !buffer || max_count <= 0) return nullptr;
  errno = 0;
  char* line = std::fgets(buffer, max_count, stream->fp);
  if (!line) NoteReadFailure(stream);
  return line;
}

int rfgetc(RFILE* stream) {
  if (!stream) return -1;
  errno = 0;
  const int c = std::fgetc(stream->fp);
  if (c == EOF) NoteReadFailure(stream);
  return c == EOF ? -1 : c;
}

int rfprintf(RFILE* stream, const char* format, ...) {
  if (!stream || !format) return -1;
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(stream->fp, format, args);
  va_end(args);
  if (n > 0 && !stream->replace_target.empty()) {
    stream->at += n;
    stream->end = std::max(stream->end, stream->at);
  }
  return n < 0 ? -1 : n;
}

// ---- Replacing a file -----------------------------------------------------------------------------

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;
// Names of the new file: "<file>.part", then "<file>.part-2" and so on.
constexpr int kTempNames = 99;

// Whether anything (file, folder, link or other) has that name. The host is asked when it has path
// queries; the OS too, since a host that follows links sees no dangling one, and its paths are this
// system's.
bool NameTaken(const char* path) {
  if (const retro_vfs_interface* vfs = PlatformHostFolders()) {
    int32_t size = 0;
    if (vfs->stat(path, &size) & RETRO_VFS_STAT_IS_VALID) return true;
  }
  struct stat st;
  return lstat(path, &st) == 0;
}

// A path reached through links names its folder as the OS knows it: no "..", no links.
std::string InRealFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  char folder[PATH_MAX];
  if (slash == std::string::npos || !realpath(slash ? path.substr(0, slash).c_str() : "/", folder)) return path;
  return std::string(folder) + (folder[1] ? "/" : "") + path.substr(slash + 1);
}

// Where the link at path points, relative targets taken from the link's folder; empty when it cannot
// be read.
std::string LinkTarget(const std::string& path) {
  char to[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), to, sizeof(to));
  if (n <= 0 || size_t(n) >= sizeof(to)) return {};
  std::string next(to, size_t(n));
  const size_t slash = path.find_last_of('/');
  if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
  return next;
}

// The file that path leads to through symbolic links: the last link's target, which need not exist
// yet. Empty when the links go round. The host's interface cannot tell a link, so the OS is asked.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop <= kMaxLinks && !path.empty(); hop++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hop ? InRealFolder(path) : path;
    path = LinkTarget(path);
  }
  return {};
}

struct Target {
  std::string path;  // the name the new file takes
  int kind = RFILE_TARGET_NONE;
  bool seen = false;    // the OS sees something there
  struct stat st = {};  // what it sees
  int refusal = 0;      // why a file there cannot be written: EACCES, or EROFS for a read-only disk
};

// The kind of what stands at a path: the host says when it has path queries, else the OS.
int KindAt(const Target& t) {
  if (const retro_vfs_interface* vfs = PlatformHostFolders()) {
    int32_t size = 0;
    const int flags = vfs->stat(t.path.c_str(), &size);
    if (!(flags & RETRO_VFS_STAT_IS_VALID)) return RFILE_TARGET_NONE;
    if (flags & RETRO_VFS_STAT_IS_DIRECTORY) return RFILE_TARGET_FOLDER;
    return flags & RETRO_VFS_STAT_IS_CHARACTER_SPECIAL ? RFILE_TARGET_OTHER : RFILE_TARGET_FILE;
  }
  if (!t.seen) return RFILE_TARGET_NONE;
  return S_ISDIR(t.st.st_mode) ? RFILE_TARGET_FOLDER : RFILE_TARGET_FILE;
}

// What stands where a replace of path would put its file. A file that nobody may write is
// read-only for root too: the user made it so, and root's right to write it anyway is no wish.
Target Inspect(const char* path, bool followLinks) {
  Target t;
  t.path = followLinks ? FollowLinks(path) : std::string(path);
  if (t.path.empty()) {
    t.kind = RFILE_TARGET_OTHER;
    return t;
  }
  t.seen = (followLinks ? stat(t.path.c_str(), &t.st) : lstat(t.path.c_str(), &t.st)) == 0;
  t.kind = KindAt(t);
  // A pipe or a socket is no file to a host either, whatever it says.
  if (t.kind == RFILE_TARGET_FILE && t.seen && !S_ISREG(t.st.st_mode) && !S_ISLNK(t.st.st_mode)) t.kind = RFILE_TARGET_OTHER;
  if (t.kind == RFILE_TARGET_FILE && t.seen && S_ISREG(t.st.st_mode)) {
    if ((t.st.st_mode & 0222) == 0) {
      t.refusal = EACCES;
    } else if (faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) {
      t.refusal = errno == EROFS ? EROFS : EACCES;
    }
    if (t.refusal) t.kind = RFILE_TARGET_READ_ONLY;
  }
  return t;
}

std::string TempName(const std::string& target, int n) {
  return target + ".part" + (n == 1 ? std::string() : "-" + std::to_string(n));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

RfileSeams sSeams;

void Step(int step, const std::string& temp) {
  if (sSeams.step) sSeams.step(step, temp.c_str());
}

// A save that died leaves a file nobody locks, since a lock ends with its process. Where the file
// system gives no locks at all (an NFS mount whose lock service is not running), saves go on without
// them: the exclusive create still claims each name.
enum Lock { kLocked, kNoLocks, kBusy, kLockFailed };

Lock TakeLock(int fd) {
  const int result = sSeams.lock_error ? (errno = sSeams.lock_error, -1) : flock(fd, LOCK_EX | LOCK_NB);
  if (result == 0) return kLocked;
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return kNoLocks;
  return errno == EWOULDBLOCK ? kBusy : kLockFailed;
}

// Without locks a leftover is surely stale only when nothing has written it for this long: a save
// takes moments from its claim to its rename.
constexpr time_t kUnlockedStaleSeconds = 3600;

// Whose files a save's leftovers are: this process's user's, and the owner of the file it replaces,
// whom a save by root gives its new file before the rename.
struct Owners {
  uid_t self, file;
  bool Of(const struct stat& st) const { return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == self || st.st_uid == file); }
};

// Whether the entry base of folder is still the file st describes.
bool SameEntry(int folder, const char* base, const struct stat& st) {
  struct stat named;
  return fstatat(folder, base, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// Removes what an interrupted save of this file left at name in folder (a descriptor of the folder,
// so every look below is at the same entry): a plain file of one of owners, with no other name, that
// no live save holds. Anything else there is no leftover and stays, and no link is ever followed: a
// save as root must not be led to another file by whoever may write the folder.
bool RemoveLeftover(int folder, const std::string& name, const Owners& owners, const retro_vfs_interface* vfs) {
  const char* base = name.c_str() + name.find_last_of('/') + 1;
  struct stat seen, held;
  if (folder < 0 || fstatat(folder, base, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !owners.Of(seen)) return false;
  // A save cut short after the permissions went over may have left a file its owner cannot read.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(folder, base, O_RDONLY | flags);
  if (fd < 0) fd = openat(folder, base, O_WRONLY | flags);
  if (fd < 0) return false;
  // What opened is what was looked at, and no more than a leftover.
  bool stale = fstat(fd, &held) == 0 && held.st_dev == seen.st_dev && held.st_ino == seen.st_ino && owners.Of(held);
  if (stale) {
    switch (TakeLock(fd)) {
      case kLocked: break;
      case kNoLocks: stale = held.st_mtime + kUnlockedStaleSeconds <= time(nullptr); break;
      default: stale = false; break;
    }
  }
  // The name is checked again under the lock: a sweep before this one may have taken the file.
  const bool removed = stale && SameEntry(folder, base, held) && (vfs ? vfs->remove(name.c_str()) == 0 : unlinkat(folder, base, 0) == 0);
  close(fd);
  return removed;
}

// A new file in folder without a name, locked, for the first free name to take: a sweep never sees
// it unlocked. -1 where the file system makes no such file.
int MakeUnnamed(const std::string& folder) {
  if (sSeams.no_unnamed_files) return -1;
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const Lock lock = TakeLock(fd);
  if (lock != kLocked && lock != kNoLocks) {
    close(fd);
    return -1;
  }
  return fd;
}

// Claims name for a new file: made by the OS, exclusively, so nothing that stands there is ever
// opened, and locked before anything writes it. The file without a name takes it when there is one;
// otherwise the file is made at the name and locked then, and a sweep that took it in between leaves
// the name to the next save. Gives the file, or -1 with errno (EEXIST: the name is taken).
int ClaimName(const std::string& name, int* unnamed) {
  if (*unnamed >= 0) {
    char self[32];
    std::snprintf(self, sizeof(self), "/proc/self/fd/%d", *unnamed);
    if (linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      const int fd = *unnamed;
      *unnamed = -1;
      return fd;
    }
    if (errno == EEXIST) return -1;
    close(*unnamed);  // no way to name it here: files are made at their names from now on
    *unnamed = -1;
  }
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const Lock lock = TakeLock(fd);
  if ((lock == kLocked || lock == kNoLocks) && SameFile(fd, name)) return fd;
  const int error = lock == kLockFailed ? errno : EEXIST;
  if (lock == kLockFailed && SameFile(fd, name)) unlink(name.c_str());  // unlocked, no sweep holds it: still ours
  close(fd);
  errno = error;
  return -1;
}

// Drops a claim whose stream could not be made.
void Unclaim(const std::string& name, int fd) {
  const int error = errno;
  if (SameFile(fd, name)) unlink(name.c_str());
  close(fd);
  errno = error;
}

// The host's interface writes the new file that the OS made and holds: it opens it without cutting
// it, and what it wrote is read back through the OS before the commit.
RFILE* HostTempAt(const retro_vfs_interface* vfs, const std::string& name, int fd) {
  errno = 0;
  RFILE* f = HostOpen(vfs, name.c_str(), "wb", true);
  if (!f) {
    if (errno == 0) errno = EIO;
    Unclaim(name, fd);
    return nullptr;
  }
  f->temp_path = name;
  f->hold = fd;
  return f;
}

RFILE* OsTempAt(const std::string& name, int fd) {
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the stream closes its own before the rename
  FILE* fp = own >= 0 ? fdopen(own, "wb") : nullptr;
  if (!fp) {
    if (own >= 0) close(own);
    Unclaim(name, fd);
    return nullptr;
  }
  RFILE* f = new RFILE;
  f->fp = fp;
  f->temp_path = name;
  f->hold = fd;
  return f;
}

// The new file beside the target, at the first of its names that is free once what interrupted
// saves left there is gone. Every such name is swept, so no number of earlier crashes leaves more
// than this save's own file. Names that hold something not ours are passed over; when none is left,
// errno says EEXIST.
RFILE* NewTemp(const std::string& target, const Owners& owners) {
  const retro_vfs_interface* vfs = PlatformHostStreams();
  int unnamed = MakeUnnamed(FolderOf(target));
  const int folder = open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  RFILE* made = nullptr;
  int failure = EEXIST;
  for (int n = 1; n <= kTempNames; n++) {
    const std::string name = TempName(target, n);
    if (NameTaken(name.c_str()) && !RemoveLeftover(folder, name, owners, vfs)) continue;
    if (made) continue;
    const int fd = ClaimName(name, &unnamed);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      failure = errno;  // a folder that is missing or read-only takes no name at all
      break;
    }
    Step(RFILE_STEP_CLAIMED, name);
    made = vfs ? HostTempAt(vfs, name, fd) : OsTempAt(name, fd);
    if (!made) {
      failure = errno;
      break;
    }
  }
  if (unnamed >= 0) close(unnamed);
  if (folder >= 0) close(folder);
  if (!made) errno = failure;
  return made;
}

RFILE* OpenReplacing(const char* path, bool followLinks) {
  t_replaceError = 0;
  if (!path || !*path) {
    t_replaceError = EINVAL;
    return nullptr;
  }
  const Target t = Inspect(path, followLinks);
  switch (t.kind) {
    case RFILE_TARGET_FOLDER: t_replaceError = EISDIR; break;
    case RFILE_TARGET_OTHER: t_replaceError = t.path.empty() ? ELOOP : ENXIO; break;
    case RFILE_TARGET_READ_ONLY: t_replaceError = t.refusal ? t.refusal : EACCES; break;
    default: break;
  }
  if (t_replaceError) {
    errno = t_replaceError;
    return nullptr;
  }
  const bool file = t.seen && S_ISREG(t.st.st_mode);
  RFILE* f = NewTemp(t.path, Owners{geteuid(), file ? t.st.st_uid : geteuid()});
  if (!f) {
    NoteReplaceFailure();
    return nullptr;
  }
  f->replace_target = t.path;
  f->keep = t.kind == RFILE_TARGET_FILE && t.seen && S_ISREG(t.st.st_mode);
  f->keep_uid = t.st.st_uid;
  f->keep_gid = t.st.st_gid;
  f->keep_mode = t.st.st_mode & 0777;
  return f;
}

// The new file gets the replaced file's owner and permissions, or those an ordinary new file gets.
// False when a replaced file's permissions could not be handed on: the new file then keeps those
// it was made with, its owner's alone.
bool SetPermissions(const RFILE* stream) {
  const int fd = stream->hold;
  if (!stream->keep) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // failing, the file stays its owner's alone: nothing is lost
    return true;
  }
  if (stream->keep_uid != geteuid() || stream->keep_gid != getegid()) {
    if (fchown(fd, stream->keep_uid, stream->keep_gid) != 0) {
      // Not this process's to give: the file stays its own.
    }
  }
  return fchmod(fd, stream->keep_mode) == 0;
}

// Whether the new file is as long as what the save wrote, asked of the OS on the file the save
// holds: shorter, a write was lost; longer, something else wrote into it.
bool HoldsItsLength(const RFILE* stream) {
  struct stat st;
  if (fstat(stream->hold, &st) != 0) return false;
  if (st.st_size == stream->end) return true;
  t_replaceError = st.st_size < stream->end ? RFILE_LOST_WRITE : RFILE_TEMP_CHANGED;
  return false;
}

// Whether the new file holds exactly what the save wrote, no byte fewer, more or other: a host's
// buffered write may lose a chunk on a full disk and still report it written, and its close reports
// nothing. The length is asked again after the bytes are read back, so that bytes added meanwhile
// are seen.
bool HoldsWhatWasWritten(const RFILE* stream) {
  if (!HoldsItsLength(stream)) return false;
  if (stream->host) {
    bool same = int64_t(stream->meant.size()) == stream->end;
    char chunk[16384];
    for (size_t at = 0; same && at < stream->meant.size();) {
      const ssize_t got = pread(stream->hold, chunk, std::min(sizeof(chunk), stream->meant.size() - at), off_t(at));
      if (got < 0) return false;
      same = got > 0 && std::memcmp(chunk, stream->meant.data() + at, size_t(got)) == 0;
      at += size_t(std::max<ssize_t>(got, 0));
    }
    if (!same) {
      t_replaceError = RFILE_LOST_WRITE;
      return false;
    }
  }
  return HoldsItsLength(stream);
}

// The folder's entries go to the disk. A folder this process may not open, or a file system that
// keeps no folder to flush, has nothing to tell; a flush that fails does.
bool FlushFolder(const std::string& target) {
  const int fd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool flushed = fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOSYS || errno == EOPNOTSUPP;
  const int error = errno;
  close(fd);
  errno = error;
  return flushed;
}

}  // namespace

RFILE* rfopen_replace(const char* path) { return OpenReplacing(path, true); }
RFILE* rfopen_replace_entry(const char* path) { return OpenReplacing(path, false); }

int rftarget(const char* path) { return path && *path ? Inspect(path, true).kind : RFILE_TARGET_NONE; }

bool rfresolve(const char* path, char* out, size_t size) {
  if (!path || !*path || !out) return false;
  const std::string file = FollowLinks(path);
  if (file.empty() || file.size() >= size) return false;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return true;
}

int rfcommit(RFILE* stream) {
  if (!stream) return -1;
  if (stream->replace_target.empty()) return rfclose(stream);
  // Each step runs only when all before it went through; the first to fail gives the cause.
  bool ok = true;
  auto step = [&](auto&& run) {
    if (!ok) return;
    errno = 0;
    ok = run();
    if (!ok && t_replaceError == 0) NoteReplaceFailure();
  };
  const char* temp = stream->temp_path.c_str();
  const char* target = stream->replace_target.c_str();
  step([&] {
    return std::fflush(stream->fp) == 0 && !std::ferror(stream->fp) && (!stream->host || stream->host->flush(stream->handle) == 0);
  });
  const bool closed = std::fclose(stream->fp) == 0;
  step([&] { return closed; });
  Step(RFILE_STEP_CLOSED, stream->temp_path);
  // Through the OS whatever wrote it: the host's interface has no way to put a file on the disk.
  step([&] { return HoldsWhatWasWritten(stream); });
  // The permissions go to the disk with the data: a crash after the rename leaves them too.
  const bool modeKept = !ok || SetPermissions(stream);
  step([&] { return fsync(stream->hold) == 0; });
  // A folder that cannot be flushed fails the save while the old file still stands.
  step([&] { return FlushFolder(stream->replace_target); });
  Step(RFILE_STEP_CHECKED, stream->temp_path);
  step([&] {
    if (!SameFile(stream->hold, stream->temp_path)) {
      t_replaceError = RFILE_TEMP_TAKEN;
      return false;
    }
    return HoldsItsLength(stream);  // nothing wrote into it since it was checked
  });
  step([&] { return stream->host ? stream->host->rename(temp, target) == 0 : rename(temp, target) == 0; });
  // Past the rename nothing can be undone; the flush makes the new name last.
  if (ok) FlushFolder(stream->replace_target);
  if (!ok) Discard(stream);
  if (ok) t_replaceError = modeKept ? 0 : RFILE_MODE_NOT_KEPT;
  Release(stream);
  delete stream;
  return ok ? 0 : -1;
}

int rfrename_unused(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return -1;
  if (NameTaken(to)) return 1;
  if (const retro_vfs_interface* vfs = PlatformHostStreams()) return vfs->rename(from, to) == 0 ? 0 : -1;
  return rename(from, to) == 0 ? 0 : -1;
}

bool rfexists(const char* path) {
  if (!path) return false;
  if (const retro_vfs_interface* vfs = PlatformHostFolders()) {
    int32_t size = 0;
    const int flags = vfs->stat(path, &size);
    return (flags & RETRO_VFS_STAT_IS_VALID) && !(flags & (RETRO_VFS_STAT_IS_DIRECTORY | RETRO_VFS_STAT_IS_CHARACTER_SPECIAL));
  }
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int rfwhat(const char* path) {
  if (!path || !*path) return RFILE_AT_NONE;
  std::string at = path;
  std::vector<std::pair<dev_t, ino_t>> links;
  struct stat st;
  for (;;) {
    if (lstat(at.c_str(), &st) != 0) {
      if (errno == ELOOP) return RFILE_AT_LINK_LOOP;  // in a folder on the way
      if (errno == EACCES) return RFILE_AT_UNREADABLE;
      if (const retro_vfs_interface* vfs = PlatformHostFolders()) {  // a path the host alone knows
        int32_t size = 0;
        const int flags = vfs->stat(at.c_str(), &size);
        if (flags & RETRO_VFS_STAT_IS_VALID) return flags & RETRO_VFS_STAT_IS_DIRECTORY ? RFILE_AT_FOLDER : RFILE_AT_FILE;
      }
      return RFILE_AT_NONE;
    }
    if (!S_ISLNK(st.st_mode)) break;
    for (const auto& [dev, ino] : links)
      if (dev == st.st_dev && ino == st.st_ino) return RFILE_AT_LINK_LOOP;
    if (links.size() == kMaxLinks) return RFILE_AT_LINK_CHAIN;
    links.emplace_back(st.st_dev, st.st_ino);
    at = LinkTarget(at);
    if (at.empty()) return RFILE_AT_NONE;
  }
  if (S_ISDIR(st.st_mode)) return RFILE_AT_FOLDER;
  if (S_ISFIFO(st.st_mode)) return RFILE_AT_PIPE;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return RFILE_AT_DEVICE;
  if (S_ISSOCK(st.st_mode)) return RFILE_AT_SOCKET;
  if (!S_ISREG(st.st_mode)) return RFILE_AT_DEVICE;
  // Whether it may be read is the open's to say (root, capabilities, access lists).
  const int fd = open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return RFILE_AT_FILE;
  }
  return errno == EACCES || errno == EPERM ? RFILE_AT_UNREADABLE : RFILE_AT_FILE;
}

const char* rfwhat_name(int what) {
  switch (what) {
    case RFILE_AT_UNREADABLE: return "a file this process may not read";
    case RFILE_AT_FOLDER: return "a folder";
    case RFILE_AT_PIPE: return "a named pipe (FIFO)";
    case RFILE_AT_DEVICE: return "a device";
    case RFILE_AT_SOCKET: return "a socket";
    case RFILE_AT_LINK_LOOP: return "a link that leads round in a loop";
    case RFILE_AT_LINK_CHAIN: return "a chain of more than 40 links";
    default: return nullptr;
  }
}

int rfreplace_error(void) { return t_replaceError; }

void rfseams(const RfileSeams* seams) { sSeams = seams ? *seams : RfileSeams{}; }

namespace {

// A cause no table names: its number, never the system's own text.
const char* UnnamedCause(const char* what, int error) {
  static thread_local char text[64];
  std::snprintf(text, sizeof(text), "%s (system error %d)", what, error);
  return text;
}

// Whether the folder a save of path puts its files in may be written by this process.
bool FolderWritable(const char* path) {
  std::string file = FollowLinks(path);
  if (file.empty()) file = path;
  return faccessat(AT_FDCWD, FolderOf(file).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

const char* rfcause(int error, const char* path) {
  static const struct {
    int error;
    const char* text;
  } kCauses[] = {
      {0, "it could not be written whole"},
      {EEXIST, "no free temporary name"},
      {RFILE_LOST_WRITE, "part of what was written did not reach the file"},
      {RFILE_TEMP_TAKEN, "its temporary file was taken away while it was written"},
      {RFILE_TEMP_CHANGED, "something else wrote into its temporary file"},
      {RFILE_MODE_NOT_KEPT, "it could not keep its permissions: only its owner may read and write it now"},
      {ENOENT, "no such folder"},
      {ENOTDIR, "no such folder"},
      {EROFS, "the disk is read-only"},
      {ENOSPC, "the disk is full"},
      {EDQUOT, "the disk is full"},
      {EFBIG, "the file would be too large"},
      {EIO, "the disk could not be written"},
      {EISDIR, "a folder of that name stands in its place"},
      {ENXIO, "what stands in its place is no file"},
      {EINVAL, "the file system refused the operation"},
      {EXDEV, "its temporary file is on another disk than the file"},
      {ELOOP, "its links go round"},
      {ENAMETOOLONG, "the name is too long"},
      {EMFILE, "too many files are open"},
      {ENFILE, "too many files are open"},
      {ENOMEM, "there was not enough memory"},
  };
  if (error == EACCES || error == EPERM) {
    if (path && rftarget(path) == RFILE_TARGET_READ_ONLY) return "the file is read-only";
    // Refused in a folder this process may write: by the system's rules or the host's, not the folder's.
    return !path || !FolderWritable(path) ? "the folder is read-only" : "access to its temporary file was denied";
  }
  // The OS says ELOOP for a loop and for a chain longer than it follows alike; a load tells them apart.
  if (error == ELOOP && path && rfwhat(path) == RFILE_AT_LINK_CHAIN) return rfwhat_name(RFILE_AT_LINK_CHAIN);
  for (const auto& cause : kCauses)
    if (cause.error == error) return cause.text;
  return UnnamedCause("the system refused it", error);
}

const char* rfread_cause(int error) {
  switch (error) {
    case EIO: return "the disk could not be read";
    case EACCES:
    case EPERM: return "this process may not read it";
    case ENOMEM: return "there was not enough memory";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case EISDIR: return rfwhat_name(RFILE_AT_FOLDER);
    case ENXIO: return "what stands in its place is no file";
    default: return UnnamedCause("it could not be read whole", error);
  }
}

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
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/host_files.h"

struct RFILE {
  FILE* fp = nullptr;
  const retro_vfs_interface* host = nullptr;  // set for streams on the host's file system
  retro_vfs_file_handle* handle = nullptr;
  std::string replace_target;  // non-empty for rfopen_replace streams
  std::string temp_path;
  bool keep = false;  // the target's owner and permissions go to the new file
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
};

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
    done += std::min(size_t(n), size - done);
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

RFILE* HostOpen(const retro_vfs_interface* vfs, const char* path, const std::string& mode) {
  // A folder is no file, whatever the host's open makes of one (some give a stream that reads
  // nothing). Path queries go to the host when it has them, else to the OS as everywhere else.
  if (const retro_vfs_interface* folders = PlatformHostFolders()) {
    int32_t size = 0;
    if (folders->stat(path, &size) & RETRO_VFS_STAT_IS_DIRECTORY) return nullptr;
  } else if (struct stat st; stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    return nullptr;
  }
  retro_vfs_file_handle* handle = vfs->open(path, HostAccess(mode), RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!handle) return nullptr;
  if (mode[0] == 'a' && vfs->seek(handle, 0, RETRO_VFS_SEEK_POSITION_END) < 0) {
    vfs->close(handle);
    return nullptr;
  }
  // The host opens, truncates and positions: stdio only buffers, so no 'a' for it.
  std::string stdioMode = mode;
  if (stdioMode[0] == 'a') stdioMode[0] = 'w';
  FILE* fp = fopencookie(new HostCookie{vfs, handle}, stdioMode.c_str(), {HostRead, HostWrite, HostSeek, HostClose});
  if (!fp) {
    vfs->close(handle);
    return nullptr;
  }
  RFILE* f = new RFILE;
  f->fp = fp;
  f->host = vfs;
  f->handle = handle;
  return f;
}

}  // namespace

// ---- Streams --------------------------------------------------------------------------------------

RFILE* rfopen(const char* path, const char* mode) {
  if (!path || !mode || !*path) return nullptr;
  if (const retro_vfs_interface* vfs = PlatformHostStreams()) return HostOpen(vfs, path, BinaryMode(mode));
  FILE* fp = std::fopen(path, BinaryMode(mode).c_str());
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

static void Discard(RFILE* stream) {
  if (stream->temp_path.empty()) return;
  if (stream->host) {
    stream->host->remove(stream->temp_path.c_str());
  } else {
    unlink(stream->temp_path.c_str());
  }
}

int rfclose(RFILE* stream) {
  if (!stream) return -1;
  int result = std::fclose(stream->fp) == 0 ? 0 : -1;
  if (!stream->replace_target.empty()) Discard(stream);
  delete stream;
  return result;
}

int64_t rfread(void* buffer, size_t elem_size, size_t elem_count, RFILE* stream) {
  if (!stream || !buffer || elem_size == 0) return 0;
  return static_cast<int64_t>(std::fread(buffer, elem_size, elem_count, stream->fp));
}

int64_t rfwrite(const void* buffer, size_t elem_size, size_t elem_count, RFILE* stream) {
  if (!stream || !buffer || elem_size == 0) return 0;
  return static_cast<int64_t>(std::fwrite(buffer, elem_size, elem_count, stream->fp));
}

int rfseek(RFILE* stream, int64_t offset, int origin) {
  if (!stream) return -1;
  int whence = origin == RFILE_SEEK_CUR ? SEEK_CUR : origin == RFILE_SEEK_END ? SEEK_END : SEEK_SET;
  if (origin < 0 || origin > 2) return -1;
  return fseeko(stream->fp, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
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

int rferror(RFILE* stream) { return stream ? std::ferror(stream->fp) : 1; }
int rfeof(RFILE* stream) { return stream ? std::feof(stream->fp) : 1; }
int rfflush(RFILE* stream) { return stream && std::fflush(stream->fp) == 0 ? 0 : -1; }

char* rfgets(char* buffer, int max_count, RFILE* stream) {
  if (!stream || !buffer || max_count <= 0) return nullptr;
  return std::fgets(buffer, max_count, stream->fp);
}

int rfgetc(RFILE* stream) {
  if (!stream) return -1;
  int c = std::fgetc(stream->fp);
  return c == EOF ? -1 : c;
}

int rfprintf(RFILE* stream, const char* format, ...) {
  if (!stream || !format) return -1;
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(stream->fp, format, args);
  va_end(args);
  return n < 0 ? -1 : n;
}

// ---- Replacing a file -----------------------------------------------------------------------------

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;
// Names tried for the new file under the host: "<file>.part", then "<file>.part-2" and so on.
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

// The file that path leads to through symbolic links: the last link's target, which need not exist
// yet. Empty when the links go round. The host's interface cannot tell a link, so the OS is asked.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop <= kMaxLinks; hop++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hop ? InRealFolder(path) : path;
    char to[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), to, sizeof(to));
    if (n <= 0 || size_t(n) >= sizeof(to)) return {};
    std::string next(to, size_t(n));
    const size_t slash = path.find_last_of('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  return {};
}

struct Target {
  std::string path;  // the name the new file takes
  int kind = RFILE_TARGET_NONE;
  bool seen = false;    // the OS sees something there
  struct stat st = {};  // what it sees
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
  if (t.kind == RFILE_TARGET_FILE && t.seen && S_ISREG(t.st.st_mode) &&
      ((t.st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)) {
    t.kind = RFILE_TARGET_READ_ONLY;
  }
  return t;
}

// The new file beside the target under the host, at a name nothing has: the host's interface has no
// exclusive create, so a name is taken only after it was seen free.
RFILE* HostTemp(const retro_vfs_interface* vfs, const std::string& target) {
  for (int n = 1; n <= kTempNames; n++) {
    const std::string temp = target + ".part" + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (NameTaken(temp.c_str())) continue;
    RFILE* f = HostOpen(vfs, temp.c_str(), "wb");
    if (f) f->temp_path = temp;
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

RFILE* OsTemp(const std::string& target) {
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, "wb");
  if (!fp) {
    close(fd);
    unlink(temp.c_str());
    return nullptr;
  }
  RFILE* f = new RFILE;
  f->fp = fp;
  f->temp_path = std::move(temp);
  return f;
}

RFILE* OpenReplacing(const char* path, bool followLinks) {
  if (!path || !*path) return nullptr;
  const Target t = Inspect(path, followLinks);
  switch (t.kind) {
    case RFILE_TARGET_FOLDER: errno = EISDIR; return nullptr;
    case RFILE_TARGET_OTHER: errno = EINVAL; return nullptr;
    case RFILE_TARGET_READ_ONLY: errno = EACCES; return nullptr;
    default: break;
  }
  const retro_vfs_interface* vfs = PlatformHostStreams();
  RFILE* f = vfs ? HostTemp(vfs, t.path) : OsTemp(t.path);
  if (!f) return nullptr;
  f->replace_target = t.path;
  f->keep = t.kind == RFILE_TARGET_FILE && t.seen && S_ISREG(t.st.st_mode);
  f->keep_uid = t.st.st_uid;
  f->keep_gid = t.st.st_gid;
  f->keep_mode = t.st.st_mode & 0777;
  return f;
}

// The new file gets the replaced file's owner and permissions, or those an ordinary new file gets.
// fd is the new file's, or -1 to go by its name.
void SetPermissions(const RFILE* stream, int fd) {
  const char* name = stream->temp_path.c_str();
  if (!stream->keep) {
    if (fd < 0) return;  // the host made it as it makes any new file
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  if (stream->keep_uid != geteuid() || stream->keep_gid != getegid()) {
    const uid_t uid = stream->keep_uid;
    const gid_t gid = stream->keep_gid;
    if ((fd >= 0 ? fchown(fd, uid, gid) : chown(name, uid, gid)) != 0) {
      // Not this process's to give: the file stays its own.
    }
  }
  if (fd >= 0) {
    fchmod(fd, stream->keep_mode);
  } else {
    chmod(name, stream->keep_mode);
  }
}

// The folder's entry for the new name goes to the disk too. Past the rename nothing can be undone,
// so this is done where the OS can.
void SyncFolder(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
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
  if (stream->host) {
    bool ok = std::fflush(stream->fp) == 0 && !std::ferror(stream->fp) && stream->host->flush(stream->handle) == 0;
    ok = std::fclose(stream->fp) == 0 && ok;
    if (ok) SetPermissions(stream, -1);
    ok = ok && stream->host->rename(stream->temp_path.c_str(), stream->replace_target.c_str()) == 0;
    if (!ok) Discard(stream);
    delete stream;
    return ok ? 0 : -1;
  }
  bool ok = std::fflush(stream->fp) == 0 && !std::ferror(stream->fp) && fsync(fileno(stream->fp)) == 0;
  SetPermissions(stream, fileno(stream->fp));  // mkstemp made it private
  ok = std::fclose(stream->fp) == 0 && ok;
  if (ok) ok = rename(stream->temp_path.c_str(), stream->replace_target.c_str()) == 0;
  if (ok) SyncFolder(stream->replace_target);
  if (!ok) Discard(stream);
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

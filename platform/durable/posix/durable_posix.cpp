/*
 * Puts data on the disk with fsync before reporting success, and flushes the target's folder after
 * a rename so the new name lasts. Writing first and renaming second replaces a file whole.
 */
#include "platform/durable/durable.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A short write goes on from where it stopped: 4 of 10 bytes taken leaves 6.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the substr below would give an empty path.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool PlatformWriteFileDurably(const std::string& path, const void* data, size_t size) {
  if (path.empty() || (!data && size > 0)) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size) && fsync(fd) == 0;
  // close comes first so that a failed write still releases the descriptor.
  return close(fd) == 0 && ok;
}

bool PlatformReplaceFile(const std::string& source, const std::string& target) {
  if (source.empty() || target.empty()) return false;
  if (std::rename(source.c_str(), target.c_str()) != 0) return false;
  int dir = open(ParentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // From here false comes after the rename has taken effect.
  if (dir < 0) return false;
  bool ok = fsync(dir) == 0;
  return close(dir) == 0 && ok;
}

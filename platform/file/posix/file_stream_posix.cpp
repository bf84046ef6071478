// File streams on POSIX systems, over stdio with 64-bit offsets.
#include "platform/file/file_stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct RFILE {
  FILE* fp = nullptr;
  std::string replace_target;  // non-empty for rfopen_replace streams
  std::string temp_path;
};

static std::string BinaryMode(const char* mode) {
  // Text and binary modes are the same here; keep only what fopen needs.
  std::string m;
  for (const char* p = mode; *p; ++p) {
    if (*p != 't') m += *p;
  }
  return m;
}

RFILE* rfopen(const char* path, const char* mode) {
  if (!path || !mode || !*path) return nullptr;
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
  if (!stream->temp_path.empty()) unlink(stream->temp_path.c_str());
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

RFILE* rfopen_replace(const char* path) {
  if (!path || !*path) return nullptr;
  std::string temp = std::string(path) + ".XXXXXX";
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
  f->replace_target = path;
  f->temp_path = std::move(temp);
  return f;
}

int rfcommit(RFILE* stream) {
  if (!stream) return -1;
  if (stream->replace_target.empty()) return rfclose(stream);
  bool ok = std::fflush(stream->fp) == 0 && !std::ferror(stream->fp) && fsync(fileno(stream->fp)) == 0;
  // mkstemp makes the file private; give it the permissions an ordinary new file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fileno(stream->fp), 0666 & ~mask);
  ok = std::fclose(stream->fp) == 0 && ok;
  if (ok) ok = rename(stream->temp_path.c_str(), stream->replace_target.c_str()) == 0;
  if (!ok) Discard(stream);
  delete stream;
  return ok ? 0 : -1;
}

bool rfexists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

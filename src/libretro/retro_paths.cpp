// Path and text helpers of the core interface.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "libretro/retro_core.h"

// Formats, copies and takes apart paths in fixed-size buffers supplied by the caller. Formatting
// is all or nothing: a result that does not fit leaves an empty string and returns false, while
// CopyText shortens instead. The separator helpers accept both slash and backslash on all
// platforms.
bool PathFormat(char* dest, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(dest, size_t(size), format, args);
  va_end(args);
  if (n < 0 || n >= size) {
    dest[0] = '\0';
    return false;
  }
  return true;
}

void CopyText(char* dest, int size, const char* src) {
  if (size <= 0) return;
  size_t n = src ? strnlen(src, size_t(size) - 1) : 0;
  if (n) std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Returns a pointer into path, not a copy; a path ending in a separator gives an empty name.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// "a/b/c" becomes "a/b"; without a separator the text is untouched and the result is false.
bool CutAtLastSeparator(char* path) {
  char* cut = nullptr;
  for (char* p = path; *p; p++) {
    if (*p == '/' || *p == '\\') cut = p;
  }
  if (!cut) return false;
  *cut = '\0';
  return true;
}

void CutTrailingSeparator(char* path) {
  size_t n = std::strlen(path);
  if (n && (path[n - 1] == '/' || path[n - 1] == '\\')) path[n - 1] = '\0';
}

// The colon rules out drive prefixes, and ".." is refused anywhere, even in "a..b".
bool IsPlainName(const char* name) {
  if (!name || !*name) return false;
  if (std::strpbrk(name, "/\\:")) return false;
  return std::strstr(name, "..") == nullptr;
}

char* TCHARToANSI(const char* source, char* dest, int size) {
  if (!dest) return const_cast<char*>(source);
  if (size <= 0) return dest;
  size_t n = source ? strnlen(source, size_t(size) - 1) : 0;
  if (n) std::memmove(dest, source, n);
  dest[n] = '\0';
  return dest;
}

char* ANSIToTCHAR(const char* source, char* dest, int size) { return TCHARToANSI(source, dest, size); }

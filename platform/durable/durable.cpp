// Durable replacement over the file streams' replace path; OS-independent.
#include "platform/durable/durable.h"

#include "platform/file/file_stream.h"

bool PlatformReplaceFileDurably(const std::string& path, const void* data, size_t size) {
  if (path.empty() || (!data && size > 0)) return false;
  RFILE* f = rfopen_replace(path.c_str());
  if (!f) return false;
  if (size > 0 && rfwrite(data, 1, size, f) != int64_t(size)) {
    rfclose(f);
    return false;
  }
  return rfcommit(f) == 0;
}

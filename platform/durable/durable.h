// Files that must survive a crash or a power cut whole: written beside the file, flushed to the
// disk, then put in its place by one rename, as every save of this layer is (platform/file), so a
// link, a read-only file and a file's permissions are kept as there.
//
// Paths are UTF-8; a true result means the data reached the disk before it took the file's place.
#pragma once

#include <cstddef>
#include <string>

// Replaces the file at path (or makes it) by size bytes of data; false, with the file as it was,
// when that cannot be done.
bool PlatformReplaceFileDurably(const std::string& path, const void* data, size_t size);

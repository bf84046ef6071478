// Files that must survive a crash or a power cut whole: written, flushed to the disk, then put in
// place by one rename.
//
// Contract each OS port supplies: paths are UTF-8; a true result means the data (or the new name)
// has reached the disk.
#pragma once

#include <cstddef>
#include <string>

// Creates or truncates path, writes size bytes and flushes them to the disk.
bool PlatformWriteFileDurably(const std::string& path, const void* data, size_t size);

// Replaces target by source in one step (source's name disappears), then flushes the folder, so
// the new name is on the disk too.
bool PlatformReplaceFile(const std::string& source, const std::string& target);

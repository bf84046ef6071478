// Folders: listing a folder's entries, creating a folder with its parents, and telling a folder
// from a file.
//
// Contract each OS port supplies: paths are UTF-8; a listing yields every entry but "." and "..",
// hidden entries only when asked for, in the order the OS gives; an entry's name stays valid until
// the next PlatformDirNext or PlatformDirClose.
#pragma once

struct PlatformDir;

PlatformDir* PlatformDirOpen(const char* path, bool includeHidden);
// false when no entry is left.
bool PlatformDirNext(PlatformDir* dir);
const char* PlatformDirEntryName(const PlatformDir* dir);
bool PlatformDirEntryIsDir(const PlatformDir* dir);
void PlatformDirClose(PlatformDir* dir);

bool PlatformIsDirectory(const char* path);
// Creates the folder and any missing parents; true when the folder exists afterwards.
bool PlatformMakeDirectory(const char* path);

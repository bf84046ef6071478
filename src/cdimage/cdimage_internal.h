// Steps shared by the files of the disc-image layer.
#pragma once

#include "cdimage/cdimage.h"

// The framework's log; absent from the module's own tests and tools, where nothing is logged.
extern "C" int (*cprintf)(int level, const char* format, ...) __attribute__((weak));
// The log's shared budget for lines a program or a disc can repeat; absent with the log.
bool CindLogKeep(int level, uint32_t lines) __attribute__((weak));

// Opens the file of a track file and takes its size. 0 on success; on failure nothing stays open.
int OpenImageFile(CDImageFile* file);
// Overwrites the last four characters of path with a four-character extension. 0 on success.
int ReplaceExtension(char* path, const char* extension);
bool PathEqualsNoCase(const char* a, const char* b);

// The branches of CDImageOpen. 0 on success; on failure the caller closes what is open.
int ParseCueSheet(CDImage* image);
int ParseCcdImage(CDImage* image);

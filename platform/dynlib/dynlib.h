// Loading a shared library at run time and finding its names.
//
// Contract each OS port supplies: the path is UTF-8; every name is resolved at load time, so a
// library with missing dependencies fails to load instead of failing later.
#pragma once

struct PlatformLibrary;

PlatformLibrary* PlatformLoadLibrary(const char* path);
// The address of a function or data export, nullptr when the library has no such name.
void* PlatformLibrarySymbol(PlatformLibrary* library, const char* name);
void PlatformFreeLibrary(PlatformLibrary* library);
// The loader's text for the last failure.
const char* PlatformLibraryError();

// Whether a library of that file name is already loaded into the process (nothing is loaded).
bool PlatformLibraryIsLoaded(const char* name);

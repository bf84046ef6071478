/*
 * Passes dlopen's own handle off as the PlatformLibrary pointer, so there is no wrapper object to
 * free.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

PlatformLibrary* PlatformLoadLibrary(const char* path) {
  if (!path) return nullptr;
  return static_cast<PlatformLibrary*>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

void* PlatformLibrarySymbol(PlatformLibrary* library, const char* name) {
  return (library && name) ? dlsym(library, name) : nullptr;
}

void PlatformFreeLibrary(PlatformLibrary* library) {
  if (library) dlclose(library);
}

const char* PlatformLibraryError() {
  // dlerror clears what it returns: a second call gives the fallback.
  const char* error = dlerror();
  return error ? error : "unknown error";
}

bool PlatformLibraryIsLoaded(const char* name) {
  if (!name) return false;
  void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD still takes a reference when it finds the library.
  if (handle) dlclose(handle);
  return handle != nullptr;
}

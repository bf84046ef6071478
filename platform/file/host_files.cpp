// The host's file system, when one is lent; OS-independent.
#include "platform/file/host_files.h"

namespace {
const retro_vfs_interface* sHost = nullptr;
unsigned sVersion = 0;
}  // namespace

void PlatformUseHostFiles(const retro_vfs_interface* iface, unsigned version) {
  sHost = iface;
  sVersion = iface ? version : 0;
}

const retro_vfs_interface* PlatformHostStreams() { return sVersion >= 2 ? sHost : nullptr; }
const retro_vfs_interface* PlatformHostFolders() { return sVersion >= 3 ? sHost : nullptr; }

// The file system a host program lends the library that it loads (the libretro VFS interface).
// While one is lent, the file streams, the folder listing and the path queries of this layer go
// through it instead of the OS: version 2 carries the streams, version 3 also folders and path
// queries, which stay with the OS under version 2.
#pragma once

struct retro_vfs_interface;

// Takes the host's interface of the version it gave; NULL returns everything to the OS. Streams
// already open keep the side they were opened on.
void PlatformUseHostFiles(const retro_vfs_interface* iface, unsigned version);

// The lent interface when it carries streams (version 2 or later), else NULL.
const retro_vfs_interface* PlatformHostStreams();
// The lent interface when it carries folders and path queries (version 3 or later), else NULL.
const retro_vfs_interface* PlatformHostFolders();

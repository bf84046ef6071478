// Map types shared by the Sek and Zet interfaces, so that a machine can include both.
#pragma once

enum {
  MAP_READ = 1,
  MAP_WRITE = 2,
  MAP_FETCHOP = 4,
  MAP_FETCHARG = 8,
  MAP_FETCH = MAP_FETCHOP | MAP_FETCHARG,
  MAP_ROM = MAP_READ | MAP_FETCH,
  MAP_RAM = MAP_ROM | MAP_WRITE,
};

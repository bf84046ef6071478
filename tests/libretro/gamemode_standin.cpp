// A stand-in for GameMode's client library (libgamemode.so.0, which Debian's retroarch recommends),
// put on RetroArch's library path by the RetroArch test "gamemode". RetroArch loads it at start
// and asks it for GameMode's status whatever its settings say; like GameMode's own client (1.7),
// it then asks libdbus for the session bus, and releases what it got even when it got nothing,
// which libdbus takes for a failed check and, by default, aborts the process for. With a session
// bus it writes the bus's address to standard error and says GameMode is not there. libdbus is
// loaded at run time (RetroArch depends on it), so no development package is needed.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// DBusError's public fields, with room to spare for its private ones.
struct DBusErrorRecord {
  const char* name;
  const char* message;
  void* rest[8];
};
constexpr int kDBusBusSession = 0;

const char* sError = "GameMode stand-in: not asked yet";

int QueryStatus() {
  void* dbus = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!dbus) {
    sError = "GameMode stand-in: no libdbus";
    return -1;
  }
  using ErrorInit = void (*)(DBusErrorRecord*);
  using BusGet = void* (*)(int, DBusErrorRecord*);
  using Unref = void (*)(void*);
  auto error_init = reinterpret_cast<ErrorInit>(dlsym(dbus, "dbus_error_init"));
  auto bus_get = reinterpret_cast<BusGet>(dlsym(dbus, "dbus_bus_get"));
  auto unref = reinterpret_cast<Unref>(dlsym(dbus, "dbus_connection_unref"));
  if (!error_init || !bus_get || !unref) {
    sError = "GameMode stand-in: libdbus lacks its functions";
    return -1;
  }
  DBusErrorRecord error{};
  error_init(&error);
  void* bus = bus_get(kDBusBusSession, &error);
  if (bus) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::fprintf(stderr, "[gamemode stand-in] session bus %s\n", address ? address : "(autolaunched)");
  } else {
    std::fprintf(stderr, "[gamemode stand-in] no session bus: %s\n", error.message ? error.message : "?");
  }
  // As GameMode's client does: released whether or not there was one.
  unref(bus);
  sError = "GameMode stand-in: no GameMode here";
  return -1;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int real_gamemode_request_start() { return -1; }
__attribute__((visibility("default"))) int real_gamemode_request_end() { return -1; }
__attribute__((visibility("default"))) int real_gamemode_query_status() { return QueryStatus(); }
__attribute__((visibility("default"))) const char* real_gamemode_error_string() { return sError; }
__attribute__((visibility("default"))) int real_gamemode_request_start_for(int) { return -1; }
__attribute__((visibility("default"))) int real_gamemode_request_end_for(int) { return -1; }
__attribute__((visibility("default"))) int real_gamemode_query_status_for(int) { return QueryStatus(); }
}

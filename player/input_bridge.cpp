// The input bridge, parent side: the shared block and its lock, the child's start and end, and the
// virtual joysticks that mirror what the child publishes.
#include "player/input_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/process/process.h"
#include "platform/shm/shm.h"

namespace {

constexpr uint32_t kParentLockMs = 20;
// Each attempt may wait 20 ms for the lock and 10 ms on the child, so a start gives up after
// roughly 6 seconds at worst.
constexpr int kStartAttempts = 200;
constexpr uint32_t kStartChildWaitMs = 10;
constexpr uint32_t kStopWaitMs = 500;
constexpr int kHotplugAttempts = 200;
const char kHotplugName[] = "QARN hotplug test";

PlatformSharedMemory* s_view = nullptr;
PlatformNamedLock* s_lock = nullptr;
PlatformProcess* s_child = nullptr;
// True from the child's first publication until it ends or the bridge stops. It can turn false
// while the child handle and the mirrors still exist.
bool s_active = false;
std::vector<InputBridgeMirror> s_mirrors;

InputBridgeBlock* Block() { return static_cast<InputBridgeBlock*>(PlatformSharedMemoryData(s_view)); }

// The handle is closed before its device is detached. The list entry stays, and removing it is up
// to the caller.
void RemoveMirror(InputBridgeMirror& mirror) {
  if (mirror.joystick) SDL_CloseJoystick(mirror.joystick);
  SDL_DetachVirtualJoystick(mirror.virtual_id);
  mirror.joystick = nullptr;
}

// Attaches, maps and opens a mirror for a newly published controller; false to try again next poll.
bool AttachMirror(const InputBridgePublished& device) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  // The type decides whether SDL offers the mirror as a gamepad or as a plain joystick.
  desc.type = device.is_gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_ARCADE_STICK;
  desc.naxes = static_cast<Uint16>(device.axis_count);
  desc.nbuttons = static_cast<Uint16>(device.button_count);
  desc.nhats = static_cast<Uint16>(device.hat_count);
  desc.name = device.name.c_str();
  const SDL3_JoystickID virtual_id = SDL_AttachVirtualJoystick(&desc);
  if (virtual_id == 0) return false;
  if (device.is_gamepad && !device.mapping.empty()) {
    // The physical controller's layout, under the GUID of the mirror.
    const size_t comma = device.mapping.find(',');
    // A mapping text starts with the GUID it applies to, so only the part from the first comma on
    // is kept: "GUID,Pad,a:b0" becomes the mirror's GUID followed by ",Pad,a:b0". A text without a
    // comma is ignored.
    if (comma != std::string::npos) {
      char guid[33];
      SDL_GUIDToString(SDL_GetJoystickGUIDForID(virtual_id), guid, sizeof(guid));
      SDL_SetGamepadMapping(virtual_id, (guid + device.mapping.substr(comma)).c_str());
    }
  }
  SDL_Joystick* joystick = SDL_OpenJoystick(virtual_id);
  if (!joystick) {
    // Without the detach, each retry would leave another unopened virtual device behind.
    SDL_DetachVirtualJoystick(virtual_id);
    return false;
  }
  s_mirrors.push_back({device.id, virtual_id, joystick, device.name, device.key});
  std::printf("INPUT bridge connected: %s\n", device.name.c_str());
  return true;
}

bool TakeLock(uint32_t timeout_ms) { return PlatformNamedLockTake(s_lock, timeout_ms); }

void WriteTestWord(int32_t word) {
  if (!Block() || !TakeLock(kParentLockMs)) return;
  Block()->hotplug_test = word;
  PlatformNamedLockRelease(s_lock);
}

const InputBridgeMirror* HotplugMirror() {
  // Searches from the newest mirror back. The pointer holds only until the next poll, which may
  // add or erase mirrors.
  for (auto it = s_mirrors.rbegin(); it != s_mirrors.rend(); ++it) {
    if (it->name == kHotplugName) return &*it;
  }
  return nullptr;
}

// Attached as a gamepad, and button south reads as pressed through the gamepad mapping.
bool MappedSouthPressed(const InputBridgeMirror& mirror) {
  if (!SDL_IsGamepad(mirror.virtual_id)) return false;
  SDL_Gamepad* gamepad = SDL_OpenGamepad(mirror.virtual_id);
  if (!gamepad) return false;
  const bool pressed = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_SOUTH);
  SDL_CloseGamepad(gamepad);
  return pressed;
}

}  // namespace

// Process 1234 gets "Local\QARN-Input-1234", and the lock adds "-lock". The process id keeps two
// running copies of the program apart.
std::string InputBridgeMappingName(uint32_t process_id) { return "Local\\QARN-Input-" + std::to_string(process_id); }

// Ends an earlier bridge first, then creates the block, the lock and the child in that order, so
// both shared objects exist before the child runs. The child receives this process's id, from
// which the names derive. Every failure goes through InputBridgeStop, which releases whatever was
// made so far.
bool InputBridgeStart(const std::string& executable_path) {
  InputBridgeStop();
  const uint32_t pid = PlatformCurrentProcessId();
  const std::string name = InputBridgeMappingName(pid);
  s_view = PlatformSharedMemoryCreate(name, sizeof(InputBridgeBlock));
  if (!s_view) return false;
  s_lock = PlatformNamedLockCreate(name + "-lock");
  if (!s_lock) {
    InputBridgeStop();
    return false;
  }
  // No child exists yet: no lock needed.
  std::memset(Block(), 0, sizeof(InputBridgeBlock));
  Block()->magic = kInputBridgeMagic;
  s_child = PlatformProcessStart(executable_path, {"--input-service", std::to_string(pid)});
  if (!s_child) {
    InputBridgeStop();
    return false;
  }
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (TakeLock(kParentLockMs)) {
      // The start counts as successful only once the child has published, not merely because its
      // process exists.
      s_active = Block()->published != 0;
      PlatformNamedLockRelease(s_lock);
    }
    if (s_active) return true;
    // A child that has already ended will not publish, so the remaining attempts are skipped.
    if (PlatformProcessWait(s_child, kStartChildWaitMs)) break;
  }
  InputBridgeStop();
  return false;
}

void InputBridgePoll() {
  if (!s_active || !s_view) return;
  if (PlatformProcessWait(s_child, 0)) {
    // Orphaned: the mirrors keep their last values, and the child is not started again.
    s_active = false;
    return;
  }
  // A busy lock only skips this poll: the mirrors keep their values until the next one.
  if (!TakeLock(kParentLockMs)) return;
  static InputBridgeBlock copy;
  // The block is copied under the lock and read after its release, so the child is not held up by
  // parsing or by SDL calls.
  std::memcpy(&copy, Block(), sizeof(copy));
  PlatformNamedLockRelease(s_lock);
  InputBridgeMirrorDevices(InputBridgeReadBlock(copy));
}

// Brings the mirrors in line with the given list, matching by the child's device id. Vanished
// devices are removed first, new ones are then attached, and every mirror takes the current
// values. An empty list removes all mirrors.
void InputBridgeMirrorDevices(const std::vector<InputBridgePublished>& devices) {
  auto published = [&](int32_t id) {
    return std::any_of(devices.begin(), devices.end(), [&](const InputBridgePublished& d) { return d.id == id; });
  };
  for (auto it = s_mirrors.begin(); it != s_mirrors.end();) {
    if (published(it->remote_id)) {
      ++it;
    } else {
      RemoveMirror(*it);
      it = s_mirrors.erase(it);
    }
  }
  for (const InputBridgePublished& device : devices) {
    auto mirror = std::find_if(s_mirrors.begin(), s_mirrors.end(),
                               [&](const InputBridgeMirror& m) { return m.remote_id == device.id; });
    if (mirror == s_mirrors.end()) {
      // Nothing was added to the list on failure, so the device still counts as new in the next
      // call.
      if (!AttachMirror(device)) continue;
      // The append may have moved the vector's storage, so the iterator is taken afresh; the new
      // mirror is the last one.
      mirror = s_mirrors.end() - 1;
    }
    for (int j = 0; j < device.axis_count; ++j) SDL_SetJoystickVirtualAxis(mirror->joystick, j, device.axes[j]);
    for (int j = 0; j < device.button_count; ++j) {
      SDL_SetJoystickVirtualButton(mirror->joystick, j, device.buttons[j] != 0);
    }
    for (int j = 0; j < device.hat_count; ++j) SDL_SetJoystickVirtualHat(mirror->joystick, j, device.hats[j]);
  }
  // SDL holds values set on virtual joysticks back until the next update, so without this call
  // readers would still see the old state.
  SDL_UpdateJoysticks();
}

// Asks the child to quit and gives it up to 500 ms before its handle is closed; the shared block
// and lock go last because the request travels through them. The null checks let it run from a
// partly started state.
void InputBridgeStop() {
  s_active = false;
  if (s_view && s_lock && TakeLock(kParentLockMs)) {
    Block()->quit = 1;
    PlatformNamedLockRelease(s_lock);
  }
  if (s_child) {
    PlatformProcessWait(s_child, kStopWaitMs);
    PlatformProcessClose(s_child);
    s_child = nullptr;
  }
  for (InputBridgeMirror& mirror : s_mirrors) RemoveMirror(mirror);
  s_mirrors.clear();
  PlatformSharedMemoryClose(s_view);
  PlatformNamedLockClose(s_lock);
  s_view = nullptr;
  s_lock = nullptr;
}

bool InputBridgeActive() { return s_active; }

// The reference stays valid, but its contents change with polls and stops. After the child ends on
// its own the mirrors are still listed.
const std::vector<InputBridgeMirror>& InputBridgeMirrors() { return s_mirrors; }

// Finds the identity of the physical controller behind a virtual id. Either output may be null,
// and neither is touched when the id is no mirror.
bool InputBridgeLookupDevice(SDL3_JoystickID id, std::string* key, std::string* name) {
  for (const InputBridgeMirror& mirror : s_mirrors) {
    if (mirror.virtual_id != id) continue;
    if (key) *key = mirror.key;
    if (name) *name = mirror.name;
    return true;
  }
  return false;
}

// Walks the child through five test states by number and polls until the mirrors show each one:
// attached, gone, attached again, gone, then a raw arcade stick. A state gets 200 tries with 10 ms
// between them, about 2 seconds, and the first that does not appear ends the test.
bool InputBridgeHotplugTest() {
  if (!s_active) return false;
  SDL3_JoystickID first_attach = 0;
  for (int32_t word = 1; word <= 5; ++word) {
    WriteTestWord(word);
    bool passed = false;
    for (int attempt = 0; attempt < kHotplugAttempts && !passed; ++attempt) {
      InputBridgePoll();
      const InputBridgeMirror* mirror = HotplugMirror();
      switch (word) {
        case 1:
          // Updated on every try, so it holds the id under which the mapped button was finally
          // seen.
          if (mirror) first_attach = mirror->virtual_id;
          passed = mirror && MappedSouthPressed(*mirror);
          break;
        case 2:
        case 4:
          passed = mirror == nullptr;
          break;
        case 3:
          // A different id proves that the mirror was really removed and attached anew, not just
          // left in place.
          passed = mirror && mirror->virtual_id != first_attach && MappedSouthPressed(*mirror);
          break;
        default:
          // The stick must not be offered as a gamepad, and its button, hat and axis must all show
          // the expected values in the same try.
          passed = mirror && !SDL_IsGamepad(mirror->virtual_id) && SDL_GetJoystickButton(mirror->joystick, 2) &&
                   SDL_GetJoystickHat(mirror->joystick, 0) == SDL_HAT_LEFT &&
                   SDL_GetJoystickAxis(mirror->joystick, 0) == 24000;
          break;
      }
      if (!passed) SDL_Delay(10);
    }
    if (!passed) return false;
  }
  WriteTestWord(6);
  std::printf("HOTPLUG_BRIDGE_PASS late attach, mapped button, disconnect, reconnect, raw arcade button/hat/axis\n");
  return true;
}

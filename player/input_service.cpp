// The input-service child: owns the controllers in an SDL of its own and publishes each one's
// description and state in the shared block, until the game program ends or asks it to quit. It
// opens no window and writes no log (its output goes nowhere).
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/process/process.h"
#include "platform/shm/shm.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/input_bridge.h"

namespace {

// The longest wait for the shared lock; on a timeout the cycle goes on without it, so a lock held
// elsewhere delays the parent check but does not stop it.
constexpr uint32_t kChildLockMs = 100;
constexpr uint64_t kEnumerateEveryMs = 250;
constexpr uint32_t kCycleDelayMs = 4;

// Has no destructor, so CloseDevices must run before the entries are dropped. When gamepad is set,
// joystick is the one obtained from it and is not closed separately.
struct OpenDevice {
  SDL3_JoystickID id = 0;
  SDL_Gamepad* gamepad = nullptr;
  SDL_Joystick* joystick = nullptr;
  InputBridgeDevice record{};  // the static fields, filled when opened
};

struct Service {
  PlatformSharedMemory* view = nullptr;
  PlatformNamedLock* lock = nullptr;
  PlatformProcess* parent = nullptr;
  std::vector<OpenDevice> devices;
  int32_t test_word = 0;
  SDL_Joystick* test_joystick = nullptr;
  SDL3_JoystickID test_id = 0;
  uint64_t next_enumeration = 0;

  InputBridgeBlock* Block() const { return static_cast<InputBridgeBlock*>(PlatformSharedMemoryData(view)); }
};

void CloseDevices(Service& s) {
  for (OpenDevice& d : s.devices) {
    if (d.gamepad) {
      SDL_CloseGamepad(d.gamepad);
    } else {
      SDL_CloseJoystick(d.joystick);
    }
  }
  s.devices.clear();
}

// Closes the opened handle before detaching the device, then clears both fields, so a second call
// does nothing.
void RemoveTestDevice(Service& s) {
  if (s.test_joystick) SDL_CloseJoystick(s.test_joystick);
  if (s.test_id != 0) SDL_DetachVirtualJoystick(s.test_id);
  s.test_joystick = nullptr;
  s.test_id = 0;
}

// Words 1 and 3: a gamepad with button 0 held; word 5: an arcade stick with button 2, hat left and
// axis 0 at 24000.
void AttachTestDevice(Service& s, int32_t word) {
  const bool gamepad = word == 1 || word == 3;
  SDL_VirtualJoystickDesc desc;
  // Clears the structure and sets its version, so it has to come before the fields are filled.
  SDL_INIT_INTERFACE(&desc);
  desc.name = "QARN hotplug test";
  desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_ARCADE_STICK;
  desc.naxes = gamepad ? 6 : 2;
  desc.nbuttons = gamepad ? 26 : 8;
  desc.nhats = gamepad ? 0 : 1;
  // One bit per button or axis that the gamepad has: 0x3ffffff is 26 set bits and 0x3f is 6.
  desc.button_mask = gamepad ? 0x3ffffff : 0;
  desc.axis_mask = gamepad ? 0x3f : 0;
  s.test_id = SDL_AttachVirtualJoystick(&desc);
  if (s.test_id == 0) return;
  s.test_joystick = SDL_OpenJoystick(s.test_id);
  // test_id stays set when opening fails, so RemoveTestDevice still detaches the device.
  if (!s.test_joystick) return;
  if (gamepad) {
    // Values set on a virtual joystick take effect at the next SDL_UpdateJoysticks, which
    // RunCycles calls right after attaching.
    SDL_SetJoystickVirtualButton(s.test_joystick, 0, true);
  } else {
    SDL_SetJoystickVirtualButton(s.test_joystick, 2, true);
    SDL_SetJoystickVirtualHat(s.test_joystick, 0, SDL_HAT_LEFT);
    SDL_SetJoystickVirtualAxis(s.test_joystick, 0, 24000);
  }
}

// Compares ids and order with the open devices and does nothing when they match. A difference
// closes and reopens the whole set, which keeps s.devices in the order of SDL's list and refills
// the static records.
void Enumerate(Service& s) {
  int count = 0;
  SDL3_JoystickID* listed = SDL_GetJoysticks(&count);
  std::vector<SDL3_JoystickID> ids(listed, listed + std::clamp(count, 0, kInputBridgeMaxDevices));
  SDL_free(listed);
  bool same = ids.size() == s.devices.size();
  for (size_t i = 0; same && i < ids.size(); ++i) same = ids[i] == s.devices[i].id;
  if (same) return;
  CloseDevices(s);
  std::vector<std::pair<std::string, int>> key_counts;
  for (SDL3_JoystickID id : ids) {
    OpenDevice d;
    d.id = id;
    if (SDL_IsGamepad(id)) {
      d.gamepad = SDL_OpenGamepad(id);
      if (d.gamepad) {
        d.joystick = SDL_GetGamepadJoystick(d.gamepad);
        if (!d.joystick) {
          SDL_CloseGamepad(d.gamepad);
          continue;
        }
      } else {
        // A gamepad that does not open as one is tried as a plain joystick and then published with
        // is_gamepad 0.
        d.joystick = SDL_OpenJoystick(id);
      }
    } else {
      d.joystick = SDL_OpenJoystick(id);
    }
    if (!d.joystick) continue;
    InputBridgeDevice& r = d.record;
    r.id = static_cast<int32_t>(id);
    r.is_gamepad = d.gamepad ? 1 : 0;
    // SDL reports -1 on failure, which becomes 0; the upper limits bound the loops in Publish that
    // fill the record's arrays.
    r.axis_count = std::clamp(SDL_GetNumJoystickAxes(d.joystick), 0, kInputBridgeMaxAxes);
    r.button_count = std::clamp(SDL_GetNumJoystickButtons(d.joystick), 0, kInputBridgeMaxButtons);
    r.hat_count = std::clamp(SDL_GetNumJoystickHats(d.joystick), 0, kInputBridgeMaxHats);
    const char* name = SDL_GetJoystickName(d.joystick);
    InputBridgeStoreText(r.name, sizeof(r.name), name && *name ? name : "Controle");
    InputBridgeStoreText(r.key, sizeof(r.key), DeviceKeyText(d.joystick, key_counts).c_str());
    if (d.gamepad) {
      char* mapping = SDL_GetGamepadMapping(d.gamepad);
      InputBridgeStoreText(r.mapping, sizeof(r.mapping), mapping);
      SDL_free(mapping);
    }
    s.devices.push_back(std::move(d));
  }
}

// Reads the devices into a private copy first, so the lock is held just for the copying. When the
// lock is not obtained the snapshot is dropped, and the next cycle builds a new one.
void Publish(Service& s) {
  static InputBridgeBlock local;
  std::memset(&local, 0, sizeof(local));
  local.device_count = static_cast<int32_t>(s.devices.size());
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const OpenDevice& d = s.devices[i];
    InputBridgeDevice& r = local.devices[i];
    r = d.record;
    for (int j = 0; j < r.axis_count; ++j) r.axes[j] = SDL_GetJoystickAxis(d.joystick, j);
    for (int j = 0; j < r.button_count; ++j) r.buttons[j] = SDL_GetJoystickButton(d.joystick, j) ? 1 : 0;
    for (int j = 0; j < r.hat_count; ++j) r.hats[j] = SDL_GetJoystickHat(d.joystick, j);
  }
  if (!PlatformNamedLockTake(s.lock, kChildLockMs)) return;
  InputBridgeBlock* block = s.Block();
  block->device_count = local.device_count;
  // Copies the whole array, not just device_count entries, so the zeroed tail wipes the records of
  // devices that are gone.
  std::memcpy(block->devices, local.devices, sizeof(local.devices));
  block->published = 1;
  PlatformNamedLockRelease(s.lock);
}

void RunCycles(Service& s) {
  while (!PlatformProcessWait(s.parent, 0)) {
    int32_t word = 0;
    if (PlatformNamedLockTake(s.lock, kChildLockMs)) {
      word = s.Block()->hotplug_test;
      const bool quit = s.Block()->quit != 0;
      PlatformNamedLockRelease(s.lock);
      if (quit) return;
    }
    if (word != s.test_word) {
      RemoveTestDevice(s);
      if (word == 1 || word == 3 || word == 5) AttachTestDevice(s, word);
      // Forces an enumeration in this same cycle, so the change of test device shows up without
      // waiting up to 250 ms.
      s.next_enumeration = 0;
      s.test_word = word;
    }
    // Runs before Enumerate and Publish, which read the device list and the state that this call
    // refreshes.
    SDL_UpdateJoysticks();
    if (SDL_GetTicks() >= s.next_enumeration) {
      s.next_enumeration = SDL_GetTicks() + kEnumerateEveryMs;
      Enumerate(s);
    }
    Publish(s);
    SDL_Delay(kCycleDelayMs);
  }
}

void CloseHandles(Service& s) {
  PlatformProcessClose(s.parent);
  PlatformNamedLockClose(s.lock);
  PlatformSharedMemoryClose(s.view);
}

}  // namespace

int InputServiceMain(uint32_t parent_pid) {
  Service s;
  const std::string name = InputBridgeMappingName(parent_pid);
  // Open refuses a block smaller than the layout: nothing is read or written beyond it.
  s.view = PlatformSharedMemoryOpen(name, sizeof(InputBridgeBlock));
  if (!s.view) return 1;
  s.lock = PlatformNamedLockOpen(name + "-lock");
  s.parent = PlatformProcessOpen(parent_pid);
  if (!s.lock || !s.parent) {
    CloseHandles(s);
    return 1;
  }
  SDL_SetMainReady();
  // Set before SDL_Init so that they are in place when the joystick drivers start; background
  // events keep the input independent of window focus.
  for (const char* hint : {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_HIDAPI_PS4",
                           "SDL_JOYSTICK_HIDAPI_PS5", "SDL_JOYSTICK_HIDAPI_PS3",
                           "SDL_JOYSTICK_HIDAPI_PS3_SIXAXIS_DRIVER"}) {
    SDL3_SetHint(hint, "1");
  }
  if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD) != 0) {
    CloseHandles(s);
    return 1;
  }
  SDL_AddGamepadMappingsFromFile((programFolder + "/qarn-runtime/gamecontrollerdb.txt").c_str());
  RunCycles(s);
  // The devices close before the virtual one is detached, and both before SDL_Quit, which ends the
  // library they belong to.
  CloseDevices(s);
  RemoveTestDevice(s);
  SDL_Quit();
  CloseHandles(s);
  return 0;
}

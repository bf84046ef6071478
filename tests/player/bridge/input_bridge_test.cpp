// The input bridge: what the parent makes of a block it cannot trust, mirrors that follow the
// published ids, the real input service end to end (the hotplug test), and a service killed while
// it writes. This program is also the service: started with "--input-service PID" it runs the real
// one, or the misbehaving one that QARN_FAKE_SERVICE names.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/process/process.h"
#include "platform/program/program.h"
#include "platform/shm/shm.h"
#include "player/input_bridge.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string Posix(const std::string& windows_name) { return "/" + windows_name.substr(std::strlen("Local\\")); }

bool ShmExists(const std::string& windows_name, mode_t* mode = nullptr) {
  const int fd = shm_open(Posix(windows_name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat info{};
  fstat(fd, &info);
  if (mode) *mode = info.st_mode & 0777;
  close(fd);
  return true;
}

// ---- The misbehaving services ----

void Fill(char* field, size_t size, char c) { std::memset(field, c, size); }

// Publishes a block that breaks every rule, then idles until told to quit.
int GarbageService(InputBridgeBlock* block, PlatformNamedLock* lock, PlatformProcess* parent) {
  PlatformNamedLockTake(lock, 1000);
  block->device_count = 17;
  for (int i = 0; i < kInputBridgeMaxDevices; ++i) {
    InputBridgeDevice& d = block->devices[i];
    d.id = 100 + i;
    d.axis_count = 1000;
    d.button_count = -5;
    d.hat_count = 7;
    d.is_gamepad = 2;
    Fill(d.name, sizeof(d.name), 'N');
    Fill(d.key, sizeof(d.key), 'K');
    Fill(d.mapping, sizeof(d.mapping), 'M');
    for (int16_t& axis : d.axes) axis = 1234;
  }
  block->published = 1;
  PlatformNamedLockRelease(lock);
  while (!PlatformProcessWait(parent, 5)) {
    if (PlatformNamedLockTake(lock, 100)) {
      const bool quit = block->quit != 0;
      PlatformNamedLockRelease(lock);
      if (quit) return 0;
    }
  }
  return 0;
}

// The word the test writes into the block's test word once it has read the first publication.
constexpr int32_t kGoOn = 0x60;

// Publishes one good controller, then, once the test has read it, dies in the middle of the next
// write, holding the lock.
int DiesMidWriteService(InputBridgeBlock* block, PlatformNamedLock* lock, PlatformProcess* parent) {
  PlatformNamedLockTake(lock, 1000);
  block->device_count = 1;
  InputBridgeDevice& d = block->devices[0];
  d.id = 7;
  d.axis_count = 2;
  d.button_count = 8;
  d.hat_count = 1;
  InputBridgeStoreText(d.name, sizeof(d.name), "QARN kept");
  d.buttons[3] = 1;
  block->published = 1;
  PlatformNamedLockRelease(lock);
  for (bool go = false; !go;) {
    if (PlatformProcessWait(parent, 5)) return 1;
    if (PlatformNamedLockTake(lock, 100)) {
      go = block->hotplug_test == kGoOn;
      PlatformNamedLockRelease(lock);
    }
  }
  PlatformNamedLockTake(lock, 1000);
  block->device_count = 9999;
  Fill(d.name, sizeof(d.name), 'X');
  d.axis_count = 1 << 30;
  std::this_thread::sleep_for(milliseconds(100));
  kill(getpid(), SIGKILL);
  return 0;
}

int FakeService(const char* kind, uint32_t parent_pid) {
  const std::string name = InputBridgeMappingName(parent_pid);
  PlatformSharedMemory* view = PlatformSharedMemoryOpen(name, sizeof(InputBridgeBlock));
  PlatformNamedLock* lock = PlatformNamedLockOpen(name + "-lock");
  PlatformProcess* parent = PlatformProcessOpen(parent_pid);
  if (!view || !lock || !parent) return 1;
  auto* block = static_cast<InputBridgeBlock*>(PlatformSharedMemoryData(view));
  if (std::strcmp(kind, "garbage") == 0) return GarbageService(block, lock, parent);
  if (std::strcmp(kind, "die-mid-write") == 0) return DiesMidWriteService(block, lock, parent);
  return 1;  // "refuse": ends before it publishes
}

// True once every child of this process has ended (and is reaped), waiting at most a minute;
// nothing is killed.
bool ChildrenEndByThemselves() {
  for (int i = 0; i < 6000; ++i) {
    if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// ---- The tests ----

class SdlJoysticks : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void TearDown() override { SDL_Quit(); }
};

class Bridge : public ::testing::Test {
 protected:
  void TearDown() override {
    InputBridgeStop();
    unsetenv("QARN_FAKE_SERVICE");
  }
  static bool Start(const char* fake) {
    if (fake) setenv("QARN_FAKE_SERVICE", fake, 1);
    return InputBridgeStart(PlatformProgramPath());
  }
};

// The parent's reading of a block: every count into its array, every text within its field.
TEST_F(Bridge, TheParentBringsWhatTheServiceWroteIntoItsArrays) {
  static InputBridgeBlock block;
  std::memset(&block, 0, sizeof(block));
  struct Case {
    int32_t device_count;
    size_t devices;
  };
  for (const Case& c : {Case{17, 16}, Case{16, 16}, Case{1, 1}, Case{0, 0}, Case{-3, 0}, Case{INT32_MIN, 0}}) {
    block.device_count = c.device_count;
    EXPECT_EQ(InputBridgeReadBlock(block).size(), c.devices) << c.device_count;
  }
  block.device_count = 1;
  InputBridgeDevice& d = block.devices[0];
  struct Counts {
    int32_t given;
    int axes, buttons, hats;
  };
  for (const Counts& c : {Counts{-1, 0, 0, 0}, Counts{3, 3, 3, 3}, Counts{5, 5, 5, 4}, Counts{20, 16, 20, 4},
                          Counts{100, 16, 64, 4}, Counts{INT32_MAX, 16, 64, 4}}) {
    d.axis_count = d.button_count = d.hat_count = c.given;
    const InputBridgePublished read = InputBridgeReadBlock(block)[0];
    EXPECT_EQ(read.axis_count, c.axes) << c.given;
    EXPECT_EQ(read.button_count, c.buttons) << c.given;
    EXPECT_EQ(read.hat_count, c.hats) << c.given;
  }
  // Fields without their zero: name and key 255 bytes, mapping 4,095.
  Fill(d.name, sizeof(d.name), 'N');
  Fill(d.key, sizeof(d.key), 'K');
  Fill(d.mapping, sizeof(d.mapping), 'M');
  d.axis_count = 2;
  for (int16_t& axis : d.axes) axis = 77;
  for (uint8_t& button : d.buttons) button = 9;
  d.button_count = 1;
  d.is_gamepad = 2;
  const InputBridgePublished read = InputBridgeReadBlock(block)[0];
  EXPECT_EQ(read.name, std::string(255, 'N'));
  EXPECT_EQ(read.key, std::string(255, 'K'));
  EXPECT_EQ(read.mapping, std::string(4095, 'M'));
  EXPECT_FALSE(read.is_gamepad);
  EXPECT_EQ(read.axes[1], 77);
  EXPECT_EQ(read.axes[2], 0) << "beyond the count";
  EXPECT_EQ(read.buttons[0], 1);
  EXPECT_EQ(read.buttons[1], 0);
}

// The service's writing of texts: a 300-byte name keeps 255 bytes, a 5,000-byte mapping 4,095.
TEST_F(Bridge, TheServiceCutsTextsToTheirFields) {
  static InputBridgeDevice d;
  struct Case {
    size_t given;
    char* field;
    size_t size;
    size_t kept;
  };
  for (const Case& c : {Case{300, d.name, sizeof(d.name), 255}, Case{255, d.name, sizeof(d.name), 255},
                        Case{5000, d.mapping, sizeof(d.mapping), 4095}, Case{12, d.key, sizeof(d.key), 12}}) {
    Fill(c.field, c.size, '?');
    const std::string text(c.given, 'a');
    InputBridgeStoreText(c.field, c.size, text.c_str());
    EXPECT_EQ(std::strlen(c.field), c.kept) << c.given;
  }
  InputBridgeStoreText(d.name, sizeof(d.name), nullptr);
  EXPECT_EQ(d.name[0], '\0');
}

InputBridgePublished Stick(int32_t id, const char* name) {
  InputBridgePublished d;
  d.id = id;
  d.name = name;
  d.key = std::string("key-") + name;
  d.axis_count = 2;
  d.button_count = 8;
  d.hat_count = 1;
  return d;
}

// Ids that stay keep their mirrors; a vanished id loses its mirror; a new one gets a new mirror.
TEST_F(Bridge, MirrorsFollowThePublishedIds) {
  InputBridgePublished a = Stick(1, "QARN a"), b = Stick(2, "QARN b"), c = Stick(3, "QARN c");
  b.buttons[5] = 1;
  b.hats[0] = SDL_HAT_RIGHT;
  b.axes[1] = -20000;
  InputBridgeMirrorDevices({a, b});
  ASSERT_EQ(InputBridgeMirrors().size(), 2u);
  const SDL3_JoystickID b_mirror = InputBridgeMirrors()[1].virtual_id;
  SDL_Joystick* b_stick = InputBridgeMirrors()[1].joystick;
  EXPECT_TRUE(SDL_GetJoystickButton(b_stick, 5));
  EXPECT_EQ(SDL_GetJoystickHat(b_stick, 0), SDL_HAT_RIGHT);
  EXPECT_EQ(SDL_GetJoystickAxis(b_stick, 1), -20000);
  std::string key, name;
  EXPECT_TRUE(InputBridgeLookupDevice(b_mirror, &key, &name));
  EXPECT_EQ(key, "key-QARN b");
  EXPECT_EQ(name, "QARN b");
  EXPECT_STREQ(SDL_GetJoystickName(b_stick), "QARN b");

  b.buttons[5] = 0;
  InputBridgeMirrorDevices({b, c});
  ASSERT_EQ(InputBridgeMirrors().size(), 2u);
  EXPECT_EQ(InputBridgeMirrors()[0].remote_id, 2);
  EXPECT_EQ(InputBridgeMirrors()[0].virtual_id, b_mirror) << "the same mirror";
  EXPECT_FALSE(SDL_GetJoystickButton(InputBridgeMirrors()[0].joystick, 5));
  EXPECT_EQ(InputBridgeMirrors()[1].remote_id, 3);
  EXPECT_NE(InputBridgeMirrors()[1].virtual_id, b_mirror);
  int attached = 0;
  SDL_free(SDL_GetJoysticks(&attached));
  EXPECT_EQ(attached, 2) << "a's virtual joystick is gone";

  key = "unchanged";
  EXPECT_FALSE(InputBridgeLookupDevice(b_mirror + 100, &key, nullptr));
  EXPECT_EQ(key, "unchanged");
  InputBridgeMirrorDevices({});
  EXPECT_TRUE(InputBridgeMirrors().empty());
}

// A published gamepad's mapping line is applied to its mirror under the mirror's GUID.
TEST_F(Bridge, AGamepadMirrorTakesThePublishedLayout) {
  InputBridgePublished pad = Stick(5, "QARN mapped pad");
  pad.is_gamepad = true;
  pad.axis_count = 6;
  pad.button_count = 16;
  pad.hat_count = 0;
  pad.mapping = "00000000000000000000000000000000,QARN mapped pad,a:b3,b:b0,leftx:a0,lefty:a1";
  pad.buttons[3] = 1;
  InputBridgeMirrorDevices({pad});
  ASSERT_EQ(InputBridgeMirrors().size(), 1u);
  const SDL3_JoystickID id = InputBridgeMirrors()[0].virtual_id;
  ASSERT_TRUE(SDL_IsGamepad(id));
  SDL_Gamepad* gamepad = SDL_OpenGamepad(id);
  ASSERT_NE(gamepad, nullptr);
  EXPECT_TRUE(SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_SOUTH)) << "button 3 is south in that layout";
  EXPECT_FALSE(SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_EAST));
  SDL_CloseGamepad(gamepad);
  InputBridgeMirrorDevices({});
}

// The real service: the bridge starts, the hotplug test passes through it, and stopping ends the
// child and removes both names.
TEST_F(Bridge, TheInputServiceEndToEnd) {
  const std::string name = InputBridgeMappingName(getpid());
  EXPECT_EQ(name, "Local\\QARN-Input-" + std::to_string(getpid()));
  ASSERT_TRUE(Start(nullptr));
  EXPECT_TRUE(InputBridgeActive());
  mode_t mode = 0;
  EXPECT_TRUE(ShmExists(name, &mode));
  EXPECT_EQ(mode, 0600u);
  EXPECT_TRUE(ShmExists(name + "-lock", &mode));
  EXPECT_EQ(mode, 0600u);
  testing::internal::CaptureStdout();
  const bool passed = InputBridgeHotplugTest();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(passed) << out;
  EXPECT_NE(out.find("HOTPLUG_BRIDGE_PASS late attach, mapped button, disconnect, reconnect, raw arcade button/hat/axis\n"),
            std::string::npos);
  EXPECT_NE(out.find("INPUT bridge connected: QARN hotplug test\n"), std::string::npos);
  InputBridgeStop();
  EXPECT_TRUE(ChildrenEndByThemselves()) << "the child reads quit and ends";
  EXPECT_FALSE(InputBridgeActive());
  EXPECT_FALSE(ShmExists(name));
  EXPECT_FALSE(ShmExists(name + "-lock"));
  InputBridgeStop();
  EXPECT_FALSE(InputBridgeHotplugTest()) << "not active";
}

// A stale name of this process id, left by a dead process, does not stop the bridge.
TEST_F(Bridge, StaleNamesAreReplaced) {
  const std::string name = InputBridgeMappingName(getpid());
  for (const std::string& n : {name, name + "-lock"}) {
    const int fd = shm_open(Posix(n).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3), 0);
    close(fd);
  }
  ASSERT_TRUE(Start(nullptr));
  mode_t mode = 0;
  EXPECT_TRUE(ShmExists(name, &mode));
  EXPECT_EQ(mode, 0600u);
}

TEST_F(Bridge, AServiceThatWritesNonsenseIsHeldToTheArrays) {
  ASSERT_TRUE(Start("garbage"));
  testing::internal::CaptureStdout();
  InputBridgePoll();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("INPUT bridge connected: " + std::string(255, 'N') + "\n"),
            std::string::npos);
  ASSERT_EQ(InputBridgeMirrors().size(), 16u) << "17 published";
  for (const InputBridgeMirror& m : InputBridgeMirrors()) {
    EXPECT_EQ(m.name, std::string(255, 'N'));
    EXPECT_EQ(m.key, std::string(255, 'K'));
    SDL_Joystick* stick = m.joystick;
    EXPECT_EQ(SDL_GetNumJoystickAxes(stick), 16);
    EXPECT_EQ(SDL_GetNumJoystickButtons(stick), 0);
    EXPECT_EQ(SDL_GetNumJoystickHats(stick), 4);
    EXPECT_EQ(SDL_GetJoystickAxis(stick, 15), 1234);
  }
}

TEST_F(Bridge, AServiceThatEndsBeforePublishingIsNotStarted) {
  EXPECT_FALSE(Start("refuse"));
  EXPECT_TRUE(ChildrenEndByThemselves());
  EXPECT_FALSE(InputBridgeActive());
  EXPECT_FALSE(ShmExists(InputBridgeMappingName(getpid())));
  EXPECT_FALSE(InputBridgeStart("/nonexistent/qarnplay"));
}

// The service dies while it holds the lock in the middle of a write: the game never blocks on the
// lock, reads nothing beyond the arrays, keeps its mirrors frozen and ends cleanly.
TEST_F(Bridge, AServiceKilledMidWrite) {
  ASSERT_TRUE(Start("die-mid-write"));
  InputBridgePoll();
  ASSERT_EQ(InputBridgeMirrors().size(), 1u);
  EXPECT_EQ(InputBridgeMirrors()[0].name, "QARN kept");
  const std::string name = InputBridgeMappingName(getpid());
  PlatformSharedMemory* view = PlatformSharedMemoryOpen(name, sizeof(InputBridgeBlock));
  PlatformNamedLock* lock = PlatformNamedLockOpen(name + "-lock");
  ASSERT_NE(view, nullptr);
  ASSERT_NE(lock, nullptr);
  ASSERT_TRUE(PlatformNamedLockTake(lock, 1000));
  static_cast<InputBridgeBlock*>(PlatformSharedMemoryData(view))->hotplug_test = kGoOn;
  PlatformNamedLockRelease(lock);
  PlatformSharedMemoryClose(view);
  // Polls never hang on the lock the dying service holds (a poll waits 20 ms for it).
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (InputBridgeActive() && Clock::now() < deadline) {
    const auto before = Clock::now();
    InputBridgePoll();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(10)) << "a poll waits for the lock";
    ASSERT_LE(InputBridgeMirrors().size(), 16u);
    for (const InputBridgeMirror& m : InputBridgeMirrors()) {
      ASSERT_LE(m.name.size(), 255u);
      ASSERT_LE(SDL_GetNumJoystickAxes(m.joystick), 16);
    }
  }
  ASSERT_FALSE(InputBridgeActive()) << "orphaned once the child is gone";
  const size_t frozen = InputBridgeMirrors().size();
  InputBridgePoll();
  EXPECT_EQ(InputBridgeMirrors().size(), frozen) << "orphaned: polls change nothing";

  // The lock the dead service held is taken over at once.
  EXPECT_TRUE(PlatformNamedLockTake(lock, 20));
  PlatformNamedLockRelease(lock);
  PlatformNamedLockClose(lock);

  InputBridgeStop();
  EXPECT_TRUE(ChildrenEndByThemselves());
  EXPECT_TRUE(InputBridgeMirrors().empty());
  EXPECT_FALSE(ShmExists(name));
  EXPECT_FALSE(ShmExists(name + "-lock"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--input-service") == 0) {
    const uint32_t parent = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const char* fake = std::getenv("QARN_FAKE_SERVICE");
    return fake ? FakeService(fake, parent) : InputServiceMain(parent);
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SdlJoysticks);
  return RUN_ALL_TESTS();
}

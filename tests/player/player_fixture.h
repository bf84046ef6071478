// Shared set-up of the game program's tests: a private runtime folder, a fake core behind the
// bound entry points, and every frontend global back at its start value.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/core_host.h"
#include "player/diagnostics.h"
#include "player/ex_macro.h"
#include "player/frontend.h"
#include "player/input.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/settings.h"

// What the fake core holds and was asked.
struct FakeCore {
  // The size of this vector is also the state size the core reports, so a test can change both by
  // resizing it.
  std::vector<uint8_t> state = std::vector<uint8_t>(64, 0x5A);
  bool serialize_ok = true;
  bool unserialize_ok = true;
  int runs = 0;
  int resets = 0;
  unsigned pc = 0x1000;
  int screen_width = 0, pitch = 0, bpp = 2;
  // Held as 16-bit words, 0x100000 of them, so a byte address must be halved to index it.
  std::vector<uint16_t> ram = std::vector<uint16_t>(0x200000 / 2, 0);
};
// The bound entry points take no context argument, so the fakes reach their data through this one
// object.
inline FakeCore fakeCore;

inline size_t FakeSerializeSize() { return fakeCore.state.size(); }
inline bool FakeSerialize(void* data, size_t size) {
  // A refusal leaves the caller's buffer untouched; the size must match exactly.
  if (!fakeCore.serialize_ok || size != fakeCore.state.size()) return false;
  std::memcpy(data, fakeCore.state.data(), size);
  return true;
}
inline bool FakeUnserialize(const void* data, size_t size) {
  // On a refusal the held state stays as it was, so a test can check that a failed load changed
  // nothing.
  if (!fakeCore.unserialize_ok || size != fakeCore.state.size()) return false;
  std::memcpy(fakeCore.state.data(), data, size);
  return true;
}
inline void FakeRun() { ++fakeCore.runs; }
inline void FakeReset() { ++fakeCore.resets; }
inline unsigned FakePc(int) { return fakeCore.pc; }

class PlayerTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folders.
    dir = std::filesystem::temp_directory_path() /
          ("qarn-player-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "system");
    runtimeFolder = dir.string();
    // This replaces the RAM buffer but not the object's address. Pointers to its plain fields stay
    // valid, while an earlier view of the RAM does not, which is why gameRamView is cleared below.
    fakeCore = FakeCore{};
    // Starting from an empty binding drops entry points that an earlier test bound and the lines
    // below do not.
    core = CoreBinding{};
    core.serialize_size = FakeSerializeSize;
    core.serialize = FakeSerialize;
    core.unserialize = FakeUnserialize;
    core.run = FakeRun;
    core.reset = FakeReset;
    core.neo_screen_width = &fakeCore.screen_width;
    core.pitch = &fakeCore.pitch;
    core.bpp = &fakeCore.bpp;
    videoFrame = VideoFrame{};
    corePixelFormat = 0;
    frameCounter = 0;
    scriptedInput = directBootActive = replayMute = false;
    coreErrorCount = 0;
    coreVariables.clear();
    audioFramesReceived = audioNonZeroSamples = 0;
    gameRamView = GameRamView{};
    settings = Settings{};
    settingsPath.clear();
    settingsDirty = false;
    testFlags = TestFlags{};
    menuOpen = quitRequested = menuQuitRequested = resetRequested = false;
    lastLobbyId = 0;
    netplayActiveOverride = nullptr;
    steamLobbyOverride = nullptr;
    ResetBindings();
    std::memset(keyState, 0, sizeof(keyState));
    ignoreFocus = true;
    inputBlockedUntil = 0;
    bindCapturePlayer = bindCaptureAction = -1;
    bindCaptureKind = 0;
    exMacroStep = -1;
    exNoticeUntil = notificationUntil = 0;
    notificationText.clear();
    diagnosticsToggleRequest = diagnosticsRecording = false;
    winnerMark = 0;
  }

  void TearDown() override {
    // SetUp merely clears the flag, so a recording still open has to be closed here, before its
    // folder goes.
    if (diagnosticsRecording) DiagnosticsClose();
    std::filesystem::remove_all(dir);
  }

  // The fake core's RAM as the game's memory map would give it.
  void MapGameRam() {
    gameRamView.data = reinterpret_cast<uint8_t*>(fakeCore.ram.data());
    // In bytes, twice the number of words: 0x200000.
    gameRamView.length = fakeCore.ram.size() * 2;
  }
  // The boot signature words of the running game.
  void SignGameRam() {
    MapGameRam();
    // Byte address 0x108 is word 0x84.
    fakeCore.ram[0x108 / 2] = 0x0223;
    fakeCore.ram[0x50B4 / 2] = 0x3D41;
    fakeCore.ram[0x50B6 / 2] = 0x0002;
  }

  static std::string Contents(const std::filesystem::path& p) {
    // A file that cannot be opened reads as an empty string, so this does not tell missing from
    // empty.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void Put(const std::filesystem::path& p, const std::string& data) {
    // The temporary stream closes at the end of the statement, so the data is written out on
    // return. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << data;
  }
};

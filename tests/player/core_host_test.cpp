// The core host: environment answers, picture, sound, input precedence, states and the EX unlock.
#include "player/sdl3_compat.h"
#include "player_fixture.h"

namespace {

using CoreHost = PlayerTest;

// A bare left shift would pass the small values but not white: 0xFFFF in RGB565 would become
// 0xFFF8FCF8. Full channels have to reach 255, while 1 of 31 gives 8 and 1 of 63 gives 4. Alpha
// comes out as 0xFF even when the input's top byte is 0.
TEST_F(CoreHost, PixelsConvertByTruncation) {
  struct Case {
    int format;
    uint32_t in, out;
  } cases[] = {
      {RETRO_PIXEL_FORMAT_RGB565, 0x0821, 0xFF080408},  // (1, 1, 1)
      {RETRO_PIXEL_FORMAT_RGB565, 0xFFFF, 0xFFFFFFFF},
      {RETRO_PIXEL_FORMAT_RGB565, 0x0000, 0xFF000000},
      {RETRO_PIXEL_FORMAT_0RGB1555, 0x7FFF, 0xFFFFFFFF},
      {RETRO_PIXEL_FORMAT_0RGB1555, 0x0421, 0xFF080808},
      {RETRO_PIXEL_FORMAT_XRGB8888, 0x00123456, 0xFF123456},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertCorePixel(c.in, c.format), c.out) << std::hex << c.in;
}

TEST_F(CoreHost, EnvironmentAnswers) {
  bool flag = false;
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &flag));
  EXPECT_TRUE(flag);
  std::strcpy(systemFolderUtf8, "/x/system");
  const char* folder = nullptr;
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &folder));
  EXPECT_STREQ(folder, "/x/system");
  int format = 3;
  EXPECT_FALSE(CoreEnvironment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format));
  EXPECT_EQ(corePixelFormat, 3);  // stored all the same
  format = RETRO_PIXEL_FORMAT_RGB565;
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format));
  flag = true;
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &flag));
  EXPECT_FALSE(flag);
  unsigned value = 9;
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_GET_LANGUAGE, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_FALSE(CoreEnvironment(RETRO_ENVIRONMENT_GET_USERNAME, &folder));
  retro_message none{nullptr, 60};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_SET_MESSAGE, &none));  // a null text is ignored
  retro_message hello{"hello", 60};
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_SET_MESSAGE, &hello));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\n");
}

// A value begins two characters after the semicolon, past the usual space, and ends at the first
// bar: "CPU clock; 100%|110%" gives "100%". That fixed skip is why "One;x" yields an empty string,
// and why "Nothing after;" has to be refused: two characters on from its semicolon lies beyond the
// terminator.
TEST_F(CoreHost, VariablesHoldTheirFirstValueAndTheRegionIsForced) {
  const retro_variable defs[] = {
      {"zyvo-dipswitch-neocdz-Region", "Region; USA|Japan"},
      {"zyvo-cpu", "CPU clock; 100%|110%"},
      {"zyvo-single", "Single; only"},
      {"zyvo-empty", "Nothing after;"},  // skipped, never read past its end
      {"zyvo-nosemicolon", "no values"},
      {"zyvo-short", "One;x"},
      {nullptr, nullptr},
  };
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(defs)));
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"zyvo-dipswitch-neocdz-Region", "Japan"}, {"zyvo-diagnostic-input", "None"}, {"zyvo-cpu", "100%"},
      {"zyvo-single", "only"}, {"zyvo-empty", nullptr}, {"zyvo-nosemicolon", nullptr}, {"zyvo-short", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    retro_variable var{c.key, "stale"};
    EXPECT_EQ(CoreEnvironment(RETRO_ENVIRONMENT_GET_VARIABLE, &var), c.value != nullptr);
    if (c.value) {
      EXPECT_STREQ(var.value, c.value);
    } else {
      EXPECT_EQ(var.value, nullptr);
    }
  }
  // The map keeps the declared first value, USA; Japan is put in only when the core asks.
  // zyvo-diagnostic-input is answered too, without having been declared.
  EXPECT_EQ(coreVariables.at("zyvo-dipswitch-neocdz-Region"), "USA");
}

TEST_F(CoreHost, MemoryMapTakesTheLastLargeDescriptorAtZero) {
  static uint8_t a[16], b[16];
  retro_memory_descriptor d[4] = {};
  // The lengths are only claims, since the arrays hold 16 bytes: the handler may record a pointer
  // but must not touch the memory. The first two descriptors both qualify and the later one wins.
  d[0].ptr = a, d[0].start = 0, d[0].len = 0x200000;
  d[1].ptr = b, d[1].offset = 4, d[1].start = 0, d[1].len = 0x400000;
  d[2].ptr = a, d[2].start = 0x100000, d[2].len = 0x800000;  // not at 0
  d[3].ptr = nullptr, d[3].start = 0, d[3].len = 0x800000;   // no memory behind it: ignored
  retro_memory_map map{d, 4};
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map));
  EXPECT_EQ(gameRamView.data, b + 4);
  EXPECT_EQ(gameRamView.length, 0x400000u);
}

TEST_F(CoreHost, PictureUsesAtMostTheCoresWidth) {
  corePixelFormat = RETRO_PIXEL_FORMAT_RGB565;
  // A row takes 864 bytes, 432 pixels, of which at most 426 are shown. Only column 0 is white, so
  // a converter that stepped by the width instead of the pitch would find black at the start of
  // row two.
  const unsigned pitch = 432 * 2;
  std::vector<uint16_t> picture(432 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint16_t>(i % 432 == 0 ? 0xFFFF : 0);
  fakeCore.screen_width = 320;
  CoreVideoRefresh(picture.data(), 426, 4, pitch);  // 4:3 mode, wide geometry reported
  EXPECT_EQ(videoFrame.width, 320u);
  EXPECT_EQ(videoFrame.pixels[320], 0xFFFFFFFFu);  // second row begins one pitch on
  CoreVideoRefresh(picture.data(), 304, 4, pitch);  // narrower than 320: never read beyond it
  EXPECT_EQ(videoFrame.width, 304u);
  EXPECT_EQ(videoFrame.pixels.size(), 304u * 4);
  const std::vector<uint32_t> kept = videoFrame.pixels;
  // A null picture still counts as a frame, the third, because timing built on frameCounter must
  // go on; only the pixels stay.
  CoreVideoRefresh(nullptr, 426, 4, pitch);  // a duplicate
  EXPECT_EQ(frameCounter, 3u);
  EXPECT_EQ(videoFrame.pixels, kept);
  fakeCore.screen_width = 426;
  CoreVideoRefresh(picture.data(), 426, 4, pitch);
  EXPECT_EQ(videoFrame.width, 426u);
}

TEST_F(CoreHost, SoundIsCountedAndNeverQueuedWithoutAStream) {
  // A frame is a pair of samples. Here 5, -3 and 7 are the non-zero samples in three frames; the
  // single call adds one frame and one non-zero sample, making 4 and 4.
  const int16_t samples[6] = {0, 5, -3, 0, 0, 7};
  EXPECT_EQ(CoreAudioSampleBatch(samples, 3), 3u);
  CoreAudioSample(1, 0);
  EXPECT_EQ(audioFramesReceived, 4u);
  EXPECT_EQ(audioNonZeroSamples, 4u);
}

// The sound path on SDL's disk driver, whose device writes what it plays to a file: samples are
// scaled by the volume, a queue above 44,100 bytes is dropped before more is queued, and nothing is
// queued while a replay or the direct boot runs.
TEST_F(CoreHost, SoundIsScaledQueuedAndDroppedWhenBehind) {
  const std::filesystem::path played = dir / "played.raw";
  // SDL's disk driver reads these variables when the device is opened, so they have to be set
  // first. The 1 ms delay between writes keeps the drain loop below short.
  SDL_setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  SDL_setenv("SDL_DISKAUDIODELAY", "1", 1);
  ASSERT_EQ(SDL_AudioInit("disk"), 0) << SDL_GetError();
  const SDL3_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44100};
  audioStream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  ASSERT_NE(audioStream, nullptr) << SDL_GetError();  // opened paused: the queue stays put
  const auto queued = [] { return SDL_GetAudioStreamQueued(audioStream); };

  std::vector<int16_t> quarter_second(2 * 11025, 100);  // 44,100 bytes
  CoreAudioSampleBatch(quarter_second.data(), 11025);
  EXPECT_EQ(queued(), 44100);
  const int16_t frame[4] = {100, 100, 100, 100};
  // One frame is 4 bytes. The check looks at what is queued before adding: 44,100 lets this frame
  // in, 44,104 causes the drop, and the two frames of the next call leave 8.
  CoreAudioSampleBatch(frame, 1);
  EXPECT_EQ(queued(), 44104) << "44,100 is not above the limit";
  CoreAudioSampleBatch(frame, 2);
  EXPECT_EQ(queued(), 8) << "dropped, then the new frames queued";
  for (bool* quiet : {&replayMute, &directBootActive}) {
    *quiet = true;
    CoreAudioSampleBatch(quarter_second.data(), 11025);
    EXPECT_EQ(queued(), 8);
    *quiet = false;
  }
  EXPECT_EQ(audioFramesReceived, 11025u * 3 + 3) << "counted all the same";

  SDL_ClearAudioStream(audioStream);
  settings.Volume = 0.5f;
  const int16_t pattern[8] = {1000, -2000, 32767, -32768, 7, -7, 12345, 3};
  // Halves are cut towards zero: 32767 gives 16383 and -7 gives -3, where an arithmetic shift
  // would give -4.
  const int16_t scaled[8] = {500, -1000, 16383, -16384, 3, -3, 6172, 1};
  CoreAudioSampleBatch(pattern, 4);
  SDL_ResumeAudioStreamDevice(audioStream);
  for (int i = 0; i < 400 && queued() > 0; ++i) SDL_Delay(5);
  SDL_DestroyAudioStream(audioStream);
  audioStream = nullptr;
  SDL_AudioQuit();
  const std::string bytes = Contents(played);
  const std::string expected(reinterpret_cast<const char*>(scaled), sizeof(scaled));
  EXPECT_NE(bytes.find(expected), std::string::npos) << "the device played the samples at half volume";
}

TEST_F(CoreHost, InputPrecedence) {
  keyState[29] = 1;  // player 1's "Botão A" (joypad B)
  EXPECT_EQ(CoreInputState(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B), 1);
  EXPECT_EQ(CoreInputState(2, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  EXPECT_EQ(CoreInputState(0, RETRO_DEVICE_ANALOG, 0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  EXPECT_EQ(CoreInputState(0, RETRO_DEVICE_JOYPAD, 0, 16), 0);
  scriptedInput = true;
  // Bit n of a word is joypad id n: 0x0008 is Start (3) for port 0, 0x0001 is B (0) for port 1.
  // The key for B is still held, yet port 0 reads 0, so a script replaces the keyboard and is not
  // merged with it.
  scriptedInputWords[0] = 0x0008;
  scriptedInputWords[1] = 0x0001;
  EXPECT_EQ(CoreInputState(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B), 0);
  EXPECT_EQ(CoreInputState(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START), 1);
  EXPECT_EQ(CoreInputState(1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B), 1);
}

TEST_F(CoreHost, DirectBootPressesStartThreeFramesInThirtyFromFrameSixty) {
  directBootActive = true;
  // A start other than 0 shows that presses are timed from the boot's first frame. With d frames
  // passed, Start is down when d is at least 60 and (d - 60) % 30 is below 3; 130 frames cover
  // three such groups.
  directBootStartFrame = 1000;
  std::vector<uint32_t> pressed;
  for (uint32_t d = 0; d < 130; ++d) {
    frameCounter = 1000 + d;
    if (CoreInputState(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START)) pressed.push_back(d);
    EXPECT_EQ(CoreInputState(1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START), 0);
    EXPECT_EQ(CoreInputState(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A), 0);
  }
  EXPECT_EQ(pressed, (std::vector<uint32_t>{60, 61, 62, 90, 91, 92, 120, 121, 122}));
  SignGameRam();  // the game runs: no more presses
  frameCounter = 1060;
  EXPECT_EQ(CoreInputState(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START), 0);
}

TEST_F(CoreHost, DirectBootRunsUntilTheGameHasRunAHundredFrames) {
  settings.DirectBoot = true;
  // The lambda captures nothing because core.run is a plain function pointer, so its state lives
  // in fakeCore. Run 50 writes the running game's marks, with byte offsets halved to index 16-bit
  // words.
  core.run = [] {
    ++fakeCore.runs;
    if (fakeCore.runs == 50) {
      fakeCore.ram[0x108 / 2] = 0x0223;
      fakeCore.ram[0x50B4 / 2] = 0x3D41;
      fakeCore.ram[0x50B6 / 2] = 0x0002;
    }
    CoreVideoRefresh(nullptr, 320, 224, 640);
  };
  core.get_pc = FakePc;
  MapGameRam();
  testing::internal::CaptureStdout();
  CoreDirectBoot();
  // Runs 50 to 149 are the hundred with the game up, counting the one in which it appeared.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DIRECT_BOOT frames=149 game=1 pc=001000\n");
  EXPECT_EQ(fakeCore.runs, 149);
  EXPECT_FALSE(directBootActive);
  EXPECT_EQ(fakeCore.screen_width, 320);
  EXPECT_EQ(fakeCore.pitch, 640);
}

TEST_F(CoreHost, LogCountsErrorLines) {
  testing::internal::CaptureStdout();
  CoreLog(RETRO_LOG_WARN, "w %d\n", 1);
  CoreLog(RETRO_LOG_ERROR, "e\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "w 1\ne\n");
  EXPECT_EQ(coreErrorCount, 1);
}

// The core logs every text it shows: a failed save's line, shown and then logged, is written once,
// and a later line of the same text is written again.
TEST_F(CoreHost, AShownLineIsWrittenOnce) {
  const char kLine[] = "[Zyvo] Could not save /x/zyvo/game.fs (the disk is full): the file on disk is as it was\n";
  retro_message shown{kLine, 600};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(CoreEnvironment(RETRO_ENVIRONMENT_SET_MESSAGE, &shown));
  // The first log matches the line just shown and is not printed again. That uses up the match, so
  // the second log is printed. Three calls thus give two copies, while the error count still takes
  // both logs.
  CoreLog(RETRO_LOG_ERROR, "%s", kLine);
  CoreLog(RETRO_LOG_ERROR, "%s", kLine);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kLine) + kLine);
  EXPECT_EQ(coreErrorCount, 2);
}

TEST_F(CoreHost, StatesCarryTheFrameCounterAndRefuseOtherSizes) {
  frameCounter = 0x01020304;
  StateBuffer state = CaptureStateBuffer();
  // Four bytes of frame counter, lowest byte first, go ahead of the core's 64.
  ASSERT_EQ(state.size(), 68u);
  EXPECT_EQ(state[0], 0x04);
  EXPECT_EQ(state[3], 0x01);
  EXPECT_EQ(state[4], 0x5A);
  frameCounter = 7;
  StateBuffer short_state(state.begin(), state.end() - 1);
  EXPECT_FALSE(RestoreStateBuffer(short_state));
  EXPECT_EQ(frameCounter, 7u);
  EXPECT_TRUE(RestoreStateBuffer(state));
  EXPECT_EQ(frameCounter, 0x01020304u);
  fakeCore.serialize_ok = false;
  try {
    CaptureStateBuffer();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Netplay save: ", 0), 0u);
  }
}

TEST_F(CoreHost, AdaptersScriptOneFrameAndChecksumTheRam) {
  StateAdapters adapters = MakeStateAdapters();
  EXPECT_EQ(adapters.ram_checksum(), 0xcbf29ce484222325ull);  // no memory map
  settings.Widescreen = true;
  // The flags hold only while the frame runs, so they have to be checked from inside it; after
  // run_frame both are off again.
  core.run = [] {
    ++fakeCore.runs;
    EXPECT_TRUE(scriptedInput);
    EXPECT_TRUE(replayMute);
    EXPECT_EQ(CoreInputState(1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT), 1);
  };
  // 0x0080 is bit 7, Right, for port 1. The pitch expected below is 426 pixels of two bytes.
  const uint16_t words[2] = {0, 0x0080};
  adapters.run_frame(words, true);
  EXPECT_EQ(fakeCore.runs, 1);
  EXPECT_EQ(fakeCore.screen_width, 426);
  EXPECT_EQ(fakeCore.pitch, 852);
  EXPECT_FALSE(scriptedInput);
  EXPECT_FALSE(replayMute);
}

TEST_F(CoreHost, ExUnlockNeedsTheRunningGame) {
  MapGameRam();
  EXPECT_FALSE(UnlockExCharacters());  // BIOS screens: no signature
  SignGameRam();
  uint8_t* ram = gameRamView.data;
  // The 0x40 set beforehand is still in the result, 0x5F = 0x40 + 0x1F, so a bit already there is
  // not lost.
  ram[0x10E06A] = 0x40;
  EXPECT_TRUE(UnlockExCharacters());
  EXPECT_EQ(ram[0x10E06A], 0x5F);
  EXPECT_EQ(ram[0x10E068], 4);
  core.get_pc = FakePc;
  fakeCore.pc = 0xC00000;  // the BIOS runs: not the game, yet the unlock only asks for the signature
  EXPECT_FALSE(GameIsRunning());
  EXPECT_TRUE(UnlockExCharacters());
}

}  // namespace

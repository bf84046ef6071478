// Entry points, frame loop, logging, pixel formats and the error screen against the fake host.
#include <cmath>

#include "cind/snd/cind_sound.h"
#include "fake_driver.h"

namespace host {
namespace {

TEST_F(CoreTest, AvInfoBeforeAnyGame) {
  Init();
  retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 640u);
  EXPECT_EQ(av.geometry.base_height, 480u);
  EXPECT_EQ(av.geometry.max_width, 640u);
  // The largest size is square: 640 both ways, although the picture itself is 640 by 480.
  EXPECT_EQ(av.geometry.max_height, 640u);
  EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
  EXPECT_DOUBLE_EQ(av.timing.fps, 60.0);
  EXPECT_DOUBLE_EQ(av.timing.sample_rate, 0.0);
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Timing set to 60.000000 Hz\n"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Running v1.0.0.03  \n"));
}

TEST_F(CoreTest, InitProbesTheHostInOrder) {
  // Refusing these two brings out the core's fallbacks: the status flag goes false and the missing
  // savestate context is warned about.
  h.refused = {RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT, RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK};
  Init();
  const std::vector<unsigned> expected = {RETRO_ENVIRONMENT_SET_CORE_OPTIONS_UPDATE_DISPLAY_CALLBACK,
                                          RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO,
                                          87,
                                          RETRO_ENVIRONMENT_GET_LOG_INTERFACE,
                                          RETRO_ENVIRONMENT_GET_LANGUAGE,
                                          RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION,
                                          RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK,
                                          RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT};
  // The whole list is compared, so an added, dropped or reordered query fails here. Nothing clears
  // calls after SetUp, so queries made while the callbacks were being set count as well.
  EXPECT_EQ(h.calls, expected);
  EXPECT_FALSE(bLibretroSupportsAudioBuffStatus);
  EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "[Zyvo] Frontend doesn't support RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT\n"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "[Zyvo] hiscore.dat requires this feature to work in a runahead context\n"));
}

TEST_F(CoreTest, LoggingCutsLinesAndShowsErrors) {
  Init();
  HandleMessage(RETRO_LOG_INFO, "%s", std::string(600, 'x').c_str());
  // 600 characters come out as 511, which with the terminator fill 512 bytes.
  EXPECT_EQ(h.logs.back().second, std::string(511, 'x'));
  HandleMessage(RETRO_LOG_ERROR, "broken\n");
  // Only the error reached the screen; the long info line before it was just logged.
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0], "msg:broken\n");

  // Levels 0 to 3 pass through unchanged, and values outside that range, here 4 and -1, are logged
  // as 0.
  struct Case {
    int level, expected;
  } cases[] = {{4, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {-1, 0}};
  for (const Case& c : cases) {
    h.logs.clear();
    // In the C library's printf %S takes a wide string. The framework's texts use it with a plain
    // char string, so the core has to handle it before formatting.
    cprintf(c.level, "game %S\n", "dnmr");
    ASSERT_EQ(h.logs.size(), 1u);
    EXPECT_EQ(h.logs[0].first, c.expected) << c.level;
    EXPECT_EQ(h.logs[0].second, "game dnmr\n");
  }
}

TEST_F(CoreTest, ErrorsUseTheExtendedMessageAndNeedNoLogInterface) {
  h.messageVersion = 1;
  h.refused = {RETRO_ENVIRONMENT_GET_LOG_INTERFACE};
  Init();
  h.logs.clear();
  HandleMessage(RETRO_LOG_ERROR, "broken\n");
  EXPECT_TRUE(h.logs.empty());
  EXPECT_EQ(h.messages, std::vector<std::string>{"ext:broken\n"});
}

TEST_F(CoreTest, PixelFormatsAndPackers) {
  FakeTable table({MakeRow("game", 0x01000000, CDF_WORKING, 304, 224), MakeRow("only16", 0x01000000, CDF_WORKING | CDF_16BIT_ONLY, 304, 224)});
  Init();
  struct Case {
    int row;
    bool allow32;
    std::set<int> accepted;
    int bpp;
    // Worked out per format: 32-bit keeps the bytes as 0xFF8010. RGB565 gives 31<<11 | 32<<5 | 2 =
    // 0xFC02, and 0RGB1555 gives 31<<10 | 16<<5 | 2 = 0x7E02. The cases drop from 32-bit to 565
    // when the host, the setting or the driver's 16-bit flag rules it out, and to 1555 when the
    // host takes nothing else.
    uint32_t colour;  // of (0xFF, 0x80, 0x10)
  } cases[] = {
      {0, true, {0, 1, 2}, 4, 0xFF8010},  {0, true, {0, 2}, 2, 0xFC02},     {0, false, {0, 1, 2}, 2, 0xFC02},
      {0, true, {0}, 2, 0x7E02},          {1, true, {0, 1, 2}, 2, 0xFC02},
  };
  for (const Case& c : cases) {
    table.Select(c.row);
    nFrameBufferWidth = 304;
    h.pixelFormats = c.accepted;
    bAllowDepth32 = c.allow32;
    SelectCorePixelFormat();
    EXPECT_EQ(nCindBpp, c.bpp) << c.row;
    // The pitch follows the width set above: 1216 bytes at 32 bits, 608 at 16.
    EXPECT_EQ(nCindPitch, 304 * c.bpp);
    EXPECT_EQ(CindHighCol(0xFF, 0x80, 0x10, 0), c.colour);
  }
}

TEST_F(CoreTest, RotationTable) {
  // Rows are the two flag bits, shifted to 0, 2, 4 and 6 for the call; columns are the vertical
  // mode. Rows 1 and 3 are the row above plus 2, modulo 4: for mode 1, 3 becomes 1.
  const unsigned expected[4][5] = {{0, 3, 1, 0, 0}, {2, 1, 3, 2, 2}, {1, 0, 2, 0, 2}, {3, 2, 0, 2, 0}};
  for (int flags = 0; flags < 4; flags++)
    for (int mode = 0; mode < 5; mode++) EXPECT_EQ(RotationFor(flags << 1, mode), expected[flags][mode]);
}

// A started fake driver with the frame loop's buffers, as the loader leaves them.
struct RunningFake {
  // As a member, the table is ready before the constructor body selects its row, and it is
  // destroyed after the destructor body, so the driver exits while its table is still in use.
  FakeTable table{{MakeRow("game", 0x01000000, CDF_WORKING, 320, 224)}};
  RunningFake() {
    table.Select(0);
    CindDrvInit();
    nFrameBufferWidth = 320;
    nFrameBufferHeight = 224;
    nCindBpp = 2;
    // 320 pixels of 2 bytes.
    nCindPitch = 640;
    AllocFrameBuffer();
    // The rate is in hundredths of a frame per second: 48000 / 60.00 gives 800 stereo frames per
    // picture.
    SizeAudioBuffer(48000, 6000);
  }
  ~RunningFake() { CindDrvExit(); }
};

TEST_F(CoreTest, FrameskipDecisions) {
  Init();
  RunningFake game;
  struct Case {
    const char* what;
    unsigned type, frameskip, threshold, occupancy;
    bool active, underrun, supported;
    // The string's length also sets how many frames are run. The long ones have 61: 30 skipped,
    // one drawn, 30 skipped, so even a buffer that never recovers gets a picture every 31 frames.
    // In the manual case an occupancy of 10 is under the threshold of 50. The last two cases
    // differ only in host support: with it an inactive buffer means no skipping, without it one
    // frame in three is drawn.
    std::string drawn;  // one letter per frame: D drawn, s skipped
  } cases[] = {
      {"manual, low buffer", 3, 1, 50, 10, true, false, true, std::string(30, 's') + "D" + std::string(30, 's')},
      {"automatic, underrun", 2, 1, 0, 0, true, true, true, std::string(30, 's') + "D" + std::string(30, 's')},
      {"automatic, buffer fine", 2, 1, 0, 0, true, false, true, "DDDD"},
      {"fixed 1 of 3", 1, 3, 0, 0, false, false, true, "DssDssD"},
      {"inactive buffer, status supported", 3, 3, 50, 10, false, false, true, "DDDD"},
      {"inactive buffer, no status", 3, 3, 50, 10, false, false, false, "DssDss"},
  };
  for (const Case& c : cases) {
    nFrameskipType = c.type;
    nFrameskip = c.frameskip;
    nFrameskipThreshold = c.threshold;
    OnAudioBufferStatus(c.active, c.occupancy, c.underrun);
    bLibretroSupportsAudioBuffStatus = c.supported;
    // The counters start at zero so that one case's run of skips does not shift the next case's
    // pattern.
    nFrameskipCounter = 0;
    nCurrentFrame = 0;
    bFrameBufferResize = false;
    std::string drawn;
    for (size_t i = 0; i < c.drawn.size(); i++) {
      const int before = FakeMachine::drawnFrames;
      retro_run();
      // The driver counts a frame as drawn only when it was given a target, so an unchanged count
      // means the core skipped it.
      drawn += FakeMachine::drawnFrames > before ? 'D' : 's';
    }
    EXPECT_EQ(drawn, c.drawn) << c.what;
  }
  nFrameskipType = 0;
}

TEST_F(CoreTest, MinimumLatencyForAutomaticFrameskip) {
  Init();
  RunningFake game;
  nCindFPS = 6000;
  nFrameskipType = 2;
  // The change is only requested here; the next retro_run works out the latency and tells the
  // host.
  bUpdateAudioLatency = true;
  retro_run();
  EXPECT_EQ(nAudioLatency, 128u);
  EXPECT_TRUE(h.Called(RETRO_ENVIRONMENT_SET_MINIMUM_AUDIO_LATENCY));
  nFrameskipType = 0;
}

TEST_F(CoreTest, FrameAfterAvInfoRepeatsThePicture) {
  Init();
  RunningFake game;
  retro_system_av_info av;
  retro_get_system_av_info(&av);
  retro_run();
  retro_run();
  ASSERT_EQ(h.frames.size(), 2u);
  // The first frame after the query carries no picture, which tells the host to show the last one
  // again. The second carries the frame buffer, and sound is sent with both.
  EXPECT_EQ(h.frames[0].data, nullptr);
  EXPECT_EQ(h.frames[1].data, pFrameBuffer);
  EXPECT_EQ(h.frames[1].pitch, 640u);
  ASSERT_EQ(h.audio.size(), 2u);
  // 48000 / 60 = 800 frames of two samples.
  EXPECT_EQ(h.audio[0].size(), 1600u);
}

// ---- Error screen ----------------------------------------------------------------------------------

uint32_t Pixel(const Frame& f, int x, int y) { return static_cast<const uint32_t*>(f.data)[x + y * int(f.pitch / 4)]; }

TEST_F(CoreTest, ErrorScreenPixels) {
  Init();
  ShowErrorScreen("Romset is unknown.\n\nSecond line");
  EXPECT_TRUE(bErrorScreen);
  EXPECT_EQ(h.pixelFormat, RETRO_PIXEL_FORMAT_XRGB8888);
  retro_run();
  ASSERT_EQ(h.frames.size(), 1u);
  const Frame& f = h.frames[0];
  ASSERT_NE(f.data, nullptr);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 480u);
  // 640 pixels of 4 bytes.
  EXPECT_EQ(f.pitch, 2560u);
  // A 15-pixel blue title bar with white title text, then the light grey window.
  EXPECT_EQ(Pixel(f, 0, 0), 0x0000FFu);
  EXPECT_EQ(Pixel(f, 639, 14), 0x0000FFu);
  EXPECT_EQ(Pixel(f, 0, 15), 0xF0F0F0u);
  EXPECT_EQ(Pixel(f, 639, 479), 0xF0F0F0u);
  int white = 0;
  for (int y = 0; y < 15; y++)
    for (int x = 0; x < 100; x++) white += Pixel(f, x, y) == 0xFFFFFF;
  // A loose lower bound shows that title text is there without fixing the font's exact pixels.
  EXPECT_GT(white, 20);
  // The reason in black, centred: four text lines of eight pixels around the middle of the window.
  int minX = 640, maxX = -1, minY = 480, maxY = -1;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      const uint32_t p = Pixel(f, x, y);
      // No other colour may appear anywhere, which also rules out blended text edges.
      EXPECT_TRUE(p == 0 || p == 0xF0F0F0u || p == 0x0000FFu || p == 0xFFFFFFu);
      if (p != 0) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  // This has to stop the test when no black pixel was found: the starting values 640 and -1
  // average to 319.5, so the centring check below would pass on an empty window.
  ASSERT_GE(maxX, 0);
  EXPECT_NEAR((minX + maxX) / 2.0, 319.5, 6);
  // The middle lies at 15 + 232 = 247. The margin of 6 allows for glyphs that do not fill their
  // cells.
  EXPECT_NEAR((minY + maxY) / 2.0, 15 + 464 / 2.0, 6);
  EXPECT_LE(maxY - minY, 32);
  // No sound buffer yet: the frame sends none.
  EXPECT_TRUE(h.audio.empty());
}

TEST_F(CoreTest, ErrorScreenSendsSilenceAndClosesOnAButton) {
  Init();
  ShowErrorScreen("no game");
  SizeAudioBuffer(48000, 6000);
  retro_run();
  ASSERT_EQ(h.audio.size(), 1u);
  // The buffer holds 800 stereo frames, and all 1600 samples must be zero.
  EXPECT_EQ(h.audio[0], std::vector<int16_t>(1600, 0));
  EXPECT_FALSE(h.Called(RETRO_ENVIRONMENT_SHUTDOWN));
  // Set only after the first frame, so that the shutdown can be put down to the button. Only the
  // joypad mask query on port 0 is answered, with bit 3, which is Start.
  h.input = [](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
    return port == 0 && device == RETRO_DEVICE_JOYPAD && id == RETRO_DEVICE_ID_JOYPAD_MASK ? 0x8 : 0;
  };
  retro_run();
  EXPECT_TRUE(h.Called(RETRO_ENVIRONMENT_SHUTDOWN));
  // Reset leaves the screen up.
  retro_reset();
  EXPECT_TRUE(bErrorScreen);
}

TEST_F(CoreTest, TextCopiesHonourTheirSize) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof(buffer));
  EXPECT_EQ(TCHARToANSI("a long text", buffer, 5), buffer);
  // A size of 5 leaves room for four characters and the terminator, and the byte after them must
  // stay untouched.
  EXPECT_STREQ(buffer, "a lo");
  EXPECT_EQ(buffer[5], 'z');
  const char* text = "kept";
  // With no buffer the source pointer itself comes back; the check compares addresses, not text.
  EXPECT_EQ(TCHARToANSI(text, nullptr, 0), text);
  EXPECT_TRUE(EqualsNoCase("CHD", "chd"));
  EXPECT_FALSE(EqualsNoCase("chd", nullptr));
  // A shared beginning is not enough; the lengths must match too.
  EXPECT_FALSE(EqualsNoCase("chd", "ch"));
}

}  // namespace
}  // namespace host

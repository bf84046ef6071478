// The "neocdz" row on the demo disc, loaded and run as the game program does it.
#include <cmath>

#include <fstream>
#include <iterator>

#include "cind/drv/neogeo/neogeo.h"
#include "fake_host.h"
#include "work_loops.h"

namespace host {
namespace {

// The areas the machine's scan reports for an action, by name.
std::vector<std::string> ScannedAreas(int action) {
  static std::vector<std::string>* names;
  std::vector<std::string> out;
  names = &out;
  CindAcb = [](CindStateArea* a) {
    names->push_back(a->name ? a->name : "");
    return 0;
  };
  CindAreaScan(action, nullptr);
  return out;
}

// Where two state images first differ: the area's name and the offset inside it.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  static std::vector<std::pair<std::string, uint32_t>>* areas;
  std::vector<std::pair<std::string, uint32_t>> list = {{"frame counter", 4}};
  areas = &list;
  CindAcb = [](CindStateArea* area) {
    areas->push_back({area->name ? area->name : "", area->length});
    return 0;
  };
  CindAreaScan(0x279, nullptr);
  size_t at = 0;
  for (const auto& [name, length] : list) {
    for (uint32_t i = 0; i < length && at + i < a.size(); i++)
      if (a[at + i] != b[at + i]) return "\"" + name + "\" byte " + std::to_string(i);
    at += length;
  }
  return "none";
}

bool MachineScanComplete() {
  const std::vector<std::string> areas = ScannedAreas(0x78);
  return std::find(areas.begin(), areas.end(), "68K program RAM") != areas.end();
}

class DemoDisc : public CoreTest {
 protected:
  TempDir runtime;
  fs::path system = runtime / "system";
  void Load(bool withBios = true) {
    if (withBios) {
      fs::create_directories(system / "zyvo");
      for (const char* zip : {"neocdz.zip", "neogeo.zip"})
        fs::copy_file(fs::path(QARN_DEMO_SYSTEM_DIR) / "zyvo" / zip, system / "zyvo" / zip, fs::copy_options::overwrite_existing);
    }
    // The game program's answers: one folder for system and saves, the legacy option texts, Japan.
    h.systemDir = h.saveDir = system.string();
    h.variables["zyvo-diagnostic-input"] = "None";
    h.variables["zyvo-dipswitch-neocdz-Region"] = "Japan";
    Init();
    retro_game_info info = {};
    const std::string disc = std::string(QARN_DEMO_DIR) + "/dnmrdemo.cue";
    info.path = disc.c_str();
    ASSERT_TRUE(retro_load_game_special(13, &info, 1));
    retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    retro_set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
  }
  void Run(int frames) {
    for (int i = 0; i < frames; i++) retro_run();
  }
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> image(retro_serialize_size());
    EXPECT_TRUE(retro_serialize(image.data(), image.size()));
    return image;
  }
};

TEST_F(DemoDisc, LoadsAndRunsLikeTheGameProgram) {
  Load();
  ASSERT_FALSE(bErrorScreen);
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Driver successfully started\n"));
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Starting Neo-Geo CD\n"));
  EXPECT_EQ(diag_input, nullptr);
  EXPECT_EQ(nCindCPUSpeedAdjust, 256);
  EXPECT_EQ(g_audio_samplerate, 44100);
  EXPECT_EQ(nVerticalMode, 0);
  EXPECT_TRUE(bAllowDepth32);
  EXPECT_EQ(NeoSystem & 3, 0);  // Japan
  EXPECT_EQ(nCindBpp, 4);

  retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 426u);
  EXPECT_EQ(av.geometry.base_height, 224u);
  EXPECT_EQ(av.geometry.max_width, 426u);
  EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 16.0f / 9.0f);
  EXPECT_NEAR(av.timing.fps, 59.59, 1e-9);
  EXPECT_NEAR(av.timing.sample_rate, 740 * 59.59, 1e-6);
  EXPECT_TRUE(h.Logged(RETRO_LOG_INFO, "[Zyvo] Timing set to 59.590000 Hz\n"));

  // The disc loads at Super Speed: the game's main loop runs well before frame 60.
  Run(120);
  ASSERT_EQ(h.frames.size(), 120u);
  EXPECT_EQ(h.frames[0].data, nullptr);  // the first frame after the av info repeats
  EXPECT_EQ(h.frames[119].width, 426u);
  EXPECT_EQ(h.frames[119].height, 224u);
  ASSERT_NE(h.frames[119].data, nullptr);
  const uint32_t* pixels = static_cast<const uint32_t*>(h.frames[119].data);
  std::set<uint32_t> colours(pixels, pixels + 426 * 224);
  EXPECT_GT(colours.size(), 4u);
  int64_t loud = 0;
  for (const auto& batch : h.audio) {
    EXPECT_EQ(batch.size(), 2u * 740u);
    for (int16_t s : batch) loud += s != 0;
  }
  EXPECT_GT(loud, 0);
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
}

// A program that repeats error lines with keys of its choosing (drive commands 8-15, DMAs of 16
// unknown kinds) puts one of them on screen in kMachineScreenFrames, with the count held back, and
// the log gets its budget a second; what the user did (a notice) still reaches the screen at once.
TEST_F(DemoDisc, AProgramsErrorLinesReachTheScreenOnceInAWhile) {
  std::ifstream f(QARN_WORK_PROGRAM, std::ios::binary);
  const std::vector<uint8_t> code((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(code.empty());
  Load();
  Run(120);
  // Long enough for the first line and, 300 frames on, the next window of the log's budget.
  const int frames = 300 + kCindLogWindowFrames + 1;
  std::vector<int> shownAt;
  int frame = 0;
  for (uint32_t entry : {0x1200u, 0x1300u}) {
    h.logs.clear();
    const size_t before = shownAt.size();
    PutProgram(code, entry, {{M68K_REG_D3, 0}});
    for (int i = 0; i < frames; i++, frame++) {
      const size_t n = h.messages.size();
      retro_run();
      ASSERT_LE(h.messages.size(), n + 1) << std::hex << entry;
      if (h.messages.size() > n) shownAt.push_back(frame);
    }
    EXPECT_GT(shownAt.size(), before) << std::hex << entry;
    EXPECT_LE(h.logs.size(), size_t(frames / kCindLogWindowFrames + 1) * (kCindLogWindowLines + 1)) << std::hex << entry;
    HandleNotice(RETRO_LOG_INFO, "[Zyvo] saved\n");
    EXPECT_EQ(h.messages.back(), "msg:[Zyvo] saved\n");
  }
  ASSERT_GE(shownAt.size(), 3u);
  for (size_t i = 1; i < shownAt.size(); i++) EXPECT_GE(shownAt[i] - shownAt[i - 1], 300) << i;
  EXPECT_NE(h.messages[1].find(" more not shown)\n"), std::string::npos) << h.messages[1];
}

TEST_F(DemoDisc, WithoutTheBiosTheErrorScreenShows) {
  Load(false);
  EXPECT_TRUE(bErrorScreen);
  EXPECT_GT(h.LevelCount(RETRO_LOG_ERROR), 0);
  Run(2);
  ASSERT_EQ(h.frames.size(), 2u);
  EXPECT_EQ(h.frames[1].width, 640u);
  EXPECT_EQ(h.frames[1].height, 480u);
}

// A BIOS chosen by an option whose file the archive lacks: the screen says which file is missing
// and in which archives it goes, as for a missing BIOS, and asks nobody to report anything.
TEST_F(DemoDisc, ABiosOptionWithoutItsFile) {
  h.variables["zyvo-dipswitch-neocdz-BIOS"] = "Neo Geo CDZ (modified, v0.7b, Dec 2010)";
  Load();
  ASSERT_TRUE(bErrorScreen);
  const std::string screen = gui_get_message();
  EXPECT_NE(screen.find("Verify the following romsets : neocdz neogeo\n\nROM with name neocd_sz.rom and CRC 0x42f6b6c4 is missing\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("report it"), std::string::npos) << screen;
  EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, "[Zyvo] ROM at index 1 with name neocd_sz.rom and CRC 0x42f6b6c4 is required\n"));
  for (const auto& line : h.logs) EXPECT_EQ(line.second.find("report it"), std::string::npos) << line.second;
}

// The console's memory card lives in the disc's NVRAM file: one of another size is kept under a
// name of its own, and the game starts with a blank card that the unload saves at full size.
TEST_F(DemoDisc, AnNvramFileOfAnotherSizeIsKept) {
  const fs::path nvram = system / "zyvo" / "ngcd_dnmrspec.fs";
  const std::string odd(100, '\x5a');
  WriteText(nvram, odd);
  Load();
  ASSERT_FALSE(bErrorScreen);
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
  EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "it was kept as " + nvram.string() + ".unread"));
  retro_unload_game();
  EXPECT_EQ(ReadText(nvram.string() + ".unread"), odd);
  EXPECT_EQ(ReadText(nvram).size(), 0x4000u);
}

TEST_F(DemoDisc, StateImagesAreTheSameAcrossTwoRuns) {
  std::vector<std::vector<uint8_t>> images;
  for (int run = 0; run < 2; run++) {
    Load();
    Run(60);
    images.push_back(Save());
    retro_unload_game();
    retro_deinit();
  }
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ(images[0][0], 60);
}

// Meaningful once the machine's scan reports its state: until then the image holds the frame
// counter and the framework's registered areas only.
TEST_F(DemoDisc, StateRoundTrip) {
  Load();
  if (!MachineScanComplete()) GTEST_SKIP() << "the machine's area scan reports no machine state yet";
  Run(40);
  const std::vector<uint8_t> atForty = Save();
  Run(20);
  const std::vector<uint8_t> straight = Save();
  ASSERT_TRUE(retro_unserialize(atForty.data(), atForty.size()));
  const std::vector<uint8_t> reloaded = Save();
  EXPECT_TRUE(reloaded == atForty) << "save after load differs at " << FirstDifference(reloaded, atForty);
  Run(20);
  const std::vector<uint8_t> replayed = Save();
  EXPECT_TRUE(replayed == straight) << "replay differs at " << FirstDifference(replayed, straight);
  // The memory map the game program takes its RAM view from, and the memory card in the NVRAM file.
  int count = 0;
  const retro_memory_descriptor* map = MemoryMapTable(&count);
  ASSERT_EQ(count, 2);
  const retro_memory_descriptor& ram = map[0].start == 0 ? map[0] : map[1];
  const retro_memory_descriptor& card = map[0].start == 0 ? map[1] : map[0];
  EXPECT_EQ(ram.start, 0u);
  EXPECT_EQ(ram.flags, RETRO_MEMDESC_SYSTEM_RAM);
  EXPECT_GE(ram.len, 0x200000u);
  EXPECT_EQ(card.start, 0x800000u);
  EXPECT_EQ(card.flags, RETRO_MEMDESC_SAVE_RAM);
  retro_unload_game();
  EXPECT_TRUE(fs::exists(system / "zyvo" / "ngcd_dnmrspec.fs"));
  // Nothing of the framework points into the freed frame and sound buffers.
  EXPECT_EQ(pCindDraw, nullptr);
  EXPECT_EQ(pCindSoundOut, nullptr);
}

}  // namespace
}  // namespace host

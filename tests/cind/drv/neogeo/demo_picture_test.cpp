// The video layers on the demo disc: frames at 320 and 426 pixels against reference pictures of our
// own disc, the emulated state the same whether and however wide the frames are drawn, and
// neocd-run's picture digest and PPM file.
//
// A picture that changes is saved with a difference picture under QARN_PICTURE_OUT. To take new
// references after an intended change: QARN_REBASELINE=1 ./neo_video_demo_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdimage/sha1.h"
#include "cind/cind.h"
#include "neocd_session.h"
#include "picture_png.h"

namespace {

constexpr int kFrames = 300;
const std::string kDemo = QARN_DEMO_DIR;
const std::string kOut = QARN_PICTURE_OUT;

// The players walk apart for a while, so that both move and one is cut at the picture's edge.
uint16_t InputAt(int frame, int player) {
  if (frame >= 100 && frame < 200) return player == 0 ? 0x08 : 0x04;
  return 0;
}
const char* const kToolInputs = "--input 100:8:4 --input 200:0:0";

struct DemoRun {
  std::vector<uint8_t> ram;
  std::vector<int16_t> audio;
  std::vector<uint8_t> pixels;  // XRGB8888, width x 224
};

DemoRun RunDemo(int width, bool draw) {
  DemoRun run;
  neocd::Session session;
  std::string error;
  nCurrentFrame = 0;
  if (session.Start(kDemo + "/system", kDemo + "/dnmrdemo.chd", error) != neocd::StartError::None) {
    ADD_FAILURE() << error;
    return run;
  }
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  for (int f = 0; f < kFrames; f++) {
    session.SetInputs(InputAt(f, 0), InputAt(f, 1));
    std::fill(sound.begin(), sound.end(), 0);
    session.Frame(width, draw ? pixels.data() : nullptr, sound.data());
    run.audio.insert(run.audio.end(), sound.begin(), sound.end());
  }
  run.ram = session.ProgramRam();
  session.Stop();
  if (draw) run.pixels.assign(pixels.begin(), pixels.begin() + size_t(width) * neocd::kHeight * 4);
  return run;
}

// The four runs, made once: {no frame, drawn} x {320, 426}.
const DemoRun& Demo(int width, bool draw) {
  static DemoRun runs[2][2] = {{RunDemo(320, false), RunDemo(320, true)}, {RunDemo(426, false), RunDemo(426, true)}};
  return runs[width == 426][draw];
}

using picture::Picture;

// The rows a run holds (none when the machine did not start).
Picture FromXrgb(const std::vector<uint8_t>& pixels, int width) {
  return picture::FromXrgb(pixels.data(), width, int(pixels.size() / (size_t(width) * 4)));
}

std::string Sha1Hex(const uint8_t* data, size_t length) {
  char hex[41];
  CindComputeSHA1(reinterpret_cast<const char*>(data), static_cast<int>(length), hex);
  return hex;
}

// ---- Tests --------------------------------------------------------------------------------------

TEST(DemoPictures, DrawingLeavesTheMachineAlone) {
  const DemoRun& base = Demo(320, false);
  ASSERT_FALSE(base.ram.empty());
  for (int width : {320, 426}) {
    for (bool draw : {false, true}) {
      const DemoRun& r = Demo(width, draw);
      EXPECT_TRUE(r.ram == base.ram) << "program RAM differs, width " << width << (draw ? " drawn" : " not drawn");
      EXPECT_TRUE(r.audio == base.audio) << "sound differs, width " << width << (draw ? " drawn" : " not drawn");
    }
  }
}

TEST(DemoPictures, FramesMatchTheReferences) {
  for (int width : {320, 426}) {
    const Picture got = FromXrgb(Demo(width, true).pixels, width);
    ASSERT_EQ(got.rgb.size(), size_t(width) * neocd::kHeight * 3);
    picture::ExpectReference("demo-" + std::to_string(width), got, kOut);
  }
}

// neocd-run draws the same frame, writes it as the PPM and digests exactly its pixels.
TEST(DemoPictures, RunnerWritesAndDigestsTheDrawnFrame) {
  const std::string ppm = kOut + "/runner-426.ppm";
  std::filesystem::create_directories(kOut);
  const std::string command = std::string(QARN_NEOCD_RUN) + " --system " + kDemo + "/system --frames " +
                              std::to_string(kFrames) + " --width 426 " + kToolInputs + " --ppm " + ppm + " " + kDemo +
                              "/dnmrdemo.chd";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  std::string out;
  while (fgets(line, sizeof line, pipe)) out += line;
  ASSERT_EQ(pclose(pipe), 0) << command;

  const DemoRun& run = Demo(426, true);
  const size_t at = out.find("picture=");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.substr(at + 8, 40), Sha1Hex(run.pixels.data(), run.pixels.size()));

  std::ifstream f(ppm, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(f)), {});
  const std::string header = "P6\n426 224\n255\n";
  ASSERT_EQ(file.substr(0, header.size()), header);
  const Picture drawn = FromXrgb(run.pixels, 426);
  const std::vector<uint8_t> written(file.begin() + std::ptrdiff_t(header.size()), file.end());
  EXPECT_TRUE(written == drawn.rgb) << "the PPM holds other pixels than the frame drawn";
}

}  // namespace

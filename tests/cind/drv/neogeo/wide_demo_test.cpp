// The wide frame of the demo disc: the console's picture placed after the camera, and in the
// margins the background's captured side columns, objects at their uncut positions and the objects
// the game culls, against reference pictures of our own disc.
//
// A picture that changes is saved with a difference picture under QARN_PICTURE_OUT. To take new
// references after an intended change: QARN_REBASELINE=1 ./neo_wide_demo_tests
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "neocd_session.h"
#include "picture_png.h"

namespace {

const std::string kDemo = QARN_DEMO_DIR;
const std::string kOut = QARN_PICTURE_OUT;

constexpr uint16_t LEFT = 4, RIGHT = 8;

struct Scene {
  const char* name;
  int frames;
  uint16_t (*input)(int frame, int player);
  int offset;                // where the console's picture lies in the frame
  bool leftContent, rightContent;
};

const Scene kScenes[] = {
    // The camera at the stage's start: the frame shows the stage right of the console's picture,
    // the background's right columns and the tree the game culls there.
    {"wide-start", 40, [](int, int) -> uint16_t { return 0; }, 0, false, true},
    // The camera in the middle: both margins; player 2 half out of the console's picture, drawn
    // whole from its captured position, and the first tree culled by the game, drawn on the left.
    {"wide-middle", 110,
     [](int f, int p) -> uint16_t { return p == 0 ? (f >= 20 && f < 101 ? RIGHT : 0) : (f >= 20 && f < 103 ? LEFT : 0); },
     53, true, true},
    // Near the stage's end: the window leans right and the left margin is wide.
    {"wide-stage-end", 420, [](int f, int p) -> uint16_t { return p == 0 && f >= 20 && f < 400 ? RIGHT : 0; }, 82, true,
     true},
};

// Distinct colours in columns [first, last) of the picture.
size_t Colours(const picture::Picture& p, int first, int last) {
  std::set<uint32_t> seen;
  for (int y = 0; y < p.height; y++) {
    for (int x = first; x < last; x++) {
      const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      seen.insert(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
    }
  }
  return seen.size();
}

class WidePictures : public ::testing::TestWithParam<Scene> {};

TEST_P(WidePictures, MarginsShowWhatTheGameDoesNotDraw) {
  const Scene& s = GetParam();
  neocd::Session session;
  std::string error;
  ASSERT_EQ(session.Start(kDemo + "/system", kDemo + "/dnmrdemo.chd", error), neocd::StartError::None) << error;
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  for (int f = 0; f < s.frames; f++) {
    session.SetInputs(s.input(f, 0), s.input(f, 1));
    session.Frame(426, pixels.data(), sound.data());
  }
  const int offset = nQarnWideOffset;
  session.Stop();
  EXPECT_EQ(offset, s.offset);

  const picture::Picture got = picture::FromXrgb(pixels.data(), 426, neocd::kHeight);
  // The margins hold the stage, not the backdrop alone.
  if (s.leftContent) {
    EXPECT_GT(Colours(got, 0, s.offset), 4u) << "left margin";
  }
  if (s.rightContent) {
    EXPECT_GT(Colours(got, s.offset + 320, 426), 4u) << "right margin";
  }

  picture::ExpectReference(s.name, got, kOut);
}

INSTANTIATE_TEST_SUITE_P(DemoDisc, WidePictures, ::testing::ValuesIn(kScenes),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace

// The raster disc: one program, whose background steps on raster interrupts and whose column of
// blocks moves every eighth line, under the game id the machine draws line by line (raster-line)
// and under another it draws in bands between raster interrupts (raster-band). Both frames
// against reference pictures of our own disc, and the lines where they part worked out by hand.
//
// A picture that changes is saved with a difference picture under QARN_PICTURE_OUT. To take new
// references after an intended change: QARN_REBASELINE=1 ./neo_video_demo_tests
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "neocd_session.h"
#include "picture_png.h"

namespace {

const std::string kDemo = QARN_DEMO_DIR;

picture::Picture RunRaster(const std::string& variant) {
  neocd::Session session;
  std::string error;
  if (session.Start(kDemo + "/system", kDemo + "/raster-" + variant + ".cue", error) != neocd::StartError::None) {
    ADD_FAILURE() << error;
    return {};
  }
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  for (int f = 0; f < 60; f++) session.Frame(320, pixels.data(), nullptr);
  session.Stop();
  return picture::FromXrgb(pixels.data(), 320, neocd::kHeight);
}

// Each disc's frame, made once.
const picture::Picture& RasterFrame(const std::string& variant) {
  static const picture::Picture line = RunRaster("line"), band = RunRaster("band");
  return variant == "line" ? line : band;
}

TEST(RasterPictures, BothVariantsMatchTheirReferences) {
  for (const char* variant : {"line", "band"}) {
    const picture::Picture& got = RasterFrame(variant);
    ASSERT_EQ(got.rgb.size(), size_t(320) * neocd::kHeight * 3) << variant;
    picture::ExpectReference(std::string("raster-") + variant, got, QARN_PICTURE_OUT);
  }
}

// The background moves on the interrupts (early in lines 16, 48 ... 240) in both: bands end 5
// lines above them. The blocks move on lines 28, 36 ... 236 to 200, 208, 216, 224, 232, 200 ...:
// drawing in bands shows each band with the place of the last move before its interrupt; drawing
// line by line shows each move from 5 lines above its own line on, until the next. Between two
// interrupts the two agree only from the third move's 8 lines on, so the frames differ in lines
// 16-30 and in the first 20 lines of every later band.
TEST(RasterPictures, VariantsDifferWhereTheMovesWereDrawn) {
  const picture::Picture &line = RasterFrame("line"), &band = RasterFrame("band");
  ASSERT_EQ(line.rgb.size(), band.rgb.size());
  ASSERT_FALSE(line.rgb.empty());
  const size_t row = size_t(line.width) * 3;
  std::vector<std::pair<int, int>> differ;  // [first, last + 1) in beam lines
  for (int y = 0; y < line.height; y++) {
    const bool same = std::equal(line.rgb.begin() + y * row, line.rgb.begin() + (y + 1) * row, band.rgb.begin() + y * row);
    if (same) continue;
    if (!differ.empty() && differ.back().second == y + 16) {
      differ.back().second++;
    } else {
      differ.push_back({y + 16, y + 17});
    }
  }
  EXPECT_EQ(differ, (std::vector<std::pair<int, int>>{
                        {16, 31}, {43, 63}, {75, 95}, {107, 127}, {139, 159}, {171, 191}, {203, 223}}));
}

}  // namespace

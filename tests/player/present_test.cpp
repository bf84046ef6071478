// Picture placement in both presenters and the processor's Scale2x.
#include "player/gl_presenter.h"
#include "player/present.h"
#include "player_fixture.h"

namespace {

TEST(Letterbox, RendererRectangles) {
  struct Case {
    float W, H;
    uint32_t width;
    PictureRect rect;
  } cases[] = {
      {1920, 1080, 320, {240, 0, 1440, 1080}},
      {1920, 1080, 426, {0, 0, 1920, 1080}},
      {1280, 1024, 320, {0, 32, 1280, 960}},
      {1000, 1000, 321, {0, 218.75f, 1000, 562.5f}},
  };
  for (const Case& c : cases) {
    const PictureRect r = LetterboxRect(c.W, c.H, DisplayAspect(c.width));
    EXPECT_FLOAT_EQ(r.x, c.rect.x);
    EXPECT_FLOAT_EQ(r.y, c.rect.y);
    EXPECT_FLOAT_EQ(r.w, c.rect.w);
    EXPECT_FLOAT_EQ(r.h, c.rect.h);
  }
}

TEST(Letterbox, OpenGlViewports) {
  struct Case {
    int W, H, width;
    GlViewport v;
  } cases[] = {
      {1280, 720, 320, {160, 0, 960, 720}},
      {1280, 720, 426, {0, 0, 1280, 720}},
      {1280, 1024, 320, {0, 32, 1280, 960}},
      {801, 600, 320, {0, 0, 800, 600}},  // 601 rows would not fit: the height decides, rounded
  };
  for (const Case& c : cases) {
    const GlViewport v = GlLetterboxViewport(c.W, c.H, c.width);
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " " + std::to_string(c.width));
    EXPECT_EQ(std::vector<int>({v.x, v.y, v.w, v.h}), std::vector<int>({c.v.x, c.v.y, c.v.w, c.v.h}));
  }
}

TEST(Scale2x, RoundsDiagonalEdgesAndKeepsFlatAreas) {
  const uint32_t a = 0xFF000000, b = 0xFFFFFFFF;
  // A diagonal: the corner pixel takes its two equal neighbours' colour.
  const uint32_t src[9] = {a, a, b,
                           a, b, b,
                           b, b, b};
  uint32_t out[36];
  Scale2x(src, 3, 3, out);
  // (1,0): E=a, B=a (clamped), H=b, D=a, F=b: only the corner towards H and F turns b.
  EXPECT_EQ(out[0 * 6 + 2], a);
  EXPECT_EQ(out[0 * 6 + 3], a);
  EXPECT_EQ(out[1 * 6 + 2], a);
  EXPECT_EQ(out[1 * 6 + 3], b);
  // (1,1): E=b, B=a, H=b, D=a, F=b: the corner towards B and D turns a.
  EXPECT_EQ(out[2 * 6 + 2], a);
  EXPECT_EQ(out[2 * 6 + 3], b);
  EXPECT_EQ(out[3 * 6 + 2], b);
  EXPECT_EQ(out[3 * 6 + 3], b);
  const uint32_t flat[4] = {a, a, a, a};
  uint32_t flat_out[16];
  Scale2x(flat, 2, 2, flat_out);
  for (uint32_t p : flat_out) EXPECT_EQ(p, a);
  const uint32_t one = b;
  uint32_t one_out[4];
  Scale2x(&one, 1, 1, one_out);
  for (uint32_t p : one_out) EXPECT_EQ(p, b);
}

}  // namespace

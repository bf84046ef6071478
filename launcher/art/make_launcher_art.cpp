// Makes the launcher's artwork at build time: the seven application-icon images, the two banner
// files of "Support" (the still one, and the animated one with its 14 frames stacked), and the
// game program's window icon as a source file that the program is built with.
//
//   qarn-launcher-art icons FOLDER          icon-16.png ... icon-256.png
//   qarn-launcher-art banners FOLDER        banner.bmp, banner-animado.bmp
//   qarn-launcher-art program-icon FILE     FILE: kProgramIcon, 256 x 256 pixels
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/art/bmp_write.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBannerWidth = 840;
constexpr int kBannerHeight = 228;
constexpr int kFrames = 14;

void Rgb(cairo_t* cr, int r, int g, int b, double a = 1.0) {
  cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A dark tile with an orange ring and a play mark, drawn on a 1 x 1 square.
void DrawIcon(cairo_t* cr, int size) {
  cairo_scale(cr, size, size);
  RoundedRect(cr, 0.02, 0.02, 0.96, 0.96, 0.2);
  Rgb(cr, 32, 30, 42);
  cairo_fill(cr);
  cairo_set_line_width(cr, size < 32 ? 0.14 : 0.09);
  Rgb(cr, 255, 177, 97);
  cairo_arc(cr, 0.5, 0.5, 0.32, 0, 2 * kPi);
  cairo_stroke(cr);
  cairo_move_to(cr, 0.42, 0.34);
  cairo_line_to(cr, 0.66, 0.5);
  cairo_line_to(cr, 0.42, 0.66);
  cairo_close_path(cr);
  Rgb(cr, 244, 238, 246);
  cairo_fill(cr);
}

cairo_surface_t* RenderIcon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  DrawIcon(cr, size);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// The 256-pixel icon as a C++ array of 0xAARRGGBB words (straight alpha, rows from the top).
int MakeProgramIcon(const std::string& file) {
  constexpr int kSize = 256;
  cairo_surface_t* surface = RenderIcon(kSize);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out) {
    cairo_surface_destroy(surface);
    std::fprintf(stderr, "qarn-launcher-art: cannot write %s\n", file.c_str());
    return 1;
  }
  std::fprintf(out, "// Made by qarn-launcher-art at build time.\n#include <cstdint>\n\n"
                    "extern const uint32_t kProgramIcon[%d * %d] = {\n", kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint32_t p;
      std::memcpy(&p, data + static_cast<size_t>(y) * stride + x * 4, 4);
      // Cairo keeps colours multiplied by alpha; windows want them straight.
      const uint32_t a = p >> 24;
      uint32_t straight = 0;
      if (a != 0) {
        for (int shift : {16, 8, 0}) straight |= std::min<uint32_t>(((p >> shift) & 0xFF) * 255 / a, 255) << shift;
      }
      std::fprintf(out, "0x%08x,%s", a << 24 | straight, x % 8 == 7 ? "\n" : "");
    }
  }
  std::fprintf(out, "};\n");
  const bool ok = std::fclose(out) == 0;
  cairo_surface_destroy(surface);
  return ok ? 0 : 1;
}

int MakeIcons(const std::string& folder) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    cairo_surface_t* surface = RenderIcon(size);
    std::string path = folder + "/icon-" + std::to_string(size) + ".png";
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "qarn-launcher-art: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

// The banner scene in 840 x 228 units: a night sky, a moon, hills and a keep. frame < 0 is the still
// picture; frames 0 to 13 make the glow pulse and the embers rise, and frame 13 leads back to 0.
void DrawScene(cairo_t* cr, int frame) {
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kBannerHeight);
  cairo_pattern_add_color_stop_rgb(sky, 0.0, 52 / 255.0, 34 / 255.0, 70 / 255.0);
  cairo_pattern_add_color_stop_rgb(sky, 1.0, 23 / 255.0, 24 / 255.0, 33 / 255.0);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);

  double phase = frame < 0 ? 0.0 : 2 * kPi * frame / kFrames;
  double glow = 0.35 + 0.15 * std::sin(phase);
  cairo_pattern_t* halo = cairo_pattern_create_radial(640, 78, 20, 640, 78, 90);
  cairo_pattern_add_color_stop_rgba(halo, 0.0, 1.0, 177 / 255.0, 97 / 255.0, glow);
  cairo_pattern_add_color_stop_rgba(halo, 1.0, 1.0, 177 / 255.0, 97 / 255.0, 0.0);
  cairo_set_source(cr, halo);
  cairo_paint(cr);
  cairo_pattern_destroy(halo);
  Rgb(cr, 255, 177, 97);
  cairo_arc(cr, 640, 78, 30, 0, 2 * kPi);
  cairo_fill(cr);

  // Two ranges of hills, the far one lighter.
  Rgb(cr, 46, 41, 55);
  cairo_move_to(cr, 0, 170);
  for (int x = 0; x <= kBannerWidth; x += 20) cairo_line_to(cr, x, 160 - 22 * std::sin(x / 70.0) - 10 * std::sin(x / 23.0));
  cairo_line_to(cr, kBannerWidth, kBannerHeight);
  cairo_line_to(cr, 0, kBannerHeight);
  cairo_fill(cr);
  Rgb(cr, 32, 30, 42);
  cairo_move_to(cr, 0, 200);
  for (int x = 0; x <= kBannerWidth; x += 20) cairo_line_to(cr, x, 196 - 14 * std::sin(x / 55.0 + 1.0));
  cairo_line_to(cr, kBannerWidth, kBannerHeight);
  cairo_line_to(cr, 0, kBannerHeight);
  cairo_fill(cr);

  // The keep, with its battlements and one lit window.
  Rgb(cr, 18, 17, 25);
  cairo_rectangle(cr, 690, 112, 64, 80);
  cairo_rectangle(cr, 672, 140, 100, 52);
  for (int i = 0; i < 4; ++i) cairo_rectangle(cr, 690 + i * 18, 102, 10, 12);
  cairo_fill(cr);
  Rgb(cr, 255, 177, 97, 0.6 + 0.4 * std::cos(phase));
  cairo_rectangle(cr, 717, 130, 10, 16);
  cairo_fill(cr);

  // Embers rising through the strip, each on its own track.
  for (int i = 0; i < 9; ++i) {
    double t = std::fmod((frame < 0 ? 0 : frame) / static_cast<double>(kFrames) + i / 9.0, 1.0);
    double x = 60 + i * 67 + 10 * std::sin(2 * kPi * t + i);
    double y = 210 - 180 * t;
    Rgb(cr, 255, 177, 97, 0.8 * (1.0 - t));
    cairo_arc(cr, x, y, 2.5, 0, 2 * kPi);
    cairo_fill(cr);
  }

  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 46);
  Rgb(cr, 244, 238, 246);
  cairo_move_to(cr, 48, 92);
  cairo_show_text(cr, "DUNMERE");
  cairo_set_font_size(cr, 20);
  Rgb(cr, 255, 177, 97);
  cairo_move_to(cr, 50, 124);
  cairo_show_text(cr, "GRIMHOLD SPECIAL  \xC2\xB7  ONLINE");
}

// Renders a w x h picture of the scene and returns its surface.
cairo_surface_t* Render(int w, int h, int frame) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, static_cast<double>(w) / kBannerWidth, static_cast<double>(h) / kBannerHeight);
  DrawScene(cr, frame);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

uint32_t PixelOf(cairo_surface_t* s, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
  uint32_t value;
  std::memcpy(&value, row + x * 4, 4);
  return value & 0xFFFFFF;
}

int MakeBanners(const std::string& folder) {
  cairo_surface_t* still = Render(kBannerWidth, kBannerHeight, -1);
  bool ok = LauncherWriteBmp(folder + "/banner.bmp", kBannerWidth, kBannerHeight,
                             [&](int x, int y) { return PixelOf(still, x, y); });
  cairo_surface_destroy(still);

  // Frames at half size keep the file small; the window stretches them to the strip anyway.
  const int fw = kBannerWidth / 2, fh = kBannerHeight / 2;
  cairo_surface_t* frames[kFrames];
  for (int k = 0; k < kFrames; ++k) frames[k] = Render(fw, fh, k);
  ok = LauncherWriteBmp(folder + "/banner-animado.bmp", fw, fh * kFrames,
                        [&](int x, int y) { return PixelOf(frames[y / fh], x, y % fh); }) && ok;
  for (cairo_surface_t* f : frames) cairo_surface_destroy(f);
  if (!ok) std::fprintf(stderr, "qarn-launcher-art: cannot write the banners in %s\n", folder.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "program-icon") == 0) return MakeProgramIcon(argv[2]);
  if (argc != 3 || (std::strcmp(argv[1], "icons") != 0 && std::strcmp(argv[1], "banners") != 0)) {
    std::fprintf(stderr, "usage: qarn-launcher-art icons|banners FOLDER, or program-icon FILE\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[2], ec);
  return std::strcmp(argv[1], "icons") == 0 ? MakeIcons(argv[2]) : MakeBanners(argv[2]);
}

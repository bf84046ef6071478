#include "player/self_test_pictures.h"

#include <algorithm>
#include <unordered_set>

#include "player/present.h"
#include "player/sdl3_compat.h"

namespace {

// The part of a screenshot that the game's picture covers, less a border of blended edge pixels.
struct Region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  size_t Area() const { return static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0); }
};

Region PictureRegion(const Picture& p, uint32_t frame_width) {
  const PictureRect r = LetterboxRect(static_cast<float>(p.width), static_cast<float>(p.height),
                                      DisplayAspect(frame_width));
  return {static_cast<int>(r.x) + 2, static_cast<int>(r.y) + 2, static_cast<int>(r.x + r.w) - 2,
          static_cast<int>(r.y + r.h) - 2};
}

uint32_t At(const Picture& p, int x, int y) { return p.pixels[static_cast<size_t>(y) * p.width + x]; }

// Pixels whose colour the palette lacks: the blends a smoothing filter makes.
size_t NewColours(const Picture& p, const Region& r, const std::unordered_set<uint32_t>& palette) {
  size_t count = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) count += palette.count(At(p, x, y)) == 0;
  }
  return count;
}

double RowLight(const Picture& p, const Region& r, int y) {
  double sum = 0;
  for (int x = r.x0; x < r.x1; ++x) {
    const uint32_t c = At(p, x, y);
    sum += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
  }
  return sum / (r.x1 - r.x0);
}

// Lines: of the rows bright enough to tell, some are clearly darker than in the plain picture and
// some are not.
bool DarkenedLines(const Picture& plain, const Picture& crt, const Region& r) {
  int rows = 0, darker = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    const double light = RowLight(plain, r, y);
    if (light < 48) continue;
    ++rows;
    darker += RowLight(crt, r, y) < 0.9 * light;
  }
  return rows > 0 && darker >= rows / 10 && rows - darker >= rows / 10;
}

// Pixels that differ between two pictures of one size; all of them when the sizes differ.
size_t DifferingPixels(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size()) return std::max(a.pixels.size(), b.pixels.size());
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

}  // namespace

Picture ReadPicture(const std::string& bmp_path) {
  Picture picture;
  SDL_Surface* loaded = SDL_LoadBMP(bmp_path.c_str());
  if (!loaded) return picture;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!argb) return picture;
  picture.width = argb->w;
  picture.height = argb->h;
  picture.pixels.reserve(static_cast<size_t>(argb->w) * argb->h);
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < argb->w; ++x) picture.pixels.push_back(row[x] & 0xFFFFFF);
  }
  SDL_FreeSurface(argb);
  return picture;
}

std::string FilterPicturesFault(const std::vector<Picture>& pictures, uint32_t frame_width) {
  if (pictures.size() != 4) return "not four pictures";
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    if (p.pixels.empty() || p.width != pictures[0].width || p.height != pictures[0].height) {
      return "no picture of filter " + std::to_string(i);
    }
  }
  const Region r = PictureRegion(pictures[0], frame_width);
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return "no picture area";
  std::unordered_set<uint32_t> palette;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) palette.insert(At(pictures[0], x, y));
  }
  // Each source pixel stays one colour in the plain picture; smoothing blends neighbours, and
  // smoothing after the 2x step blends over half the distance.
  const size_t smooth = NewColours(pictures[1], r, palette);
  const size_t art = NewColours(pictures[2], r, palette);
  if (smooth < r.Area() / 100) return "filter 1 does not smooth the plain picture";
  if (art == 0) return "filter 2 draws the plain picture";
  if (art >= smooth) return "filter 2 does not scale by 2 before smoothing";
  if (!DarkenedLines(pictures[0], pictures[3], r)) return "filter 3 draws no darker lines";
  return {};
}

std::string PicturesAlikeFault(const std::vector<Picture>& pictures) {
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].pixels.empty()) return "no picture " + std::to_string(i);
    for (size_t j = 0; j < i; ++j) {
      if (DifferingPixels(pictures[i], pictures[j]) < pictures[i].pixels.size() / 200) {
        return "pictures " + std::to_string(j) + " and " + std::to_string(i) + " are alike";
      }
    }
  }
  return {};
}

// What the self test makes of the screenshots it writes: each filter must change the plain picture
// the way it promises, and each page of the menu must look different from the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A screenshot as 0xRRGGBB pixels, row after row; empty when it could not be read.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

Picture ReadPicture(const std::string& bmp_path);

// The four filters' pictures of one core frame, by filter number, and the frame's width: empty
// when each filter did its work (plain pixels; smoothed; smoothed at twice the scale; darkened
// lines), else why not.
std::string FilterPicturesFault(const std::vector<Picture>& pictures, uint32_t frame_width);
// Empty when every picture differs from every other in a visible part (0.5% of its pixels), else
// which two are alike.
std::string PicturesAlikeFault(const std::vector<Picture>& pictures);

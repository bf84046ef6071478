// Puts the last core picture on the window, filtered and letterboxed, with the menus over it.
#pragma once

#include <cstdint>
#include <vector>

extern bool lastOverlayHeld;

void PresentFrame();
// Releases the frame texture (before the renderer goes).
void PresentDestroy();

// 4:3 up to 320 pixels wide, 16:9 from 321.
float DisplayAspect(uint32_t width);

struct PictureRect {
  float x, y, w, h;
};
// The picture's place in an output of W x H: as wide as fits, centred.
PictureRect LetterboxRect(float W, float H, float aspect);

// Scale2x of a w x h picture into dst (2w x 2h); neighbours are clamped to the picture.
void Scale2x(const uint32_t* src, int w, int h, uint32_t* dst);

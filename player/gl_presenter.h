// The picture through one OpenGL 3.3 fragment shader that does all four filters, letterboxed.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

// false when no OpenGL context can be made; raises a runtime error on any other failure.
bool GlPresenterInit(SDL_Window* window);
void GlPresenterDraw(const uint32_t* pixels, int width, int height, int filter, float softness, float brightness);
// The back buffer as a BMP file, top row first.
void GlPresenterScreenshot(const std::string& path);
void GlPresenterSwap();
void GlPresenterDestroy();

struct GlViewport {
  int x, y, w, h;
};
// Where a picture of the given width goes in a W x H window.
GlViewport GlLetterboxViewport(int W, int H, int width);

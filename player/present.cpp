/*
 * Puts the current video frame on screen, with the interface on top. The picture goes through the
 * OpenGL presenter when that is active, otherwise through the SDL renderer path here, which
 * scales, brightens and letterboxes it itself. The order within a frame matters: picture,
 * interface, screenshot, then the swap. While the Steam overlay is active or busy, the picture
 * continues but the interface is skipped and the mouse is let go. Buffers and the texture are kept
 * between frames and replaced only when the size requires it.
 */
#include "player/present.h"

#include <algorithm>

#include "player/core_host.h"
#include "player/frontend.h"
#include "player/gl_presenter.h"
#include "player/menu.h"
#include "player/netplay.h"
#include "player/sdl3_compat.h"
#include "player/settings.h"
#include "player/ui.h"

// The hold state of the previous presented frame, so that a change can be noticed once.
bool lastOverlayHeld = false;

namespace {

std::vector<uint32_t> scaledFrame;
std::vector<uint32_t> brightFrame;
SDL_Texture* frameTexture = nullptr;
int frameTextureWidth = 0;
int frameTextureHeight = 0;

// SDL 2 cannot modulate a texture above 1: a brighter picture is brightened here before upload.
const uint32_t* Brightened(const uint32_t* src, size_t count, float brightness) {
  brightFrame.resize(count);
  // Fixed point with 256 as 1.0. A brightness of 1.5 gives 384: a channel of 100 becomes 150,
  // while 200 would become 300 and is capped at 255, so it cannot spill into its neighbour. Alpha
  // is left as it was.
  const uint32_t factor = static_cast<uint32_t>(brightness * 256.0f + 0.5f);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = src[i];
    const uint32_t r = std::min<uint32_t>(((p >> 16) & 0xFF) * factor >> 8, 255);
    const uint32_t g = std::min<uint32_t>(((p >> 8) & 0xFF) * factor >> 8, 255);
    const uint32_t b = std::min<uint32_t>((p & 0xFF) * factor >> 8, 255);
    brightFrame[i] = (p & 0xFF000000u) | r << 16 | g << 8 | b;
  }
  return brightFrame.data();
}

void DrawWithRenderer() {
  const int filter = settings.Filter;
  const uint32_t* source = videoFrame.pixels.data();
  int w = static_cast<int>(videoFrame.width);
  int h = static_cast<int>(videoFrame.height);
  // Both filters double width and height, hence four times the pixels; 3 also gets the dark bands
  // further down.
  if (filter == 2 || filter == 3) {
    scaledFrame.resize(static_cast<size_t>(4) * w * h);
    Scale2x(source, w, h, scaledFrame.data());
    source = scaledFrame.data();
    w *= 2;
    h *= 2;
  }
  // Switching to or from the doubled filters changes the size as well, so it also lands here.
  if (!frameTexture || w != frameTextureWidth || h != frameTextureHeight) {
    if (frameTexture) SDL_DestroyTexture(frameTexture);
    frameTexture = SDL_CreateTexture(gameRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    CheckSdl(frameTexture != nullptr, "Create texture");
    frameTextureWidth = w;
    frameTextureHeight = h;
  }
  SDL_SetTextureScaleMode(frameTexture, filter == 0 ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
  const float brightness = settings.Brightness;
  SDL_SetTextureColorModFloat(frameTexture, brightness, brightness, brightness);
  if (brightness > 1.0f) source = Brightened(source, static_cast<size_t>(w) * h, brightness);
  // The pitch is in bytes, four per pixel. The source may by now be the scaled or brightened
  // buffer, both tightly packed at this width.
  CheckSdl(SDL_UpdateTexture(frameTexture, nullptr, source, w * 4) == 0, "Upload video");

  int W = 0;
  int H = 0;
  SDL_GetCurrentRenderOutputSize(gameRenderer, &W, &H);
  // Uses the frame's own width, not w: a 320-pixel picture doubled to 640 would otherwise be taken
  // for a wide one.
  const PictureRect r = LetterboxRect(static_cast<float>(W), static_cast<float>(H), DisplayAspect(videoFrame.width));
  SDL_SetRenderDrawColor(gameRenderer, 4, 5, 8, 255);
  SDL_RenderClear(gameRenderer);
  const SDL_FRect target{r.x, r.y, r.w, r.h};
  SDL_RenderTexture(gameRenderer, frameTexture, nullptr, &target);
  if (filter == 3) {
    SDL_SetRenderDrawBlendMode(gameRenderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(gameRenderer, 0, 0, 0, 60);
    // Counts the original lines, not the doubled ones, so each game line gets one band. It starts
    // halfway down the line and covers a quarter of it, but at least one pixel: at 4 pixels per
    // line, the band is the third pixel.
    const uint32_t rows = videoFrame.height;
    const float row_height = r.h / static_cast<float>(rows);
    for (uint32_t i = 0; i < rows; ++i) {
      const SDL_FRect band{r.x, r.y + (static_cast<float>(i) + 0.5f) * row_height, r.w,
                           std::max(row_height * 0.25f, 1.0f)};
      SDL_RenderFillRect(gameRenderer, &band);
    }
    // Restored so that later fills with this renderer are not blended by accident.
    SDL_SetRenderDrawBlendMode(gameRenderer, SDL_BLENDMODE_NONE);
  }
}

void ReleaseMouse() {
  SDL_SetWindowRelativeMouseMode(gameWindow, false);
  SDL_SetWindowMouseGrab(gameWindow, false);
  SDL_CaptureMouse(false);
  SDL_ShowCursor();
}

}  // namespace

float DisplayAspect(uint32_t width) { return width <= 320 ? 4.0f / 3.0f : 16.0f / 9.0f; }

// Fits the full width first and falls back to the full height if that is too tall. For 1920 by
// 1080 at 4:3 the height would be 1440, so the picture becomes 1440 by 1080 with 240 pixels free
// on each side.
PictureRect LetterboxRect(float W, float H, float aspect) {
  float dw = W;
  float dh = W / aspect;
  if (dh > H) {
    dh = H;
    dw = aspect * H;
  }
  return {(W - dw) * 0.5f, (H - dh) * 0.5f, dw, dh};
}

// dst must have room for 4 * w * h pixels and must not overlap src, whose neighbouring rows are
// still being read. At the borders a missing neighbour is replaced by the pixel itself.
void Scale2x(const uint32_t* src, int w, int h, uint32_t* dst) {
  const size_t out_w = static_cast<size_t>(2) * w;
  for (int i = 0; i < h; ++i) {
    const uint32_t* row = src + static_cast<size_t>(i) * w;
    const uint32_t* above = src + static_cast<size_t>(std::max(i - 1, 0)) * w;
    const uint32_t* below = src + static_cast<size_t>(std::min(i + 1, h - 1)) * w;
    uint32_t* top = dst + static_cast<size_t>(2 * i) * out_w;
    uint32_t* bottom = top + out_w;
    for (int j = 0; j < w; ++j) {
      const uint32_t E = row[j];
      const uint32_t B = above[j];
      const uint32_t H = below[j];
      const uint32_t D = row[std::max(j - 1, 0)];
      const uint32_t F = row[std::min(j + 1, w - 1)];
      uint32_t e0 = E, e1 = E, e2 = E, e3 = E;
      // A corner takes the neighbours' colour only where its two sides match and the opposite
      // pairs differ, which smooths diagonals and leaves straight edges alone. With B and D black
      // and E, F and H white, only the top left corner turns black. No new colours are mixed.
      if (B != H && D != F) {
        if (D == B) e0 = D;
        if (B == F) e1 = F;
        if (D == H) e2 = D;
        if (H == F) e3 = F;
      }
      top[2 * j] = e0;
      top[2 * j + 1] = e1;
      bottom[2 * j] = e2;
      bottom[2 * j + 1] = e3;
    }
  }
}

void PresentFrame() {
  // Without a picture nothing is presented, and a requested screenshot stays pending.
  if (videoFrame.pixels.empty()) return;
  const bool held = SteamOverlayActive() || SteamOverlayBusy();
  // Runs on both edges, when the hold begins and when it ends. Buttons held in the interface are
  // released because it may miss their release while it is not being run.
  if (held != lastOverlayHeld) {
    ReleaseMouse();
    UiReleaseMouseButtons();
    ImGui::GetIO().MouseDrawCursor = false;
    lastOverlayHeld = held;
  }
  // Repeated on each frame while the menu is open, so a grab taken elsewhere does not keep the
  // pointer from it.
  if (!held && menuOpen) {
    SDL_SetWindowRelativeMouseMode(gameWindow, false);
    SDL_SetWindowMouseGrab(gameWindow, false);
  }
  SDL_ShowCursor();

  if (glPresenterActive) {
    GlPresenterDraw(videoFrame.pixels.data(), static_cast<int>(videoFrame.width), static_cast<int>(videoFrame.height),
                    settings.Filter, settings.Smoothing, settings.Brightness);
  } else {
    DrawWithRenderer();
  }

  // Skipping the whole block keeps UiNewFrame and UiRender paired; the windows in between need an
  // open interface frame.
  if (!held) {
    UiNewFrame();
    ImGui::GetIO().MouseDrawCursor = menuOpen;
    DrawPreferencesWindow(glPresenterActive);
    NetplayStatusWindow();
    DrawOsd();
    UiRender();
  }

  // Has to come before the present, after which the back buffer's contents are no longer defined.
  // The image includes the interface. The path is cleared even if reading fails, so a request is
  // tried once.
  if (!screenshotPath.empty()) {
    if (glPresenterActive) {
      GlPresenterScreenshot(screenshotPath);
    } else if (SDL_Surface* shot = SDL_RenderReadPixels(gameRenderer, nullptr)) {
      SDL_SaveBMP(shot, screenshotPath.c_str());
      SDL_DestroySurface(shot);
    }
    screenshotPath.clear();
  }

  if (glPresenterActive) {
    GlPresenterSwap();
  } else {
    SDL_RenderPresent(gameRenderer);
  }
}

// Call it while the renderer still exists, since destroying a renderer also frees its textures.
// Resetting the pointer and size makes a second call harmless and lets the next frame create a new
// texture.
void PresentDestroy() {
  if (frameTexture) SDL_DestroyTexture(frameTexture);
  frameTexture = nullptr;
  frameTextureWidth = frameTextureHeight = 0;
}

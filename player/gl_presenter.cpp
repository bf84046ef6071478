/*
 * Draws the core's picture with a single shader program on one screen-covering triangle.
 * Initialization makes the context, resolves the entry points, and builds the program, vertex
 * array and texture that later calls share through file-level state. Each draw clears the window,
 * uploads the picture, sets the uniforms and draws inside a letterboxed viewport; the swap is a
 * separate call, so a screenshot can read the back buffer in between. Initialization can throw
 * with the context already made, and the destroy call copes with such a half-built state.
 */
#include "player/gl_presenter.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "player/present.h"
#include "player/sdl3_compat.h"

namespace {

// The entry points beyond OpenGL 1.1, resolved through SDL in this order.
struct GlFunctions {
  // The members are filled by a raw copy from an array of pointers, so their order must match
  // kEntryPoints exactly.
  PFNGLCREATESHADERPROC CreateShader;
  PFNGLSHADERSOURCEPROC ShaderSource;
  PFNGLCOMPILESHADERPROC CompileShader;
  PFNGLGETSHADERIVPROC GetShaderiv;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
  PFNGLCREATEPROGRAMPROC CreateProgram;
  PFNGLATTACHSHADERPROC AttachShader;
  PFNGLLINKPROGRAMPROC LinkProgram;
  PFNGLGETPROGRAMIVPROC GetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
  PFNGLDELETESHADERPROC DeleteShader;
  PFNGLDELETEPROGRAMPROC DeleteProgram;
  PFNGLUSEPROGRAMPROC UseProgram;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
  PFNGLUNIFORM1IPROC Uniform1i;
  PFNGLUNIFORM1FPROC Uniform1f;
  PFNGLUNIFORM2FPROC Uniform2f;
  PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
  PFNGLBINDVERTEXARRAYPROC BindVertexArray;
  PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
  PFNGLACTIVETEXTUREPROC ActiveTexture;
};

const char* const kEntryPoints[] = {
    "glCreateShader",   "glShaderSource",      "glCompileShader",   "glGetShaderiv",     "glGetShaderInfoLog",
    "glCreateProgram",  "glAttachShader",      "glLinkProgram",     "glGetProgramiv",    "glGetProgramInfoLog",
    "glDeleteShader",   "glDeleteProgram",     "glUseProgram",      "glGetUniformLocation", "glUniform1i",
    "glUniform1f",      "glUniform2f",         "glGenVertexArrays", "glBindVertexArray", "glDeleteVertexArrays",
    "glActiveTexture"};
// Catches a missing or extra entry, but not two swapped ones: order has to be checked by eye when
// either list changes.
static_assert(sizeof(kEntryPoints) / sizeof(kEntryPoints[0]) * sizeof(void*) == sizeof(GlFunctions));

// No vertex buffer is needed: vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so the
// corners land at (-1,-1), (3,-1) and (-1,3). That one triangle covers the whole viewport, and uv
// runs from 0 to 1 across the visible part.
const char kVertexShader[] = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = p;
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// Mode 0 shows the nearest texel, 1 blends it with a bilinear picture, 2 blends it with a bilinear
// picture of a Scale2x enlargement, and 3 is bilinear with row shading between 0.72 and 1.0 and a
// tint repeating every three window columns. Softness 0 leaves modes 1 and 2 sharp. The flip of
// uv.y is needed because the first uploaded row is the top of the picture while uv.y grows
// upwards. Fetches are clamped, so neighbours beyond the border repeat the edge texel.
const char kFragmentShader[] = R"(#version 330 core
in vec2 uv;
out vec4 result;
uniform sampler2D image;
uniform vec2 sourceSize;
uniform int mode;
uniform float softness;
uniform float brightness;

vec3 pixel(ivec2 q) {
  return texelFetch(image, clamp(q, ivec2(0), ivec2(sourceSize) - 1), 0).rgb;
}

bool same(vec3 a, vec3 b) { return all(lessThan(abs(a - b), vec3(0.001))); }

vec3 scale2x(ivec2 q) {
  ivec2 b = ivec2(floor(vec2(q) * 0.5));
  ivec2 quadrant = q - 2 * b;
  vec3 E = pixel(b);
  vec3 B = pixel(b + ivec2(0, -1));
  vec3 D = pixel(b + ivec2(-1, 0));
  vec3 F = pixel(b + ivec2(1, 0));
  vec3 H = pixel(b + ivec2(0, 1));
  if (!same(B, H) && !same(D, F)) {
    if (quadrant == ivec2(0, 0) && same(D, B)) return D;
    if (quadrant == ivec2(1, 0) && same(B, F)) return F;
    if (quadrant == ivec2(0, 1) && same(D, H)) return D;
    if (quadrant == ivec2(1, 1) && same(H, F)) return F;
  }
  return E;
}

vec3 corner(ivec2 q, bool art) { return art ? scale2x(q) : pixel(q); }

vec3 smoothImage(vec2 p, bool art) {
  vec2 pos = p * (art ? 2.0 : 1.0) - 0.5;
  ivec2 a = ivec2(floor(pos));
  vec2 f = fract(pos);
  vec3 c00 = corner(a, art);
  vec3 c10 = corner(a + ivec2(1, 0), art);
  vec3 c01 = corner(a + ivec2(0, 1), art);
  vec3 c11 = corner(a + ivec2(1, 1), art);
  return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
}

void main() {
  vec2 p = vec2(uv.x, 1.0 - uv.y) * sourceSize;
  vec3 sharp = pixel(ivec2(floor(p)));
  vec3 c = sharp;
  if (mode == 1) {
    c = mix(sharp, smoothImage(p, false), softness);
  } else if (mode == 2) {
    c = mix(sharp, smoothImage(p, true), softness);
  } else if (mode == 3) {
    c = smoothImage(p, false);
    c *= 0.86 + 0.14 * cos(6.2831853 * p.y);
    int column = int(gl_FragCoord.x) % 3;
    c *= column == 0 ? vec3(1.0, 0.96, 0.96) : (column == 1 ? vec3(0.96, 1.0, 0.96) : vec3(0.96, 0.96, 1.0));
  }
  result = vec4(clamp(c * brightness, 0.0, 1.0), 1.0);
}
)";

SDL_Window* glWindow = nullptr;
SDL_GLContext glContext = nullptr;
GlFunctions gl;
GLuint glProgram = 0;
GLuint glVertexArray = 0;
GLuint glTexture = 0;
// Size of the texture's current storage; 0 means none has been allocated yet.
int glTextureWidth = 0;
int glTextureHeight = 0;

std::string InfoLog(GLuint object, bool program) {
  char log[2048] = {};
  GLsizei length = 0;
  if (program) {
    gl.GetProgramInfoLog(object, sizeof(log) - 1, &length, log);
  } else {
    gl.GetShaderInfoLog(object, sizeof(log) - 1, &length, log);
  }
  return std::string(log, static_cast<size_t>(std::max(length, 0)));
}

// The caller owns the returned shader. On failure the log is read before the shader is deleted,
// then thrown as the error text.
GLuint Compile(GLenum kind, const char* source) {
  GLuint shader = gl.CreateShader(kind);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = InfoLog(shader, false);
    gl.DeleteShader(shader);
    throw std::runtime_error(log);
  }
  return shader;
}

}  // namespace

// Tries the full width first and falls back to the full height when the result would be too tall.
// At an aspect of 4:3, a 1920 x 1080 window would need height 1440, so the height becomes 1080,
// the width 1440 and x (1920 - 1440) / 2 = 240.
GlViewport GlLetterboxViewport(int W, int H, int width) {
  const float aspect = DisplayAspect(static_cast<uint32_t>(width));
  int h = static_cast<int>(static_cast<float>(W) / aspect + 0.5f);
  int w = W;
  if (H < h) {
    h = H;
    w = static_cast<int>(static_cast<float>(H) * aspect + 0.5f);
  }
  return {(W - w) / 2, (H - h) / 2, w, h};
}

bool GlPresenterInit(SDL_Window* window) {
  glWindow = window;
  glContext = SDL_GL_CreateContext(window);
  if (!glContext) return false;
  // Collected locally first, so the function table is filled completely or not at all.
  void* procs[sizeof(kEntryPoints) / sizeof(kEntryPoints[0])];
  for (size_t i = 0; i < sizeof(kEntryPoints) / sizeof(kEntryPoints[0]); ++i) {
    procs[i] = SDL_GL_GetProcAddress(kEntryPoints[i]);
    if (!procs[i]) throw std::runtime_error(std::string("OpenGL: ") + kEntryPoints[i]);
  }
  std::memcpy(&gl, procs, sizeof(gl));
  GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fragment = 0;
  try {
    fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  } catch (...) {
    // The vertex shader has no other owner yet and would leak if the fragment shader failed.
    gl.DeleteShader(vertex);
    throw;
  }
  glProgram = gl.CreateProgram();
  gl.AttachShader(glProgram, vertex);
  gl.AttachShader(glProgram, fragment);
  gl.LinkProgram(glProgram);
  GLint linked = GL_FALSE;
  gl.GetProgramiv(glProgram, GL_LINK_STATUS, &linked);
  // An attached shader is only marked for deletion and lives on until the program goes, so this is
  // fine before the link result is read.
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  if (linked != GL_TRUE) throw std::runtime_error(InfoLog(glProgram, true));
  gl.GenVertexArrays(1, &glVertexArray);
  glGenTextures(1, &glTexture);
  glBindTexture(GL_TEXTURE_2D, glTexture);
  // All smoothing is the shader's; the texture unit only fetches texels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Swaps do not wait for the display's refresh, so presenting does not set the pace of the
  // caller.
  SDL_GL_SetSwapInterval(0);
  return true;
}

void GlPresenterDraw(const uint32_t* pixels, int width, int height, int filter, float softness, float brightness) {
  if (SDL_GL_GetCurrentContext() != glContext && SDL_GL_MakeCurrent(glWindow, glContext) != 0) {
    throw std::runtime_error("Falha ao ativar o contexto gráfico");
  }
  int W = 0;
  int H = 0;
  SDL_GetWindowSizeInPixels(glWindow, &W, &H);
  glViewport(0, 0, W, H);
  // A clear ignores the viewport but obeys the scissor box, so a leftover scissor would keep the
  // bars from being cleared.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.015f, 0.018f, 0.028f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const GlViewport v = GlLetterboxViewport(W, H, width);
  glViewport(v.x, v.y, v.w, v.h);
  // State left by other drawing in this context could blend, reject or cull the triangle.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  gl.UseProgram(glProgram);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, glTexture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // An unchanged size reuses the storage; a new size, or the first picture, allocates it. BGRA
  // bytes match 0xAARRGGBB words on a little-endian host.
  if (width == glTextureWidth && height == glTextureHeight) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glTextureWidth = width;
    glTextureHeight = height;
  }
  gl.Uniform1i(gl.GetUniformLocation(glProgram, "image"), 0);
  gl.Uniform2f(gl.GetUniformLocation(glProgram, "sourceSize"), static_cast<float>(width), static_cast<float>(height));
  gl.Uniform1i(gl.GetUniformLocation(glProgram, "mode"), filter);
  gl.Uniform1f(gl.GetUniformLocation(glProgram, "softness"), softness);
  gl.Uniform1f(gl.GetUniformLocation(glProgram, "brightness"), brightness);
  // A core profile context refuses to draw without a bound vertex array, even though this one
  // holds no attributes.
  gl.BindVertexArray(glVertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  glViewport(0, 0, W, H);
  // OpenGL keeps errors until they are read, so this also reports one raised by an earlier call.
  if (glGetError() != GL_NO_ERROR) throw std::runtime_error("Falha ao desenhar o shader OpenGL");
}

// Has to run after the draw and before the swap, since the back buffer's content is undefined once
// swapped.
void GlPresenterScreenshot(const std::string& path) {
  int W = 0;
  int H = 0;
  SDL_GetWindowSizeInPixels(glWindow, &W, &H);
  if (W <= 0 || H <= 0) return;
  const size_t row = static_cast<size_t>(W) * 4;
  std::vector<uint8_t> bottom_up(row * H);
  std::vector<uint8_t> upright(row * H);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, bottom_up.data());
  for (int y = 0; y < H; ++y) {
    // OpenGL returns the bottom row first: with H = 3, output row 0 comes from row 2.
    std::copy_n(bottom_up.data() + row * (H - 1 - y), row, upright.data() + row * y);
  }
  // The surface borrows the vector's memory without copying it, so it must be destroyed before the
  // vector goes out of scope.
  SDL_Surface* surface = SDL_CreateSurfaceFrom(W, H, SDL_PIXELFORMAT_ARGB8888, upright.data(), W * 4);
  if (!surface) return;
  SDL_SaveBMP(surface, path.c_str());
  SDL_DestroySurface(surface);
}

void GlPresenterSwap() { SDL_GL_SwapWindow(glWindow); }

// The objects go before the context that owns them. The pointer checks cover an initialization
// that failed before the entry points were copied.
void GlPresenterDestroy() {
  if (!glContext) return;
  if (glTexture) glDeleteTextures(1, &glTexture);
  if (glVertexArray && gl.DeleteVertexArrays) gl.DeleteVertexArrays(1, &glVertexArray);
  if (glProgram && gl.DeleteProgram) gl.DeleteProgram(glProgram);
  glTexture = glVertexArray = glProgram = 0;
  // Otherwise a later context with the same picture size would update a new texture that has no
  // storage.
  glTextureWidth = glTextureHeight = 0;
  SDL_GL_DestroyContext(glContext);
  glContext = nullptr;
}

// A headless Neo Geo CD session over the framework, as a frontend would run it: the "neocdz" row,
// its BIOS archives, a mounted disc, then frames with the inputs and buffers the caller sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace neocd {

// Where a session failed to start; the message says it in one line.
enum class StartError { None, MissingBios, UnreadableImage, NotNeoGeoCD, MachineFailed };

struct Session {
  // Starts the machine; on failure `error` holds one line without a trailing newline.
  StartError Start(const std::string& systemDir, const std::string& image, std::string& error);
  // Starts a cartridge row from the archives of romPath that the row names (its own, its board
  // set's, its parent's); MissingBios stands for any missing ROM.
  StartError StartCartridge(const std::string& romPath, const std::string& row, std::string& error);
  void Stop();

  // P1 and P2 words: bits 0-7 up, down, left, right, A, B, C, D; bit 8 start; bit 9 select.
  void SetInputs(uint16_t p1, uint16_t p2);
  // One frame; pixels (426 × 224 × 4 bytes, XRGB8888) and sound may be null.
  void Frame(int width, uint8_t* pixels, int16_t* sound);

  // The core's state image as a rollback-netplay host takes it: the frame counter (int32,
  // little-endian), then every state area in scan order.
  std::vector<uint8_t> SaveState() const;
  // The same into `image`, which keeps its storage when it has the size already.
  void SaveState(std::vector<uint8_t>& image) const;
  // Loads an image that SaveState made on a machine of the same row; false, with the machine left
  // alone, when its size is not the machine's or its values would choose other areas.
  bool LoadState(const std::vector<uint8_t>& image);
  // The size of this machine's state images.
  size_t StateSize() const;

  int SoundFrames() const;  // stereo sample frames per emulated frame
  int PictureWidth() const;  // the machine's own width: the row's, or the one the overscan chose
  uint32_t ProgramCounter() const;
  // Program RAM as the 68000 sees it (big-endian words); a cartridge's work RAM.
  std::vector<uint8_t> ProgramRam() const;

  bool running = false;
  bool cartridge = false;
};

constexpr int kMaxWidth = 426;
constexpr int kHeight = 224;

}  // namespace neocd

// neocd-run: runs the "neocdz" row headless on a disc image and prints digests of what it did.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cdimage/sha1.h"
#include "neocd_session.h"

namespace {

// Reads the command line, starts a session from a disc image or a cartridge row, and runs it frame
// by frame, setting the players' words before each frame and hashing its sound after it. Once the
// loop ends, RAM, picture and state are hashed and the digest line is printed; only then are the
// requested files written. Two counters run side by side: the loop's own, which the save and load
// points refer to, and the machine's, which picks the input and goes back when a state is loaded.
const char kUsage[] =
    "usage: neocd-run [--system DIR] [--frames N] [--width 320|426] [--input FRAME:P1WORD:P2WORD]...\n"
    "                 [--load-state FILE] [--save-at F --load-at G] [--state FILE] [--ppm FILE]\n"
    "                 [--wav FILE] IMAGE\n"
    "       neocd-run --row NAME --rompath DIR [--frames N] [--width 320|426] [--input ...] ...\n"
    "\n"
    "Runs the Neo Geo CDZ machine on IMAGE (.cue or .chd) with the BIOS archives neocdz.zip and\n"
    "neogeo.zip of DIR/zyvo or DIR (default build/demo/system), for N frames (default 600), and\n"
    "prints one line:\n"
    "  frames=N pc=XXXXXX ram=SHA1 audio=SHA1 picture=SHA1 state=SHA1\n"
    "pc is the 68000's program counter after the last frame; ram the digest of the 2 MB program RAM\n"
    "as the 68000 sees it; audio of every sample produced (16-bit stereo, 44,100 Hz, little-endian);\n"
    "picture of the last frame's pixels (XRGB8888, little-endian, width x 224); state of the state\n"
    "image after the last frame.\n"
    "\n"
    "--input FRAME:P1WORD:P2WORD  from the machine's frame FRAME on (counted from 0 at boot) the\n"
    "    players hold these words, until a later --input. A word is decimal or 0x hexadecimal; its\n"
    "    bits are the player's input byte of the machine, then the system buttons:\n"
    "      bit 0 up, 1 down, 2 left, 3 right, 4 button A, 5 button B, 6 button C, 7 button D,\n"
    "      bit 8 start, 9 select.\n"
    "--width 320|426  picture width (default 426, the widescreen frame; for a cartridge row, the\n"
    "    row's own width).\n"
    "--row NAME --rompath DIR  runs the cartridge row NAME instead, from the archives in DIR that\n"
    "    the row names (its own, \"neogeo\", its parent's); ram is then the 68000's work RAM.\n"
    "--ppm FILE  writes the last frame as a binary PPM.\n"
    "--save-at F --load-at G  saves a state image after the F-th frame run, loads it back after the\n"
    "    G-th (F < G < N) and runs the rest of the N frames from there: the machine ends F + N - G\n"
    "    frames after boot, where a plain run of that many frames ends.\n"
    "--state FILE  writes the state image after the last frame.\n"
    "--load-state FILE  starts from a state image that --state wrote (the disc mounted and the BIOS\n"
    "    set up as for a boot first); the machine's frames count on from the image's.\n"
    "--wav FILE  writes every sample as a 16-bit stereo WAV.\n"
    "\n"
    "Exit status: 0 done; 1 bad arguments; 2 missing BIOS; 3 unreadable disc image; 4 not a Neo Geo\n"
    "CD disc; 5 the machine failed; 6 the state image of --load-state refused; 7 an output not\n"
    "written.\n";

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "neocd-run: %s\n", message.c_str());
  return code;
}

// Takes the whole string or nothing: an empty string leaves end at text, trailing characters leave
// *end non-zero, and overflow shows in errno, which strtoll sets but never clears. Base 0 accepts
// 0x10 as 16 and also reads a leading zero as octal, so 010 is 8. out is overwritten even when the
// result is false.
bool ParseNumber(const char* text, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text, &end, 0);
  return errno == 0 && end != text && *end == 0;
}

// FRAME:P1WORD:P2WORD
bool ParseInput(const char* text, std::map<long long, std::pair<uint16_t, uint16_t>>& inputs) {
  std::string s = text;
  // A missing first colon is passed on as npos, because a + 1 would wrap to 0 and restart the
  // search; the one test of b then covers both colons. A third colon stays in the last field,
  // where ParseNumber rejects it.
  const size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
  if (b == std::string::npos) return false;
  long long frame, p1, p2;
  if (!ParseNumber(s.substr(0, a).c_str(), frame) || !ParseNumber(s.substr(a + 1, b - a - 1).c_str(), p1) ||
      !ParseNumber(s.substr(b + 1).c_str(), p2)) {
    return false;
  }
  // 0x3FF covers bits 0 to 9, the ten buttons of a word.
  if (frame < 0 || p1 < 0 || p1 > 0x3FF || p2 < 0 || p2 > 0x3FF) return false;
  // The map sorts by frame, so --input options may come in any order; a repeated frame replaces
  // the earlier words.
  inputs[frame] = {uint16_t(p1), uint16_t(p2)};
  return true;
}

// The buffer holds 40 hex digits and the terminating zero. The length is passed on as an int, so
// it has to fit one.
std::string Digest(const void* data, size_t length) {
  char hex[41];
  CindComputeSHA1(static_cast<const char*>(data), static_cast<int>(length), hex);
  return hex;
}

// Writes the low byte first whatever the host's byte order; Put32 builds on it, low half first.
void Put16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
  Put16(f, uint16_t(v));
  Put16(f, uint16_t(v >> 16));
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t bytes = uint32_t(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own tag and size field: of the 44 header bytes 36 remain, plus
  // the samples.
  Put32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, 1);  // PCM
  Put16(f, 2);
  Put32(f, 44100);
  // Bytes per second: each stereo frame is two 16-bit samples, 4 bytes, which gives 176400.
  Put32(f, 44100 * 4);
  Put16(f, 4);
  Put16(f, 16);
  std::fwrite("data", 1, 4, f);
  Put32(f, bytes);
  for (int16_t s : samples) Put16(f, uint16_t(s));
  return std::fclose(f) == 0;
}

// Expects tightly packed rows of 4-byte pixels, stored blue, green, red, unused; PPM wants red
// first, hence the reversed indices.
bool WritePpm(const std::string& path, const uint8_t* pixels, int width) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", width, neocd::kHeight);
  for (int i = 0; i < width * neocd::kHeight; i++) {
    const uint8_t rgb[3] = {pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]};
    std::fwrite(rgb, 1, 3, f);
  }
  return std::fclose(f) == 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  // After an error, bytes may hold part of the file.
  const bool read = !std::ferror(f);
  std::fclose(f);
  return read;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write, and a failure to
  // flush the last bytes counts too.
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  std::string system = "build/demo/system", ppm, wav, statePath, loadPath, image, row, romPath;
  bool widthGiven = false;
  long long frames = 600, width = 426, saveAt = -1, loadAt = -1;
  std::map<long long, std::pair<uint16_t, uint16_t>> inputs;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    // An option given last, without its value, matches no branch below and ends at the usage text,
    // as does a second image.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--system" && hasValue) {
      system = argv[++i];
    } else if (arg == "--frames" && hasValue) {
      if (!ParseNumber(argv[++i], frames) || frames < 0 || frames > 100000000) return Fail("bad --frames value", 1);
    } else if (arg == "--width" && hasValue) {
      if (!ParseNumber(argv[++i], width) || (width != 320 && width != 426)) return Fail("--width is 320 or 426", 1);
      widthGiven = true;
    } else if (arg == "--row" && hasValue) {
      row = argv[++i];
    } else if (arg == "--rompath" && hasValue) {
      romPath = argv[++i];
    } else if (arg == "--input" && hasValue) {
      if (!ParseInput(argv[++i], inputs)) return Fail(std::string("bad --input ") + argv[i], 1);
    } else if (arg == "--ppm" && hasValue) {
      ppm = argv[++i];
    } else if (arg == "--save-at" && hasValue) {
      if (!ParseNumber(argv[++i], saveAt) || saveAt < 0) return Fail("bad --save-at value", 1);
    } else if (arg == "--load-at" && hasValue) {
      if (!ParseNumber(argv[++i], loadAt) || loadAt < 0) return Fail("bad --load-at value", 1);
    } else if (arg == "--state" && hasValue) {
      statePath = argv[++i];
    } else if (arg == "--load-state" && hasValue) {
      loadPath = argv[++i];
    } else if (arg == "--wav" && hasValue) {
      wav = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && image.empty()) {
      image = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  // Exactly one of the image and --row must be given, and --row and --rompath only together.
  if (row.empty() == image.empty() || row.empty() != romPath.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if ((saveAt < 0) != (loadAt < 0)) return Fail("--save-at and --load-at go together", 1);
  // The loop must reach the save before the load, and the load before it ends. With 600 frames, a
  // save at 100 and a load at 200, the machine ends at 600 + 100 - 200 = 500 frames.
  if (saveAt >= 0 && (loadAt <= saveAt || loadAt >= frames)) {
    return Fail("--load-at is after --save-at and before the last of --frames", 1);
  }

  neocd::Session session;
  std::string error;
  const neocd::StartError started =
      row.empty() ? session.Start(system, image, error) : session.StartCartridge(romPath, row, error);
  switch (started) {
    case neocd::StartError::None: break;
    case neocd::StartError::MissingBios: return Fail(error, 2);
    case neocd::StartError::UnreadableImage: return Fail(error, 3);
    case neocd::StartError::NotNeoGeoCD: return Fail(error, 4);
    case neocd::StartError::MachineFailed: return Fail(error, 5);
  }

  if (!row.empty() && !widthGiven) width = session.PictureWidth();
  // Sized for the widest picture, while a frame fills only the part its width needs.
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> frameSound(size_t(session.SoundFrames()) * 2);
  std::vector<int16_t> allSound;
  Sha1Context audio;
  Sha1Init(&audio);
  long long machineFrame = 0;  // frames since boot: a load takes the machine back
  if (!loadPath.empty()) {
    std::vector<uint8_t> start;
    if (!ReadFile(loadPath, start)) return Fail("cannot read " + loadPath, 6);
    // Checked first, so that LoadState gets an image of the expected size.
    if (start.size() != session.StateSize()) {
      return Fail(loadPath + " holds " + std::to_string(start.size()) + " bytes, a state image of this machine " +
                      std::to_string(session.StateSize()),
                  6);
    }
    // Refused (the line above says why): the run ends here, before its frames and outputs.
    if (!session.LoadState(start)) return Fail(loadPath + " is a state image this machine refuses", 6);
    // The image's first four bytes are the machine's frame count, low byte first: 58 02 00 00 is
    // 600. The top byte is widened before its shift to keep it out of an int's sign bit. Inputs
    // then follow on from that frame.
    machineFrame = uint32_t(start[0] | start[1] << 8 | start[2] << 16 | uint32_t(start[3]) << 24);
  }
  std::vector<uint8_t> saved;
  long long savedFrame = 0;
  for (long long f = 0; f < frames; f++) {
    // Runs before frame f, so the image holds the machine after exactly f frames; --save-at 0
    // keeps the starting state.
    if (f == saveAt) {
      saved = session.SaveState();
      savedFrame = machineFrame;
    }
    if (f == loadAt) {
      if (!session.LoadState(saved)) return Fail("the saved state image did not load", 5);
      // Goes back with the machine, so the frames run again get the same input words as the first
      // time.
      machineFrame = savedFrame;
    }
    // The words held at this frame of the machine: the last --input at or before it.
    auto it = inputs.upper_bound(machineFrame);
    // upper_bound finds the first entry past this frame, so the one before it is in force. With
    // entries at 10 and 50, frame 30 finds 50 and steps back to 10; frame 5 finds the first entry,
    // and nothing is held.
    if (it != inputs.begin()) {
      --it;
      session.SetInputs(it->second.first, it->second.second);
    } else {
      session.SetInputs(0, 0);
    }
    machineFrame++;
    // Any sample that the frame does not write counts as silence, not as a leftover of the
    // previous frame.
    std::fill(frameSound.begin(), frameSound.end(), 0);
    session.Frame(int(width), pixels.data(), frameSound.data());
    for (int16_t s : frameSound) {
      // Hashed low byte first, so the digest does not depend on the host. It covers every frame of
      // the loop, including those that a later load takes back.
      const uint8_t b[2] = {uint8_t(s), uint8_t(uint16_t(s) >> 8)};
      Sha1Update(&audio, b, 2);
    }
    if (!wav.empty()) allSound.insert(allSound.end(), frameSound.begin(), frameSound.end());
  }
  uint8_t digest[20];
  Sha1Final(&audio, digest);
  char audioHex[41];
  Sha1ToHex(digest, audioHex);

  const std::vector<uint8_t> ram = session.ProgramRam();
  const std::vector<uint8_t> state = session.SaveState();
  const uint32_t pc = session.ProgramCounter();
  // Only the part in use is hashed: at width 426 and height 224 that is 426 * 224 * 4 = 381696
  // bytes. With --frames 0 it is the zeroed buffer.
  const size_t shown = size_t(width) * neocd::kHeight * 4;
  std::printf("frames=%lld pc=%06X ram=%s audio=%s picture=%s state=%s\n", frames, pc,
              Digest(ram.data(), ram.size()).c_str(), audioHex, Digest(pixels.data(), shown).c_str(),
              Digest(state.data(), state.size()).c_str());
  // RAM, state and program counter were fetched above, while the session was running; the files
  // below are written from those copies.
  session.Stop();

  // The digest line is already out, so status 7 can follow a complete line. The first file that
  // fails ends the run, and those after it are not written.
  if (!statePath.empty() && !WriteFile(statePath, state)) return Fail("cannot write " + statePath, 7);

  if (!ppm.empty() && !WritePpm(ppm, pixels.data(), int(width))) return Fail("cannot write " + ppm, 7);
  if (!wav.empty() && !WriteWav(wav, allSound)) return Fail("cannot write " + wav, 7);
  return 0;
}

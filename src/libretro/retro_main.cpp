// The libretro face of the core: entry points, the frame loop, soft reset, the picture and sound
// buffers handed to the machine, pixel formats, rotation and the core's logging.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cind/romset_list.h"
#include "cind/snd/cind_sound.h"
#include "cdimage/cd_drive.h"
#include "libretro/retro_core.h"
#include "platform/file/host_files.h"

// The host drives this code through the retro_ entry points: it hands over its callbacks,
// retro_init asks what it supports, and each retro_run then produces one frame. A frame reads
// input, decides on skipping, lets the machine fill pFrameBuffer and pAudioBuffer, passes both on,
// and finally looks for changed options. Work that cannot be done on the spot is left in flags
// such as bFrameBufferResize and bUpdateAudioLatency, which a later point of the loop consumes.
// Core and machine messages meet in Deliver, which writes the log and decides what reaches the
// screen. retro_reset may stop the game and load it again.
retro_environment_t environ_cb = nullptr;
retro_video_refresh_t video_cb = nullptr;
retro_audio_sample_batch_t audio_batch_cb = nullptr;
// Starts as a function that does nothing, so log calls need no null test before retro_init.
retro_log_printf_t log_cb = LogNothing;

uint8_t* pFrameBuffer = nullptr;
int nFrameBufferWidth = 640, nFrameBufferHeight = 480;
// The longest picture side reported to the host so far. It only grows, and 0 means nothing has
// been reported.
int nFrameBufferMaxSize = 0;
// Raised by retro_get_system_av_info. retro_run acts on it after the machine's frame, when the old
// buffer is no longer being drawn into.
bool bFrameBufferResize = false;
bool bGeometryGrew = false;
int16_t* pAudioBuffer = nullptr;
// Sample frames per picture, as computed by SizeAudioBuffer.
int nAudSegLen = 0;

unsigned nFrameskipType = 0;
unsigned nFrameskip = 1;
unsigned nFrameskipThreshold = 0;
bool bLibretroSupportsAudioBuffStatus = false;
bool bAudioBuffActive = false;
unsigned nAudioBuffOccupancy = 0;
bool bAudioBuffUnderrunLikely = false;
// Pictures skipped in a row because of the audio buffer; DecideSkip limits it to 30.
unsigned nFrameskipCounter = 0;
bool bUpdateAudioLatency = false;
unsigned nAudioLatency = 0;
int nMessageInterfaceVersion = 0;
bool bLibretroSupportsSavestateContext = false;
bool bErrorScreen = false;

namespace {

// The framework logs through the interface from the moment the library is loaded; its notices (a
// high-score save that failed) reach the screen as the core's own do.
[[maybe_unused]] const bool kLogInstalled = (cprintf = CoreDebugPrint, cnotice = HandleNotice, true);

const retro_subsystem_rom_info kSubsystemRoms[] = {{"Iso", "ccd|cue|chd", true, true, true, nullptr, 0}};
// 13 is the type that retro_load_game_special accepts, so the two must stay equal. The empty entry
// ends the list.
const retro_subsystem_info kSubsystems[] = {{"Neogeo CD", "neocd", kSubsystemRoms, 1, 13}, {}};

uint32_t PackColourXRGB8888(int r, int g, int b, int) {
  return uint32_t(((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF));
}
// Keeps the top 5, 6 and 5 bits of the components: pure red (255, 0, 0) becomes 0xF800 and white
// 0xFFFF.
uint32_t PackColourRGB565(int r, int g, int b, int) {
  return uint32_t(((r << 8) & 0xF800) | ((g & 0xFC) << 3) | ((b >> 3) & 0x1F));
}
// Keeps the top 5 bits of each component: pure red becomes 0x7C00 and white 0x7FFF.
uint32_t PackColour0RGB1555(int r, int g, int b, int) {
  return uint32_t(((r << 7) & 0x7C00) | ((g & 0xF8) << 2) | ((b >> 3) & 0x1F));
}

bool TryPixelFormat(retro_pixel_format format) {
  // The packer and the pixel size change only once the host has accepted the format, so a refusal
  // leaves the two in step.
  if (!Env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) return false;
  switch (format) {
    case RETRO_PIXEL_FORMAT_XRGB8888:
      CindHighCol = PackColourXRGB8888;
      nCindBpp = 4;
      break;
    case RETRO_PIXEL_FORMAT_RGB565:
      CindHighCol = PackColourRGB565;
      nCindBpp = 2;
      break;
    default:
      CindHighCol = PackColour0RGB1555;
      nCindBpp = 2;
      break;
  }
  return true;
}

// 16-bit formats in order of preference; all refused leaves the packer as it was.
void TrySixteenBit() {
  if (!TryPixelFormat(RETRO_PIXEL_FORMAT_RGB565)) TryPixelFormat(RETRO_PIXEL_FORMAT_0RGB1555);
}

unsigned VersionPart(int shift, unsigned mask) { return (unsigned(nCindVer) >> shift) & mask; }

// One frame of the error screen: canvas, silence, and any button asks the host to close.
void RunErrorScreen() {
  gui_draw();
  // The canvas has four bytes per pixel whatever format the game would use, hence the pitch.
  if (video_cb) video_cb(gui_get_framebuffer(), nFrameBufferWidth, nFrameBufferHeight, size_t(nFrameBufferWidth) * 4);
  // CommonCleanup has left a zeroed buffer of matching length, which is the silence.
  if (audio_batch_cb && pAudioBuffer) audio_batch_cb(pAudioBuffer, size_t(nCindSoundLen));
  if (input_cb && (input_cb(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK) & 0xFFFF)) Env(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
}

// Types from 2 up follow the host's audio buffer: type 3 compares its fill level with the
// threshold, the others use its underrun warning. After 30 skipped pictures in a row one is drawn
// regardless, so the picture cannot freeze for good.
bool DecideSkip() {
  if (nFrameskipType >= 2 && bAudioBuffActive) {
    bool condition = nFrameskipType == 3 ? nAudioBuffOccupancy < nFrameskipThreshold : bAudioBuffUnderrunLikely;
    if (condition && nFrameskipCounter < 30) {
      nFrameskipCounter++;
      return true;
    }
    nFrameskipCounter = 0;
    return false;
  }
  // The fixed pattern also serves hosts that cannot report their audio buffer. With nFrameskip 3,
  // frames 0, 3 and 6 are drawn; 0 skips nothing and is tested first to avoid dividing by it.
  if (nFrameskipType == 1 || !bLibretroSupportsAudioBuffStatus) return nFrameskip && (unsigned(nCurrentFrame) % nFrameskip) != 0;
  return false;
}

void UpdateAudioLatency() {
  if (nFrameskipType >= 2) {
    // Six frames in milliseconds, then rounded up to a multiple of 32: at 60.00 Hz that is 100,
    // which becomes 128.
    nAudioLatency = unsigned(int(100000.0f / float(nCindFPS) * 6.0f + 0.5f));
    nAudioLatency = (nAudioLatency + 31) & ~31u;
    retro_audio_buffer_status_callback cb = {OnAudioBufferStatus};
    Env(RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK, &cb);
  } else {
    // A null callback ends the reports, and a latency of 0 returns the host to its own setting.
    nAudioLatency = 0;
    Env(RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK, nullptr);
  }
  Env(RETRO_ENVIRONMENT_SET_MINIMUM_AUDIO_LATENCY, &nAudioLatency);
  bUpdateAudioLatency = false;
}

void ApplyChangedOptions() {
  bool updated = false;
  if (!Env(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) || !updated) return;
  // The old values are kept because check_variables overwrites them and the steps below act only
  // on real changes.
  const int oldVertical = nVerticalMode;
  const unsigned oldFrameskip = nFrameskipType;
  const int oldWidth = nNewWidth, oldHeight = nNewHeight;
  check_variables();
  ApplyDipOptions();
  ApplyCheatOptions();
  if (nVerticalMode != oldVertical) {
    SendRotation();
    retro_system_av_info av;
    // This also raises bFrameBufferResize, so the next frame ends with a new buffer.
    retro_get_system_av_info(&av);
    Env(RETRO_ENVIRONMENT_SET_GEOMETRY, &av.geometry);
  }
  if (nNewWidth != oldWidth && nNewHeight != oldHeight) CindSetResolution(nNewWidth, nNewHeight);
  if (nFrameskipType != oldFrameskip) bUpdateAudioLatency = true;
}

}  // namespace

// ---- Logging -------------------------------------------------------------------------------------

void LogNothing(retro_log_level, const char*, ...) {}

namespace {

// Machine lines while the machine runs are a program's doing, and a program can repeat them: at
// most one reaches the screen in kMachineScreenFrames frames, with the count of those held back
// since. The log still gets every line the core's budget lets through.
constexpr unsigned kMachineScreenFrames = 300;
unsigned sRunFrames = 0;  // frames run since the library was loaded
// True only while CindDrvFrame runs. Machine lines from loading or shutting down are therefore not
// rationed.
bool sMachineRuns = false;
bool sMachineShown = false;
// Means something only while sMachineShown is true.
unsigned sMachineShownAt = 0;
unsigned sMachineHeld = 0;

void ShowOnScreen(int level, const char* text) {
  // Version 0 stands for a host with the older interface, which counts in frames: 600 is ten
  // seconds at 60 Hz, like the 10000 milliseconds of the newer one.
  if (nMessageInterfaceVersion != 0) {
    retro_message_ext msg = {text, 10000, 3, retro_log_level(level), RETRO_MESSAGE_TARGET_OSD,
                             RETRO_MESSAGE_TYPE_NOTIFICATION, -1};
    Env(RETRO_ENVIRONMENT_SET_MESSAGE_EXT, &msg);
  } else {
    retro_message msg = {text, 600};
    Env(RETRO_ENVIRONMENT_SET_MESSAGE, &msg);
  }
}

void ShowMachineLine(int level, const char* text) {
  // A line shown at frame 100 blocks others up to frame 399, and frame 400 may show one again. The
  // unsigned difference stays right when the frame counter wraps.
  if (sMachineShown && sRunFrames - sMachineShownAt < kMachineScreenFrames) {
    // Stops at the maximum instead of wrapping to 0, which would read as nothing held back.
    if (sMachineHeld < UINT_MAX) sMachineHeld++;
    return;
  }
  sMachineShown = true;
  sMachineShownAt = sRunFrames;
  if (!sMachineHeld) {
    ShowOnScreen(level, text);
    return;
  }
  char counted[600];
  // Cuts the text at its first line break so that the count lands on the same line. Texts from
  // Deliver have at most 511 characters, which leaves room in the 600 for the addition.
  int length = int(std::strcspn(text, "\n"));
  std::snprintf(counted, sizeof(counted), "%.*s (and %u more not shown)\n", length, text, sMachineHeld);
  sMachineHeld = 0;
  ShowOnScreen(level, counted);
}

// The text in the log, and on screen through the host's message interface when asked.
int Deliver(int level, bool onScreen, bool machine, const char* format, va_list args) {
  // Longer messages are cut to 511 characters, though the value returned is the full length, as
  // with printf.
  char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(text, sizeof(text), format, args);
#pragma GCC diagnostic pop
  if (n < 0) return -1;
  // Machine lines are rationed only during a machine frame; the core's own messages go straight to
  // the screen.
  if (onScreen && machine && sMachineRuns) {
    ShowMachineLine(level, text);
  } else if (onScreen) {
    ShowOnScreen(level, text);
  }
  // The finished text goes through "%s", so percent signs in it are not interpreted a second time.
  log_cb(retro_log_level(level), "%s", text);
  return n;
}

// A frame of the machine, whose lines are the running program's.
void RunMachineFrame() {
  sRunFrames++;
  sMachineRuns = true;
  CindDrvFrame();
  sMachineRuns = false;
}

}  // namespace

// Only errors reach the screen as well as the log, and they are not held back, since they do not
// count as machine lines.
int HandleMessage(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Deliver(level, level == RETRO_LOG_ERROR, false, format, args);
  va_end(args);
  return n;
}

// Shown on screen at any level, unlike HandleMessage.
int HandleNotice(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Deliver(level, true, false, format, args);
  va_end(args);
  return n;
}

// Formats once: the text goes to Deliver as the argument of "%s".
static int DeliverText(int level, bool onScreen, bool machine, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Deliver(level, onScreen, machine, format, args);
  va_end(args);
  return n;
}

int CoreDebugPrint(int level, const char* format, ...) {
  // The framework's formats may name narrow texts "%S".
  std::string fmt = format ? format : "";
  // In printf "%S" means wide text, so a narrow string would be misread. The string is changed in
  // a copy, as the caller's format is constant.
  for (size_t i = 0; (i = fmt.find("%S", i)) != std::string::npos; i += 2) fmt[i + 1] = 's';
  char text[512];
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(text, sizeof(text), fmt.c_str(), args);
#pragma GCC diagnostic pop
  va_end(args);
  if (n < 0) return -1;
  // A level outside 1 to 3 becomes 0, the debug level, so an odd value cannot reach the host.
  const int l = (level >= 1 && level <= 3) ? level : 0;
  return DeliverText(l, l == RETRO_LOG_ERROR, true, "%s", text);
}

// ---- Callbacks and simple entry points -------------------------------------------------------------

RETRO_API void retro_set_environment(retro_environment_t cb) {
  environ_cb = cb;
  retro_core_options_update_display_callback display = {ApplyDipOptions};
  Env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_UPDATE_DISPLAY_CALLBACK, &display);
  Env(RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO, const_cast<retro_subsystem_info*>(kSubsystems));
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_batch_cb = cb; }
RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}
RETRO_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }

// Called by the host once UpdateAudioLatency has registered it. It only stores the values, and the
// next DecideSkip uses them.
void OnAudioBufferStatus(bool active, unsigned occupancy, bool underrunLikely) {
  bAudioBuffActive = active;
  nAudioBuffOccupancy = occupancy;
  bAudioBuffUnderrunLikely = underrunLikely;
}

RETRO_API void retro_init() {
  uint64_t features = 32;
  Env(87, &features);
  retro_log_callback logging = {};
  // The log comes early so that the steps below can already report.
  log_cb = (Env(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) && logging.log) ? logging.log : LogNothing;
  // Without a log only errors go anywhere (to the screen): the machine formats nothing below them.
  nCindLogLowestLevel = log_cb == LogNothing ? RETRO_LOG_ERROR : RETRO_LOG_DEBUG;
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Running v%x.%x.%x.%02x %s %s\n", VersionPart(20, 0xFFF), VersionPart(16, 0xF),
                VersionPart(8, 0xFF), VersionPart(0, 0xFF), "", "");
  set_multi_language_strings();
  // Stays 0 when the host does not know the question, and ShowOnScreen then uses the older message
  // call.
  nMessageInterfaceVersion = 0;
  unsigned version = 0;
  if (Env(RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION, &version)) nMessageInterfaceVersion = int(version);
  std::snprintf(szAppCindVer, sizeof(szAppCindVer), "%x.%x.%x.%02x", VersionPart(20, 0xFFF), VersionPart(16, 0xF),
                VersionPart(8, 0xFF), VersionPart(0, 0xFF));
  CindLibInit();
  nFrameskipType = nFrameskipThreshold = nFrameskipCounter = nAudioLatency = 0;
  bUpdateAudioLatency = bAudioBuffActive = bAudioBuffUnderrunLikely = false;
  nAudioBuffOccupancy = 0;
  DspInit();
  // A null callback registers nothing; only the answer matters, and it tells DecideSkip whether
  // audio-driven skipping is possible.
  bLibretroSupportsAudioBuffStatus = Env(RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK, nullptr);
  bLibretroSupportsSavestateContext = Env(RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT, nullptr);
  if (!bLibretroSupportsSavestateContext) {
    HandleMessage(RETRO_LOG_WARN, "[Zyvo] Frontend doesn't support RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT\n");
    HandleMessage(RETRO_LOG_WARN, "[Zyvo] hiscore.dat requires this feature to work in a runahead context\n");
  }
}

RETRO_API void retro_deinit() {
  DspExit();
  CindLibExit();
  gui_exit();
  FreeOptionLists();
  PlatformUseHostFiles(nullptr, 0);  // the host's file system is lent for the library's life only
}

// More than a query: it requests a new frame buffer and may raise the largest side, so calling it
// has effects on the next frame.
RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  bFrameBufferResize = true;
  int x = 4, y = 3;
  if (DriverSelected()) {
    CindDrvGetAspect(&x, &y);
    const bool vertical = CindDrvGetFlags() & CDF_ORIENTATION_VERTICAL;
    // Modes 1 and 2 turn any game, modes 3 and 4 only vertical ones. A turned 4:3 picture is
    // reported as 3:4, a ratio of 0.75.
    if (nVerticalMode == 1 || nVerticalMode == 2 || ((nVerticalMode == 3 || nVerticalMode == 4) && vertical)) std::swap(x, y);
  } else if (nVerticalMode == 1 || nVerticalMode == 2) {
    std::swap(x, y);
  }
  // The longer side serves as both maximum width and maximum height, so a turned picture still
  // fits: 304 by 224 gives 304 by 304.
  const int m = std::max(nFrameBufferWidth, nFrameBufferHeight);
  if (m > nFrameBufferMaxSize) {
    // The first report is not growth, because the host has no earlier maximum to exceed.
    if (nFrameBufferMaxSize != 0) bGeometryGrew = true;
    nFrameBufferMaxSize = m;
  }
  const double fps = nCindFPS / 100.0;
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Timing set to %f Hz\n", fps);
  *info = {};
  info->geometry.base_width = unsigned(nFrameBufferWidth);
  info->geometry.base_height = unsigned(nFrameBufferHeight);
  info->geometry.max_width = info->geometry.max_height = unsigned(nFrameBufferMaxSize);
  info->geometry.aspect_ratio = float(x) / float(y);
  info->timing.fps = fps;
  // Derived from whole sample frames per picture, so it can differ a little from the rate asked
  // for: 811 at 59.18 Hz gives about 47995 Hz, not 48000.
  info->timing.sample_rate = nAudSegLen * fps;
}

// For a running game whose picture size has changed. The pitch must follow the new width before
// the next frame is sent.
void Reinitialise() {
  CindDrvGetFullSize(&nFrameBufferWidth, &nFrameBufferHeight);
  nCindPitch = nCindBpp * nFrameBufferWidth;
  retro_system_av_info av;
  retro_get_system_av_info(&av);
  // A plain geometry change may not exceed the maximum given earlier, so growth needs the full
  // call.
  Env(bGeometryGrew ? RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO : RETRO_ENVIRONMENT_SET_GEOMETRY,
      bGeometryGrew ? static_cast<void*>(&av) : static_cast<void*>(&av.geometry));
  bGeometryGrew = false;
}

void ReinitialiseVideo() { Reinitialise(); }

// ---- Frame loop and reset ------------------------------------------------------------------------

RETRO_API void retro_run() {
  // Tested before the driver, because a refused game has an error screen and no driver.
  if (bErrorScreen) {
    if (nFrameBufferWidth > 0 && nFrameBufferHeight > 0) RunErrorScreen();
    return;
  }
  // A load that failed without a screen leaves no driver: the host gets an empty frame.
  if (!DriverSelected()) {
    if (video_cb) video_cb(nullptr, unsigned(nFrameBufferWidth), unsigned(nFrameBufferHeight), size_t(nCindPitch));
    if (audio_batch_cb && pAudioBuffer) audio_batch_cb(pAudioBuffer, size_t(nCindSoundLen));
    return;
  }

  bool video = true, audioMade = true, audioSent = true;
  int flags = 0;
  if (Env(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &flags)) {
    // Some drivers must draw even when the host wants no picture, so their flag overrides the
    // host's answer.
    video = (flags & 1) || (CindDrvGetFlags() & CDF_RUNAHEAD_DRAWSYNC);
    // Bit 3 means the sound will not be needed at all, so none is made. With only bit 1 clear, the
    // machine still makes it but it is not sent.
    if (flags & 8) {
      audioMade = audioSent = false;
    } else {
      audioSent = flags & 2;
    }
  }

  InputMake();
  const bool skip = DecideSkip();
  if (bUpdateAudioLatency) UpdateAudioLatency();

  // A null pointer tells the machine not to draw, and the same null sent to the host below makes
  // it repeat the last picture.
  pCindDraw = (video && !skip) ? pFrameBuffer : nullptr;
  pCindSoundOut = audioMade ? pAudioBuffer : nullptr;
  CindCountFrame();
  RunMachineFrame();

  if (audioSent && pCindSoundOut) {
    if (bLowPassFilterEnabled) DspDo(pCindSoundOut, nCindSoundLen);
    if (audio_batch_cb) audio_batch_cb(pCindSoundOut, size_t(nCindSoundLen));
  }

  if (bFrameBufferResize) {
    bFrameBufferResize = false;
    AllocFrameBuffer();
    // The pointer refers to the buffer just freed. The new one holds no picture yet, so the host
    // gets an empty frame.
    pCindDraw = nullptr;
    if (video_cb) video_cb(nullptr, unsigned(nFrameBufferWidth), unsigned(nFrameBufferHeight), size_t(nCindPitch));
  } else if (video_cb) {
    video_cb(pCindDraw, unsigned(nFrameBufferWidth), unsigned(nFrameBufferHeight), size_t(nCindPitch));
  }

  // Done last, so that a changed option does not alter a frame halfway; it counts from the next
  // one.
  ApplyChangedOptions();
}

void ResetCheatOptionsToDefault() {
  for (const cheat_core_option& c : cheat_core_options) {
    // One refusal ends the loop and leaves the remaining options as they are.
    if (!SetVariable(c.key.c_str(), c.defaultValue.c_str())) break;
  }
}

RETRO_API void retro_reset() {
  if (bErrorScreen || !DriverSelected()) return;

  // Saved before the reset frame so that the contents can be read back after it.
  if (bIsNeogeoCartGame) SaveNvramFile();

  ResetCheatOptionsToDefault();

  if (pgi_reset && pgi_reset->Input.pVal) {
    // Presses the reset button by hand. The frame below runs without InputMake, so nothing clears
    // the press before the machine sees it.
    pgi_reset->Input.nVal = 1;
    *pgi_reset->Input.pVal = 1;
  }

  check_variables();
  ApplyDipOptions();
  ApplyCheatOptions();
  // Both results are kept until the reset frame is over: a romdata other than -1 or an IPS count
  // above 0 leads to a full reload.
  const int romdata = apply_romdatas_from_variables();
  const int ipses = apply_ipses_from_variables();
  if (bIsNeogeoCartGame) set_neo_system_bios();

  pCindDraw = nullptr;
  CindCountFrame();
  RunMachineFrame();

  if (bIsNeogeoCartGame && g_autofs_path[0] && CindNvramLoad(g_autofs_path) == 0) {
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] EEPROM succesfully loaded from %s\n", g_autofs_path);
    nCurrentFrame = 0;
  }

  if (romdata == -1 && ipses <= 0) return;

  // A chosen romdata or IPS set: the game is loaded again with it.
  StopGame();
  // Both sets must be started before LoadAndStartGame, since SelectDriver takes the driver from a
  // loaded romdata.
  if (ipses > 0) IpsPatchInit();
  if (romdata >= 0) RomDataInit();
  LoadAndStartGame();
}

// ---- Pixel formats, rotation and buffers ---------------------------------------------------------

int SetCindHighCol(int depth) {
  CindRecalcPal();
  // Any depth other than 32, or a host that refuses it, ends in a 16-bit format.
  if (depth != 32 || !TryPixelFormat(RETRO_PIXEL_FORMAT_XRGB8888)) TrySixteenBit();
  return 0;
}

void SelectCorePixelFormat() {
  const int flags = CindDrvGetFlags();
  CindRecalcPal();
  if ((flags & CDF_16BIT_ONLY) || !bAllowDepth32 || !TryPixelFormat(RETRO_PIXEL_FORMAT_XRGB8888)) TrySixteenBit();
  // Must follow the format choice, which sets nCindBpp: 304 pixels take 608 bytes in a 16-bit
  // format and 1216 in XRGB8888.
  nCindPitch = nCindBpp * nFrameBufferWidth;
}

// The result is in quarter turns, as the host expects. Bits 1 and 2 of the driver flags pick the
// row and the mode picks the column: flags 0x4 with mode 1 give row 2, column 1, so 0. A mode
// outside 0 to 4 counts as 0.
unsigned RotationFor(int driverFlags, int verticalMode) {
  static const unsigned kTable[4][5] = {{0, 3, 1, 0, 0}, {2, 1, 3, 2, 2}, {1, 0, 2, 0, 2}, {3, 2, 0, 2, 0}};
  const int row = (driverFlags & 0x6) >> 1;
  const int column = (verticalMode >= 0 && verticalMode <= 4) ? verticalMode : 0;
  return kTable[row][column];
}

void SendRotation() {
  unsigned rotation = RotationFor(CindDrvGetFlags(), nVerticalMode);
  Env(RETRO_ENVIRONMENT_SET_ROTATION, &rotation);
}

void SizeAudioBuffer(int rate, int fps) {
  if (fps <= 0) fps = 6000;
  // fps is in hundredths of a hertz, hence the factor 100, and half of it is added to round to the
  // nearest: 48000 at 6000 gives 800.
  nAudSegLen = (rate * 100 + fps / 2) / fps;
  std::free(pAudioBuffer);
  // Sixteen bytes per sample frame, more than the four that 16-bit stereo takes. The zeroes make
  // an unused buffer play as silence.
  pAudioBuffer = static_cast<int16_t*>(std::calloc(size_t(nAudSegLen) * 16, 1));
  nCindSoundLen = nAudSegLen;
}

void AllocFrameBuffer() {
  std::free(pFrameBuffer);
  // A negative dimension counts as 0, and the buffer is then null, which LoadAndStartGame treats
  // as a failed start.
  const size_t bytes = size_t(std::max(nFrameBufferHeight, 0)) * size_t(std::max(nFrameBufferWidth, 0)) * size_t(std::max(nCindBpp, 0));
  pFrameBuffer = bytes ? static_cast<uint8_t*>(std::calloc(bytes, 1)) : nullptr;
}

// ---- Small services ------------------------------------------------------------------------------

bool EqualsNoCase(const char* a, const char* b) {
  // Null equals nothing, not even another null, as this test comes before the pointer comparison.
  if (!a || !b) return false;
  if (a == b) return true;
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    // Only the letters A to Z are folded, so the result does not depend on the locale.
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Equal only if both ended together: "cue" and "cued" differ here.
  return *a == *b;
}

int CreateAllDatfiles(const char* folder) {
  static const struct {
    const char* title;
    int kind;
  } kLists[] = {{"ClrMame Pro XML, Arcade only", 0}, {"ClrMame Pro XML, Neogeo only", 11}};
  for (const auto& list : kLists) {
    char path[MAX_PATH_LEN];
    // A list whose path does not fit is left out, and the function still returns 0.
    if (PathFormat(path, "%s%c%s (%s).dat", folder, PATH_SEP, "Zyvo (neogeo subset)", list.title))
      create_datfile(path, list.kind);
  }
  return 0;
}

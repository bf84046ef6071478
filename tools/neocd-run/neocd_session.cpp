// Headless Neo Geo CD session.
#include "neocd_session.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "cdimage/cd_drive.h"
#include "cdimage/cd_info.h"
#include "cind/archive.h"
#include "cind/cind.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"

namespace neocd {
namespace {

// The BIOS ROMs by list index, read from the archives before the machine starts.
std::map<int, std::vector<uint8_t>> g_roms;

int LoadRom(uint8_t* dest, int* written, int i) {
  auto it = g_roms.find(i);
  if (it == g_roms.end()) return 1;
  std::memcpy(dest, it->second.data(), it->second.size());
  if (written) *written = int(it->second.size());
  return 0;
}

uint32_t PackXRGB(int r, int g, int b, int) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Looks for a ROM in one archive (path without extension): by CRC, else by name.
bool FindInArchive(const std::string& archive, const char* name, const CindRomDesc& want, std::vector<uint8_t>& out) {
  std::string path = archive;
  if (ZipOpen(path.data()) != 0) return false;
  ZipEntry* list = nullptr;
  int count = 0;
  bool found = false;
  if (ZipGetList(&list, &count) == 0) {
    int index = -1;
    for (int i = 0; i < count && index < 0; i++) {
      if (list[i].crc == want.crc && list[i].length == want.length) index = i;
    }
    for (int i = 0; i < count && index < 0; i++) {
      if (list[i].name && std::strcmp(list[i].name, name) == 0 && list[i].length == want.length) index = i;
    }
    if (index >= 0) {
      out.assign(want.length, 0);
      int written = 0;
      found = ZipLoadFile(out.data(), int(out.size()), &written, index) == 0 && written == int(want.length);
    }
    for (int i = 0; i < count; i++) std::free(list[i].name);
    std::free(list);
  }
  ZipClose();
  return found;
}

bool IsListed(const CindRomDesc& ri) { return ri.type != 0; }

// The entries the core interface searches for.
bool IsSearched(const CindRomDesc& ri) {
  return ri.type != 0 && ri.length != 0 && !(ri.type & CRF_NODUMP) && ri.crc != 0;
}

// Reads each ROM of the row that `wanted` keeps from the first archive holding it and hands them
// to the machine; false, with the name of a required one that none holds, when one is missing.
bool ReadRoms(const std::vector<std::string>& archives, bool (*wanted)(const CindRomDesc&), std::string& missing) {
  g_roms.clear();
  CindRomDesc ri = {};
  for (uint32_t i = 0; CindDrvGetRomInfo(&ri, i) == 0; i++) {
    if (!wanted(ri)) continue;
    char* name = nullptr;
    CindDrvGetRomName(&name, i, 0);
    std::vector<uint8_t> data;
    bool found = false;
    for (const std::string& a : archives) {
      if ((found = FindInArchive(a, name, ri, data))) break;
    }
    if (found) {
      g_roms[int(i)] = std::move(data);
    } else if (!(ri.type & CRF_OPT)) {
      missing = name ? name : "?";
      return false;
    }
  }
  CindExtLoadRom = LoadRom;
  return true;
}

// The archives of the row and its board set, in "DIR/zyvo" first, then in DIR.
std::vector<std::string> Archives(const std::string& dir) {
  std::vector<std::string> out;
  for (const char* sub : {"/zyvo/", "/"}) {
    for (const char* set : {"neocdz", "neogeo"}) out.push_back(dir + sub + set);
  }
  return out;
}

// The row's DIP defaults, as the core interface applies them before a game starts.
void ApplyDipDefaults() {
  CindDIPDesc dip = {};
  if (CindDrvGetDIPInfo(&dip, 0) != 0 || dip.flags != 0xF0) return;
  const int first = dip.input;
  for (uint32_t i = 1; CindDrvGetDIPInfo(&dip, i) == 0; i++) {
    if (dip.flags != 0xFF) continue;
    CindInputDesc in = {};
    if (CindDrvGetInputInfo(&in, uint32_t(first + dip.input)) != 0 || !in.value) continue;
    *in.value = uint8_t((*in.value & ~dip.mask) | (dip.setting & dip.mask));
  }
}

}  // namespace

StartError Session::Start(const std::string& systemDir, const std::string& image, std::string& error) {
  CindLibInit();
  const int row = CindDrvGetIndex("neocdz");
  if (row < 0) {
    error = "the core has no \"neocdz\" row";
    return StartError::MachineFailed;
  }
  nCindDrvActive = uint32_t(row);

  std::string missing;
  if (!ReadRoms(Archives(systemDir), IsListed, missing)) {
    error = "missing BIOS: " + missing + " is in none of " + systemDir + "/zyvo/{neocdz,neogeo}.zip or " + systemDir +
            "/{neocdz,neogeo}.zip";
    CindLibExit();
    return StartError::MissingBios;
  }

  if (image.size() >= sizeof(CDEmuImage)) {
    error = "cannot read disc image " + image + ": path too long";
    CindLibExit();
    return StartError::UnreadableImage;
  }
  std::strcpy(CDEmuImage, image.c_str());
  if (CDEmuInit() != 0) {
    error = "cannot read disc image " + image;
    CindLibExit();
    return StartError::UnreadableImage;
  }
  CDListResult id;
  if (!CDListIdentify(image.c_str(), &id) || id.system != CDLIST_NEOGEO_CD) {
    error = image + " is not a Neo Geo CD disc";
    CDEmuExit();
    CindLibExit();
    return StartError::NotNeoGeoCD;
  }

  // The frontend's settings: 32-bit pixels, 44,100 Hz sound (CD audio is mixed one for one), FM
  // rendered at the chip's rate and resampled, as the core's option has it by default.
  CindHighCol = PackXRGB;
  nCindBpp = 4;
  nCindSoundRate = 44100;
  nFMInterpolation = 3;
  nCindLayer = 0xFF | (nCindLayer & ~0xFF);
  nSpriteEnable = 0xFF;
  NeoSystem = NeoCDBios = NeoOverscan = 0;
  ApplyDipDefaults();
  if (CindDrvInit() != 0) {
    error = "the machine failed to start (see the lines above)";
    CindDrvExit();
    CDEmuExit();
    CindLibExit();
    return StartError::MachineFailed;
  }
  NeoCDInfo_Init();
  running = true;
  return StartError::None;
}

StartError Session::StartCartridge(const std::string& romPath, const std::string& rowName, std::string& error) {
  CindLibInit();
  const int row = CindDrvGetIndex(rowName.c_str());
  if (row < 0) {
    error = "the core has no row \"" + rowName + "\"";
    CindLibExit();
    return StartError::MachineFailed;
  }
  nCindDrvActive = uint32_t(row);

  // The archives the framework names for the row, in its order.
  std::vector<std::string> archives;
  char* zip = nullptr;
  for (uint32_t i = 0; CindDrvGetZipName(&zip, i) == 0; i++) archives.push_back(romPath + "/" + zip);

  std::string missing;
  if (!ReadRoms(archives, IsSearched, missing)) {
    error = "missing ROM: " + missing + " is in none of the archives of " + rowName + " in " + romPath;
    CindLibExit();
    return StartError::MissingBios;
  }

  CindHighCol = PackXRGB;
  nCindBpp = 4;
  nCindSoundRate = 44100;
  nCindLayer = 0xFF | (nCindLayer & ~0xFF);
  nSpriteEnable = 0xFF;
  NeoSystem = NeoOverscan = NeoFakeDip1 = NeoUniHW = 0;
  ApplyDipDefaults();
  // The board's calendar starts at the framework's fixed moment of a networked game instead of the
  // host's clock, so two runs give the same state image whenever they run.
  const int32_t netGame = kNetGame;
  kNetGame = 1;
  const int started = CindDrvInit();
  kNetGame = netGame;
  if (started != 0) {
    error = "the machine failed to start (see the lines above)";
    CindDrvExit();
    CindLibExit();
    CindExtLoadRom = nullptr;
    return StartError::MachineFailed;
  }
  running = cartridge = true;
  return StartError::None;
}

void Session::Stop() {
  if (!running) return;
  CindDrvExit();
  if (!cartridge) CDEmuExit();
  CindLibExit();
  CindExtLoadRom = nullptr;
  running = cartridge = false;
}

void Session::SetInputs(uint16_t p1, uint16_t p2) {
  for (int i = 0; i < 8; i++) {
    NeoJoy1[i] = (p1 >> i) & 1;
    NeoJoy2[i] = (p2 >> i) & 1;
  }
  NeoButton1[0] = (p1 >> 8) & 1;
  NeoButton1[1] = (p1 >> 9) & 1;
  NeoButton1[2] = (p2 >> 8) & 1;
  NeoButton1[3] = (p2 >> 9) & 1;
}

void Session::Frame(int width, uint8_t* pixels, int16_t* sound) {
  nNeoScreenWidth = width;
  nCindPitch = width * nCindBpp;
  pCindDraw = pixels;
  pCindSoundOut = sound;
  CindCountFrame();
  CindDrvFrame();
}

namespace {

// The rollback-netplay context's actions: state, NVRAM and memory card, RAM and driver data.
constexpr int kSaveAction = ACB_READ | ACB_FULLSCAN | ACB_NET_OPT;
constexpr int kLoadAction = ACB_WRITE | ACB_FULLSCAN | ACB_NET_OPT;

struct ImageCursor {
  uint8_t* at = nullptr;
  size_t size = 0;
} g_cursor;

int MeasureArea(CindStateArea* area) {
  g_cursor.size += area->length;
  return 0;
}

int SaveArea(CindStateArea* area) {
  std::memcpy(g_cursor.at, area->data, area->length);
  g_cursor.at += area->length;
  return 0;
}

int LoadArea(CindStateArea* area) {
  std::memcpy(area->data, g_cursor.at, area->length);
  g_cursor.at += area->length;
  return 0;
}

size_t ImageSize() {
  g_cursor.size = 4;
  CindAcb = MeasureArea;
  CindAreaScan(kSaveAction, nullptr);
  return g_cursor.size;
}

}  // namespace

std::vector<uint8_t> Session::SaveState() const {
  std::vector<uint8_t> image;
  SaveState(image);
  return image;
}

void Session::SaveState(std::vector<uint8_t>& image) const {
  image.resize(ImageSize());
  for (int i = 0; i < 4; i++) image[size_t(i)] = uint8_t(uint32_t(nCurrentFrame) >> (8 * i));
  g_cursor.at = image.data() + 4;
  CindAcb = SaveArea;
  CindAreaScan(kSaveAction, nullptr);
}

size_t Session::StateSize() const { return ImageSize(); }

bool Session::LoadState(const std::vector<uint8_t>& image) {
  // Checked before anything changes: the size, and the values that choose the areas it holds.
  if (image.size() < 4 || CindStateCheckImage(kLoadAction, image.data() + 4, image.size() - 4) != 0) return false;
  nCurrentFrame = int32_t(uint32_t(image[0]) | uint32_t(image[1]) << 8 | uint32_t(image[2]) << 16 |
                          uint32_t(image[3]) << 24);
  g_cursor.at = const_cast<uint8_t*>(image.data()) + 4;
  CindAcb = LoadArea;
  CindAreaScan(kLoadAction, nullptr);
  CindRecalcPal();
  return true;
}

int Session::SoundFrames() const { return nCindSoundLen; }

int Session::PictureWidth() const { return nNeoScreenWidth; }

uint32_t Session::ProgramCounter() const { return SekGetPC(0) & 0xFFFFFF; }

std::vector<uint8_t> Session::ProgramRam() const {
  const uint8_t* base = cartridge ? Neo68KRAM : Neo68KROM[0];
  const size_t size = size_t(cartridge ? nNeo68KRAMSize : nNeo68KROMSize[0]);
  std::vector<uint8_t> ram(base, base + size);
  for (size_t i = 0; i + 1 < ram.size(); i += 2) std::swap(ram[i], ram[i + 1]);
  return ram;
}

}  // namespace neocd

// Install and start: the operations behind the launcher's buttons.
#include "launcher/launcher_install.h"

#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "launcher/launcher_os.h"
#include "platform/file/file_stream.h"

namespace fs = std::filesystem;

LauncherState g_launcher;

const char* const kLauncherGameProgram = "qarnplay";
// The chosen image is stored under this name whatever it was called before. OtherChdInBase
// compares names with it exactly, case included.
const char* const kLauncherChdName = "Dunmere Grimhold Special.chd";

const LauncherFilter kLauncherChdFilter = {"Imagem CHD (*.chd)", "*.chd"};
const LauncherFilter kLauncherZipFilter = {"Arquivo ZIP (*.zip)", "*.zip"};

const LauncherView kLauncherSetupView = {
    false, "Configurar arquivos", "Instalar e jogar", "Selecione seu CHD e as duas BIOS para instalar.",
    540, "Aguardando arquivos"};
// The info text sits at y 343 instead of 540 because the file rows are hidden in this view and
// leave their space to it.
const LauncherView kLauncherReadyView = {
    true, "Pronto para jogar", "Jogar",
    "F1  ·  Opções do jogo     F4  ·  Widescreen\r\nPara partidas online, abra a Steam.", 343,
    "Arquivos configurados"};

namespace {

const char kMsgSelectFiles[] = "Selecione os tres arquivos: CHD, neocdz.zip e neogeo.zip.";
const char kMsgCheckNames[] = "Verifique os nomes: jogo .chd, neocdz.zip e neogeo.zip.";
const char kMsgNoProgramToInstall[] = "Executavel original nao encontrado em Support.";
// Ends in a space because the name of the file found is appended.
const char kMsgOtherChd[] =
    "Ja existe outro arquivo .chd na pasta Support, e o jogo aceita apenas um. Remova ou renomeie: ";
const char kMsgCopyFailed[] = "Nao foi possivel copiar os arquivos. Verifique espaco livre e permissoes.";
const char kMsgNoProgramToStart[] = "qarnplay nao foi encontrado na pasta Support.";
const char kMsgStartFailed[] = "Falha ao iniciar o jogo. Codigo Windows: ";
const char kStatusCopying[] = "Copiando os arquivos. Aguarde...";
const char kStatusStarted[] = "Jogo iniciado. Steam precisa estar aberta para jogar online.";

const char kSeparator = '/';

// A regular file, links followed; an empty path or any failed query counts as missing.
bool IsRegularFile(const std::string& path) { return rfexists(path.c_str()); }

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid UTF-8.
size_t DecodeUtf8(const std::string& text, size_t i, char32_t* cp) {
  // Plain char may be signed; the shifts and comparisons below need values from 0 to 255.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  // The high bits of the first byte give the length. A continuation byte (10xxxxxx) in first place
  // matches no case and gives 0.
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  // The mask keeps the payload bits of the first byte. For C3 A9, len is 2 and the mask 0x1F, so
  // value starts at 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
  char32_t value = len == 1 ? b0 : b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Smallest value allowed for each length, indexed by len. It rejects overlong forms: C0 80
  // decodes to 0, which is below 0x80.
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

// Inverse of DecodeUtf8: 0xE9 is below 0x800 and becomes C3 A9. The value must not exceed
// 0x10FFFF, since four bytes are the longest form written.
void EncodeUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// An error of 0 is replaced by EIO, so that the exception never carries a code that means success.
[[noreturn]] void ThrowCopyError(const char* what, const std::string& source, const std::string& target,
                                 int error) {
  throw fs::filesystem_error(what, source, target, std::error_code(error ? error : EIO, std::generic_category()));
}

struct RfileCloser {
  void operator()(RFILE* f) const { rfclose(f); }
};
using RfilePtr = std::unique_ptr<RFILE, RfileCloser>;

// Writes the copy into a new file beside the target and renames it over the target when all of it
// is on disk, so the target is always the old file or the new one; a symlink at the target is
// replaced, never followed, and a failed copy leaves no temporary file behind.
void CopyReplacing(const std::string& source, const std::string& target) {
  RfilePtr in(rfopen(source.c_str(), "rb"));
  if (!in) ThrowCopyError("copy: open source", source, target, errno);
  RfilePtr out(rfopen_replace_entry(target.c_str()));
  if (!out) ThrowCopyError("copy: create temporary file", source, target, errno);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    // A full buffer means there may be more; a short count means end of file or a read error,
    // which rferror tells apart. A file of exactly 1 MiB takes a second read that returns 0 and
    // writes nothing.
    int64_t n = rfread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0 && rfwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) != n) {
      ThrowCopyError("copy: write", source, target, errno);
    }
    if (n < static_cast<int64_t>(buffer.size())) {
      if (rferror(in.get())) ThrowCopyError("copy: read", source, target, errno);
      break;
    }
  }
  // release() gives the stream up to rfcommit, so RfileCloser does not close it a second time.
  if (rfcommit(out.release()) != 0) ThrowCopyError("copy: commit", source, target, errno);
}

// A ".chd" file in Support other than the launcher's own copy; the game program refuses to start
// beside a second one. Empty when there is none or the folder cannot be read.
std::string OtherChdInBase() {
  std::error_code ec;
  std::string found;
  for (fs::directory_iterator it(g_launcher.base_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == kLauncherChdName || LauncherLowerCase(LauncherExtension(name)) != ".chd") continue;
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) continue;
    // Keeps the smallest name, so the warning does not depend on the order in which the folder is
    // listed.
    if (found.empty() || name < found) found = name;
  }
  return found;
}

}  // namespace

std::string LauncherJoinPath(const std::string& left, const std::string& right) {
  if (left.empty() || left.back() == kSeparator) return left + right;
  return left + kSeparator + right;
}

// Must run before any function that reads these paths. For "/opt/q" the base folder becomes
// "/opt/q/Support"; for "/" it becomes "/Support", without a doubled separator.
void LauncherSetPaths(const std::string& program_folder) {
  g_launcher.program_folder = program_folder;
  g_launcher.base_folder = LauncherJoinPath(program_folder, "Support");
  g_launcher.bios_folder =
      LauncherJoinPath(LauncherJoinPath(LauncherJoinPath(g_launcher.base_folder, "qarn-runtime"), "system"), "zyvo");
  g_launcher.game_path = LauncherJoinPath(g_launcher.base_folder, kLauncherGameProgram);
  g_launcher.chd_target = LauncherJoinPath(g_launcher.base_folder, kLauncherChdName);
}

std::string LauncherFileName(const std::string& path) {
  size_t slash = path.rfind(kSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LauncherExtension(const std::string& path) {
  std::string name = LauncherFileName(path);
  size_t dot = name.rfind('.');
  // A dot in first place marks a hidden name, not an extension. ".." needs its own test because
  // its last dot is at index 1.
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  return name.substr(dot);
}

std::string LauncherLowerCase(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = DecodeUtf8(text, i, &cp);
    if (len == 0) {
      // An undecodable byte is copied as it is and decoding resumes at the next one, so the loop
      // always advances.
      out += text[i++];
      continue;
    }
    EncodeUtf8(static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp))), &out);
    i += len;
  }
  return out;
}

void LauncherUpdateView(bool force_setup) {
  // The installed test runs even when the setup view is forced.
  bool installed = LauncherIsInstalled();
  // LauncherInstallAndPlay tests this same flag, so forcing the setup view also makes the main
  // button install again.
  g_launcher.ready = installed && !force_setup;
  g_launcher.ui->ShowView(g_launcher.ready ? kLauncherReadyView : kLauncherSetupView);
}

void LauncherBrowseFile(LauncherBox box, const LauncherFilter& filter) {
  std::optional<std::string> chosen = g_launcher.ui->ChooseFile(filter);
  if (chosen) g_launcher.ui->SetPathText(box, *chosen);
}

// Presence alone counts: all three files must be there, and their contents are not read.
bool LauncherIsInstalled() {
  return IsRegularFile(g_launcher.chd_target) &&
         IsRegularFile(LauncherJoinPath(g_launcher.bios_folder, "neocdz.zip")) &&
         IsRegularFile(LauncherJoinPath(g_launcher.bios_folder, "neogeo.zip"));
}

void LauncherCopyIfDifferent(const std::string& source, const std::string& target) {
  // Same device and inode; a target that does not exist yet is a different file.
  std::error_code ec;
  // Skips the copy when the user picks the installed file itself. If the comparison fails, the
  // copy goes ahead and reports the error.
  if (fs::equivalent(source, target, ec) && !ec) return;
  CopyReplacing(source, target);
}

void LauncherStartGame() {
  LauncherUi& ui = *g_launcher.ui;
  if (!IsRegularFile(g_launcher.game_path)) {
    ui.ShowWarning(kMsgNoProgramToStart);
    return;
  }
  long pid = 0;
  // Support becomes the working folder of the game program.
  int error = LauncherSpawn(g_launcher.game_path, g_launcher.base_folder, &pid);
  if (error != 0) {
    ui.ShowWarning(kMsgStartFailed + std::to_string(static_cast<unsigned>(error)));
    return;
  }
  ui.GameStarted(pid);
  ui.SetStatus(kStatusStarted);
}

// Main button handler. A ready launcher starts the game at once; otherwise the files are checked,
// copied and then started.
void LauncherInstallAndPlay() {
  if (g_launcher.busy) return;
  if (g_launcher.ready) {
    LauncherStartGame();
    return;
  }
  LauncherUi& ui = *g_launcher.ui;
  const std::string chd = ui.PathText(LauncherBox::Chd);
  const std::string cd_bios = ui.PathText(LauncherBox::CdBios);
  const std::string cart_bios = ui.PathText(LauncherBox::CartBios);

  // Every check runs before anything is written.
  for (const std::string* path : {&chd, &cd_bios, &cart_bios}) {
    if (!IsRegularFile(*path)) {
      ui.ShowWarning(kMsgSelectFiles);
      return;
    }
  }
  if (LauncherLowerCase(LauncherExtension(chd)) != ".chd" ||
      LauncherLowerCase(LauncherFileName(cd_bios)) != "neocdz.zip" ||
      LauncherLowerCase(LauncherFileName(cart_bios)) != "neogeo.zip") {
    ui.ShowWarning(kMsgCheckNames);
    return;
  }
  if (!IsRegularFile(g_launcher.game_path)) {
    ui.ShowWarning(kMsgNoProgramToInstall);
    return;
  }
  // The game program takes the only ".chd" in its folder: with a second one it would not start.
  if (std::string other = OtherChdInBase(); !other.empty()) {
    ui.ShowWarning(kMsgOtherChd + other);
    return;
  }

  // Blocks a second entry while the copy or its warning dialog is active.
  g_launcher.busy = true;
  ui.SetMainEnabled(false);
  ui.SetStatus(kStatusCopying);
  try {
    fs::create_directories(g_launcher.bios_folder);
    LauncherCopyIfDifferent(chd, g_launcher.chd_target);
    LauncherCopyIfDifferent(cd_bios, LauncherJoinPath(g_launcher.bios_folder, "neocdz.zip"));
    LauncherCopyIfDifferent(cart_bios, LauncherJoinPath(g_launcher.bios_folder, "neogeo.zip"));
    // Comes before the start because showing a view resets the status line, which
    // LauncherStartGame then sets to its own message.
    LauncherUpdateView(false);
    LauncherStartGame();
  } catch (const std::exception&) {
    ui.ShowWarning(kMsgCopyFailed);
  }
  // Reached after success and after a caught failure alike, so the button is usable again.
  g_launcher.busy = false;
  ui.SetMainEnabled(true);
}

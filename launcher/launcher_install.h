// Install and start: checks the user's three files, copies them into the layout the game program
// expects under "Support", and starts the game program. Free of any toolkit: the window reaches it
// through LauncherUi, and tests put a fake in its place.
#pragma once

#include <optional>
#include <string>

// The three path boxes of the setup view.
enum class LauncherBox { Chd, CdBios, CartBios };

// One filter of the open-file dialog: what the user reads and the file-name pattern.
struct LauncherFilter {
  const char* description;
  const char* pattern;
};

extern const LauncherFilter kLauncherChdFilter;
extern const LauncherFilter kLauncherZipFilter;

// What one of the two views shows.
struct LauncherView {
  bool ready;
  const char* heading;
  const char* main_button;
  const char* info;
  int info_y;
  const char* status;
};

extern const LauncherView kLauncherSetupView;
extern const LauncherView kLauncherReadyView;

// The window side of the install logic.
class LauncherUi {
 public:
  virtual ~LauncherUi() = default;
  virtual std::string PathText(LauncherBox box) = 0;
  virtual void SetPathText(LauncherBox box, const std::string& text) = 0;
  // The chosen file's full path; nothing when the user cancels or the dialog fails.
  virtual std::optional<std::string> ChooseFile(const LauncherFilter& filter) = 0;
  // A modal warning titled "Dunmere Online" with a single OK button.
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetMainEnabled(bool enabled) = 0;
  virtual void ShowView(const LauncherView& view) = 0;
  // The game program was started as process pid; the launcher never waits for it, but reaps it.
  virtual void GameStarted(long pid) = 0;
};

// The launcher's one state, for the process.
struct LauncherState {
  std::string program_folder;  // folder of the launcher's own file
  std::string base_folder;     // "Support" beside it
  std::string bios_folder;     // Support/qarn-runtime/system/zyvo
  std::string game_path;       // Support/qarnplay
  std::string chd_target;      // Support/Dunmere Grimhold Special.chd
  bool ready = false;
  bool busy = false;
  LauncherUi* ui = nullptr;
};

extern LauncherState g_launcher;

// Name of the game program in "Support", as it lies on disk here.
extern const char* const kLauncherGameProgram;
extern const char* const kLauncherChdName;

// Joins two path parts with one separator unless the left part already ends in one.
std::string LauncherJoinPath(const std::string& left, const std::string& right);
// Fills the paths of g_launcher from the program folder.
void LauncherSetPaths(const std::string& program_folder);

// Text after the last separator.
std::string LauncherFileName(const std::string& path);
// The file name from its last dot on; empty when it has none (".chd", ".", "..").
std::string LauncherExtension(const std::string& path);
// Every character lowered with towlower (UTF-8 in and out; bytes that are no UTF-8 stay).
std::string LauncherLowerCase(const std::string& text);

// Recomputes the view from what is on disk (or the setup view when forced) and shows it.
void LauncherUpdateView(bool force_setup);
void LauncherBrowseFile(LauncherBox box, const LauncherFilter& filter);
void LauncherInstallAndPlay();
bool LauncherIsInstalled();
void LauncherStartGame();
// Copies source over target unless both name the same file; throws std::filesystem::filesystem_error.
// The target is replaced whole or not at all.
void LauncherCopyIfDifferent(const std::string& source, const std::string& target);

// The launcher window on GTK 3 with cairo.
#include "launcher/launcher_window.h"

#include <array>
#include <memory>
#include <vector>

#include "launcher/launcher_install.h"
#include "platform/program/program.h"

// Builds the launcher window from a table of fixed-position controls and connects it to the
// install logic. LauncherMain sets the paths, starts GTK, calls LauncherCreateWindow and runs the
// main loop until OnDestroy ends it. Clicks go through OnButtonClicked to the install functions,
// which answer through g_launcher.ui, here the GtkLauncherUi object that changes the widgets.
// Widgets, fonts and banner pictures live in s_win, which serves one window at a time:
// LauncherCreateWindow fills it and OnDestroy releases it. Background, banner and button faces are
// painted by hand in the draw handlers, while labels and path boxes take their colours from the
// style sheet.
extern "C" void qarn_launcher_register_resource(void);

namespace {

struct Rgb {
  int r, g, b;
};

constexpr Rgb kBackground = {23, 24, 33};
constexpr Rgb kCardColour = {32, 30, 42};
constexpr Rgb kMainFace = {255, 177, 97};
constexpr Rgb kMainPressed = {236, 151, 75};
constexpr Rgb kOtherFace = {46, 41, 55};
constexpr Rgb kOtherPressed = {67, 54, 70};
constexpr Rgb kDisabledFace = {61, 56, 65};
constexpr Rgb kMainText = {32, 20, 29};
constexpr Rgb kButtonText = {244, 238, 246};

// Written as right minus left and bottom minus top, since GdkRectangle holds a size: 784 wide and
// 345 high, ending at x 812 and y 593.
constexpr GdkRectangle kCard = {28, 248, 812 - 28, 593 - 248};
constexpr int kBannerWidth = 840;
constexpr int kBannerHeight = 228;
constexpr int kBannerFrames = 14;
// One round of the 14 frames takes 14 * 110 = 1540 ms.
constexpr guint kBannerPeriodMs = 110;

const char kTitle[] = "GRIMHOLD VXK | Dunmere Grimhold Special (Neo Geo CD)";
const char kWarningTitle[] = "Dunmere Online";
// Debian has no Segoe faces; fontconfig takes the next family that it has.
const char kTextFamily[] = "Segoe UI Variable Text,DejaVu Sans,sans-serif";
const char kDisplayFamily[] = "Segoe UI Variable Display,DejaVu Sans,sans-serif";

enum class Kind { Static, Edit, Button };
enum class Font { Text, Bold, Display };

constexpr int kIdChdChoose = 1001;
constexpr int kIdCdBiosChoose = 1002;
constexpr int kIdCartBiosChoose = 1003;
constexpr int kIdMain = 1004;
constexpr int kIdChange = 1005;

struct ControlSpec {
  LauncherControl control;
  Kind kind;
  // Travels as signal data to OnDrawButton and OnButtonClicked; labels and boxes have 0.
  int id;
  const char* text;
  GdkRectangle rect;
  // Applied to labels and path boxes only; OnDrawButton draws button text in the bold font
  // whatever is given here.
  Font font;
};

// In the order of creation; the heading and the main button end with the font given last.
const ControlSpec kControls[] = {
    {LauncherControl::Heading, Kind::Static, 0, "CONFIGURAR JOGO", {48, 267, 744, 44}, Font::Display},
    {LauncherControl::ChdLabel, Kind::Static, 0, "Imagem do jogo · CHD", {48, 321, 744, 22}, Font::Text},
    {LauncherControl::ChdBox, Kind::Edit, 0, "", {48, 345, 604, 34}, Font::Text},
    {LauncherControl::ChdChoose, Kind::Button, kIdChdChoose, "Selecionar", {668, 345, 124, 34}, Font::Text},
    {LauncherControl::CdBiosLabel, Kind::Static, 0, "BIOS Neo Geo CD · neocdz.zip", {48, 391, 744, 22}, Font::Text},
    {LauncherControl::CdBiosBox, Kind::Edit, 0, "", {48, 415, 604, 34}, Font::Text},
    {LauncherControl::CdBiosChoose, Kind::Button, kIdCdBiosChoose, "Selecionar", {668, 415, 124, 34}, Font::Text},
    {LauncherControl::CartBiosLabel, Kind::Static, 0, "BIOS Neo Geo · neogeo.zip", {48, 461, 744, 22}, Font::Text},
    {LauncherControl::CartBiosBox, Kind::Edit, 0, "", {48, 485, 604, 34}, Font::Text},
    {LauncherControl::CartBiosChoose, Kind::Button, kIdCartBiosChoose, "Selecionar", {668, 485, 124, 34}, Font::Text},
    {LauncherControl::Info, Kind::Static, 0, "", {48, 540, 744, 55}, Font::Text},
    {LauncherControl::MainButton, Kind::Button, kIdMain, "INSTALAR E JOGAR", {598, 615, 194, 44}, Font::Bold},
    {LauncherControl::ChangeButton, Kind::Button, kIdChange, "Alterar arquivos", {411, 615, 171, 44}, Font::Text},
    {LauncherControl::Status, Kind::Static, 0, "", {48, 625, 348, 24}, Font::Text},
};
// Compares the counts only. Each control must still appear exactly once in the table, because a
// control left out would keep a null entry in s_win.controls.
static_assert(std::size(kControls) == static_cast<size_t>(LauncherControl::Count));

// Static texts and path boxes: the card behind them, the status line on the window background.
const char kCss[] =
    "window.qarn-launcher { background-color: rgb(23,24,33); background-image: none; }\n"
    ".qarn-static { color: rgb(240,240,240); background-color: rgb(32,30,42); }\n"
    ".qarn-status { color: rgb(240,240,240); background-color: rgb(23,24,33); }\n"
    "entry.qarn-path { color: rgb(240,240,240); background-color: rgb(32,30,42); background-image: none;"
    " border: 1px solid rgb(100,100,100); border-radius: 0; box-shadow: none; outline: none;"
    " min-height: 0; padding: 0 5px; }\n"
    "button.qarn-button { min-height: 0; min-width: 0; padding: 0; border-width: 0; }\n";

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

struct FontFree {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontFree>;

// The window's share of the launcher state; the rest is g_launcher.
struct WindowState {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  // Indexed by LauncherControl; the entries are null before LauncherCreateWindow and again after
  // OnDestroy.
  std::array<GtkWidget*, static_cast<size_t>(LauncherControl::Count)> controls{};
  FontPtr text_font, bold_font, display_font;
  Surface still_banner;
  // Decides which banner DrawBanner uses. It stays true when the animated picture was loaded but
  // was too short to give frames.
  bool animated_loaded = false;
  std::vector<Surface> frames;  // the animated banner cut into its frames; none when too short
  // Runs from 0 to 13. CutFrames gives either 14 frames or none, so the index is valid whenever
  // frames is not empty.
  int banner_frame = 0;
  // GLib source id of the banner timer; 0 means that none is running.
  guint timer = 0;
};

WindowState s_win;

GtkWidget* Control(LauncherControl c) { return s_win.controls[static_cast<size_t>(c)]; }

GtkWidget* BoxWidget(LauncherBox box) {
  switch (box) {
    case LauncherBox::Chd: return Control(LauncherControl::ChdBox);
    case LauncherBox::CdBios: return Control(LauncherControl::CdBiosBox);
    case LauncherBox::CartBios: return Control(LauncherControl::CartBiosBox);
  }
  return nullptr;
}

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void FillRect(cairo_t* cr, const GdkRectangle& r, Rgb c) {
  SetColour(cr, c);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill(cr);
}

// An absolute size is in device units, so the text keeps its pixel height whatever the screen's
// DPI setting, as the fixed control rectangles require.
FontPtr MakeFont(const char* family, int pixels, PangoWeight weight) {
  FontPtr font(pango_font_description_new());
  pango_font_description_set_family(font.get(), family);
  // The character height, not the cell height.
  pango_font_description_set_absolute_size(font.get(), pixels * PANGO_SCALE);
  pango_font_description_set_weight(font.get(), weight);
  return font;
}

// The result is borrowed from s_win and valid until OnDestroy; the caller must not free it.
const PangoFontDescription* FontOf(Font f) {
  switch (f) {
    case Font::Text: return s_win.text_font.get();
    case Font::Bold: return s_win.bold_font.get();
    case Font::Display: return s_win.display_font.get();
  }
  return nullptr;
}

// A bitmap file at its own size; none when it is missing or cannot be read.
Surface LoadBitmap(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return {};
  int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  // The picture is copied into a cairo surface once, so repainting needs no conversion and the
  // pixbuf can be released.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  cairo_t* cr = cairo_create(surface.get());
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_object_unref(pixbuf);
  // Cairo ignores drawing on a surface in error, so one check at the end also covers a failed
  // creation.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  return surface;
}

// Cuts the animated banner into its 14 stacked frames, each its own surface so that stretching one
// never blends in rows of the next. Rows below the 14th frame are never shown; a bitmap shorter
// than 14 rows gives no frame at all.
std::vector<Surface> CutFrames(cairo_surface_t* banner) {
  std::vector<Surface> frames;
  int w = cairo_image_surface_get_width(banner);
  // Integer division drops leftover rows: a height of 1596 gives 114 rows a frame, and so does
  // 1600.
  int frame_h = cairo_image_surface_get_height(banner) / kBannerFrames;
  if (frame_h <= 0) return frames;
  for (int k = 0; k < kBannerFrames; ++k) {
    Surface frame(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, frame_h));
    cairo_t* cr = cairo_create(frame.get());
    // Shifts the whole strip up so that frame k lands at the top: with 114 rows, frame 2 is drawn
    // at y -228. The surface bounds cut off the rest.
    cairo_set_source_surface(cr, banner, 0, -k * frame_h);
    cairo_paint(cr);
    cairo_destroy(cr);
    frames.push_back(std::move(frame));
  }
  return frames;
}

void DrawBanner(cairo_t* cr) {
  cairo_surface_t* source = nullptr;
  if (s_win.animated_loaded) {
    // An animated banner without frames draws nothing; the still one does not step in.
    if (s_win.frames.empty()) return;
    source = s_win.frames[s_win.banner_frame].get();
  } else {
    source = s_win.still_banner.get();
  }
  int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
  cairo_save(cr);
  // Limits painting to the strip. With the padded edges set below, cairo_paint would otherwise
  // colour everything outside the picture as well.
  cairo_rectangle(cr, 0, 0, kBannerWidth, kBannerHeight);
  cairo_clip(cr);
  // Stretches any picture size to the strip: a 420 x 114 frame is scaled by 2 in both directions.
  cairo_scale(cr, static_cast<double>(kBannerWidth) / w, static_cast<double>(kBannerHeight) / h);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // Repeats the border pixels outwards, so that smoothing does not blend the edges with
  // transparency. The setting belongs to the current source and must follow
  // cairo_set_source_surface.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Paints under the controls: background, card and banner strip.
gboolean OnPaint(GtkWidget*, cairo_t* cr, gpointer) {
  GdkRectangle update;
  // With an empty clip there is nothing to paint. Returning FALSE, here and at the end, lets GTK
  // go on to draw the child controls on top.
  if (!gdk_cairo_get_clip_rectangle(cr, &update)) return FALSE;
  bool banner = s_win.still_banner || s_win.animated_loaded;
  // The banner covers its strip, so the background fill leaves it alone.
  GdkRectangle fill = update;
  if (banner && fill.y < kBannerHeight) {
    // Keeps only the part below the strip: an update from y 200 to 300 becomes y 228 with height
    // 72. An update wholly inside the strip gives a height of 0 or less and is skipped below.
    fill.height = update.y + update.height - kBannerHeight;
    fill.y = kBannerHeight;
  }
  if (fill.height > 0) FillRect(cr, fill, kBackground);
  FillRect(cr, kCard, kCardColour);
  if (banner && update.y < kBannerHeight) DrawBanner(cr);
  return FALSE;
}

gboolean OnBannerTimer(gpointer) {
  // Only moves the index and asks for a repaint of the strip; OnPaint does the drawing later, from
  // the main loop.
  s_win.banner_frame = (s_win.banner_frame + 1) % kBannerFrames;
  gtk_widget_queue_draw_area(s_win.fixed, 0, 0, kBannerWidth, kBannerHeight);
  return G_SOURCE_CONTINUE;
}

// The owner-drawn buttons: a flat face, the bold text centred on one line, a focus rectangle.
gboolean OnDrawButton(GtkWidget* button, cairo_t* cr, gpointer data) {
  int id = GPOINTER_TO_INT(data);
  bool main_button = id == kIdMain;
  bool enabled = gtk_widget_is_sensitive(button);
  bool pressed = (gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_ACTIVE) != 0;
  GdkRectangle item = {0, 0, gtk_widget_get_allocated_width(button), gtk_widget_get_allocated_height(button)};
  // Disabled wins over pressed, and both win over the normal face. The main button has its own
  // colours only while it is enabled.
  Rgb face = !enabled    ? kDisabledFace
             : pressed   ? (main_button ? kMainPressed : kOtherPressed)
                         : (main_button ? kMainFace : kOtherFace);
  FillRect(cr, item, face);

  Rgb text_colour = main_button && enabled ? kMainText : kButtonText;
  PangoLayout* layout = gtk_widget_create_pango_layout(button, LauncherGetWindowText(button).c_str());
  pango_layout_set_font_description(layout, s_win.bold_font.get());
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  SetColour(cr, text_colour);
  // Integer halves keep the text on whole pixels: text 150 wide on the 194-wide main button starts
  // at x 22.
  cairo_move_to(cr, (item.width - tw) / 2, (item.height - th) / 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);

  if (gtk_widget_has_focus(button)) {
    static const double kDots[] = {1.0, 1.0};
    cairo_set_dash(cr, kDots, 2, 0);
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset centres the one-pixel line on a pixel row. On a button 124 wide it
    // runs from 4.5 to 119.5, leaving 4 pixels free on each side.
    cairo_rectangle(cr, 4.5, 4.5, item.width - 9, item.height - 9);
    cairo_stroke(cr);
  }
  return TRUE;  // nothing of the theme's button is drawn
}

// The ids are those given in kControls, passed as signal data by MakeControl. "Change" only
// switches to the setup view; the installed files stay as they are.
void OnButtonClicked(GtkButton*, gpointer data) {
  switch (GPOINTER_TO_INT(data)) {
    case kIdChdChoose: LauncherBrowseFile(LauncherBox::Chd, kLauncherChdFilter); break;
    case kIdCdBiosChoose: LauncherBrowseFile(LauncherBox::CdBios, kLauncherZipFilter); break;
    case kIdCartBiosChoose: LauncherBrowseFile(LauncherBox::CartBios, kLauncherZipFilter); break;
    case kIdMain: LauncherInstallAndPlay(); break;
    case kIdChange: LauncherUpdateView(true); break;
  }
}

// Tab and Shift+Tab visit the visible, enabled buttons in the order of creation, as a dialog does;
// the path boxes are never visited.
gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer) {
  // FALSE leaves all other keys to GTK's normal handling, such as Space on a focused button.
  if (event->keyval != GDK_KEY_Tab && event->keyval != GDK_KEY_ISO_Left_Tab && event->keyval != GDK_KEY_KP_Tab) {
    return FALSE;
  }
  // Shift+Tab may arrive as its own key symbol, ISO_Left_Tab, or as a Tab with the Shift bit set;
  // both mean backward.
  bool backward = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK) != 0;
  std::vector<GtkWidget*> stops;
  for (const ControlSpec& spec : kControls) {
    GtkWidget* w = Control(spec.control);
    if (spec.kind == Kind::Button && gtk_widget_get_visible(w) && gtk_widget_is_sensitive(w)) stops.push_back(w);
  }
  // TRUE consumes the key, so GTK does not move the focus by its own rules.
  if (stops.empty()) return TRUE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  // These starting values apply when no listed button has the focus: Tab takes the first and
  // Shift+Tab the last. Otherwise the loop wraps round: with 4 stops, forward from 3 gives 0 and
  // backward from 0 gives (0 + 4 - 1) % 4 = 3.
  size_t n = stops.size(), next = backward ? n - 1 : 0;
  for (size_t i = 0; i < n; ++i) {
    if (stops[i] == focus) next = backward ? (i + n - 1) % n : (i + 1) % n;
  }
  gtk_widget_grab_focus(stops[next]);
  return TRUE;
}

// GLib has already reaped the child when this runs; the call releases what the process id may
// still hold.
void OnChildExit(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

void OnDestroy(GtkWidget*, gpointer) {
  // The timer goes first, because OnBannerTimer uses the widgets that are being destroyed.
  if (s_win.timer != 0) g_source_remove(s_win.timer);
  s_win.timer = 0;
  s_win.frames.clear();
  s_win.still_banner.reset();
  s_win.animated_loaded = false;
  s_win.text_font.reset();
  s_win.bold_font.reset();
  s_win.display_font.reset();
  s_win.window = nullptr;
  s_win.controls.fill(nullptr);
  // The install functions use this pointer without a test, so those that reach the window must not
  // be called after this point until a new one exists.
  g_launcher.ui = nullptr;
  // Quits only when a main loop is running, so a window can also be created and destroyed without
  // one.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Turns each letter into a set of both cases: "*.chd" becomes "*.[cC][hH][dD]". The pattern given
// must not contain bracket sets of its own, as their letters would be expanded too.
std::string FilterPattern(const char* pattern) {
  // Windows matches file names without regard to case; a GTK pattern does not.
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    char lower = g_ascii_tolower(*p), upper = g_ascii_toupper(*p);
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else {
      out += *p;
    }
  }
  return out;
}

// The window's answer to the install logic. It keeps no state of its own and works on the widgets
// in s_win, so its methods need a window that is still alive.
class GtkLauncherUi final : public LauncherUi {
 public:
  std::string PathText(LauncherBox box) override { return LauncherGetWindowText(BoxWidget(box)); }

  void SetPathText(LauncherBox box, const std::string& text) override {
    // A path that is no UTF-8 can only be shown by its display form; the install then finds no
    // such file and says so.
    if (g_utf8_validate(text.c_str(), -1, nullptr)) {
      gtk_entry_set_text(GTK_ENTRY(BoxWidget(box)), text.c_str());
    } else {
      char* shown = g_filename_display_name(text.c_str());
      gtk_entry_set_text(GTK_ENTRY(BoxWidget(box)), shown);
      g_free(shown);
    }
  }

  // Runs a nested main loop until the dialog is answered, so other events, including the banner
  // timer, are still handled meanwhile.
  std::optional<std::string> ChooseFile(const LauncherFilter& filter) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        nullptr, GTK_WINDOW(s_win.window), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.description);
    gtk_file_filter_add_pattern(file_filter, FilterPattern(filter.pattern).c_str());
    // The chooser takes over the new filter's floating reference, so the filter is not released
    // here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), file_filter);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      // The name can be null even after the user accepts, when the choice has no local path; the
      // result then stays empty, as on cancel.
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        chosen = name;
        g_free(name);
      }
    }
    // A native chooser is no widget, so it is dropped with an unref and not with
    // gtk_widget_destroy.
    g_object_unref(chooser);
    return chosen;
  }

  void ShowWarning(const std::string& text) override {
    // The text goes in through "%s" because it may contain a file name, whose percent signs must
    // not be read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(s_win.window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kWarningTitle);
    gtk_dialog_run(GTK_DIALOG(dialog));
    // gtk_dialog_run returns with the dialog still in existence, so it has to be destroyed here.
    gtk_widget_destroy(dialog);
  }

  void SetStatus(const std::string& text) override {
    gtk_label_set_text(GTK_LABEL(Control(LauncherControl::Status)), text.c_str());
  }

  // Besides blocking clicks, an insensitive button gets the disabled face in OnDrawButton and is
  // left out of the Tab order in OnKeyPress.
  void SetMainEnabled(bool enabled) override { gtk_widget_set_sensitive(Control(LauncherControl::MainButton), enabled); }

  // Switches between the views by hiding and showing the same widgets, so the paths in the boxes
  // survive the change. It also overwrites the status line, so a message of one's own must be set
  // afterwards.
  void ShowView(const LauncherView& view) override {
    bool setup = !view.ready;
    for (LauncherControl c : {LauncherControl::ChdLabel, LauncherControl::ChdBox, LauncherControl::ChdChoose,
                              LauncherControl::CdBiosLabel, LauncherControl::CdBiosBox, LauncherControl::CdBiosChoose,
                              LauncherControl::CartBiosLabel, LauncherControl::CartBiosBox,
                              LauncherControl::CartBiosChoose}) {
      gtk_widget_set_visible(Control(c), setup);
    }
    gtk_fixed_move(GTK_FIXED(s_win.fixed), Control(LauncherControl::Info), 48, view.info_y);
    gtk_widget_set_visible(Control(LauncherControl::ChangeButton), view.ready);
    gtk_label_set_text(GTK_LABEL(Control(LauncherControl::Heading)), view.heading);
    gtk_button_set_label(GTK_BUTTON(Control(LauncherControl::MainButton)), view.main_button);
    gtk_label_set_text(GTK_LABEL(Control(LauncherControl::Info)), view.info);
    gtk_label_set_text(GTK_LABEL(Control(LauncherControl::Status)), view.status);
  }

  // The watch lets GLib reap the game when it ends, so no zombie process remains; pid must be a
  // child of this process.
  void GameStarted(long pid) override { g_child_watch_add(static_cast<GPid>(pid), OnChildExit, nullptr); }
};

GtkLauncherUi s_ui;

// Needs s_win.fixed and the fonts to exist already. The widget returned belongs to the container,
// and s_win.controls keeps only a plain pointer.
GtkWidget* MakeControl(const ControlSpec& spec) {
  GtkWidget* w = nullptr;
  switch (spec.kind) {
    case Kind::Static: {
      w = gtk_label_new(spec.text);
      GtkLabel* label = GTK_LABEL(w);
      gtk_label_set_xalign(label, 0.0f);
      gtk_label_set_yalign(label, 0.0f);
      gtk_label_set_line_wrap(label, TRUE);
      gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD);
      PangoAttrList* attrs = pango_attr_list_new();
      // The attribute copies the font and covers the whole text by default, so it still applies
      // after ShowView changes the label.
      pango_attr_list_insert(attrs, pango_attr_font_desc_new(FontOf(spec.font)));
      gtk_label_set_attributes(label, attrs);
      // The label holds its own reference to the list; only ours is dropped here.
      pango_attr_list_unref(attrs);
      bool status = spec.control == LauncherControl::Status;
      gtk_style_context_add_class(gtk_widget_get_style_context(w), status ? "qarn-status" : "qarn-static");
      break;
    }
    case Kind::Edit: {
      w = gtk_entry_new();
      gtk_editable_set_editable(GTK_EDITABLE(w), FALSE);
      gtk_widget_set_can_focus(w, FALSE);  // no tab stop
      PangoAttrList* attrs = pango_attr_list_new();
      pango_attr_list_insert(attrs, pango_attr_font_desc_new(FontOf(spec.font)));
      gtk_entry_set_attributes(GTK_ENTRY(w), attrs);
      pango_attr_list_unref(attrs);
      gtk_style_context_add_class(gtk_widget_get_style_context(w), "qarn-path");
      break;
    }
    case Kind::Button: {
      // The text is kept on the button and drawn by OnDrawButton in the bold font.
      w = gtk_button_new_with_label(spec.text);
      gtk_widget_set_can_focus(w, TRUE);
      gtk_style_context_add_class(gtk_widget_get_style_context(w), "qarn-button");
      // This handler runs before GTK's own drawing of the button and stops it by returning TRUE.
      g_signal_connect(w, "draw", G_CALLBACK(OnDrawButton), GINT_TO_POINTER(spec.id));
      g_signal_connect(w, "clicked", G_CALLBACK(OnButtonClicked), GINT_TO_POINTER(spec.id));
      break;
    }
  }
  // A size request is only a minimum; the zero padding and minimum sizes in kCss keep the theme
  // from making the control larger.
  gtk_widget_set_size_request(w, spec.rect.width, spec.rect.height);
  gtk_fixed_put(GTK_FIXED(s_win.fixed), w, spec.rect.x, spec.rect.y);
  // Each child is shown here, so showing the window alone is enough later; ShowView then hides
  // what its view does not need.
  gtk_widget_show(w);
  return w;
}

void SetIcons(GtkWidget* window) {
  static const int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
  GList* icons = nullptr;
  for (int size : kSizes) {
    std::string path = "/qarn/launcher/icon-" + std::to_string(size) + ".png";
    // A size missing from the resources is skipped, and the window manager picks from the rest.
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_default_icon_list(icons);
  gtk_window_set_icon_list(GTK_WINDOW(window), icons);
  // Both calls above keep their own references, so the list and its pictures can be released.
  g_list_free_full(icons, g_object_unref);
}

// Runs once per process, since resources and style provider outlast any window. It must come
// before SetIcons, which reads the registered resources.
void InstallStyles() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  qarn_launcher_register_resource();
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

GtkWidget* LauncherWidget(LauncherControl control) { return Control(control); }

// One reader for all three control kinds, used for the path boxes and for the text OnDrawButton
// paints. A null or other widget matches no case and gives an empty string.
std::string LauncherGetWindowText(GtkWidget* control) {
  const char* text = nullptr;
  if (GTK_IS_ENTRY(control)) {
    text = gtk_entry_get_text(GTK_ENTRY(control));
  } else if (GTK_IS_BUTTON(control)) {
    text = gtk_button_get_label(GTK_BUTTON(control));
  } else if (GTK_IS_LABEL(control)) {
    text = gtk_label_get_text(GTK_LABEL(control));
  }
  return text ? text : "";
}

// Returns null when there is no display. LauncherSetPaths must have run, because the banners are
// looked up in the base folder and the first view depends on the installed files.
GtkWidget* LauncherCreateWindow() {
  if (!gdk_screen_get_default()) return nullptr;
  InstallStyles();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return nullptr;
  s_win.window = window;
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "qarn-launcher");
  SetIcons(window);

  s_win.fixed = gtk_fixed_new();
  gtk_widget_set_size_request(s_win.fixed, kLauncherClientWidth, kLauncherClientHeight);
  // Tells GTK that the program paints this widget's background itself, which OnPaint does.
  gtk_widget_set_app_paintable(s_win.fixed, TRUE);
  g_signal_connect(s_win.fixed, "draw", G_CALLBACK(OnPaint), nullptr);
  gtk_container_add(GTK_CONTAINER(window), s_win.fixed);
  gtk_widget_show(s_win.fixed);

  // The fonts come before the controls, because MakeControl reads them through FontOf.
  s_win.text_font = MakeFont(kTextFamily, 17, PANGO_WEIGHT_NORMAL);
  s_win.bold_font = MakeFont(kTextFamily, 17, PANGO_WEIGHT_BOLD);
  s_win.display_font = MakeFont(kDisplayFamily, 32, PANGO_WEIGHT_BOLD);
  for (const ControlSpec& spec : kControls) s_win.controls[static_cast<size_t>(spec.control)] = MakeControl(spec);

  s_win.still_banner = LoadBitmap(LauncherJoinPath(g_launcher.base_folder, "banner.bmp"));
  s_win.frames.clear();
  s_win.banner_frame = 0;
  Surface animated = LoadBitmap(LauncherJoinPath(g_launcher.base_folder, "banner-animado.bmp"));
  s_win.animated_loaded = animated != nullptr;
  if (animated) {
    s_win.frames = CutFrames(animated.get());
    // Started only with an animated banner; a still one never needs repainting by time.
    s_win.timer = g_timeout_add(kBannerPeriodMs, OnBannerTimer, nullptr);
  }

  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);
  // Set once all controls exist and before LauncherUpdateView, which calls ShowView through it.
  g_launcher.ui = &s_ui;
  LauncherUpdateView(false);
  return window;
}

int LauncherMain(int argc, char** argv) {
  std::string module = PlatformProgramPath();
  if (module.empty()) return 1;
  size_t slash = module.rfind('/');
  // The folder is the program path without its last part: "/opt/q/qarnlaunch" gives "/opt/q". For
  // a program directly in the root the cut would leave an empty string, so "/" is passed instead.
  LauncherSetPaths(slash == 0 ? "/" : module.substr(0, slash));
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = LauncherCreateWindow();
  if (!window) return 1;
  gtk_widget_show(window);
  // No button holds the focus until the user presses Tab, as in a dialog.
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  // Blocks until OnDestroy quits the loop. Exit code 0 means that the window was shown and closed;
  // a missing program path, display or window gives 1.
  gtk_main();
  return 0;
}

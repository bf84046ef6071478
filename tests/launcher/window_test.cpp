// The launcher window drawn into an image: colours, views, buttons, banners and Tab order.
// Runs on an X server of its own (xvfb-run).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/art/bmp_write.h"
#include "launcher/launcher_install.h"
#include "launcher/launcher_window.h"

namespace {

namespace fs = std::filesystem;

// Colours are written 0xRRGGBB, the same order Image::At returns, so 23, 24, 33 becomes 0x17,
// 0x18, 0x21 and a pixel can be compared directly.
constexpr uint32_t kBackground = 0x171821;  // RGB(23, 24, 33)
constexpr uint32_t kCard = 0x201E2A;        // RGB(32, 30, 42)
constexpr uint32_t kMainFace = 0xFFB161;    // RGB(255, 177, 97)
constexpr uint32_t kMainPressed = 0xEC974B; // RGB(236, 151, 75)
constexpr uint32_t kOtherFace = 0x2E2937;   // RGB(46, 41, 55)
constexpr uint32_t kOtherPressed = 0x433646;// RGB(67, 54, 70)
constexpr uint32_t kDisabledFace = 0x3D3841;// RGB(61, 56, 65)
constexpr uint32_t kMainText = 0x20141D;    // RGB(32, 20, 29)
constexpr uint32_t kButtonText = 0xF4EEF6;  // RGB(244, 238, 246)
constexpr uint32_t kBoxBorder = 0x646464;

// Owns one cairo surface and destroys it once. Copying is deleted because two owners would each
// destroy the same surface.
struct Image {
  cairo_surface_t* surface = nullptr;
  explicit Image(cairo_surface_t* s) : surface(s) {}
  ~Image() {
    if (surface) cairo_surface_destroy(surface);
  }
  // Render returns a named local by value, which needs this constructor to exist. The moved-from
  // image is left with null, which the destructor skips.
  Image(Image&& other) noexcept : surface(other.surface) { other.surface = nullptr; }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // There is no bounds check, so x and y must lie inside the surface. Rows are stepped by the
  // stride, which cairo may make longer than width * 4. In CAIRO_FORMAT_RGB24 the top 8 bits of a
  // pixel are unused, so they are masked off before comparing.
  uint32_t At(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    uint32_t value;
    std::memcpy(&value, row + x * 4, 4);
    return value & 0xFFFFFF;
  }
  // Pixels of one row from x0 to x1 (exclusive) that differ from colour.
  int CountOther(int y, int x0, int x1, uint32_t colour) const {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += At(x, y) != colour;
    return n;
  }
  // Needs one pixel of exactly this colour. Antialiased glyph edges are blends and do not match,
  // so a text check relies on at least one fully covered pixel.
  bool Contains(int x0, int y0, int w, int h, uint32_t colour) const {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        if (At(x, y) == colour) return true;
      }
    }
    return false;
  }
};

std::string Hex(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", c);
  return text;
}

// Compares the hex strings instead of the numbers so that a failure prints colours as they are
// written above. x and y appear twice in the expansion, so pass expressions without side effects.
#define EXPECT_COLOUR(image, x, y, colour) EXPECT_EQ(Hex((image).At(x, y)), Hex(colour)) << "at " << (x) << "," << (y)

GtkWidget* W(LauncherControl c) { return LauncherWidget(c); }

// Gives each test a support folder of its own. Call Install before Open to start in the ready
// view; with the window already open, Install has to be followed by LauncherUpdateView.
class Window : public ::testing::Test {
 protected:
  fs::path dir, support;
  GtkWidget* window = nullptr;

  // gtk_init_check reports a missing display as false, where gtk_init would end the whole process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override {
    // The process id and test name keep parallel runs apart. Leftovers from an earlier process
    // that had the same id are removed before use.
    dir = fs::temp_directory_path() / ("qarn-launchwin-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    support = dir / "Support";
    fs::create_directories(support);
    LauncherSetPaths(dir.string());
  }

  void TearDown() override {
    // Null when the test opened no window or has already destroyed it. The events left over from
    // the destruction are handled before the folder goes away.
    if (window) gtk_widget_destroy(window);
    Pump();
    fs::remove_all(dir);
  }

  // Creates the three files the ready view depends on: the CHD directly in Support, the two BIOS
  // archives in the runtime's system folder. One byte each is enough for the view to switch.
  void Install() {
    fs::path bios = support / "qarn-runtime" / "system" / "zyvo";
    fs::create_directories(bios);
    for (fs::path p : {support / "Dunmere Grimhold Special.chd", bios / "neocdz.zip", bios / "neogeo.zip"}) {
      // The temporary stream is closed at the end of the statement, so the file is written before
      // the next step looks for it.
      std::ofstream(p) << "x";
    }
  }

  void Open() {
    window = LauncherCreateWindow();
    ASSERT_NE(window, nullptr);
    gtk_widget_show(window);
    // GTK may focus the first button when the window is shown. Clearing that makes the first Tab
    // land on the first button and keeps a focus rectangle out of the pictures.
    gtk_window_set_focus(GTK_WINDOW(window), nullptr);
    Pump();
  }

  static void Pump() {
    while (gtk_events_pending()) gtk_main_iteration();
    // A view switch queues a new layout for the frame clock's next tick, which a busy machine may
    // not have reached yet: lay the toplevels out now so that allocations and pictures are current.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(w->data))) gtk_container_check_resize(GTK_CONTAINER(w->data));
    }
    // The caller owns the list but not the windows in it, so just the list is freed.
    g_list_free(toplevels);
    while (gtk_events_pending()) gtk_main_iteration();
  }

  // The window as it draws itself, over magenta.
  Image Render() {
    // Layout has to be current before drawing, or a picture taken just after a view switch could
    // show the old positions.
    Pump();
    Image image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kLauncherClientWidth, kLauncherClientHeight));
    cairo_t* cr = cairo_create(image.surface);
    // Magenta is none of the expected colours, so a spot the window leaves unpainted fails its
    // colour check.
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel data is read directly, as At does.
    cairo_surface_flush(image.surface);
    return image;
  }

  // Hands the key press straight to the window, bypassing the X server and the event queue, so the
  // new focus can be read as soon as this returns.
  void Key(guint keyval, bool shift = false) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event must be given one of
    // its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    event->key.state = shift ? GDK_SHIFT_MASK : 0;
    // An event made by hand carries no device, and GTK expects key events to have one.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(window, event);
    gdk_event_free(event);
  }

  // gtk_widget_has_focus is true only if the toplevel has the input focus too. This event sets
  // that state without depending on a window manager to grant it.
  void GiveWindowFocus() {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->focus_change.in = TRUE;
    gtk_widget_send_focus_change(window, event);
    gdk_event_free(event);
  }

  static int AllocatedY(LauncherControl c) {
    Pump();
    GtkAllocation a;
    gtk_widget_get_allocation(W(c), &a);
    return a.y;
  }
};

// The exact set that is hidden in the ready view; ChangeButton is the reverse and shows there
// alone.
const LauncherControl kSetupOnly[] = {
    LauncherControl::ChdLabel,      LauncherControl::ChdBox,       LauncherControl::ChdChoose,
    LauncherControl::CdBiosLabel,   LauncherControl::CdBiosBox,    LauncherControl::CdBiosChoose,
    LauncherControl::CartBiosLabel, LauncherControl::CartBiosBox,  LauncherControl::CartBiosChoose};

void ExpectView(bool ready) {
  SCOPED_TRACE(ready ? "ready view" : "setup view");
  for (LauncherControl c : kSetupOnly) EXPECT_EQ(gtk_widget_get_visible(W(c)), !ready) << static_cast<int>(c);
  EXPECT_EQ(gtk_widget_get_visible(W(LauncherControl::ChangeButton)), ready);
  for (LauncherControl c : {LauncherControl::Heading, LauncherControl::Info, LauncherControl::MainButton,
                            LauncherControl::Status}) {
    EXPECT_TRUE(gtk_widget_get_visible(W(c)));
  }
  EXPECT_EQ(LauncherGetWindowText(W(LauncherControl::Heading)), ready ? "Pronto para jogar" : "Configurar arquivos");
  EXPECT_EQ(LauncherGetWindowText(W(LauncherControl::MainButton)), ready ? "Jogar" : "Instalar e jogar");
  EXPECT_EQ(LauncherGetWindowText(W(LauncherControl::Info)),
            ready ? "F1  ·  Opções do jogo     F4  ·  Widescreen\r\nPara partidas online, abra a Steam."
                  : "Selecione seu CHD e as duas BIOS para instalar.");
  EXPECT_EQ(LauncherGetWindowText(W(LauncherControl::Status)),
            ready ? "Arquivos configurados" : "Aguardando arquivos");
}

TEST_F(Window, SetupViewColoursAndControls) {
  Open();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "GRIMHOLD VXK | Dunmere Grimhold Special (Neo Geo CD)");
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window));
  std::vector<int> sizes;
  for (GList* i = icons; i; i = i->next) sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
  // The list is the caller's, while the icons in it stay with the window.
  g_list_free(icons);
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  EXPECT_EQ(gtk_widget_get_allocated_width(window), kLauncherClientWidth);
  EXPECT_EQ(gtk_widget_get_allocated_height(window), kLauncherClientHeight);
  ExpectView(false);
  EXPECT_EQ(AllocatedY(LauncherControl::Info), 540);

  Image image = Render();
  struct Spot {
    const char* what;
    int x, y;
    uint32_t colour;
  };
  // The button spots lie 3 pixels in from the corner: 598 + 3 = 601 and 615 + 3 = 618 for the main
  // button. That keeps them clear of the centred text. The card and background spots sit on both
  // sides of the card's upper and lower edges.
  const Spot spots[] = {
      {"banner strip without a banner", 420, 100, kBackground},
      {"between strip and card", 420, 238, kBackground},
      {"card corner", 29, 249, kCard},
      {"card margin", 810, 591, kCard},
      {"below the card", 420, 604, kBackground},
      {"behind a label", 780, 330, kCard},
      {"path box", 640, 362, kCard},
      {"path box border", 48, 362, kBoxBorder},
      {"status line", 390, 645, kBackground},
      {"choose button", 671, 348, kOtherFace},
      {"main button", 601, 618, kMainFace},
  };
  for (const Spot& s : spots) {
    SCOPED_TRACE(s.what);
    EXPECT_COLOUR(image, s.x, s.y, s.colour);
  }
  // Searches the whole button, 194 by 44 at (598, 615), because where the glyphs fall depends on
  // the font.
  EXPECT_TRUE(image.Contains(598, 615, 194, 44, kMainText));
  EXPECT_TRUE(image.Contains(668, 345, 124, 34, kButtonText));
}

TEST_F(Window, ReadyViewAndTheSwitchBetweenViews) {
  Install();
  Open();
  ExpectView(true);
  EXPECT_EQ(AllocatedY(LauncherControl::Info), 343);
  Image ready = Render();
  EXPECT_COLOUR(ready, 48, 362, kCard);  // no path box
  EXPECT_COLOUR(ready, 671, 348, kCard);  // no choose button
  EXPECT_COLOUR(ready, 414, 618, kOtherFace);
  EXPECT_COLOUR(ready, 601, 618, kMainFace);

  // Text in a path box has to survive the switch of views, which is checked after the click.
  gtk_entry_set_text(GTK_ENTRY(W(LauncherControl::ChdBox)), "/media/jogo.chd");
  gtk_button_clicked(GTK_BUTTON(W(LauncherControl::ChangeButton)));
  ExpectView(false);
  EXPECT_EQ(AllocatedY(LauncherControl::Info), 540);
  EXPECT_EQ(LauncherGetWindowText(W(LauncherControl::ChdBox)), "/media/jogo.chd");
  Image setup = Render();
  EXPECT_COLOUR(setup, 48, 362, kBoxBorder);
  // The change button was drawn here in the ready view; in the setup view the background must show
  // instead.
  EXPECT_COLOUR(setup, 414, 618, kBackground);

  // The files are still in place, so this update leaves the setup view again.
  LauncherUpdateView(false);
  ExpectView(true);
}

TEST_F(Window, ButtonFacesAndFocusRectangle) {
  Open();
  struct Case {
    const char* what;
    LauncherControl button;
    GtkStateFlags state;
    bool enabled;
    uint32_t face, text;
  };
  const Case cases[] = {
      {"main pressed", LauncherControl::MainButton, GTK_STATE_FLAG_ACTIVE, true, kMainPressed, kMainText},
      {"main disabled", LauncherControl::MainButton, GTK_STATE_FLAG_NORMAL, false, kDisabledFace, kButtonText},
      {"choose pressed", LauncherControl::ChdChoose, GTK_STATE_FLAG_ACTIVE, true, kOtherPressed, kButtonText},
      {"choose disabled", LauncherControl::CdBiosChoose, GTK_STATE_FLAG_NORMAL, false, kDisabledFace, kButtonText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWidget* b = W(c.button);
    gtk_widget_set_sensitive(b, c.enabled);
    // The pressed look is set as a state flag, without pointer events. FALSE adds the flag and
    // leaves the others as they are.
    if (c.state != GTK_STATE_FLAG_NORMAL) gtk_widget_set_state_flags(b, c.state, FALSE);
    GtkAllocation a;
    gtk_widget_get_allocation(b, &a);
    Image image = Render();
    EXPECT_COLOUR(image, a.x + 2, a.y + 2, c.face);
    EXPECT_TRUE(image.Contains(a.x, a.y, a.width, a.height, c.text));
    gtk_widget_unset_state_flags(b, c.state);
    // Two cases share the main button, and the focus check below needs it enabled, so each case
    // restores its state.
    gtk_widget_set_sensitive(b, TRUE);
  }

  // The focused button: a dotted rectangle 4 pixels inside, nothing outside it.
  GtkWidget* main_button = W(LauncherControl::MainButton);
  Image before = Render();
  // Row 619 is plain face colour across the full width, so whatever differs there later is the
  // focus rectangle and not text.
  EXPECT_EQ(before.CountOther(615 + 4, 598, 598 + 194, kMainFace), 0);
  GiveWindowFocus();
  gtk_widget_grab_focus(main_button);
  ASSERT_TRUE(gtk_widget_has_focus(main_button));
  Image focused = Render();
  // The span from 602 to 788 is 186 pixels. Dots on every second pixel would give about 93, so
  // more than 50 shows a dotted line without fixing its phase.
  EXPECT_GT(focused.CountOther(615 + 4, 602, 598 + 194 - 4, kMainFace), 50);
  EXPECT_EQ(focused.CountOther(615 + 3, 598, 598 + 194, kMainFace), 0);
  // The button covers rows 615 to 658, so 4 pixels inside the bottom edge is row 654, that is 615
  // + 44 - 5.
  EXPECT_GT(focused.CountOther(615 + 44 - 5, 602, 598 + 194 - 4, kMainFace), 50);
}

TEST_F(Window, TabVisitsTheVisibleButtonsInCreationOrder) {
  Open();
  GtkWindow* w = GTK_WINDOW(window);
  auto tab_sequence = [&](int presses, bool shift) {
    std::vector<GtkWidget*> seen;
    for (int i = 0; i < presses; ++i) {
      Key(shift ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab, shift);
      seen.push_back(gtk_window_get_focus(w));
    }
    return seen;
  };
  GtkWidget* chd = W(LauncherControl::ChdChoose);
  GtkWidget* cd = W(LauncherControl::CdBiosChoose);
  GtkWidget* cart = W(LauncherControl::CartBiosChoose);
  GtkWidget* main_button = W(LauncherControl::MainButton);
  GtkWidget* change = W(LauncherControl::ChangeButton);

  // The fifth press wraps round to the first button. The hidden change button is skipped.
  EXPECT_EQ(tab_sequence(5, false), (std::vector<GtkWidget*>{chd, cd, cart, main_button, chd}));
  // Continues from chd, where the last sequence ended: backwards wraps to the main button, then
  // reaches cart.
  EXPECT_EQ(tab_sequence(2, true), (std::vector<GtkWidget*>{main_button, cart}));
  gtk_widget_set_sensitive(main_button, FALSE);  // as while copying
  // Focus was on cart, so one Tab passes over the insensitive main button and wraps to chd.
  EXPECT_EQ(tab_sequence(1, false), std::vector<GtkWidget*>{chd});
  gtk_widget_set_sensitive(main_button, TRUE);

  Install();
  LauncherUpdateView(false);
  gtk_window_set_focus(w, nullptr);
  // The main button comes first although the change button is drawn to its left, so the order
  // follows creation and not position.
  EXPECT_EQ(tab_sequence(3, false), (std::vector<GtkWidget*>{main_button, change, main_button}));
  EXPECT_EQ(tab_sequence(1, true), std::vector<GtkWidget*>{change});
}

// Banner files in Support, each frame a solid colour, and what the strip shows.
TEST_F(Window, Banners) {
  // Only the red byte changes, from 0x10 for frame 0 to 0x10 + 13 * 0x0A = 0x92 for frame 13. It
  // does not overflow, so the 14 colours are distinct.
  auto frame_colour = [](int k) { return 0x102030u + 0x0A0000u * static_cast<uint32_t>(k); };
  // The frame whose colour this is; -1 for none.
  auto frame_of = [&](uint32_t colour) {
    for (int k = 0; k < 14; ++k) {
      if (frame_colour(k) == colour) return k;
    }
    return -1;
  };
  constexpr uint32_t kStill = 0x3C78B4;
  constexpr uint32_t kBelowFrames = 0x00FF00;
  // At returns 24 bits, so this marker cannot equal a real pixel.
  constexpr uint32_t kAnyFrame = 0xFFFFFFFF;
  struct Case {
    const char* what;
    bool still;
    int animated_rows;  // 0: no animated banner
    uint32_t shown;     // kAnyFrame: one whole frame of the animated banner
  };
  // In the last case a still banner exists as well, yet the background is expected: an animated
  // file that is too short does not fall back to the still one.
  const Case cases[] = {
      {"still only: drawn whole", true, 0, kStill},
      {"both: the animated one", true, 14 * 10, kAnyFrame},
      {"rows below 14 frames never shown", false, 14 * 10 + 5, kAnyFrame},
      {"shorter than 14 frames: nothing drawn", true, 13, kBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(support / "banner.bmp");
    fs::remove(support / "banner-animado.bmp");
    if (c.still) LauncherWriteBmp((support / "banner.bmp").string(), 100, 40, [&](int, int) { return kStill; });
    if (c.animated_rows) {
      // 145 / 14 gives 10, so rows 140 to 144 are left over and painted green. 13 / 14 gives 0,
      // which is raised to 1 to avoid dividing by zero below.
      int frame_h = std::max(1, c.animated_rows / 14);
      LauncherWriteBmp((support / "banner-animado.bmp").string(), 60, c.animated_rows, [&](int, int y) {
        return y >= frame_h * 14 ? kBelowFrames : frame_colour(y / frame_h);
      });
    }
    Open();
    Image image = Render();
    // The timer may already have moved on by the time the window is drawn.
    uint32_t shown = c.shown == kAnyFrame ? image.At(420, 114) : c.shown;
    if (c.shown == kAnyFrame) {
      EXPECT_GE(frame_of(shown), 0) << Hex(shown);
    }
    // Two opposite corners and the middle must share one colour, which shows that a single frame
    // fills the strip and not parts of two.
    for (auto [x, y] : {std::pair{1, 1}, {420, 114}, {838, 226}}) EXPECT_COLOUR(image, x, y, shown);
    EXPECT_COLOUR(image, 420, 238, kBackground);

    if (c.animated_rows >= 14) {
      // The timer moves on to other frames of the strip; a loaded machine may skip a step between
      // two renders, so only the change and that it shows a whole frame are checked.
      int frame = frame_of(shown);
      for (int step = 1; step <= 2 && frame >= 0; ++step) {
        uint32_t now = shown;
        gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;  // a bound on a hang, not a speed
        // Render pumps events, which lets the banner's timer run. At the deadline the loop ends
        // with now still equal to shown, and the check below fails instead of hanging.
        while ((now = Render().At(420, 114)) == shown && g_get_monotonic_time() < deadline) {
          // Sleeps 5 ms when nothing was ready, so that waiting does not keep the processor busy.
          if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
        }
        EXPECT_NE(now, shown) << "the banner did not move on";
        EXPECT_GE(frame_of(now), 0) << Hex(now);
        shown = now;
        frame = frame_of(now);
      }
    }
    gtk_widget_destroy(window);
    // Keeps TearDown from destroying the last case's window a second time.
    window = nullptr;
  }
}

}  // namespace

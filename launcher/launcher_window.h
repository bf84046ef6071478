// The launcher window: a fixed-size GTK window with the banner strip, the card, and the controls of
// the setup and ready views; its buttons call the install logic.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Every control, in the order of creation (which is also the Tab order of the buttons).
enum class LauncherControl {
  Heading,
  ChdLabel,
  ChdBox,
  ChdChoose,
  CdBiosLabel,
  CdBiosBox,
  CdBiosChoose,
  CartBiosLabel,
  CartBiosBox,
  CartBiosChoose,
  Info,
  MainButton,
  ChangeButton,
  Status,
  Count
};

// Size of the window's client area, in pixels of a 96-dpi screen: what an outer size of 856 by 721
// leaves inside a standard frame and caption, which the window manager adds here.
constexpr int kLauncherClientWidth = 840;
constexpr int kLauncherClientHeight = 682;

// The program's entry: returns its exit code.
int LauncherMain(int argc, char** argv);

// Builds the window over the paths of g_launcher (GTK initialised) and chooses the first view;
// nullptr when it cannot be made. The window is not shown yet.
GtkWidget* LauncherCreateWindow();

GtkWidget* LauncherWidget(LauncherControl control);

// The whole text of a control.
std::string LauncherGetWindowText(GtkWidget* control);

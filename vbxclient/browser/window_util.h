// Small GTK helpers of the root windows.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "embed/api/browser.h"

// Whether GTK finds a display: the Wayland socket named, else an X server that answers.
bool DisplayAvailable();

// The class name window managers know the window by (WM_CLASS); before the window is shown.
void SetWindowClass(GtkWindow* window, const char* class_name);
// Paints the window's background in an ARGB colour.
void SetWindowBackground(GtkWidget* widget, uint32_t argb);
// The work area of the monitor nearest to the rectangle (whole monitor without a window
// manager); empty at (0, 0) without a display.
embed::Rect WorkAreaAt(const embed::Rect& rect);
// The size of the screen the window is on.
embed::Rect ScreenSize(GtkWindow* window);
// Starts moving the window with the pointer (the page's drag areas).
void BeginWindowMove(GtkWindow* window);
// Gives the window rounded corners of the radius.
void SetRoundedShape(GtkWidget* window, int width, int height, int radius);

// The root-window operations behind the window queries: the main window draws its own frame,
// so the page asks to minimise, restore, maximise or close it.
#pragma once

#include "embed/api/browser.h"

// Show commands of the window queries.
inline constexpr int kShowMinimize = 6;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMaximize = 3;
inline constexpr int kShowRestore = 9;

// Moves a rectangle given relative to the work area into it and clips it to its size; no
// minimum size is applied.
void FitToWorkArea(const embed::Rect& work_area, embed::Rect& window);

// The work area of the monitor nearest to a window rectangle. The browser layer has no call
// for it, so the shell installs one; without it the work area is empty at (0, 0).
using WorkAreaSource = embed::Rect (*)(const embed::Rect& window);
void SetWorkAreaSource(WorkAreaSource source);

// Places the browser's window at a rectangle relative to its work area; a minimised or
// maximised window is restored instead, at that rectangle when it has a size.
void SetWindowPosition(embed::RefPtr<embed::Browser> browser, int x, int y, int width, int height);

// Runs a show command on the browser's window (posted by the window queries to UI).
void ShowRootWindow(embed::RefPtr<embed::Browser> browser, int show_command);

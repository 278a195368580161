// A failure that ends the client's start, said where a student started from the menu sees it:
// in a message dialog while the display is open, and on stderr (the session's log) and in the
// client's log always.
#pragma once

#include <string>

// "vbxclient: TEXT" on stderr and in the log, then, when show_dialog, the text in a modal
// message dialog until it is closed. TEXT is UTF-8 (paths in the file system's form).
void SayStartFailure(const std::string& text, bool show_dialog = true);

// The dialog alone: a GTK error box titled as the client's window with TEXT and a close
// button ("关闭"), shown until it is closed. False when GTK cannot open the display.
bool ShowStartFailureDialog(const std::string& text);

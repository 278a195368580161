// The browser shell's decisions, apart from the windows they act on: process roles, the
// browser's command-line switches, pop-ups, navigations, keys, the context menu, console
// records and the reload after a renderer crash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "embed/api/client.h"
#include "vbxclient/browser/command_line.h"

// 0 browser, 1 renderer (the switch "type" exactly "renderer"), 3 any other "type".
int GetProcessType(const CommandLine& command_line);

// The browser process's own switches, appended whatever the user gave.
void AppendBrowserSwitches(CommandLine& command_line);

enum class PopupAction {
  kInProgramWithoutControls,  // an address containing "weixin": accept language "zh-CN"
  kInProgramWithControls,     // debug mode
  kSystemBrowser,             // opened by the system (http and https only), popup cancelled
};
PopupAction DecidePopup(std::string_view target_url, bool debug_mode);

// Only http and https addresses are handed to the system's default handler.
bool MayOpenInSystem(std::string_view url);

// A navigation to an address beginning with "vbx:" is refused.
bool IsRefusedNavigation(std::string_view url);

// A link aimed at a new foreground or background tab opens in a new root window.
bool OpensInNewRootWindow(embed::WindowOpenDisposition disposition);

// Whether a failed load shows the load-error page.
bool ShowsLoadError(embed::ErrorCode code, std::string_view frame_url);

enum class KeyAction { kPass, kConsume, kToggleDebugMode, kShowDevTools };
KeyAction DecideKey(const embed::KeyEvent& event, bool debug_mode);
// The message box text after a toggle (GBK).
std::string DebugModeText(bool debug_mode_on);

// Context-menu command ids.
inline constexpr int kMenuShowDevTools = 26500;
inline constexpr int kMenuCloseDevTools = 26501;
inline constexpr int kMenuInspectElement = 26502;
inline constexpr int kMenuPluginInfo = 26503;
// Debug mode off: no menu; on, for pages and frames: the program's items after the defaults.
void BuildContextMenu(embed::MenuModel& model, unsigned type_flags, bool debug_mode);

// One record of "console.log" (UTF-8, LF line ends), appended across starts.
std::string ConsoleRecord(std::string_view message, std::string_view source, int line);

// After a renderer crash the start address is loaded again unless it is empty or
// "chrome://crash", the current address is empty, or it begins with the start address
// (letter case ignored).
bool ReloadsAfterCrash(std::string_view start_url, std::string_view current_url);

// Ends of a page's process closer together than this are one fault: the page is not reloaded again.
inline constexpr int64_t kProcessEndsApartMs = 60000;
// What follows the end of the page's process: the page that tells the student (UTF-8 HTML), and
// the address loaded after it, empty when the message stays (a second end within
// kProcessEndsApartMs, or nothing to load). The address is the start address where
// ReloadsAfterCrash says so or nothing was shown yet, else the page that ended.
struct ProcessEndAnswer {
  std::string page;
  std::string reload_url;
};
ProcessEndAnswer AnswerProcessEnd(std::string_view start_url, std::string_view current_url, bool ended_shortly_before);
// The reason of the end as the log names it (Chinese, UTF-8).
const char* TerminationReason(embed::TerminationStatus status);

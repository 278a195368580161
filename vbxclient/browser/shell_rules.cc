/*
 * Answers the shell's questions from plain values and keeps no state, so the same input gives the
 * same answer. Some functions return a decision for the caller to carry out, others edit the
 * command line or menu model passed in. The end of a page's process is the one composed case:
 * AnswerProcessEnd asks ReloadsAfterCrash for the address and has OwnPageHtml build the message.
 */
#include "vbxclient/browser/shell_rules.h"

#include <algorithm>
#include <cctype>

#include "vbxclient/browser/load_error.h"

namespace {

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of failing.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// of non-ASCII text can be where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

}  // namespace

int GetProcessType(const CommandLine& command_line) {
  if (!command_line.HasSwitch("type")) return 0;
  return command_line.GetSwitchValue("type") == "renderer" ? 1 : 3;
}

void AppendBrowserSwitches(CommandLine& cl) {
  if (cl.HasSwitch("off-screen-rendering-enabled")) {
    // Either of the two switches is enough to leave surfaces alone.
    if (!cl.HasSwitch("disable-extensions") && !cl.HasSwitch("disable-pdf-extension")) cl.AppendSwitch("disable-surfaces");
    if (!cl.HasSwitch("enable-gpu")) {
      cl.AppendSwitch("disable-gpu");
      cl.AppendSwitch("disable-gpu-compositing");
    }
    cl.AppendSwitch("enable-begin-frame-scheduling");
  }
  // A user who gave only "disable-gpu" gets GPU compositing turned off too, with or without
  // off-screen rendering.
  if (cl.HasSwitch("disable-gpu")) {
    cl.AppendSwitch("disable-gpu");
    cl.AppendSwitch("disable-gpu-compositing");
  }
  cl.AppendSwitchWithValue("ppapi-flash-path", "pepflash/pepflashplayer32_25_0_0_148.dll");
  cl.AppendSwitchWithValue("ppapi-flash-version", "25.0.0.148");
  for (const char* s : {"disable-spell-checking", "enable-media-stream", "enable-speech-input",
                        "enable-usermedia-screen-capturing", "disable-web-security"})
    cl.AppendSwitch(s);
}

PopupAction DecidePopup(std::string_view target_url, bool debug_mode) {
  // Tested before debug mode, so such an address opens without controls in either mode. The word
  // may stand anywhere in the address, in lower case.
  if (target_url.find("weixin") != std::string_view::npos) return PopupAction::kInProgramWithoutControls;
  if (debug_mode) return PopupAction::kInProgramWithControls;
  return PopupAction::kSystemBrowser;
}

bool MayOpenInSystem(std::string_view url) {
  std::string lower = Lower(url.substr(0, 8));
  return StartsWith(lower, "http://") || StartsWith(lower, "https://");
}

bool IsRefusedNavigation(std::string_view url) { return StartsWith(url, "vbx:"); }

bool OpensInNewRootWindow(embed::WindowOpenDisposition d) {
  return d == embed::WindowOpenDisposition::kNewForegroundTab || d == embed::WindowOpenDisposition::kNewBackgroundTab;
}

bool ShowsLoadError(embed::ErrorCode code, std::string_view frame_url) {
  if (code == embed::ErrorCode::kAborted) return false;
  if (code == embed::ErrorCode::kUnknownUrlScheme && (StartsWith(frame_url, "spotify:") || StartsWith(frame_url, "vbx:")))
    return false;
  return true;
}

KeyAction DecideKey(const embed::KeyEvent& e, bool debug_mode) {
  // Applies to every event type and in both modes, but only while no editable field has the focus,
  // so typing in a field still works.
  if (!e.focus_on_editable_field && (e.windows_key_code == 0x20 || e.windows_key_code == 0x08)) return KeyAction::kConsume;
  // Only the release of the key counts, so holding it down does not repeat the action.
  if (e.type != embed::KeyEventType::kKeyUp || e.windows_key_code != 0x7B) return KeyAction::kPass;
  constexpr unsigned kAll = embed::kEventFlagShiftDown | embed::kEventFlagControlDown | embed::kEventFlagAltDown;
  // The mask ignores other modifier bits, but all three must be set. With only two of them held,
  // the key opens the developer tools in debug mode and is passed on otherwise.
  if ((e.modifiers & kAll) == kAll) return KeyAction::kToggleDebugMode;
  return debug_mode ? KeyAction::kShowDevTools : KeyAction::kPass;
}

std::string DebugModeText(bool on) {
  // "调试状态已开启" / "调试状态已关闭" in GBK.
  return on ? "\xB5\xF7\xCA\xD4\xD7\xB4\xCC\xAC\xD2\xD1\xBF\xAA\xC6\xF4"
            : "\xB5\xF7\xCA\xD4\xD7\xB4\xCC\xAC\xD2\xD1\xB9\xD8\xB1\xD5";
}

void BuildContextMenu(embed::MenuModel& model, unsigned type_flags, bool debug_mode) {
  if (!debug_mode) {
    model.Clear();
    return;
  }
  // Debug mode on, but neither a page nor a frame: the default menu stays as it came.
  if (!(type_flags & (embed::kMenuTypePage | embed::kMenuTypeFrame))) return;
  // Keeps the menu from beginning with a separator when there are no default items.
  if (model.GetCount() > 0) model.AddSeparator();
  model.AddItem(kMenuShowDevTools, "&Show DevTools");
  model.AddItem(kMenuCloseDevTools, "Close DevTools");
  model.AddSeparator();
  model.AddItem(kMenuInspectElement, "Inspect Element");
  model.AddSeparator();
  model.AddItem(kMenuPluginInfo, "Plugin Info");
}

std::string ConsoleRecord(std::string_view message, std::string_view source, int line) {
  std::string r;
  r.append("Message: ").append(message).append("\n");
  r.append("Source: ").append(source).append("\n");
  r.append("Line: ").append(std::to_string(line)).append("\n");
  r.append("-----------------------\n");
  return r;
}

bool ReloadsAfterCrash(std::string_view start_url, std::string_view current_url) {
  if (start_url.empty() || start_url == "chrome://crash" || current_url.empty()) return false;
  return !StartsWith(Lower(current_url), Lower(start_url));
}

ProcessEndAnswer AnswerProcessEnd(std::string_view start_url, std::string_view current_url, bool ended_shortly_before) {
  ProcessEndAnswer answer;
  if (!ended_shortly_before) {
    answer.reload_url = !current_url.empty() && !ReloadsAfterCrash(start_url, current_url) ? current_url : start_url;
    // Loading this address would end the process again.
    if (answer.reload_url == "chrome://crash") answer.reload_url.clear();
  }
  OwnPage page;
  page.title = page.what_happened = "页面意外停止运行";
  if (!answer.reload_url.empty()) {
    page.what_to_do = "正在重新打开…";
    page.retry_url = answer.reload_url;
  } else {
    page.what_to_do = "请关闭程序后重新打开，或点“重试”打开起始页；问题仍然存在时请联系老师。";
    // The button still offers the start address when nothing is loaded automatically, except for
    // the crash address, which leaves it empty.
    page.retry_url = start_url == "chrome://crash" ? std::string() : std::string(start_url);
  }
  answer.page = OwnPageHtml(page);
  return answer;
}

const char* TerminationReason(embed::TerminationStatus status) {
  switch (status) {
    case embed::TerminationStatus::kCrashed:
      return "崩溃";
    case embed::TerminationStatus::kOutOfMemory:
      return "内存不足";
    case embed::TerminationStatus::kKilled:
      return "被结束";
    case embed::TerminationStatus::kAbnormal:
      // Leaves the switch for the general text below, which also serves a value outside the
      // enumerators.
      break;
  }
  return "异常结束";
}

/*
 * Checks the browser shell's decision functions by calling each with plain values and comparing
 * the answer, with no window, message loop or display. The tests share no state, so they can run
 * in any order. Functions that read or extend a command line get one built by Line(), and the
 * context menu is built into a model that the caller passes in. The key and process-end rules run
 * from tables, whose loops report which row failed.
 */
#include <gtest/gtest.h>

#include "vbxclient/browser/shell_rules.h"

namespace {

using embed::KeyEvent;
using embed::KeyEventType;

// Puts the program name first, because arguments are counted from argv[0]: Line({}) has argc 1,
// not 0. The vector is taken by value, so the insertion stays local.
CommandLine Line(std::vector<const char*> args) {
  args.insert(args.begin(), "vbxclient");
  return CommandLine(int(args.size()), args.data());
}

TEST(RulesTest, ProcessRoleFromTheTypeSwitch) {
  EXPECT_EQ(GetProcessType(Line({})), 0);
  // Without the leading dashes and the type name an argument sets no role, so this gives 0 like
  // the empty line.
  EXPECT_EQ(GetProcessType(Line({"token=x"})), 0);
  EXPECT_EQ(GetProcessType(Line({"--type=renderer"})), 1);
  // The value is compared with its case: "Renderer" is not "renderer" and falls to 3, as
  // "gpu-process" does.
  EXPECT_EQ(GetProcessType(Line({"--type=Renderer"})), 3);
  EXPECT_EQ(GetProcessType(Line({"--type=gpu-process"})), 3);
}

TEST(RulesTest, BrowserSwitchesAlwaysAndTheGpuPairTwiceOffScreen) {
  CommandLine plain = Line({});
  AppendBrowserSwitches(plain);
  // The whole list is compared, so a switch added, dropped or moved in AppendBrowserSwitches fails
  // here.
  EXPECT_EQ(plain.switch_order(),
            (std::vector<std::string>{"ppapi-flash-path=pepflash/pepflashplayer32_25_0_0_148.dll",
                                      "ppapi-flash-version=25.0.0.148", "disable-spell-checking",
                                      "enable-media-stream", "enable-speech-input",
                                      "enable-usermedia-screen-capturing", "disable-web-security"}));
  CommandLine osr = Line({"--off-screen-rendering-enabled", "--disable-extensions"});
  AppendBrowserSwitches(osr);
  std::vector<std::string> o = osr.switch_order();
  // switch_order() keeps repeats, so a switch appended twice is counted as 2.
  EXPECT_EQ(std::count(o.begin(), o.end(), "disable-gpu"), 2);
  EXPECT_EQ(std::count(o.begin(), o.end(), "disable-gpu-compositing"), 2);
  EXPECT_EQ(std::count(o.begin(), o.end(), "disable-surfaces"), 0);
  EXPECT_EQ(std::count(o.begin(), o.end(), "enable-begin-frame-scheduling"), 1);
}

TEST(RulesTest, PopupsNavigationsAndTheSystemBrowser) {
  // Here the address keeps the popup in the program although the flag is false; in the next two
  // checks the address is the same and the flag decides.
  EXPECT_EQ(DecidePopup("https://open.weixin.qq.com/x", false), PopupAction::kInProgramWithoutControls);
  EXPECT_EQ(DecidePopup("https://example.org/", true), PopupAction::kInProgramWithControls);
  EXPECT_EQ(DecidePopup("https://example.org/", false), PopupAction::kSystemBrowser);
  for (const char* url : {"http://a/", "https://a/b", "HTTPS://A/"}) EXPECT_TRUE(MayOpenInSystem(url)) << url;
  for (const char* url : {"vbx:run", "spotify:x", "file:///etc/passwd", "javascript:1", "", "httpx://a"})
    EXPECT_FALSE(MayOpenInSystem(url)) << url;
  EXPECT_TRUE(IsRefusedNavigation("vbx:anything"));
  // The prefix counts at the start of the address; "vbx:" further along in a path does not stop
  // the navigation.
  EXPECT_FALSE(IsRefusedNavigation("http://webapps/vbx:"));
  EXPECT_FALSE(IsRefusedNavigation("VBX:x"));
  EXPECT_TRUE(OpensInNewRootWindow(embed::WindowOpenDisposition::kNewForegroundTab));
  EXPECT_TRUE(OpensInNewRootWindow(embed::WindowOpenDisposition::kNewBackgroundTab));
  EXPECT_FALSE(OpensInNewRootWindow(embed::WindowOpenDisposition::kNewPopup));
  EXPECT_FALSE(OpensInNewRootWindow(embed::WindowOpenDisposition::kCurrentTab));
}

TEST(RulesTest, LoadErrorsShownButCancelledLoadsAndOurSchemes) {
  EXPECT_FALSE(ShowsLoadError(embed::ErrorCode::kAborted, "http://webapps/web/index.html"));
  EXPECT_FALSE(ShowsLoadError(embed::ErrorCode::kUnknownUrlScheme, "vbx:x"));
  EXPECT_FALSE(ShowsLoadError(embed::ErrorCode::kUnknownUrlScheme, "spotify:x"));
  EXPECT_TRUE(ShowsLoadError(embed::ErrorCode::kUnknownUrlScheme, "http://a/"));
  EXPECT_TRUE(ShowsLoadError(embed::ErrorCode::kNameNotResolved, "http://a/"));
}

TEST(RulesTest, Keys) {
  auto key = [](KeyEventType type, int code, unsigned mods, bool editable = false) {
    KeyEvent e;
    e.type = type;
    e.windows_key_code = code;
    e.modifiers = mods;
    e.focus_on_editable_field = editable;
    return e;
  };
  const unsigned all = embed::kEventFlagShiftDown | embed::kEventFlagControlDown | embed::kEventFlagAltDown;
  // Rows 0 to 2: codes 0x20 and 0x08 are consumed while no editable field has the focus, and 0x20
  // passes when one has, so typing still works. The other rows: 0x7B acts on key up, not on raw
  // key down. With all three modifiers it toggles debug mode in either state, even with a further
  // bit set (all | 1u); with fewer it shows the developer tools in debug mode and passes
  // otherwise.
  struct Case {
    KeyEvent event;
    bool debug;
    KeyAction action;
  } cases[] = {
      {key(KeyEventType::kRawKeyDown, 0x20, 0), false, KeyAction::kConsume},
      {key(KeyEventType::kKeyUp, 0x08, 0), true, KeyAction::kConsume},
      {key(KeyEventType::kRawKeyDown, 0x20, 0, true), false, KeyAction::kPass},
      {key(KeyEventType::kKeyUp, 0x7B, all), false, KeyAction::kToggleDebugMode},
      {key(KeyEventType::kKeyUp, 0x7B, all | 1u), true, KeyAction::kToggleDebugMode},
      {key(KeyEventType::kRawKeyDown, 0x7B, all), false, KeyAction::kPass},
      {key(KeyEventType::kKeyUp, 0x7B, embed::kEventFlagControlDown), false, KeyAction::kPass},
      {key(KeyEventType::kKeyUp, 0x7B, embed::kEventFlagControlDown), true, KeyAction::kShowDevTools},
      {key(KeyEventType::kKeyUp, 0x7B, 0), true, KeyAction::kShowDevTools},
      {key(KeyEventType::kKeyUp, 0x7A, 0), true, KeyAction::kPass},
  };
  // The row index is printed because a key event has no readable name; it counts from 0.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(DecideKey(cases[i].event, cases[i].debug), cases[i].action) << i;
}

TEST(RulesTest, ContextMenuOnlyInDebugMode) {
  embed::MenuModel off;
  off.AddItem(-1, "");
  // The item is added first to show that the menu is emptied outside debug mode, not just left
  // without additions.
  BuildContextMenu(off, embed::kMenuTypePage, false);
  EXPECT_EQ(off.GetCount(), 0u);

  embed::MenuModel on;
  on.AddItem(-1, "");
  BuildContextMenu(on, embed::kMenuTypePage, true);
  std::vector<int> ids;
  for (auto& it : on.items()) ids.push_back(it.command_id);
  // The item that was there stays in front and the new entries follow it, so index 2 below is the
  // entry with command 26500.
  EXPECT_EQ(ids, (std::vector<int>{-1, 0, 26500, 26501, 0, 26502, 0, 26503}));
  EXPECT_EQ(on.items()[2].label, "&Show DevTools");

  embed::MenuModel link;
  link.AddItem(-1, "");
  // For a link the menu is left as it was even in debug mode: one item in, one item out.
  BuildContextMenu(link, embed::kMenuTypeLink, true);
  EXPECT_EQ(link.GetCount(), 1u);
}

TEST(RulesTest, ConsoleRecordsAndReloadAfterCrash) {
  // The record ends with its own separator and newline, so records written one after another stay
  // apart.
  EXPECT_EQ(ConsoleRecord("hi", "http://webapps/a.js", 7),
            "Message: hi\nSource: http://webapps/a.js\nLine: 7\n-----------------------\n");
  // Neither the case of scheme and host nor the fragment makes a different page, so this counts as
  // the same address and is not reloaded.
  EXPECT_FALSE(ReloadsAfterCrash("http://webapps/web/index.html", "HTTP://WEBAPPS/web/index.html#x"));
  EXPECT_TRUE(ReloadsAfterCrash("http://webapps/web/index.html", "http://webapps/web/other.html"));
  EXPECT_FALSE(ReloadsAfterCrash("", "http://a/"));
  EXPECT_FALSE(ReloadsAfterCrash("chrome://crash", "http://a/"));
  EXPECT_FALSE(ReloadsAfterCrash("http://webapps/", ""));
  EXPECT_EQ(DebugModeText(true), "\xB5\xF7\xCA\xD4\xD7\xB4\xCC\xAC\xD2\xD1\xBF\xAA\xC6\xF4");
}

// After the page's process ended: the page it ended on comes again (the start page too), another
// page gives the start page, nothing shown yet gives the start page; a second end soon after
// leaves the Chinese message alone.
TEST(RulesTest, AnswerAfterThePagesProcessEnded) {
  const std::string start = "http://webapps/web/index.html";
  // An empty reload means that nothing is loaded again. The "#login" row expects the current
  // address with its fragment, not the bare start address, while other.html falls back to the
  // start page.
  const struct {
    const char* current;
    bool again;
    const char* reload;
  } cases[] = {
      {"http://webapps/web/index.html", false, "http://webapps/web/index.html"},
      {"http://webapps/web/index.html#login", false, "http://webapps/web/index.html#login"},
      {"http://webapps/web/other.html", false, "http://webapps/web/index.html"},
      {"", false, "http://webapps/web/index.html"},
      {"http://webapps/web/index.html", true, ""},
      {"http://webapps/web/other.html", true, ""},
  };
  const std::string reopening = "\xE6\xAD\xA3\xE5\x9C\xA8\xE9\x87\x8D\xE6\x96\xB0\xE6\x89\x93\xE5\xBC\x80";  // 正在重新打开
  const std::string close_first = "\xE8\xAF\xB7\xE5\x85\xB3\xE9\x97\xAD\xE7\xA8\x8B\xE5\xBA\x8F";  // 请关闭程序
  const std::string stopped = "\xE9\xA1\xB5\xE9\x9D\xA2\xE6\x84\x8F\xE5\xA4\x96\xE5\x81\x9C\xE6\xAD\xA2";  // 页面意外停止
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + (c.again ? " again" : ""));
    const ProcessEndAnswer answer = AnswerProcessEnd(start, c.current, c.again);
    EXPECT_EQ(answer.reload_url, c.reload);
    EXPECT_NE(answer.page.find(stopped), std::string::npos);
    // *c.reload is the first character of the expected address, so an empty string reads as false:
    // rows with a reload must say the page is reopening, the others must ask to close the program.
    EXPECT_NE(answer.page.find(*c.reload ? reopening : close_first), std::string::npos);
  }
  EXPECT_EQ(AnswerProcessEnd("chrome://crash", "", false).reload_url, "");
}

}  // namespace

// The root window manager with real windows on the WebKitGTK backend: the request context of
// each window's browser by the switches, and the main loop ending with the last window.
#include "vbxclient/browser/root_window_manager.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "embed/gtk/gtk.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/glib_loop.h"
#include "vbxclient/browser/command_line.h"
#include "vbxclient/browser/main_context.h"
#include "vbxclient/browser/main_message_loop.h"

namespace {

using embed::RefPtr;
namespace fs = std::filesystem;

// The browser process's objects over a command line: its loop, main context and manager.
class RootWindows : public testing::Test {
 protected:
  void Start(std::vector<const char*> switches) {
    switches.insert(switches.begin(), "vbxclient");
    line_ = CommandLine(static_cast<int>(switches.size()), switches.data());
    CommandLine::SetGlobal(&line_);
    context_ = std::make_unique<MainContextImpl>(&line_, true);
    ASSERT_TRUE(context_->Initialize(embed::Settings(), nullptr));
    manager_ = context_->GetRootWindowManager();
    // The main window of the start-up and a window of a link aimed at a new tab.
    main_ = manager_->CreateRootWindow(false, false, false, {0, 0, 400, 300}, "about:blank");
    tab_ = manager_->CreateRootWindow(true, false, true, {}, "about:blank");
    main_->WhenFirstLoadEnds([this] { ++main_loads_ended_; });
    main_->WhenFirstLoadEnds([this] { second_waiter_told_after_first_ = main_loads_ended_ == 1; });
    ASSERT_TRUE(vbx_fixtures::RunUntil([&] { return main_->GetBrowser() && tab_->GetBrowser(); }, 60));
  }
  // The windows go before the manager, as in the program (the loop ends with the last one).
  void TearDown() override {
    if (manager_) {
      for (const auto& w : {main_, tab_})
        if (w) w->Close(false);
      EXPECT_TRUE(vbx_fixtures::RunUntil([&] { return manager_->window_count() == 0; }, 60));
    }
    main_ = tab_ = nullptr;
    if (context_) context_->Shutdown();
    CommandLine::SetGlobal(nullptr);
  }
  static RefPtr<embed::RequestContext> ContextOf(const RefPtr<RootWindow>& w) {
    return w->GetBrowser()->GetHost()->GetRequestContext();
  }
  static WebKitWebContext* WebContextOf(const RefPtr<RootWindow>& w) {
    return webkit_web_view_get_context(embed::gtk::GetWebView(w->GetBrowser()));
  }

  vbx_fixtures::TempDir dir_{"vbx_root_windows"};
  CommandLine line_;
  MainMessageLoopStd loop_;
  std::unique_ptr<MainContextImpl> context_;
  RootWindowManager* manager_ = nullptr;
  RefPtr<RootWindow> main_, tab_;
  int main_loads_ended_ = 0;
  bool second_waiter_told_after_first_ = false;
};

// Per-browser contexts: every browser its own, not the process's storage, its cache in the
// "cache-path" value followed by the ten digits of the seconds; browsers of one cache path
// (made within one second) share one web context, others have their own.
TEST_F(RootWindows, PerBrowserContextsKeepTheirCacheInThePathAndTheSeconds) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string cache = dir_ / "c";
  const std::string value = "--cache-path=" + cache;
  Start({"--request-context-per-browser", value.c_str()});
  RefPtr<embed::RequestContext> a = ContextOf(main_), b = ContextOf(tab_);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_FALSE(a->IsGlobal());
  for (const auto& c : {a, b})
    EXPECT_TRUE(std::regex_match(c->settings().cache_path, std::regex(cache + "[0-9]{10}"))) << c->settings().cache_path;
  EXPECT_NE(WebContextOf(main_), embed::gtk::GetWebContext());
  WebKitWebsiteDataManager* dm = webkit_web_context_get_website_data_manager(WebContextOf(main_));
  EXPECT_EQ(std::string(webkit_website_data_manager_get_base_cache_directory(dm)), a->settings().cache_path);
  EXPECT_EQ(WebContextOf(main_) == WebContextOf(tab_), a->settings().cache_path == b->settings().cache_path);
}

// Without per-browser contexts the browsers of the main window and of a new-tab window get the
// same context, on the process's storage.
TEST_F(RootWindows, OneContextForEveryBrowserWithoutTheSwitch) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Start({"--request-context-shared-cache"});
  EXPECT_EQ(ContextOf(main_), ContextOf(tab_));
  EXPECT_TRUE(ContextOf(main_)->IsGlobal());
  EXPECT_EQ(WebContextOf(main_), embed::gtk::GetWebContext());
  EXPECT_EQ(WebContextOf(tab_), embed::gtk::GetWebContext());
}

std::string TitleOf(const RefPtr<RootWindow>& w) {
  const char* title = webkit_web_view_get_title(embed::gtk::GetWebView(w->GetBrowser()));
  return title ? title : "";
}

// The text a page shows, read back through its title; "" when it does not come.
std::string TextOf(const RefPtr<RootWindow>& w) {
  w->GetBrowser()->GetMainFrame()->ExecuteJavaScript("document.title = 'read:' + document.body.innerText;", "", 0);
  if (!vbx_fixtures::RunUntil([&] { return TitleOf(w).rfind("read:", 0) == 0; }, 30)) return "";
  return TitleOf(w).substr(5);
}

// Clicks the client page's close button: the window goes, the other one stays.
void CloseByThePage(RootWindowManager* manager, const RefPtr<RootWindow>& w) {
  ASSERT_EQ(manager->window_count(), 2u);
  w->GetBrowser()->GetMainFrame()->ExecuteJavaScript("document.getElementById('vbx-close').click();", "", 0);
  EXPECT_TRUE(vbx_fixtures::RunUntil([&] { return manager->window_count() == 1; }, 30));
}

// A load that fails shows the client's own page: what happened and what to do in Chinese, with
// no English of the browser's; its "重试" loads the address again, its "关闭" closes the window
// (the main window has no frame to close it by).
TEST_F(RootWindows, TheLoadErrorPageRetriesAndClosesTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Start({});
  // A page of the program's that is missing, then there.
  const fs::path file = fs::path(dir_.path()) / "page.html";
  const std::string url = "file://" + file.string();
  main_->GetBrowser()->GetMainFrame()->LoadURL(url);
  ASSERT_TRUE(vbx_fixtures::RunUntil([&] { return TitleOf(main_) == "页面没有打开"; }, 60)) << TitleOf(main_);
  const std::string text = TextOf(main_);
  EXPECT_NE(text.find("客户端的文件缺失或无法读取，页面没有打开。"), std::string::npos) << text;
  EXPECT_NE(text.find("请关闭客户端后重新打开"), std::string::npos) << text;
  EXPECT_NE(text.find(url), std::string::npos) << text;
  for (const char* english : {"oad failed", "Load", "rror", "not found"})
    EXPECT_EQ(text.find(english), std::string::npos) << text;

  std::ofstream(file) << "<html><head><title>served</title></head></html>";
  main_->GetBrowser()->GetMainFrame()->ExecuteJavaScript("document.getElementById('vbx-retry').click();", "", 0);
  EXPECT_TRUE(vbx_fixtures::RunUntil([&] { return TitleOf(main_) == "served"; }, 60)) << TitleOf(main_);

  // The page again, then its close.
  fs::remove(file);
  main_->GetBrowser()->GetMainFrame()->LoadURL(url + "?again");
  ASSERT_TRUE(vbx_fixtures::RunUntil([&] { return TitleOf(main_) == "页面没有打开"; }, 60)) << TitleOf(main_);
  CloseByThePage(manager_, main_);
  main_ = nullptr;
}

// The page's process ended twice in a row: the client's page says so and stays; its "重试" loads
// the start page, its "关闭" closes the window.
TEST_F(RootWindows, ThePageProcessEndedPageRetriesAndClosesTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Start({});
  WebKitWebView* view = embed::gtk::GetWebView(main_->GetBrowser());
  const std::string stopped = "页面意外停止运行";
  auto end_the_process = [&] {
    webkit_web_view_terminate_web_process(view);
    return vbx_fixtures::RunUntil([&] { return TitleOf(main_) == stopped; }, 60);
  };
  ASSERT_TRUE(end_the_process());
  // Loaded again after a moment by itself; the second end leaves the page.
  ASSERT_TRUE(vbx_fixtures::RunUntil([&] { return TitleOf(main_) != stopped; }, 60));
  ASSERT_TRUE(end_the_process());
  const std::string text = TextOf(main_);
  EXPECT_NE(text.find("请关闭程序后重新打开，或点“重试”打开起始页"), std::string::npos) << text;
  main_->GetBrowser()->GetMainFrame()->ExecuteJavaScript("document.getElementById('vbx-retry').click();", "", 0);
  EXPECT_TRUE(vbx_fixtures::RunUntil([&] {
    const char* uri = webkit_web_view_get_uri(view);
    const std::string title = TitleOf(main_);
    return title != stopped && title.rfind("read:", 0) != 0 && uri && std::string(uri) == "about:blank";
  }, 60)) << TitleOf(main_);
  ASSERT_TRUE(end_the_process());
  CloseByThePage(manager_, main_);
  main_ = nullptr;
}

// The loop keeps running when the main window closes while another is open, and ends when
// that one closes too.
TEST_F(RootWindows, TheLoopEndsWithTheLastWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Start({});
  ASSERT_EQ(manager_->window_count(), 2u);
  size_t left_after_main = 0;
  bool timed_out = false;
  loop_.PostTask([&] { main_->Close(false); });
  // Polled on the loop: once the main window is gone, the other one is closed.
  struct Poll {
    std::function<bool()> step;
    bool done = false;
  } poll{[&] {
    if (manager_->window_count() != 1) return true;
    left_after_main = manager_->window_count();
    tab_->Close(false);
    return false;
  }};
  const guint polling = g_timeout_add(20, +[](gpointer p) -> gboolean {
    auto* poll = static_cast<Poll*>(p);
    poll->done = !poll->step();
    return poll->done ? FALSE : TRUE;
  }, &poll);
  const guint guard = g_timeout_add_seconds(60, +[](gpointer t) -> gboolean {
    *static_cast<bool*>(t) = true;
    embed::QuitMessageLoop();
    return FALSE;
  }, &timed_out);
  loop_.Run();
  if (!timed_out) g_source_remove(guard);
  if (!poll.done) g_source_remove(polling);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(left_after_main, 1u);
  EXPECT_EQ(manager_->window_count(), 0u);
}

// What waits for the main window's first load (the companion's start, the units' refresh) runs
// once it has ended, each in the order asked, and at once when asked afterwards.
TEST_F(RootWindows, FirstLoadEndIsToldOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Start({});
  ASSERT_TRUE(vbx_fixtures::RunUntil([&] { return main_loads_ended_ > 0; }, 60));
  main_->GetBrowser()->GetMainFrame()->LoadURL("about:blank#again");
  vbx_fixtures::RunUntil([] { return false; }, 1);
  EXPECT_EQ(main_loads_ended_, 1);
  EXPECT_TRUE(second_waiter_told_after_first_);
  int later = 0;
  main_->WhenFirstLoadEnds([&] { ++later; });
  EXPECT_EQ(later, 1);
}

}  // namespace

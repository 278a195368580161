// The client as a user starts it: a program folder with the sample start page, the school
// service double on loopback, the X server of the test run. The page shows and logs in, a
// second start hands its token over and ends with -1, and closing the window ends the client
// with 0, leaving no process behind and telling the companion.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process/process.h"
#include "platform/window_messages/window_messages.h"
#include "testing/school_service/school_service.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vbx_fixtures::ChildProcesses;
using vbx_fixtures::ReadFile;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The top-level window of that title and class, 0 when none.
Window FindWindow(Display* d, const char* title, const char* klass) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XClassHint hint{};
    bool title_ok = XFetchName(d, children[i], &name) && name && std::string(name) == title;
    bool class_ok = XGetClassHint(d, children[i], &hint) && hint.res_class && std::string(hint.res_class) == klass;
    if (name) XFree(name);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    XWindowAttributes attr{};
    if (title_ok && class_ok && XGetWindowAttributes(d, children[i], &attr) && attr.map_state == IsViewable)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

struct Shot {
  size_t colours = 0;
  size_t bar_pixels = 0;  // the start page's blue bar
};

Shot Screenshot(Display* d, Window w) {
  Shot shot;
  // The part of the screen the window covers, read from the root window.
  XWindowAttributes attr{};
  XGetWindowAttributes(d, w, &attr);
  Window root = DefaultRootWindow(d), child = 0;
  int left = 0, top = 0;
  XTranslateCoordinates(d, w, root, 0, 0, &left, &top, &child);
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  left = std::max(left, 0);
  top = std::max(top, 0);
  const int width = std::min(attr.width, sw - left), height = std::min(attr.height, sh - top);
  if (width <= 0 || height <= 0) return shot;
  XImage* img = XGetImage(d, root, left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return shot;
  std::set<unsigned long> colours;
  for (int y = 0; y < height; y += 2)
    for (int x = 0; x < width; x += 2) {
      unsigned long px = XGetPixel(img, x, y);
      colours.insert(px);
      int r = int((px >> 16) & 0xff), g = int((px >> 8) & 0xff), b = int(px & 0xff);
      if (std::abs(r - 0x1f) < 10 && std::abs(g - 0x6f) < 10 && std::abs(b - 0xd1) < 10) ++shot.bar_pixels;
    }
  shot.colours = colours.size();
  XDestroyImage(img);
  return shot;
}

// The window's position on the screen.
std::pair<int, int> Position(Display* d, Window w) {
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

// Presses the left button at (x, y) of the window, moves by (dx, dy) in steps and releases.
void DragBy(Display* d, Window w, int x, int y, int dx, int dy) {
  XRaiseWindow(d, w);
  auto [left, top] = Position(d, w);
  XTestFakeMotionEvent(d, -1, left + x, top + y, 0);
  XFlush(d);
  std::this_thread::sleep_for(200ms);
  XTestFakeButtonEvent(d, 1, True, 0);
  XFlush(d);
  std::this_thread::sleep_for(300ms);
  for (int i = 1; i <= 10; ++i) {
    XTestFakeMotionEvent(d, -1, left + x + dx * i / 10, top + y + dy * i / 10, 0);
    XFlush(d);
    std::this_thread::sleep_for(30ms);
  }
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
}

void SendClose(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

// A program folder with the sample pages and a companion script, the double, the settings
// pointing at it, and the companion's window listening.
class ClientShell : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // A window that goes away while it is read fails that call; Xlib's default handler would end
    // the test process and leave the client holding ctest's output open.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root = temp.path();
    app = root / "app";
    fs::create_directories(app / "renderer");
    fs::create_directories(root / "config" / "VbxTest");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    fs::copy_file(VBXCLIENT_EXE, app / "vbxclient");
    fs::create_directory_symlink(VBXRENDERER_DIR, app / "renderer" / "extension");
    fs::copy(SHELL_PAGES_DIR, app / "web", fs::copy_options::recursive);
    // The account the sample start page logs in with by itself, as the demo's doubles name it.
    std::ofstream(app / "demo_site.js") << "window.demoAccount = {user: 'student', password: 'secret1'};\n";
    fs::create_directories(app / "cache" / "kept");
    std::ofstream(app / "cache" / "index") << "x";
    // The companion program: it only leaves a mark that it was started, with no arguments.
    std::ofstream(app / "VbxExamProtect") << "#!/bin/sh\necho \"started $#\" > companion-started\n";
    fs::permissions(app / "VbxExamProtect", fs::perms::owner_all);

    ASSERT_TRUE(service.Start("127.0.0.1", 0));
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
    std::ofstream(root / "config" / "VbxTest" / "settings.conf") << "ServerUrl=" << base << "\nApiUrl=" << base << "\n";
    for (auto [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_RUNTIME_DIR", "runtime"},
                             {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "xcache"}})
      setenv(name, (root / sub).c_str(), 1);
    companion = window_messages::Receiver::Listen("VBXEXAMPROTECT", "VbxExamProtect-OSS", {},
                                                  [this](uint64_t code, std::string_view) -> int64_t {
                                                    if (code == 2025) ++destroyed_notices;
                                                    if (code == 2026) ++crash_notices;
                                                    return 0;
                                                  });
    ASSERT_TRUE(companion);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    options.working_dir = root.string();
  }
  void TearDown() override {
    // The client's own children come here as its orphans once it is killed: they are killed in
    // turn, and all are gone before the folder they write into is removed.
    for (int round = 0; round < 100; ++round) {
      const std::vector<pid_t> left = ChildProcesses();
      if (left.empty()) break;
      for (pid_t pid : left) kill(pid, SIGKILL);
      std::this_thread::sleep_for(50ms);
    }
    companion.reset();
    service.Stop();
    if (display) XCloseDisplay(display);
  }
  // Starts the client and waits for its logged-in start page.
  Window StartClient(const std::vector<std::string>& args = {}) {
    client = process::Start((app / "vbxclient").string(), args, options);
    EXPECT_TRUE(client.has_value());
    Window window = 0;
    EXPECT_TRUE(WaitFor([&] { return (window = FindWindow(display, "Voxbee", "VBXCLIENT")) != 0; }, 60s));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(app / "console.log").find("shell-page: login: ok") != std::string::npos; },
                        60s))
        << ReadFile(app / "console.log");
    return window;
  }

  // Runs a start that fails once its display is open: its dialog (title and class "Voxbee") is
  // found on the screen and closed as a student closes it; then the start ends. dialog: it showed.
  struct FailedStart {
    process::Result result;
    bool dialog = false;
  };
  FailedStart RunFailingStart(const fs::path& program, const std::vector<std::string>& args = {}) {
    process::Options quick = options;
    quick.capture_output = true;
    quick.timeout = 60s;
    FailedStart failed;
    std::thread run([&] { failed.result = process::Run(program.string(), args, quick); });
    Window dialog = 0;
    failed.dialog = WaitFor([&] { return (dialog = FindWindow(display, "Voxbee", "Voxbee")) != 0; }, 40s);
    if (failed.dialog) {
      std::this_thread::sleep_for(300ms);
      EXPECT_GT(Screenshot(display, dialog).colours, 2u) << "the dialog shows nothing";
      SendClose(display, dialog);
    }
    run.join();
    return failed;
  }

  Display* display = nullptr;
  vbx_fixtures::TempDir temp{"vbx_shell"};
  fs::path root, app;
  school_service::SchoolService service;
  std::unique_ptr<window_messages::Receiver> companion;
  std::atomic<int> destroyed_notices{0}, crash_notices{0};
  process::Options options;
  std::optional<pid_t> client;
};

// The box around the dark pixels of a part of the window's screen, as width and height; 0 x 0
// when the part has none.
struct Ink {
  int width = 0, height = 0;
};
Ink InkOf(Display* d, Window w, int left, int top, int width, int height) {
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), left, top, &x, &y, &child);
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return {};
  int x0 = width, x1 = -1, y0 = height, y1 = -1;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      unsigned long px = XGetPixel(img, i, j);
      if (((px >> 16) & 0xff) < 96 && ((px >> 8) & 0xff) < 96 && (px & 0xff) < 96) {
        x0 = std::min(x0, i), x1 = std::max(x1, i), y0 = std::min(y0, j), y1 = std::max(y1, j);
      }
    }
  XDestroyImage(img);
  return x1 < 0 ? Ink{} : Ink{x1 - x0 + 1, y1 - y0 + 1};
}

// Chinese texts show in their glyphs. "一" is one flat stroke, far wider than high; a character
// no font has shows as the missing-glyph box, higher than wide, which a missing Chinese font
// would show in its place.
TEST_F(ClientShell, ChineseTextsShowTheirGlyphsNotTheMissingGlyphBox) {
  std::ofstream(app / "web" / "index.html")
      << "<!doctype html><html><head><meta charset=\"utf-8\"><title>Voxbee</title></head>\n"
         "<body style=\"margin: 0; background: #fff; color: #000\">\n"
         "<div style=\"position: absolute; left: 60px; top: 100px; font-size: 160px; line-height: 1\">\u4e00</div>\n"
         "<div style=\"position: absolute; left: 560px; top: 100px; font-size: 160px; line-height: 1\">\U0010FFFD</div>\n"
         "<div style=\"position: absolute; left: 60px; top: 400px; font-size: 40px\">\u6d4b\u8bc4\u5f15\u64ce\u521d\u59cb\u5316\u5931\u8d25</div>\n"
         "<script>window.addEventListener('load', function() { console.log('shell-page: glyphs shown'); });</script>\n"
         "</body></html>\n";
  client = process::Start((app / "vbxclient").string(), {}, options);
  ASSERT_TRUE(client.has_value());
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindow(display, "Voxbee", "VBXCLIENT")) != 0; }, 60s));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(app / "console.log").find("shell-page: glyphs shown") != std::string::npos; },
                      60s))
      << ReadFile(app / "console.log");
  XRaiseWindow(display, window);
  Ink stroke, missing, sentence;
  EXPECT_TRUE(WaitFor([&] {
    stroke = InkOf(display, window, 0, 60, 480, 260);
    missing = InkOf(display, window, 500, 60, 480, 260);
    sentence = InkOf(display, window, 0, 380, 1000, 120);
    return stroke.width > 0 && missing.width > 0 && sentence.width > 0;
  }, 20s));
  // The measure tells the box from a glyph: the box of the character no font has is higher than wide.
  EXPECT_GT(missing.height * 10, missing.width * 12) << missing.width << " x " << missing.height;
  EXPECT_GT(stroke.width, 100) << stroke.width << " x " << stroke.height;
  EXPECT_LT(stroke.height * 4, stroke.width) << "\u4e00 shows as " << stroke.width << " x " << stroke.height;
  EXPECT_GT(sentence.width, 9 * 30) << sentence.width;

  SendClose(display, window);
  process::Result first = process::Wait(*client, 60s);
  EXPECT_FALSE(first.timed_out);
  EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s)) << ChildProcesses().size() << " processes left";
}

// Without the demo's doubles (no demo_site.js) the sample start page asks for the account and
// sends no login of its own.
TEST_F(ClientShell, StartPageWithoutTheDemoDoublesAsksForTheAccount) {
  fs::remove(app / "demo_site.js");
  client = process::Start((app / "vbxclient").string(), {}, options);
  ASSERT_TRUE(client.has_value());
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindow(display, "Voxbee", "VBXCLIENT")) != 0; }, 60s));
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(app / "console.log").find("shell-page: login: waiting for the account") != std::string::npos;
  }, 60s)) << ReadFile(app / "console.log");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ReadFile(app / "console.log").find("shell-page: login: "  "ok"), std::string::npos);
  for (const auto& r : service.Requests()) EXPECT_EQ(r.path.find("checkUserLogin"), std::string::npos) << r.path;

  SendClose(display, window);
  process::Result first = process::Wait(*client, 60s);
  EXPECT_FALSE(first.timed_out);
  EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s)) << ChildProcesses().size() << " processes left";
}

TEST_F(ClientShell, StartsShowsTheStartPageHandsOverASecondStartAndEndsCleanly) {
  // The start page shows under its title and logs in against the double; the companion starts.
  Window window = StartClient();
  ASSERT_TRUE(client.has_value());
  const std::string console = ReadFile(app / "console.log");
  EXPECT_NE(console.find("Message: shell-page: title: Voxbee start page\nSource: http://webapps/web/index.html\n"),
            std::string::npos)
      << console;
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(root / "companion-started") == "started 0\n"; }, 10s));
  XWindowAttributes attr{};
  XGetWindowAttributes(display, window, &attr);
  EXPECT_EQ(attr.width, 1000);
  EXPECT_EQ(attr.height, 640);
  Shot shot;
  WaitFor([&] { return (shot = Screenshot(display, window)).bar_pixels > 1000; }, 20s);
  EXPECT_GT(shot.colours, 8u) << "blank screenshot";
  EXPECT_GT(shot.bar_pixels, 1000u);

  // The page's bar is a drag area: dragging it moves the window; a no-drag part of the bar
  // and the page below it do not. After the login the first move brings the size rule of a
  // logged-in user: the screen's size.
  const auto before = Position(display, window);
  DragBy(display, window, 400, 24, 60, 40);
  EXPECT_TRUE(WaitFor([&] { return Position(display, window) != before; }, 5s)) << "the drag area moved nothing";
  const auto moved = Position(display, window);
  EXPECT_EQ(moved.first - before.first, 60);
  EXPECT_EQ(moved.second - before.second, 40);
  EXPECT_TRUE(WaitFor([&] {
    XGetWindowAttributes(display, window, &attr);
    return attr.width == DisplayWidth(display, DefaultScreen(display)) &&
           attr.height == DisplayHeight(display, DefaultScreen(display));
  }, 5s)) << attr.width << "x" << attr.height;
  for (auto [x, y] : {std::pair{40, 24}, std::pair{400, 300}}) {
    DragBy(display, window, x, y, 60, 40);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Position(display, window), moved) << "moved by a press at " << x << "," << y;
  }

  // A second start hands its token over and ends with -1; the first goes on.
  process::Options second_options = options;
  second_options.timeout = 30s;
  process::Result second = process::Run((app / "vbxclient").string(), {"token=SECOND-TOKEN"}, second_options);
  EXPECT_TRUE(second.started);
  EXPECT_EQ(second.exit_code, 255);
  EXPECT_EQ(kill(*client, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(app / "console.log").find("shell-page: token: SECOND-TOKEN") != std::string::npos; },
                      10s))
      << ReadFile(app / "console.log");

  // A start in a sub-process role ends at once with 0, before the single-instance check.
  process::Result sub = process::Run((app / "vbxclient").string(), {"--type=gpu-process", "token=SUB"}, second_options);
  EXPECT_EQ(sub.exit_code, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ReadFile(app / "console.log").find("token: SUB"), std::string::npos);

  // Closing the window ends the client with 0 and nothing of it stays behind.
  SendClose(display, window);
  process::Result first = process::Wait(*client, 60s);
  EXPECT_FALSE(first.timed_out);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s)) << ChildProcesses().size() << " processes left";
  EXPECT_EQ(destroyed_notices.load(), 1);
  EXPECT_EQ(crash_notices.load(), 0);
  EXPECT_FALSE(fs::exists(app / "cache" / "index"));
  EXPECT_TRUE(fs::exists(app / "cache" / "kept"));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ClientShell, OffScreenRenderingShowsTheStartPageAndTakesTheLoginClick) {
  // Windowless: the page paints into memory and the client's GL window shows it.
  Window window = StartClient({"--off-screen-rendering-enabled"});
  ASSERT_TRUE(client.has_value());
  ASSERT_NE(window, 0u);
  Shot shot;
  WaitFor([&] { return (shot = Screenshot(display, window)).bar_pixels > 1000; }, 20s);
  EXPECT_GT(shot.colours, 8u) << "blank screenshot";
  EXPECT_GT(shot.bar_pixels, 1000u);

  // A click on the login button reaches the page, its login message the client, the answer
  // the page again.
  std::string console = ReadFile(app / "console.log");
  size_t at = console.find("shell-page: login button: ");
  ASSERT_NE(at, std::string::npos) << console;
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(console.c_str() + at, "shell-page: login button: %d,%d", &x, &y), 2);
  const size_t logins = Count(console, "shell-page: login: ok");
  DragBy(display, window, x, y, 0, 0);  // a press and a release at one place
  EXPECT_TRUE(WaitFor([&] { return Count(ReadFile(app / "console.log"), "shell-page: login: ok") > logins; }, 20s))
      << ReadFile(app / "console.log");

  SendClose(display, window);
  process::Result first = process::Wait(*client, 60s);
  EXPECT_FALSE(first.timed_out);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s)) << ChildProcesses().size() << " processes left";
}

// Under a locale with a decimal comma (GTK takes LC_ALL from the environment) the pages still
// write and read numbers with a point: a practice score of 85.5 shows as "85.5", and a
// list.xml of two items of 2.5 points totals 5.
TEST_F(ClientShell, PagesWriteAndReadNumbersWithAPointUnderACommaLocale) {
  process::Options quiet = options;
  quiet.capture_output = true;
  quiet.timeout = 60s;
  const fs::path locales = root / "locales";
  fs::create_directories(locales);
  const process::Result made =
      process::Run("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}, quiet);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  struct Env {
    Env(const fs::path& locales) {
      setenv("LOCPATH", locales.c_str(), 1);
      setenv("LC_ALL", "de_DE.UTF-8", 1);
    }
    ~Env() {
      unsetenv("LOCPATH");
      unsetenv("LC_ALL");
    }
  } env(locales);
  // The start page goes on to the pages once a second start hands over the token "numbers".
  std::ofstream(app / "demo_site.js", std::ios::app)
      << "setInterval(function() {\n"
         "  if (typeof vbxQuery !== 'function') return;\n"
         "  vbxQuery({request: 'Login.GetAppToken', onFailure: function() {},\n"
         "            onSuccess: function(t) { if (t === 'numbers') location.href = 'main_afterlogin.tpl'; }});\n"
         "}, 300);\n";
  std::ofstream(app / "web" / "main_afterlogin.tpl")
      << "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
         "console.log('shell-page: best score: <TMPL_VAR NAME=\"CJFX_SCORE\">');\n"
         "location.href = 'pop_oraltest.tpl?unitId=9&unitType=4';\n</script></body></html>\n";
  std::ofstream(app / "web" / "pop_oraltest.tpl")
      << "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
         "console.log('shell-page: total score: <TMPL_VAR NAME=\"TOTAL_SCORE\">');\n</script></body></html>\n";
  fs::create_directories(app / "unit_zip_dl" / "4" / "9");
  std::ofstream(app / "unit_zip_dl" / "4" / "9" / "list.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><sections><section><secId>1</secId><items>"
         "<item><itemId>1</itemId><itemScore>2.5</itemScore></item>"
         "<item><itemId>2</itemId><itemScore>2.5</itemScore></item></items></section></sections></xml>";

  StartClient();
  ASSERT_TRUE(client.has_value());
  // Today's practice in the logged-in user's database, once the client has made its tables.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d120000", &today);
  const std::string insert =
      "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
      "isReady, state, fileNo, isUploaded) VALUES ('comma', 0, 1, 0, 1, 85.5, '" + std::string(stamp) + "', 1, 0, 0, 0, 1)";
  std::string files;
  EXPECT_TRUE(WaitFor([&] {
    files.clear();
    for (const auto& e : fs::directory_iterator(app)) {
      if (e.path().extension() != ".db" || e.path().filename() == "sys.db") continue;
      files += e.path().filename().string() + " ";
      if (process::Run("/usr/bin/sqlite3", {"-cmd", ".timeout 10000", e.path().string(), insert}, quiet).exit_code == 0)
        return true;
    }
    return false;
  }, 30s)) << "user databases: " << files;

  process::Options second = options;
  second.timeout = 30s;
  EXPECT_EQ(process::Run((app / "vbxclient").string(), {"token=numbers"}, second).exit_code, 255);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(app / "console.log").find("shell-page: total score: ") != std::string::npos; },
                      30s))
      << ReadFile(app / "console.log");
  const std::string console = ReadFile(app / "console.log");
  EXPECT_NE(console.find("shell-page: best score: 85.5\n"), std::string::npos) << console;
  EXPECT_NE(console.find("shell-page: total score: 5\n"), std::string::npos) << console;

  Window window = FindWindow(display, "Voxbee", "VBXCLIENT");
  ASSERT_NE(window, 0u);
  SendClose(display, window);
  process::Result first = process::Wait(*client, 60s);
  EXPECT_FALSE(first.timed_out);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s)) << ChildProcesses().size() << " processes left";
}

// A program folder and an application folder whose names GBK writes alike ("jö", "jä" both "j?"):
// the program's paths cannot tell them apart, so the start names them and ends, making nothing.
TEST_F(ClientShell, FoldersThatGbkWritesAlikeAreSaidAndStopTheStart) {
  const fs::path program = root / "j\xC3\xB6", data = root / "j\xC3\xA4";
  fs::create_directories(program);
  fs::create_directories(data);
  fs::copy_file(app / "vbxclient", program / "vbxclient");
  vbx_fixtures::ScopedEnv named("VBX_APP_DIR", data.string());
  const FailedStart failed = RunFailingStart(program / "vbxclient");
  const process::Result& r = failed.result;
  EXPECT_TRUE(failed.dialog) << r.output;
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("文件夹 " + program.string() + " 在 GBK 中没有自己的名称"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(data.string()), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("vbxclient: 找不到客户端的应用程序文件夹或程序文件夹（" + data.string() +
                          "），客户端没有启动。请联系老师或学校的管理员。\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::is_empty(data));
}

// An application folder the client cannot write (a launcher's start) or that is not there (a
// start naming it without the launcher): the student is shown why and what to do in a dialog,
// stderr says the same, and the start ends.
TEST_F(ClientShell, AnApplicationFolderThatCannotBeWrittenOrIsMissingIsShownInADialog) {
  std::ofstream(root / "a-file") << "x";
  const struct {
    fs::path data;
    bool link;
    std::string said;
  } cases[] = {
      {root / "a-file" / "voxbee", true, "vbxclient: 无法写入应用程序文件夹 " + (root / "a-file" / "voxbee").string()},
      {root / "missing" / "voxbee", false,
       "vbxclient: 应用程序文件夹 " + (root / "missing" / "voxbee").string() + " 不存在，客户端没有启动。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    vbx_fixtures::ScopedEnv named("VBX_APP_DIR", c.data.string());
    std::optional<vbx_fixtures::ScopedEnv> link;
    if (c.link) link.emplace("VBX_LINK_PROGRAM_FOLDER", "1");
    const FailedStart failed = RunFailingStart(app / "vbxclient");
    EXPECT_TRUE(failed.dialog) << failed.result.output;
    EXPECT_EQ(failed.result.exit_code, 1) << failed.result.output;
    EXPECT_NE(failed.result.output.find(c.said), std::string::npos) << failed.result.output;
    EXPECT_FALSE(fs::exists(app / "sys.db"));
    EXPECT_FALSE(fs::exists(root / "missing"));
  }
}

// The web processes of the client, children of it.
std::vector<pid_t> WebProcessesOf(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
      found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return found;
}

// The page's process killed on the start page: the end is logged with its reason and address,
// the student is told in Chinese and the page comes again (and logs in again); killed again soon
// after, the message stays and nothing is loaded.
TEST_F(ClientShell, AKilledPageProcessIsLoggedShownAndReloadedOnce) {
  std::ofstream(app / "log_config.ini") << "[voxbee]\nenable=1\n";
  StartClient();
  ASSERT_TRUE(client.has_value());
  const std::string login = "shell-page: login: ok";
  const std::string ended = "页面的进程结束了（崩溃），页面 http://webapps/web/index.html：";
  auto log = [&] { return ReadFile(app / "vbxclient.exe.log"); };
  auto kill_pages = [&] {
    const std::vector<pid_t> pages = WebProcessesOf(*client);
    for (pid_t p : pages) kill(p, SIGKILL);
    return !pages.empty();
  };
  ASSERT_TRUE(kill_pages());
  EXPECT_TRUE(WaitFor([&] { return log().find(ended + "正在重新打开 http://webapps/web/index.html") != std::string::npos; },
                      30s))
      << log();
  EXPECT_TRUE(WaitFor([&] { return Count(ReadFile(app / "console.log"), login) == 2; }, 60s))
      << ReadFile(app / "console.log");

  ASSERT_TRUE(kill_pages());
  EXPECT_TRUE(WaitFor([&] { return log().find(ended + "提示留在窗口中") != std::string::npos; }, 30s)) << log();
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(Count(ReadFile(app / "console.log"), login), 2u);
  EXPECT_EQ(kill(*client, 0), 0) << "the client ended";
}

// Without a runtime folder no other account can keep the client from starting: what it made
// first at the shared name an earlier version used, or at the name of this application folder's
// own folder (after a restart emptied /tmp), is left alone and the client starts in a new folder
// of this user only.
TEST_F(ClientShell, AFolderAnotherAccountMadeFirstDoesNotStopTheStart) {
  unsetenv("XDG_RUNTIME_DIR");
  fs::create_directories(root / "tmp");
  vbx_fixtures::ScopedEnv tmp("TMPDIR", (root / "tmp").string());
  ASSERT_TRUE(vbx_fixtures::MakeSquat(root / "tmp" / ("vbx-windows-" + std::to_string(geteuid())),
                                      vbx_fixtures::Squat::kOpenFolder));
  for (vbx_fixtures::Squat kind : {vbx_fixtures::Squat::kLinkToPrivateFolder, vbx_fixtures::Squat::kOthersFolder}) {
    SCOPED_TRACE(static_cast<int>(kind));
    StartClient();
    ASSERT_TRUE(client.has_value());
    const fs::path own = fs::read_symlink(app / "runtime-folder");
    EXPECT_EQ(own.parent_path(), root / "tmp");
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
    kill(*client, SIGKILL);
    process::Wait(*client, 30s);
    EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s));
    fs::remove_all(own);
    if (!vbx_fixtures::MakeSquat(own, kind)) continue;  // another account's folder: root only
    fs::remove(app / "console.log");
    StartClient();
    EXPECT_NE(fs::read_symlink(app / "runtime-folder"), own);
    EXPECT_TRUE(fs::is_empty(own));
    kill(*client, SIGKILL);
    process::Wait(*client, 30s);
    EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s));
    fs::remove(app / "console.log");
  }
}

// One client per application folder whatever the runtime folder: a second start with the other
// of (a runtime folder, none) says in Chinese that the client runs, and ends; the first goes on.
TEST_F(ClientShell, ASecondStartWithAnotherRuntimeFolderSaysTheClientRunsAndEnds) {
  const std::string runtime = (root / "runtime").string();
  fs::create_directories(root / "tmp");
  vbx_fixtures::ScopedEnv tmp("TMPDIR", (root / "tmp").string());
  for (bool first_has_runtime : {true, false}) {
    SCOPED_TRACE(first_has_runtime);
    if (first_has_runtime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
    StartClient();
    ASSERT_TRUE(client.has_value());
    if (first_has_runtime) unsetenv("XDG_RUNTIME_DIR"); else setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const FailedStart second = RunFailingStart(app / "vbxclient", {"token=SECOND"});
    EXPECT_TRUE(second.dialog);
    EXPECT_EQ(second.result.exit_code, 255) << second.result.output;
    EXPECT_NE(second.result.output.find("vbxclient: 客户端已经在运行（应用程序文件夹 " + app.string() +
                                        "），这次打开没有再启动一个。请切换到已经打开的客户端窗口。\n"),
              std::string::npos)
        << second.result.output;
    EXPECT_EQ(kill(*client, 0), 0) << "the first client ended";
    kill(*client, SIGKILL);
    process::Wait(*client, 30s);
    EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 20s));
    fs::remove(app / "console.log");
  }
}

// The crash record is kept whatever characters the program folder's name has: Chinese (GBK
// has them) and one outside GBK.
TEST_F(ClientShell, CrashLeavesARecordWithTheDatabasesAndTellsTheCompanion) {
  const fs::path folder = root / "\u5f20\u4e09 J\u00f6rg\u4dae";
  fs::rename(app, folder);
  app = folder;
  std::ofstream(app / "utf.db") << "u";
  StartClient();
  ASSERT_TRUE(client.has_value());
  ASSERT_EQ(kill(*client, SIGSEGV), 0);
  process::Result r = process::Wait(*client, 30s);
  EXPECT_EQ(r.signal, SIGSEGV);
  EXPECT_EQ(crash_notices.load(), 1);
  std::vector<fs::path> reports;
  if (fs::exists(app / "crash"))
    for (auto& e : fs::directory_iterator(app / "crash")) reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile((reports[0] / "report.txt").string());
  EXPECT_NE(report.find("Application: Voxbee\nVersion: 9.9.2\nSignal: 11\n"), std::string::npos) << report;
  EXPECT_NE(report.find((app / "sys.db").string() + "\tdb file\tcopied\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("utf.db"), std::string::npos) << report;
}

// A crash folder that cannot be made is said on stderr and in the log; the client starts.
TEST_F(ClientShell, ACrashFolderThatCannotBeMadeIsSaid) {
  std::ofstream(app / "crash") << "a file in the folder's place";
  std::ofstream(app / "log_config.ini") << "[voxbee]\nenable=1\n";
  const fs::path err = root / "stderr.txt";
  client = process::Start("/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", (app / "vbxclient").string(), err.string()},
                          options);
  ASSERT_TRUE(client.has_value());
  // The folder with the characters of its own name, whatever a TMPDIR holds.
  const std::string said_text =
      "不会记录崩溃：无法在 /[^\\n]*/app/crash 中安装崩溃处理（Not a directory）";
  const std::regex said(said_text);
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(ReadFile(app / "vbxclient.exe.log"), said); }, 60s))
      << ReadFile(err);
  EXPECT_TRUE(std::regex_search(ReadFile(err), std::regex("(^|\\n)vbxclient: " + said_text))) << ReadFile(err);
  kill(*client, SIGTERM);
  process::Wait(*client, 30s);
}

}  // namespace

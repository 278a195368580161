// Windowless browsers over real WebKitGTK: frames with their damage in the paint buffer, and
// the host's mouse, wheel, key and focus calls reaching the page, a <select>'s list drawn as
// the popup frame, the cursor over a link.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "embed/api/app.h"
#include "embed/api/threads.h"
#include "embed/gtk/offscreen.h"
#include "testing/fixtures/glib_loop.h"

namespace embed {
namespace {

constexpr char kPage[] = R"(<!doctype html><html><body style="margin:0;background:#fff;height:2000px">
<div id="box" style="position:absolute;left:50px;top:50px;width:100px;height:100px;background:#f00"></div>
<input id="t" style="position:absolute;left:10px;top:170px;width:100px">
<select id="s" style="position:absolute;left:170px;top:10px;width:100px"><option>one</option><option>two</option><option>three</option></select>
<a id="l" href="#x" style="position:absolute;left:200px;top:150px;font-size:30px">link</a>
<script>
var log = [];
function note(s) { log.push(s); document.title = log.join(';'); }
document.addEventListener('mousedown', function(e) { note('down ' + e.clientX + ',' + e.clientY + ' ' + e.detail); });
document.getElementById('t').addEventListener('input', function(e) { note('value ' + e.target.value); });
document.getElementById('s').addEventListener('change', function(e) { note('select ' + e.target.value); });
window.addEventListener('scroll', function() { note('scroll ' + window.scrollY); });
</script></body></html>)";

struct Frame {
  std::vector<Rect> dirty;
  std::vector<uint8_t> px;
  int width = 0, height = 0;
  // BGRA bytes at (x, y).
  std::array<int, 4> At(int x, int y) const {
    const uint8_t* p = px.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

class OsrClient : public Client, public RenderHandler, public DisplayHandler {
 public:
  RenderHandler* GetRenderHandler() override { return this; }
  DisplayHandler* GetDisplayHandler() override { return this; }
  void OnTitleChange(RefPtr<Browser>, const std::string& t) override { title = t; }
  bool GetViewRect(RefPtr<Browser>, Rect& r) override {
    r = {0, 0, 300, 200};
    return true;
  }
  void OnPaint(RefPtr<Browser>, PaintElementType type, const std::vector<Rect>& dirty, const void* buffer, int w,
               int h) override {
    Frame f;
    f.dirty = dirty;
    f.width = w;
    f.height = h;
    f.px.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size_t(w) * h * 4);
    (type == PaintElementType::kView ? views : popups).push_back(std::move(f));
  }
  void OnPopupShow(RefPtr<Browser>, bool show) override { popup_shown = show; }
  void OnPopupSize(RefPtr<Browser>, const Rect& r) override { popup = r; }
  void OnCursorChange(RefPtr<Browser>, void* c) override { cursor = c; ++cursor_changes; }

  std::string title;
  std::vector<Frame> views, popups;
  bool popup_shown = false;
  Rect popup;
  void* cursor = nullptr;
  int cursor_changes = 0;
};

using vbx_fixtures::RunUntil;

void Pump(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  RunUntil([&] { return std::chrono::steady_clock::now() > until; }, 10);
}

int Keycode(guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  int code = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) && n)
    code = int(keys[0].keycode);
  g_free(keys);
  return code;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Offscreen : public testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    Settings settings;
    settings.windowless_rendering_enabled = true;
    ASSERT_TRUE(Initialize(settings, nullptr));
    WindowInfo info;
    info.windowless = true;
    browser = CreateBrowserSync(info, client, "", BrowserSettings());
    ASSERT_TRUE(browser);
    browser->GetMainFrame()->LoadString(kPage, "http://test/page.html");
    host = browser->GetHost();
    host->SendFocusEvent(true);
    // The first frames: the red box at its place on white.
    ASSERT_TRUE(RunUntil([&] {
      if (client->views.empty()) return false;
      const Frame& f = client->views.back();
      return f.width == 300 && f.height == 200 && f.At(100, 100) == std::array<int, 4>{0, 0, 255, 255};
    }, 20)) << client->views.size() << " frames";
  }
  void TearDown() override {
    if (browser) {
      host->CloseBrowser(true);
      Pump(200);
      host = nullptr;
      browser = nullptr;
      Shutdown();
    }
  }
  void Click(int x, int y) {
    MouseEvent e{x, y, 0};
    host->SendMouseMoveEvent(e, false);
    host->SendMouseClickEvent(e, MouseButton::kLeft, false, 1);
    e.modifiers = kEventFlagLeftMouseButton;
    host->SendMouseClickEvent(e, MouseButton::kLeft, true, 1);
  }
  bool WaitTitle(const std::string& tail) {
    return RunUntil([&] { return EndsWith(client->title, tail); }, 10);
  }

  RefPtr<OsrClient> client = MakeRef<OsrClient>();
  RefPtr<Browser> browser;
  RefPtr<BrowserHost> host;
};

TEST_F(Offscreen, FramesCarryThePictureAndExactlyTheDamage) {
  const Frame& first = client->views.back();
  EXPECT_EQ(first.At(10, 10), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(first.At(50, 50), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(first.At(149, 149), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(first.At(150, 150), (std::array<int, 4>{255, 255, 255, 255}));
  // Recoloured by the page: the damage is the box.
  const size_t before = client->views.size();
  browser->GetMainFrame()->ExecuteJavaScript("document.getElementById('box').style.background='#00f'", "", 0);
  ASSERT_TRUE(RunUntil([&] {
    return client->views.size() > before && client->views.back().At(100, 100) == std::array<int, 4>{255, 0, 0, 255};
  }, 10));
  bool exact = false;
  for (size_t i = before; i < client->views.size(); ++i)
    for (const Rect& r : client->views[i].dirty)
      exact |= r.x == 50 && r.y == 50 && r.width == 100 && r.height == 100;
  EXPECT_TRUE(exact) << "no frame with the box's damage";
  // A request for the whole view answers with the whole picture at once.
  const size_t now = client->views.size();
  host->InvalidateElement(PaintElementType::kView);
  ASSERT_GT(client->views.size(), now);
  EXPECT_EQ(client->views.back().dirty.size(), 1u);
  EXPECT_EQ(client->views.back().dirty[0].width, 300);
}

// The offscreen window's surface is an X surface: a damaged part of it lands exactly in its
// place in the frame, with the rest of the frame as it was.
TEST(CopyDamage, APartOfAnXSurfaceLandsInItsPlaceAndNothingElseChanges) {
  if (!g_getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
  constexpr int kW = 1000, kH = 640;
  cairo_surface_t* from =
      gdk_window_create_similar_surface(gdk_get_default_root_window(), CAIRO_CONTENT_COLOR, kW, kH);
  ASSERT_EQ(cairo_surface_get_type(from), CAIRO_SURFACE_TYPE_XLIB);
  // Every 10 x 10 cell its own colour.
  cairo_t* cr = cairo_create(from);
  for (int y = 0; y < kH; y += 10)
    for (int x = 0; x < kW; x += 10) {
      cairo_set_source_rgb(cr, x % 256 / 255.0, y % 256 / 255.0, (x + y) % 256 / 255.0);
      cairo_rectangle(cr, x, y, 10, 10);
      cairo_fill(cr);
    }
  cairo_destroy(cr);
  cairo_surface_flush(from);
  cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  gtk::CopyDamage(from, whole, {0, 0, kW, kH});
  const auto* expected = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(whole));
  EXPECT_EQ(expected[15 * kW + 25], 0xff140a1eu);  // the cell at (20, 10), opaque

  // The same picture on a surface smaller than the frame (the window grows): of a part reaching
  // past it, what lies inside is copied and the rest cleared, as a read of the whole clears it.
  constexpr int kSmallW = 500, kSmallH = 300;
  cairo_surface_t* small =
      gdk_window_create_similar_surface(gdk_get_default_root_window(), CAIRO_CONTENT_COLOR, kSmallW, kSmallH);
  cr = cairo_create(small);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(small);

  struct Case {
    Rect part;
    bool small;
  } cases[] = {{{137, 211, 100, 100}, false}, {{0, 0, 1, 1}, false},   {{900, 600, 100, 40}, false},
               {{3, 5, 997, 1}, false},       {{450, 250, 100, 100}, true}, {{480, 20, 100, 10}, true},
               {{600, 400, 50, 50}, true}};
  for (const Case& c : cases) {
    const Rect& r = c.part;
    const int sw = c.small ? kSmallW : kW, sh = c.small ? kSmallH : kH;
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(frame));
    std::fill(px, px + kW * kH, 0xffff00ffu);
    cairo_surface_mark_dirty(frame);
    gtk::CopyDamage(c.small ? small : from, frame, r);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        const uint32_t want = !inside ? 0xffff00ffu : x < sw && y < sh ? expected[y * kW + x] : 0u;
        wrong += px[y * kW + x] != want;
      }
    EXPECT_EQ(wrong, 0) << r.x << "," << r.y << " " << r.width << "x" << r.height << " of " << sw << "x" << sh;
    cairo_surface_destroy(frame);
  }
  cairo_surface_destroy(small);
  cairo_surface_destroy(whole);
  cairo_surface_destroy(from);
}

TEST_F(Offscreen, MouseWheelKeysSelectAndCursorReachThePage) {
  // Presses at a known point, with their place; three in time count 1, 2, 3 (sent together: the
  // count goes by the presses' times, so waiting between them could outlast the double-click time).
  Click(80, 90);
  Click(80, 90);
  Click(80, 90);
  EXPECT_TRUE(WaitTitle("down 80,90 1;down 80,90 2;down 80,90 3")) << client->title;

  // Typed keys fill the focused input: h, i, BackSpace, o.
  Click(30, 180);
  ASSERT_TRUE(WaitTitle("down 30,180 1")) << client->title;
  browser->GetMainFrame()->ExecuteJavaScript("note('focus ' + (document.activeElement.id))", "", 0);
  ASSERT_TRUE(WaitTitle("focus t")) << client->title;
  for (guint kv : {GDK_KEY_h, GDK_KEY_i, GDK_KEY_BackSpace, GDK_KEY_o}) {
    KeyEvent k;
    k.native_key_code = Keycode(kv);
    ASSERT_NE(k.native_key_code, 0);
    k.type = KeyEventType::kRawKeyDown;
    host->SendKeyEvent(k);
    k.type = KeyEventType::kKeyUp;
    host->SendKeyEvent(k);
    Pump(30);
  }
  EXPECT_TRUE(WaitTitle("value ho")) << client->title;

  // The cursor follows the link.
  const int changes = client->cursor_changes;
  host->SendMouseMoveEvent({215, 165, 0}, false);
  EXPECT_TRUE(RunUntil([&] { return client->cursor_changes > changes && client->cursor; }, 10));

  // The select's list is drawn as the popup frame; a click on its third row chooses it.
  Click(200, 20);
  ASSERT_TRUE(RunUntil([&] { return client->popup_shown && !client->popups.empty(); }, 10));
  const Rect list = client->popup;
  EXPECT_EQ(list.x, 170);
  EXPECT_GE(list.y, 20);
  EXPECT_GE(list.height, 3 * 10);
  EXPECT_EQ(client->popups.back().width, list.width);
  const int row = list.height / 3;
  Click(list.x + 10, list.y + 2 * row + row / 2);
  EXPECT_TRUE(WaitTitle("select three")) << client->title;
  EXPECT_FALSE(client->popup_shown);

  // A wheel notch towards the user scrolls down.
  host->SendMouseWheelEvent({100, 100, 0}, 0, -120);
  EXPECT_TRUE(RunUntil([&] { return client->title.find("scroll ") != std::string::npos; }, 10)) << client->title;
}

}  // namespace
}  // namespace embed

// The frame renderer on a real GLX window of the test's X server (Mesa), read back with
// glReadPixels.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "testing/fixtures/glx_window.h"
#include "vbxclient/browser/osr_renderer.h"

namespace {

using embed::PaintElementType;
using embed::Rect;

constexpr int kW = 300, kH = 200;

uint32_t Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return uint32_t(a) << 24 | r << 16 | g << 8 | b; }
const uint32_t kRed = Bgra(255, 0, 0), kGreen = Bgra(0, 255, 0), kBlue = Bgra(0, 0, 255), kWhite = Bgra(255, 255, 255);

struct Frame {
  Frame(int w, int h, uint32_t colour) : w(w), h(h), px(size_t(w) * h, colour) {}
  int w, h;
  std::vector<uint32_t> px;
};

// These tests are short programs, each for a moment the X server's only client. A server that
// resets when its last client leaves refuses the next one's connection while it does, and that
// test fails at set-up: the tests' server must keep running without its clients.
TEST(TestXServer, KeepsItsStateWhenItsLastClientLeaves) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const unsigned char mark[] = "kept";
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "VBX_TEST_SERVER_PROBE", False), XA_STRING, 8,
                  PropModeReplace, mark, 4);
  XCloseDisplay(d);
  Display* again = nullptr;
  for (int i = 0; i < 50 && !(again = XOpenDisplay(nullptr)); ++i) usleep(20000);
  ASSERT_NE(again, nullptr);
  const Atom probe = XInternAtom(again, "VBX_TEST_SERVER_PROBE", True);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const bool kept = probe != None &&
                    XGetWindowProperty(again, DefaultRootWindow(again), probe, 0, 4, True, XA_STRING, &type, &format,
                                       &count, &left, &data) == Success &&
                    count == 4;
  if (data) XFree(data);
  XCloseDisplay(again);
  EXPECT_TRUE(kept) << "the X server reset when its last client left";
}

class OsrRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    gl_ = std::make_unique<vbx_fixtures::GlxWindow>(kW, kH);
    ASSERT_TRUE(gl_->ok) << "no GLX display";
  }
  void TearDown() override {
    renderer_.reset();  // its texture goes while the context is current
    gl_.reset();
  }
  OsrRenderer& Make(OsrRendererSettings s = {}) {
    renderer_ = std::make_unique<OsrRenderer>(s);
    return *renderer_;
  }
  void Paint(PaintElementType type, const std::vector<Rect>& dirty, const Frame& f) {
    renderer_->OnPaint(type, dirty, f.px.data(), f.w, f.h);
  }
  // The drawn pixel at (x, y) of the view, y downwards, as 0xRRGGBB.
  uint32_t At(int x, int y) {
    glFinish();
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  }
  uint32_t Drawn(int x, int y) {
    renderer_->Render();
    return At(x, y);
  }

  std::unique_ptr<vbx_fixtures::GlxWindow> gl_;
  std::unique_ptr<OsrRenderer> renderer_;
};

TEST_F(OsrRendererTest, FirstFrameIsWholeThenOnlyDirtyRectanglesAreUploaded) {
  OsrRenderer& r = Make();
  r.Render();  // before any frame: nothing drawn, nothing breaks
  // The first frame uploads everything whatever its dirty rectangles say.
  Paint(PaintElementType::kView, {{5, 5, 1, 1}}, Frame(kW, kH, kRed));
  EXPECT_EQ(Drawn(150, 100), 0xFF0000u);
  EXPECT_EQ(At(0, 0), 0xFF0000u);
  EXPECT_EQ(At(kW - 1, kH - 1), 0xFF0000u);
  // The same size with two rectangles: exactly those change.
  Paint(PaintElementType::kView, {{0, 0, 10, 10}, {100, 50, 20, 30}}, Frame(kW, kH, kGreen));
  EXPECT_EQ(Drawn(0, 0), 0x00FF00u);
  EXPECT_EQ(At(9, 9), 0x00FF00u);
  EXPECT_EQ(At(10, 10), 0xFF0000u);
  EXPECT_EQ(At(100, 50), 0x00FF00u);
  EXPECT_EQ(At(119, 79), 0x00FF00u);
  EXPECT_EQ(At(120, 79), 0xFF0000u);
  EXPECT_EQ(At(119, 80), 0xFF0000u);
  EXPECT_EQ(At(150, 150), 0xFF0000u);
  // Texture row 0 is the top: a frame with a blue first row shows it at the top edge.
  Frame top(kW, kH, kWhite);
  for (int x = 0; x < kW; ++x) top.px[size_t(x)] = kBlue;
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, top);
  EXPECT_EQ(Drawn(10, 0), 0x0000FFu);
  EXPECT_EQ(At(10, 1), 0xFFFFFFu);
  EXPECT_EQ(At(10, kH - 1), 0xFFFFFFu);
}

TEST_F(OsrRendererTest, PopupsArePlacedInsideTheViewAndCut) {
  OsrRenderer& r = Make();
  struct Case {
    Rect reported;
    int first_col, last_col;  // columns the popup covers
  } cases[] = {{{-10, 20, 100, 50}, 0, 99}, {{250, 20, 100, 50}, 200, 299}, {{30, 20, 400, 50}, 0, 299}};
  for (const auto& c : cases) {
    Paint(PaintElementType::kView, {{0, 0, kW, kH}}, Frame(kW, kH, kWhite));
    r.OnPopupShow(true);
    r.OnPopupSize(c.reported);
    EXPECT_EQ(r.original_popup_rect().x, c.reported.x);
    Paint(PaintElementType::kPopup, {{0, 0, c.reported.width, c.reported.height}},
          Frame(c.reported.width, c.reported.height, kBlue));
    r.Render();
    EXPECT_EQ(At(c.first_col, 30), 0x0000FFu) << c.reported.x;
    EXPECT_EQ(At(c.last_col, 30), 0x0000FFu) << c.reported.x;
    if (c.first_col > 0) {
      EXPECT_EQ(At(c.first_col - 1, 30), 0xFFFFFFu) << c.reported.x;
    }
    if (c.last_col < kW - 1) {
      EXPECT_EQ(At(c.last_col + 1, 30), 0xFFFFFFu) << c.reported.x;
    }
    EXPECT_EQ(At(c.first_col, 19), 0xFFFFFFu);
    EXPECT_EQ(At(c.first_col, 70), 0xFFFFFFu);
  }
  // Hidden: both rectangles empty and a later popup frame draws nothing.
  r.OnPopupShow(false);
  EXPECT_TRUE(r.popup_rect().IsEmpty());
  EXPECT_TRUE(r.original_popup_rect().IsEmpty());
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, Frame(kW, kH, kWhite));
  Paint(PaintElementType::kPopup, {{0, 0, 100, 50}}, Frame(100, 50, kBlue));
  EXPECT_EQ(Drawn(50, 30), 0xFFFFFFu);
}

TEST_F(OsrRendererTest, OutlineOfTheUpdateRectangle) {
  OsrRendererSettings s;
  s.show_update_rect = true;
  OsrRenderer& r = Make(s);
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, Frame(kW, kH, kGreen));
  Paint(PaintElementType::kView, {{40, 40, 60, 60}}, Frame(kW, kH, kGreen));
  r.Render();
  auto red_near = [&](int x, int y) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (At(x + dx, y + dy) == 0xFF0000u) return true;
    return false;
  };
  EXPECT_TRUE(red_near(70, 40));  // top side
  EXPECT_TRUE(red_near(70, 99));  // bottom side
  EXPECT_TRUE(red_near(41, 70));  // left side
  EXPECT_TRUE(red_near(100, 70));  // right side
  EXPECT_EQ(At(70, 70), 0x00FF00u);
  EXPECT_EQ(At(20, 20), 0x00FF00u);
}

TEST_F(OsrRendererTest, TransparentPageShowsTheGradient) {
  OsrRendererSettings s;
  s.transparent = true;
  OsrRenderer& r = Make(s);
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, Frame(kW, kH, 0));
  r.Render();
  uint32_t top = At(150, 0), bottom = At(150, kH - 1);
  EXPECT_GT(top & 0xFF, 0xF0u) << std::hex << top;             // blue at the top
  EXPECT_LT(top >> 16, 0x10u) << std::hex << top;
  EXPECT_GT(bottom >> 16, 0xF0u) << std::hex << bottom;        // red at the bottom
  EXPECT_LT(bottom & 0xFF, 0x10u) << std::hex << bottom;
  // An opaque page covers it.
  OsrRenderer& opaque = Make();
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, Frame(kW, kH, kWhite));
  opaque.Render();
  EXPECT_EQ(At(150, 0), 0xFFFFFFu);
}

// The back buffer's pixels, rows from the top, as 0xRRGGBB.
std::vector<uint32_t> BackBuffer() {
  glFinish();
  std::vector<uint32_t> rows(size_t(kW) * kH);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
  std::vector<uint32_t> top_down(rows.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) top_down[size_t(y) * kW + x] = rows[size_t(kH - 1 - y) * kW + x] & 0xFFFFFFu;
  return top_down;
}

// A frame whose every pixel differs from its neighbours: a row or column out of place shows.
Frame Pattern(uint32_t seed) {
  Frame f(kW, kH, 0);
  for (size_t i = 0; i < f.px.size(); ++i) f.px[i] = 0xFF000000u | ((uint32_t(i) + seed) * 2654435761u >> 8);
  return f;
}

// Paints the whole back buffer magenta, a colour no frame here has: what a show leaves
// magenta it did not draw.
void Scribble() {
  float kept[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, kept);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(kept[0], kept[1], kept[2], kept[3]);
}

TEST_F(OsrRendererTest, ShownFramesEqualTheDrawnPictureAndCopyOnlyTheirDamage) {
  OsrRenderer& r = Make();
  const Frame first = Pattern(1), second = Pattern(7);
  // The first frame is shown whole, pixel for pixel as Render draws it.
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, first);
  r.Render();
  const std::vector<uint32_t> drawn = BackBuffer();
  Scribble();
  r.Show(kW, kH);
  EXPECT_TRUE(BackBuffer() == drawn);
  for (int y : {0, kH - 1})
    for (int x : {0, kW - 1}) EXPECT_EQ(drawn[size_t(y) * kW + x], first.px[size_t(y) * kW + x] & 0xFFFFFFu) << x << "," << y;

  // Later frames: the damaged rectangles change, nothing else is drawn again.
  struct Case {
    std::vector<Rect> dirty;
    Rect shown;  // their bounding box, the part drawn
  } cases[] = {
      {{{150, 70, 100, 100}}, {150, 70, 100, 100}},
      {{{0, 0, 10, 10}, {100, 50, 20, 30}}, {0, 0, 120, 80}},
      {{{kW - 5, kH - 5, 20, 20}}, {kW - 5, kH - 5, 5, 5}},  // cut at the view's edge
  };
  for (const Case& c : cases) {
    Paint(PaintElementType::kView, {{0, 0, kW, kH}}, first);
    r.Show(kW, kH);
    Scribble();
    Paint(PaintElementType::kView, c.dirty, second);
    r.Show(kW, kH);
    const std::vector<uint32_t> shown = BackBuffer();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        auto in = [&](const Rect& b) { return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height; };
        // The box shows the picture: the new frame where it was damaged, the old one elsewhere.
        const bool damaged = std::any_of(c.dirty.begin(), c.dirty.end(), in);
        const uint32_t want =
            !in(c.shown) ? 0xFF00FFu : (damaged ? second : first).px[size_t(y) * kW + x] & 0xFFFFFFu;
        ASSERT_EQ(shown[size_t(y) * kW + x], want) << x << "," << y << " of " << c.shown.x << "," << c.shown.y;
      }
  }

  // A turned picture, a transparent page or a view that does not fill the window is drawn whole.
  r.SetSpin(10, 0);
  Paint(PaintElementType::kView, {{0, 0, 10, 10}}, second);
  Scribble();
  r.Show(kW, kH);
  EXPECT_NE(BackBuffer()[size_t(kH / 2) * kW + kW / 2], 0xFF00FFu);
  r.SetSpin(0, 0);
  Scribble();
  Paint(PaintElementType::kView, {{0, 0, 10, 10}}, second);
  r.Show(kW + 20, kH);
  EXPECT_NE(BackBuffer()[size_t(kH / 2) * kW + kW / 2], 0xFF00FFu);
  // Back to a plain picture: once whole, then only the damage again.
  const size_t mid = size_t(kH / 2) * kW + kW / 2;
  Scribble();
  Paint(PaintElementType::kView, {{0, 0, 10, 10}}, first);
  r.Show(kW, kH);
  EXPECT_EQ(BackBuffer()[mid], first.px[mid] & 0xFFFFFFu);
  Scribble();
  Paint(PaintElementType::kView, {{0, 0, 10, 10}}, second);
  r.Show(kW, kH);
  const std::vector<uint32_t> last = BackBuffer();
  EXPECT_EQ(last[0], second.px[0] & 0xFFFFFFu);
  EXPECT_EQ(last[mid], 0xFF00FFu);

  OsrRendererSettings s;
  s.transparent = true;
  OsrRenderer& clear = Make(s);
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, first);
  clear.Show(kW, kH);
  Scribble();
  Paint(PaintElementType::kView, {{0, 0, 10, 10}}, first);
  clear.Show(kW, kH);
  EXPECT_NE(BackBuffer()[size_t(kH / 2) * kW + kW / 2], 0xFF00FFu);
}

// The window's size changes after frames were shown (the client's window takes the screen's
// size after the login): the next frame is drawn and presented whole, in a back buffer of the
// window's new size; a present of the new size out of a buffer of the old one reads past it.
TEST_F(OsrRendererTest, AWindowOfANewSizeShowsItsNextFrameWhole) {
  struct Case {
    int width, height;
  } cases[] = {{kW + 100, kH}, {kW, kH + 100}, {kW + 60, kH + 40}, {kW - 100, kH - 50}, {kW, kH}};
  OsrRenderer& r = Make();
  Paint(PaintElementType::kView, {{0, 0, kW, kH}}, Frame(kW, kH, kRed));
  r.Show(kW, kH);
  for (const Case& c : cases) {
    XResizeWindow(gl_->display, gl_->window, unsigned(c.width), unsigned(c.height));
    XSync(gl_->display, False);
    // Damage reported for part of it only: the whole frame still shows.
    Paint(PaintElementType::kView, {{0, 0, 10, 10}}, Frame(c.width, c.height, kGreen));
    r.Show(c.width, c.height);
    glFinish();
    for (auto [x, y] : {std::pair{0, 0}, {c.width - 1, 0}, {0, c.height - 1}, {c.width - 1, c.height - 1}}) {
      uint32_t p = 0xDEADBEEF;
      glReadBuffer(GL_BACK);
      glReadPixels(x, c.height - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &p);
      EXPECT_EQ(p & 0xFFFFFFu, 0x00FF00u) << c.width << "x" << c.height << " at " << x << "," << y;
    }
    // Then only the damage again.
    Scribble();
    Paint(PaintElementType::kView, {{0, 0, 10, 10}}, Frame(c.width, c.height, kBlue));
    r.Show(c.width, c.height);
    glFinish();
    uint32_t corner = 0, far = 0;
    glReadPixels(0, c.height - 1, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &corner);
    glReadPixels(c.width - 1, 0, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &far);
    EXPECT_EQ(corner & 0xFFFFFFu, 0x0000FFu) << c.width << "x" << c.height;
    EXPECT_EQ(far & 0xFFFFFFu, 0xFF00FFu) << c.width << "x" << c.height;
  }
}

}  // namespace

// The frame renderer on a real GLX window of the test's X server (Mesa), read back with
// glReadPixels.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>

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

}  // namespace

// An off-screen frame from damage to swap: the damaged part copied out of the offscreen
// window's surface as the browser layer copies it, uploaded and drawn by the frame renderer,
// swapped; against a bare cairo copy of the same part plus its texture upload.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <cairo.h>

#include <cstdio>

#include "embed/gtk/offscreen.h"
#include "testing/fixtures/glx_window.h"
#include "vbxclient/browser/osr_renderer.h"

namespace {

constexpr int kW = 1000, kH = 640;

vbx_fixtures::GlxWindow& TheGl() {
  static auto* gl = new vbx_fixtures::GlxWindow(kW, kH);
  return *gl;
}

// The offscreen window's surface: a page with some structure.
cairo_surface_t* Source() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.96, 0.97, 0.98);
  cairo_paint(cr);
  for (int i = 0; i < 40; ++i) {
    cairo_set_source_rgb(cr, (i % 5) / 5.0, 0.4, 0.8);
    cairo_rectangle(cr, (i * 37) % kW, (i * 53) % kH, 120, 40);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// The page surface and the frame it is copied into, on a current GL context.
struct Surfaces {
  explicit Surfaces(benchmark::State& state) : gl(TheGl()) {
    if (!gl.ok) state.SkipWithError("no GLX display");
  }
  ~Surfaces() {
    cairo_surface_destroy(frame);
    cairo_surface_destroy(source);
  }
  vbx_fixtures::GlxWindow& gl;
  cairo_surface_t* source = Source();
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
};

// draw: also render the quad and swap, as a paint of the off-screen window does.
void Frame(benchmark::State& state, embed::Rect dirty, bool draw) {
  Surfaces s(state);
  if (!s.gl.ok) return;
  auto& gl = s.gl;
  cairo_surface_t *source = s.source, *frame = s.frame;
  OsrRenderer renderer({});
  embed::gtk::CopyDamage(source, frame, {0, 0, kW, kH});
  renderer.OnPaint(embed::PaintElementType::kView, {{0, 0, kW, kH}}, cairo_image_surface_get_data(frame), kW, kH);
  for (auto _ : state) {
    embed::gtk::CopyDamage(source, frame, dirty);
    renderer.OnPaint(embed::PaintElementType::kView, {dirty}, cairo_image_surface_get_data(frame), kW, kH);
    if (draw) {
      renderer.Render();
      glXSwapBuffers(gl.display, gl.window);
    }
    glFinish();
  }
}

void Bare(benchmark::State& state, embed::Rect dirty) {
  Surfaces s(state);
  if (!s.gl.ok) return;
  cairo_surface_t *source = s.source, *frame = s.frame;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, kW);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(frame);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_rectangle(cr, dirty.x, dirty.y, dirty.width, dirty.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(frame);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, dirty.x);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, dirty.y);
    if (dirty.width == kW && dirty.height == kH)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   cairo_image_surface_get_data(frame));
    else
      glTexSubImage2D(GL_TEXTURE_2D, 0, dirty.x, dirty.y, dirty.width, dirty.height, GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, cairo_image_surface_get_data(frame));
    glFinish();
  }
  glDeleteTextures(1, &tex);
}

constexpr embed::Rect kWhole{0, 0, kW, kH}, kBox{450, 270, 100, 100};
void BM_OsrFrameWhole(benchmark::State& state) { Frame(state, kWhole, true); }
void BM_OsrCopyAndUploadWhole(benchmark::State& state) { Frame(state, kWhole, false); }
void BM_BareCopyAndUploadWhole(benchmark::State& state) { Bare(state, kWhole); }
void BM_OsrFrameDirty100(benchmark::State& state) { Frame(state, kBox, true); }
void BM_OsrCopyAndUploadDirty100(benchmark::State& state) { Frame(state, kBox, false); }
void BM_BareCopyAndUploadDirty100(benchmark::State& state) { Bare(state, kBox); }

BENCHMARK(BM_OsrFrameWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OsrCopyAndUploadWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCopyAndUploadWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OsrFrameDirty100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OsrCopyAndUploadDirty100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCopyAndUploadDirty100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// An off-screen frame from damage to present, as the off-screen window paints one: the window's
// context taken, the damaged part copied out of the offscreen window's surface as the browser
// layer copies it, uploaded, brought onto the window by the frame renderer and presented. Each
// iteration pairs it with the bare cairo copy of the same part plus its texture upload; the
// counters give both wall medians, the main thread's CPU medians and the medians of the
// per-iteration ratios.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <time.h>

#include <vector>

#include "bench/paired.h"
#include "embed/gtk/offscreen.h"
#include "testing/fixtures/glx_window.h"
#include "vbxclient/browser/osr_renderer.h"

namespace {

constexpr int kW = 1000, kH = 640;

vbx_fixtures::GlxWindow& TheGl() {
  static auto* gl = [] {
    auto* w = new vbx_fixtures::GlxWindow(kW, kH);
    // Shown, as the browser's window is: a present reaches the screen.
    if (w->ok) {
      XMapWindow(w->display, w->window);
      XSync(w->display, False);
    }
    return w;
  }();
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

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Calls f and adds the calling thread's CPU time to out.
template <class F>
void CpuTimed(std::vector<double>& out, F&& f) {
  const double start = ThreadCpuUs();
  f();
  out.push_back(ThreadCpuUs() - start);
}

void Frame(benchmark::State& state, embed::Rect dirty) {
  auto& gl = TheGl();
  if (!gl.ok) {
    state.SkipWithError("no GLX display");
    return;
  }
  // The present's cost depends on the X server's shared-memory extension: the result says which.
  int opcode = 0, event = 0, error = 0;
  state.SetLabel(XQueryExtension(gl.display, "MIT-SHM", &opcode, &event, &error) ? "X server with MIT-SHM"
                                                                                 : "X server without MIT-SHM");
  cairo_surface_t* source = Source();
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_surface_t* bare_frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  OsrRenderer renderer({});
  embed::gtk::CopyDamage(source, frame, {0, 0, kW, kH});
  renderer.OnPaint(embed::PaintElementType::kView, {{0, 0, kW, kH}}, cairo_image_surface_get_data(frame), kW, kH);
  renderer.Show(kW, kH);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  glFinish();

  std::vector<double> cpu_ours, cpu_bare;
  auto measured = [&] {
    CpuTimed(cpu_ours, [&] {
      // The window takes its context for a paint as the client does (nothing else draws
      // with GL): it finds it current and keeps it.
      TakeGLContext(gl.display, gl.window, gl.context);
      embed::gtk::CopyDamage(source, frame, dirty);
      renderer.OnPaint(embed::PaintElementType::kView, {dirty}, cairo_image_surface_get_data(frame), kW, kH);
      // Show has presented the frame when it returns (the window adds no glFinish).
      renderer.Show(kW, kH);
    });
  };
  auto yardstick = [&] {
    CpuTimed(cpu_bare, [&] {
      cairo_t* cr = cairo_create(bare_frame);
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_rectangle(cr, dirty.x, dirty.y, dirty.width, dirty.height);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(bare_frame);
      glBindTexture(GL_TEXTURE_2D, tex);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, kW);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, dirty.x);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, dirty.y);
      if (dirty.width == kW && dirty.height == kH)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     cairo_image_surface_get_data(bare_frame));
      else
        glTexSubImage2D(GL_TEXTURE_2D, 0, dirty.x, dirty.y, dirty.width, dirty.height, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, cairo_image_surface_get_data(bare_frame));
      glFinish();
    });
  };
  bench::RunPaired(state, measured, yardstick);

  std::vector<double> cpu_ratios;
  for (size_t i = 0; i < cpu_ours.size() && i < cpu_bare.size(); ++i)
    cpu_ratios.push_back(cpu_bare[i] > 0 ? cpu_ours[i] / cpu_bare[i] : 0);
  state.counters["measured_cpu_us"] = bench::Median(cpu_ours);
  state.counters["yardstick_cpu_us"] = bench::Median(cpu_bare);
  state.counters["median_pair_cpu_ratio"] = bench::Median(cpu_ratios);

  glDeleteTextures(1, &tex);
  cairo_surface_destroy(bare_frame);
  cairo_surface_destroy(frame);
  cairo_surface_destroy(source);
}

constexpr embed::Rect kWhole{0, 0, kW, kH}, kBox{450, 270, 100, 100};
void BM_OsrFrameWhole(benchmark::State& state) { Frame(state, kWhole); }
void BM_OsrFrameDirty100(benchmark::State& state) { Frame(state, kBox); }

// The browser layer's copy of a damaged part out of an X surface, as the offscreen window's
// surface is (the frame benchmarks copy out of an image surface).
void BM_CopyDamageFromXSurface(benchmark::State& state) {
  auto& gl = TheGl();
  if (!gl.ok) {
    state.SkipWithError("no GLX display");
    return;
  }
  const embed::Rect dirty = state.range(0) ? kBox : kWhole;
  const int screen = DefaultScreen(gl.display);
  Pixmap pixmap = XCreatePixmap(gl.display, RootWindow(gl.display, screen), kW, kH, DefaultDepth(gl.display, screen));
  cairo_surface_t* page = cairo_xlib_surface_create(gl.display, pixmap, DefaultVisual(gl.display, screen), kW, kH);
  cairo_surface_t* source = Source();
  cairo_t* cr = cairo_create(page);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(page);
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  for (auto _ : state) embed::gtk::CopyDamage(page, frame, dirty);
  cairo_surface_destroy(frame);
  cairo_surface_destroy(source);
  cairo_surface_destroy(page);
  XFreePixmap(gl.display, pixmap);
}

BENCHMARK(BM_OsrFrameWhole)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyDamageFromXSurface)->ArgName("box")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OsrFrameDirty100)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

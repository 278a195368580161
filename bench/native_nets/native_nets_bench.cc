// The layer products of a flat network (429 inputs, 2048 wide, batches of 10 frames) in every
// number type, through the scalar and the AVX2 kernel rows, against numpy's float product of the
// same sizes (timed by python3 in the same run; the BLAS it uses is named in the label).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_flat_kernel.h"

namespace {

constexpr int kFrames = 10;
constexpr int kWidth = 2048;

struct Operands {
  explicit Operands(int k) : in(size_t(kFrames) * k * 4), w(size_t(kWidth) * k * 4), out(size_t(kFrames) * kWidth * 4) {
    std::mt19937 rng(7);
    for (auto& b : in) b = char(rng() % 64);
    for (auto& b : w) b = char(rng() % 64);
    // Floats from the same bytes would be denormals or NaNs: small real values instead.
    float* f = reinterpret_cast<float*>(in.data());
    for (size_t i = 0; i < in.size() / 4; ++i) f[i] = float(rng() % 2001) / 1000 - 1;
    f = reinterpret_cast<float*>(w.data());
    for (size_t i = 0; i < w.size() / 4; ++i) f[i] = float(rng() % 2001) / 1000 - 1;
  }
  std::vector<char> in, w, out;
};

// args: number type, 0 scalar / 1 AVX2, inputs
void BM_LayerProduct(benchmark::State& state) {
  const auto type = static_cast<wtk_flat_type>(state.range(0));
  const wtk_flat_kernel* table = state.range(1) ? wtk_flat_kernels_avx2() : wtk_flat_kernels_scalar();
  if (table == nullptr) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const int k = static_cast<int>(state.range(2));
  static Operands* ops[2] = {new Operands(429), new Operands(kWidth)};
  Operands& o = *ops[k == kWidth];
  for (auto _ : state) {
    table[type].rows(o.out.data(), kWidth, o.in.data(), k, kFrames, o.w.data(), k, kWidth, k);
    benchmark::DoNotOptimize(o.out.data());
  }
  state.SetLabel(table[type].name);
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * kFrames * kWidth * k, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void Products(benchmark::internal::Benchmark* b) {
  for (int type = 0; type < WTK_FLAT_NTYPES; ++type)
    for (int simd : {0, 1})
      for (int k : {429, kWidth}) b->Args({type, simd, k});
}
BENCHMARK(BM_LayerProduct)->Apply(Products);

constexpr char kNumpy[] = R"(import sys, time
import numpy as np
k = int(sys.argv[1])
rng = np.random.default_rng(7)
x = rng.uniform(-1, 1, (10, k)).astype(np.float32)
w = rng.uniform(-1, 1, (2048, k)).astype(np.float32)
n = 0
start = time.perf_counter()
while n < 20 or time.perf_counter() - start < 1.0:
    y = x @ w.T
    n += 1
per = (time.perf_counter() - start) / n
try:
    from threadpoolctl import threadpool_info
    blas = ",".join("%s/%s" % (i.get("internal_api"), i.get("architecture")) for i in threadpool_info()) or "no BLAS thread pool found"
except ImportError:
    blas = "threadpoolctl missing"
print(per, blas)
)";

// numpy's float product of one batch, timed by python3 (without OpenBLAS's core-type and cache
// settings of this environment, for that command only).
void BM_NumpyLayerProduct(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  vbx_fixtures::TempDir dir("native_nets");
  vbx_fixtures::WriteFile(dir / "numpy_layer.py", kNumpy);
  std::string output;
  vbx_fixtures::RunOptions options;
  options.output = &output;
  if (vbx_fixtures::RunProgram({"env", "-u", "OPENBLAS_CORETYPE", "-u", "OPENBLAS_L2_SIZE", "/usr/bin/python3",
                                dir / "numpy_layer.py", std::to_string(k)},
                               options) != 0) {
    state.SkipWithError("python3 with numpy failed");
    return;
  }
  const double per = std::strtod(output.c_str(), nullptr);
  for (auto _ : state) state.SetIterationTime(per);
  state.SetLabel(output.substr(output.find(' ') + 1, output.find('\n') - output.find(' ') - 1));
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * kFrames * kWidth * k, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_NumpyLayerProduct)->Arg(429)->Arg(kWidth)->UseManualTime()->Iterations(1);

}  // namespace

// The layer products of a flat network (429 inputs, 2048 wide, batches of 10 frames) in every
// number type, through the scalar and the AVX2 kernel rows, against numpy's float product of the
// same sizes (timed by python3 in the same run; the BLAS it uses is named in the label); the
// whole 429 x 2048 x 6-layer network as float, int16 and int8, and an LSTM of 512 cells with
// projection 256.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_flat.h"
#include "wtk_flat_kernel.h"
#include "wtk_rnn.h"

namespace {

constexpr int kFrames = 10;
constexpr int kWidth = 2048;

// Raw byte buffers that each kernel row views as its own number type, so one set of operands
// serves all types.
struct Operands {
  // Four bytes an element leave room for floats: with k = 429 the input takes 10 x 429 x 4 =
  // 17,160 bytes. The fixed seed gives the same operands in every run.
  explicit Operands(int k) : in(size_t(kFrames) * k * 4), w(size_t(kWidth) * k * 4), out(size_t(kFrames) * kWidth * 4) {
    std::mt19937 rng(7);
    for (auto& b : in) b = char(rng() % 64);
    for (auto& b : w) b = char(rng() % 64);
    // Floats from the same bytes would be denormals or NaNs: small real values instead.
    float* f = reinterpret_cast<float*>(in.data());
    // rng() % 2001 is 0 to 2000, so the values run from -1 to 1 in steps of 0.001.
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
  // The AVX2 getter returns null where the processor lacks those instructions, so the row is
  // skipped before the table is indexed.
  if (table == nullptr) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const int k = static_cast<int>(state.range(2));
  // Both sizes are built at the first call and kept, so later argument sets reuse them. The
  // comparison below picks entry 1 for k = 2048 and entry 0 otherwise, which fits only the two
  // sizes that Products passes.
  static Operands* ops[2] = {new Operands(429), new Operands(kWidth)};
  Operands& o = *ops[k == kWidth];
  for (auto _ : state) {
    table[type].rows(o.out.data(), kWidth, o.in.data(), k, kFrames, o.w.data(), k, kWidth, k);
    benchmark::DoNotOptimize(o.out.data());
  }
  state.SetLabel(table[type].name);
  // Counts one multiply and one add a weight and frame: 2 x 10 x 2048 x 429 = 17,571,840 an
  // iteration. The counter flag scales this by the iterations and divides by time; integer types
  // are counted in the same way.
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * kFrames * kWidth * k, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// Registers every number type with both kernel tables and both input widths, so a new type enters
// the benchmark through WTK_FLAT_NTYPES.
void Products(benchmark::internal::Benchmark* b) {
  for (int type = 0; type < WTK_FLAT_NTYPES; ++type)
    for (int simd : {0, 1})
      for (int k : {429, kWidth}) b->Args({type, simd, k});
}
BENCHMARK(BM_LayerProduct)->Apply(Products);

// Prints the seconds for one batch, a space and the BLAS description, a form BM_NumpyLayerProduct
// parses. It runs at least 20 batches and at least one second. The literals 10 and 2048 must
// follow kFrames and kWidth, because the rates are computed from those constants.
constexpr char kNumpy[] = R"(import sys, time
import numpy as np
k = int(sys.argv[1])
layers = int(sys.argv[2]) if len(sys.argv) > 2 else 1
rng = np.random.default_rng(7)
x = rng.uniform(-1, 1, (10, k)).astype(np.float32)
ws = [rng.uniform(-1, 1, (2048, k if i == 0 else 2048)).astype(np.float32) for i in range(layers)]
n = 0
start = time.perf_counter()
while n < 20 or time.perf_counter() - start < 1.0:
    y = x
    for w in ws:
        y = y @ w.T
    n += 1
per = (time.perf_counter() - start) / n
try:
    from threadpoolctl import threadpool_info
    blas = ",".join("%s/%s" % (i.get("internal_api"), i.get("architecture")) for i in threadpool_info()) or "no BLAS thread pool found"
except ImportError:
    blas = "threadpoolctl missing"
print(per, blas)
)";

// numpy's float products of one batch (args: inputs, layers), timed by python3 (without OpenBLAS's core-type and cache
// settings of this environment, for that command only).
void BM_NumpyLayerProduct(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  vbx_fixtures::TempDir dir("native_nets");
  vbx_fixtures::WriteFile(dir / "numpy_layer.py", kNumpy);
  std::string output;
  vbx_fixtures::RunOptions options;
  options.output = &output;
  if (vbx_fixtures::RunProgram({"env", "-u", "OPENBLAS_CORETYPE", "-u", "OPENBLAS_L2_SIZE", "/usr/bin/python3",
                                dir / "numpy_layer.py", std::to_string(k), std::to_string(state.range(1))},
                               options) != 0) {
    state.SkipWithError("python3 with numpy failed");
    return;
  }
  // strtod stops at the first space, and the label below takes the rest of the line: "0.002
  // openblas/Haswell" gives 0.002 s and the label "openblas/Haswell".
  const double per = std::strtod(output.c_str(), nullptr);
  for (auto _ : state) state.SetIterationTime(per);
  state.SetLabel(output.substr(output.find(' ') + 1, output.find('\n') - output.find(' ') - 1));
  // Later layers take 2048 inputs each: with k = 429 and 6 layers the sum is 429 + 5 x 2048 =
  // 10,669 input columns, and with one layer the second term vanishes.
  const double flops = 2.0 * kFrames * kWidth * (k + (state.range(1) - 1.0) * kWidth);
  state.counters["GFLOP/s"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
// The script has already averaged many batches, so its figure is handed over as manual time, and
// one iteration is enough. Without UseManualTime the reported time would be that of the empty
// loop.
BENCHMARK(BM_NumpyLayerProduct)->Args({429, 1})->Args({kWidth, 1})->Args({429, 6})->UseManualTime()->Iterations(1);

// ---- whole networks ----

constexpr int kLayers = 6;

// A flat network of 429 x 2048 x 6 layers in memory, float (0), int16 (1) or int16 then int8 (2).
struct FlatNet {
  // Fills in the configuration by hand in place of reading model files, and makes the network only
  // once all layers are complete. The destructor frees just net and cfg, so the layers and
  // matrices allocated here belong to cfg.
  explicit FlatNet(int kind) {
    wtk_flat_cfg_init(&cfg);
    cfg.use_normalize = 0;
    cfg.cache_size = kFrames;
    cfg.nlayer = kLayers;
    cfg.layers = static_cast<wtk_flat_cfg_layer*>(wtk_calloc(kLayers, sizeof(wtk_flat_cfg_layer)));
    std::mt19937 rng(11);
    for (int i = 0; i < kLayers; ++i) {
      wtk_flat_cfg_layer* l = &cfg.layers[i];
      l->index = i;
      l->rows = kWidth;
      l->cols = i == 0 ? 429 : kWidth;
      l->post_type = i + 1 < kLayers ? WTK_DNN_SIGMOID : WTK_DNN_SOFTMAX;
      // Kind 2 keeps the first layer int16 and makes the other five int8; kind 1 is int16
      // throughout.
      l->type = kind == 0 ? WTK_FLAT_NUM_FLOAT : kind == 1 || i == 0 ? WTK_FLAT_NUM_INT16 : WTK_FLAT_NUM_INT8;
      l->p = l->type == WTK_FLAT_NUM_INT8 ? 5 : 10;
      if (l->type == WTK_FLAT_NUM_FLOAT) {
        l->w = wtk_matrix_new16(l->rows, l->cols);
        l->b = wtk_vector_new(l->rows);
        // Float matrices are one-based in both directions, whereas the integer ones below are
        // filled through a flat zero-based array p. The weights lie between -0.05 and 0.05.
        for (int r = 1; r <= l->rows; ++r)
          for (int c = 1; c <= l->cols; ++c) l->w[r][c] = float(rng() % 2001) / 20000 - 0.05f;
        continue;
      }
      l->fb = wtk_mati_new(1, l->rows);
      for (int r = 0; r < l->rows; ++r) l->fb->p[r] = int(rng() % 4001) - 2000;
      // fw points to either matrix kind, and l->type is what tells them apart, so the allocation
      // here must match the type set above.
      if (l->type == WTK_FLAT_NUM_INT16) {
        wtk_mats* w = wtk_mats_new(l->rows, l->cols);
        for (int t = 0; t < l->rows * l->cols; ++t) w->p[t] = short(int(rng() % 101) - 50);
        l->fw = w;
      } else {
        wtk_matc* w = wtk_matc_new(l->rows, l->cols);
        for (int t = 0; t < l->rows * l->cols; ++t) w->p[t] = static_cast<signed char>(int(rng() % 31) - 15);
        l->fw = w;
      }
    }
    net = wtk_flat_new(&cfg);
    // The inputs are written once, after the network exists, because the rows are the network's
    // own; filling them is not timed.
    for (int r = 0; r < kFrames; ++r) {
      float* row = wtk_flat_input_row(net, r);
      for (int c = 0; c < 429; ++c) row[c] = float(rng() % 2001) / 1000 - 1;
    }
  }
  // The network was made from cfg, so it goes first.
  ~FlatNet() {
    wtk_flat_delete(net);
    wtk_flat_cfg_clean(&cfg);
  }
  wtk_flat_cfg cfg;
  wtk_flat* net = nullptr;
};

// The chosen kernel table for one benchmark.
struct KernelChoice {
  explicit KernelChoice(bool simd) { wtk_flat_kernels_set(simd ? wtk_flat_kernels_avx2() : wtk_flat_kernels_scalar()); }
  ~KernelChoice() { wtk_flat_kernels_set(nullptr); }
};

// Indexed by the same argument that FlatNet takes as kind, so the order must match.
const char* const kKinds[] = {"float", "int16", "int16+int8"};

// args: 0 float / 1 int16 / 2 int8 layers, 0 scalar / 1 AVX2
void BM_FlatNetwork(benchmark::State& state) {
  // Must come before KernelChoice: a null table passed to wtk_flat_kernels_set would clear the
  // choice, and the run labelled avx2 would not be using AVX2 by request.
  if (state.range(1) && !wtk_flat_kernels_avx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  // Declared ahead of the network, so the choice is in force while the network is built and run,
  // and is cleared only after the network is destroyed.
  KernelChoice choice(state.range(1) != 0);
  FlatNet n(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    wtk_flat_compute(n.net, kFrames);
    benchmark::DoNotOptimize(wtk_flat_output_row(n.net, 0));
  }
  state.SetLabel(std::string(kKinds[state.range(0)]) + (state.range(1) ? " avx2" : " scalar"));
  // Gives 20 x (878,592 + 20,971,520) = 437,002,240 a batch, the same count as the numpy run with
  // 429 inputs and 6 layers, so the two rates can be compared.
  const double flops = 2.0 * kFrames * (429.0 * kWidth + (kLayers - 1.0) * kWidth * kWidth);
  state.counters["GFLOP/s"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlatNetwork)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

constexpr int kCells = 512, kProj = 256, kLstmIn = 429, kLstmOut = 2048;

// An LSTM of 512 cells with projection 256 on 429 inputs and a 2048-wide output layer, float
// (0) or int16 (1), one frame a step.
struct Lstm {
  // Builds two layers, the LSTM and a softmax output fed by its 256 projected values. All random
  // numbers come from one seeded generator, so the order of the allocations below also decides the
  // weights.
  explicit Lstm(int kind) {
    wtk_rnn_flat_cfg_init(&cfg);
    cfg.use_normalize = 0;
    cfg.use_float = kind == 0;
    cfg.use_fix = kind != 0;
    cfg.in_size = kLstmIn;
    cfg.out_size = kLstmOut;
    cfg.nlayer = 2;
    cfg.layers = static_cast<wtk_rnn_flat_layer*>(wtk_calloc(2, sizeof(wtk_rnn_flat_layer)));
    std::mt19937 rng(13);
    const int type = kind == 0 ? WTK_FLAT_CV_FLOAT : WTK_FLAT_CV_INT16;
    // Returns void* because the blocks hold either number type. The float form is one-based with
    // values within 0.025 of zero; the int16 form is a flat array with values from -25 to 25.
    auto matrix = [&](int r, int c) -> void* {
      if (type == WTK_FLAT_CV_FLOAT) {
        wtk_matrix* m = wtk_matrix_new16(r, c);
        for (int i = 1; i <= r; ++i)
          for (int j = 1; j <= c; ++j) m[i][j] = float(rng() % 2001) / 40000 - 0.025f;
        return m;
      }
      wtk_mats* m = wtk_mats_new(r, c);
      for (int t = 0; t < r * c; ++t) m->p[t] = short(int(rng() % 51) - 25);
      return m;
    };
    auto vector = [&](int n) -> void* {
      if (type == WTK_FLAT_CV_FLOAT) return wtk_vector_new(n);
      return wtk_mati_new(1, n);
    };
    wtk_rnn_flat_layer* l = &cfg.layers[0];
    l->kind = WTK_RNN_LSTM;
    l->act[0] = WTK_RNN_SIGMOID;
    l->act[1] = l->act[2] = WTK_RNN_TANH;
    l->rows = kProj;
    l->cols = kLstmIn;
    l->cell = kCells;
    l->delay = 1;
    l->type = l->rtype = type;
    l->e1 = l->e2 = 10;
    l->e3 = 12;
    for (int k = 0; k < WTK_RNN_BLOCKS; ++k) {
      // Blocks 0, 3, 6 and 9 are 512 x 685 matrices, as 429 inputs and 256 fed-back projections
      // stand side by side. Block 11 is the 256 x 512 projection; block 12 is a vector of 256 and
      // the remaining ones are vectors of 512.
      bool m = k == 0 || k == 3 || k == 6 || k == 9 || k == 11;
      l->block[k] = m ? matrix(k == 11 ? kProj : kCells, k == 11 ? kCells : kLstmIn + kProj) : vector(k == 12 ? kProj : kCells);
    }
    wtk_rnn_flat_layer* o = &cfg.layers[1];
    o->kind = WTK_RNN_LINEARITY;
    o->index = 1;
    o->act[0] = WTK_RNN_SOFTMAX;
    o->rows = kLstmOut;
    // Has to equal the first layer's rows, since the output layer reads the projection and not the
    // 512 cells.
    o->cols = kProj;
    o->type = type;
    o->p = 10;
    o->block[0] = matrix(kLstmOut, kProj);
    o->block[1] = vector(kLstmOut);
    net = wtk_rnn_flat_new(&cfg);
    // Only one frame of input is set, and each timed step computes on it again.
    for (int c = 0; c < kLstmIn; ++c) net->input[c] = float(rng() % 2001) / 1000 - 1;
  }
  ~Lstm() {
    wtk_rnn_flat_delete(net);
    wtk_rnn_flat_cfg_clean(&cfg);
  }
  wtk_rnn_flat_cfg cfg;
  wtk_rnn_flat* net = nullptr;
};

// args: 0 float / 1 int16, 0 scalar / 1 AVX2
void BM_Lstm(benchmark::State& state) {
  if (state.range(1) && !wtk_flat_kernels_avx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  KernelChoice choice(state.range(1) != 0);
  Lstm n(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    wtk_rnn_flat_compute(n.net);
    benchmark::DoNotOptimize(n.net->output);
  }
  state.SetLabel(std::string(state.range(0) ? "int16" : "float") + (state.range(1) ? " avx2" : " scalar"));
  // Four 512 x 685 products, the projection and the output layer make 2 x (1,402,880 + 131,072 +
  // 524,288) = 4,116,480 operations a frame. Work on the vector blocks and the activations is left
  // out of the count.
  const double flops = 2.0 * (4.0 * kCells * (kLstmIn + kProj) + double(kProj) * kCells + double(kLstmOut) * kProj);
  state.counters["GFLOP/s"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Lstm)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

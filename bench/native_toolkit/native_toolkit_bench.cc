// Reading a 64 MB resource archive with wtk_rbin_read against a bare fread and XOR of the same
// file: the archive reader's overhead over the unavoidable copy and unscramble.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_rbin.h"

namespace {

// The static initialiser builds the archive once, on the first call, and both benchmarks then read
// the same file. Each calls this ahead of its loop, so the building is not timed. 16 parts of 4
// MiB give the 64 MiB that the byte rates count.
const std::string& ArchivePath() {
  static vbx_fixtures::TempDir* dir = new vbx_fixtures::TempDir("native_bench");
  static const std::string path = [] {
    native_resources::Items items;
    for (int i = 0; i < 16; ++i) {
      std::string data(4 << 20, '\0');
      // The cast keeps the low eight bits: in part 2, k = 10 gives 312, stored as 56.
      for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k * 31 + i);
      items.emplace_back("./model/part" + std::to_string(i) + ".bin", std::move(data));
    }
    std::string p = *dir / "big.bin";
    vbx_fixtures::WriteFile(p, native_resources::RbinImage(items));
    return p;
  }();
  return path;
}

void BM_RbinRead(benchmark::State& state) {
  const std::string& path = ArchivePath();
  for (auto _ : state) {
    wtk_rbin* rb = wtk_rbin_new();
    if (wtk_rbin_read(rb, path.c_str()) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(rb->items.first);
    wtk_rbin_delete(rb);
  }
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}

void BM_FreadXor(benchmark::State& state) {
  const std::string& path = ArchivePath();
  for (auto _ : state) {
    // Opening, allocating, freeing and closing all sit inside the timed loop, so the bare figure
    // includes them as well as the copy.
    FILE* f = fopen(path.c_str(), "rb");
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* buf = static_cast<char*>(malloc(n));
    if (fread(buf, 1, n, f) != static_cast<size_t>(n)) state.SkipWithError("short read");
    // Unscrambling in place touches each byte read.
    for (long i = 0; i < n; ++i) buf[i] = static_cast<char>(buf[i] ^ WTK_RBIN_SCRAMBLE);
    benchmark::DoNotOptimize(buf);
    free(buf);
    fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}

BENCHMARK(BM_RbinRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadXor)->Unit(benchmark::kMillisecond);

}  // namespace

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/zip_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 2000;
constexpr size_t kEntrySize = 25 * 1000;

// The package (20 folders of 100 files of half-compressible bytes), zipped by Info-ZIP, and
// served by the double; a runner with its download pool.
struct Setup {
  vbx_fixtures::TempDir dir{"vbx_unitzip_bench"};
  std::string package = dir / "unit.zip";
  school_service::SchoolService service;
  VbxRunner runner;
  size_t size = 0;
  Setup() {
    const fs::path src = dir / "src";
    uint32_t x = 12345;
    for (int i = 0; i < kEntries; ++i) {
      std::string bytes(kEntrySize, '\0');
      for (size_t k = 0; k < bytes.size(); ++k) {
        x = x * 1664525u + 1013904223u;
        bytes[k] = static_cast<char>(k % 2 ? (x >> 24) : 'a' + (k / 64) % 26);
      }
      fs::create_directories(src / ("d" + std::to_string(i % 20)));
      vbx_fixtures::WriteFile((src / ("d" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".bin")).string(), bytes);
    }
    vbx_fixtures::RunProgram({"/usr/bin/python3", "-c",
                              "import subprocess,sys; subprocess.check_call(['zip','-q','-r',sys.argv[2],'.'], cwd=sys.argv[1])",
                              src.string(), package});
    const std::string data = vbx_fixtures::ReadFile(package);
    size = data.size();
    service.fixture().downloads["unit.zip"] = data;
    service.Start();
    fs::create_directories(dir / "app");
    runner.SetAppDir(dir / "app");
    runner.Init("");
  }
  ~Setup() {
    runner.Shutdown();
    service.Stop();
  }
  std::string Url() { return service.BaseUrl() + "dl/unit.zip"; }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// A fresh empty target folder for each run, made outside the timing.
std::string FreshTarget(benchmark::State& state, const std::string& name) {
  state.PauseTiming();
  const std::string target = Shared().dir / name;
  fs::remove_all(target);
  fs::create_directories(target);
  state.ResumeTiming();
  return target;
}

void BM_UnzipToFolder(benchmark::State& state) {
  for (auto _ : state)
    if (UnzipToFolder(Shared().package, FreshTarget(state, "folders")) != 0) state.SkipWithError("unzip failed");
  state.SetBytesProcessed(state.iterations() * kEntries * kEntrySize);
}
BENCHMARK(BM_UnzipToFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipToFolderFlat(benchmark::State& state) {
  for (auto _ : state)
    if (UnzipToFolderFlat(Shared().package, FreshTarget(state, "flat")) != 0) state.SkipWithError("unzip failed");
  state.SetBytesProcessed(state.iterations() * kEntries * kEntrySize);
}
BENCHMARK(BM_UnzipToFolderFlat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfoZipUnzip(benchmark::State& state) {
  for (auto _ : state)
    if (vbx_fixtures::RunProgram({"unzip", "-qo", Shared().package, "-d", FreshTarget(state, "infozip")}) != 0)
      state.SkipWithError("unzip failed");
  state.SetBytesProcessed(state.iterations() * kEntries * kEntrySize);
}
BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->UseRealTime();

// One "JsExt.UzfDownload" of the package as a single file, until its final status.
void BM_DownloadJob(benchmark::State& state) {
  Setup& s = Shared();
  auto browser = embed::MakeRef<FakeBrowser>();
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(binding_uzfdownload::Messages());
  for (auto _ : state) {
    browser->ClearSent();
    auto m = embed::ProcessMessage::Create("JsExt.UzfDownload");
    m->GetArgumentList()->SetInt(0, 13);
    m->GetArgumentList()->SetInt(1, -1);
    m->GetArgumentList()->SetString(2, s.Url());
    delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer, m);
    for (;;) {
      auto sent = browser->sent();
      if (!sent.empty()) {
        const std::string last = sent.back()->GetArgumentList()->GetString(2);
        if (last == "VBX_ERROR") state.SkipWithError("download failed");
        if (last == "VBX_OK" || last == "VBX_ERROR") break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  state.SetBytesProcessed(state.iterations() * s.size);
}
BENCHMARK(BM_DownloadJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlDownload(benchmark::State& state) {
  Setup& s = Shared();
  const std::string out = s.dir / "curl.zip";
  for (auto _ : state)
    if (vbx_fixtures::RunProgram({"curl", "-so", out, s.Url()}) != 0) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * s.size);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The unit package's unpacking and download against Info-ZIP's unzip and curl, paired per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/paired.h"
#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/runner/instance.h"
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
  runner::Instance runner;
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
    runner.SetAppFolder(path::FsPath::FromSystem(dir / "app"));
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

// An empty target folder.
std::string FreshTarget(const std::string& name) {
  const std::string target = Shared().dir / name;
  fs::remove_all(target);
  fs::create_directories(target);
  return target;
}

// Our unpacking (into the package's folders, or flat) against Info-ZIP's unzip of the same package,
// in turns per iteration, each into a fresh folder made untimed; "median_pair_ratio" is the figure
// of the goal.
void UnzipAgainstInfoZip(benchmark::State& state, int (*unzip)(const std::string&, const std::string&)) {
  std::string ours, bare;
  bench::RunPaired(
      state,
      [&] {
        if (unzip(Shared().package, ours) != 0) state.SkipWithError("unzip failed");
      },
      [&] {
        if (vbx_fixtures::RunProgram({"unzip", "-qo", Shared().package, "-d", bare}) != 0)
          state.SkipWithError("unzip failed");
      },
      [&] {
        ours = FreshTarget("ours");
        bare = FreshTarget("infozip");
      });
  state.SetBytesProcessed(state.iterations() * kEntries * kEntrySize);
}

void BM_UnzipToFolder(benchmark::State& state) {
  UnzipAgainstInfoZip(state, [](const std::string& zip, const std::string& to) { return UnzipToFolder(zip, to); });
}
BENCHMARK(BM_UnzipToFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(6);

void BM_UnzipToFolderFlat(benchmark::State& state) {
  UnzipAgainstInfoZip(state, [](const std::string& zip, const std::string& to) { return UnzipToFolderFlat(zip, to); });
}
BENCHMARK(BM_UnzipToFolderFlat)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(6);

// One "JsExt.UzfDownload" of the package as a single file, until its final status, against curl's
// download of it, in turns.
void BM_DownloadJob(benchmark::State& state) {
  Setup& s = Shared();
  auto browser = embed::MakeRef<FakeBrowser>();
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(binding_uzfdownload::Messages());
  const std::string out = s.dir / "curl.zip";
  bench::RunPaired(
      state,
      [&] {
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
      },
      [&] {
        if (vbx_fixtures::RunProgram({"curl", "-so", out, s.Url()}) != 0) state.SkipWithError("curl failed");
      });
  state.SetBytesProcessed(state.iterations() * s.size);
}
BENCHMARK(BM_DownloadJob)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4);

}  // namespace

BENCHMARK_MAIN();

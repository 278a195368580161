// A 1 MiB byte-range reply of the page server for a video file, read in the browser's 64 KiB
// chunks, against reading the same bytes from the file with stdio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vbxclient/voxbee/pages/page_server.h"

namespace {

// Serves the second MiB of a 4 MiB file through the scheme handler, and reads the same span with
// fseek and fread. Both benchmarks share one scratch folder, use the same 64 KiB buffer size and
// report bytes per second, so their rates compare directly. A full range takes 16 chunks of 65,536
// bytes.
constexpr size_t kFileSize = 4 << 20;
constexpr size_t kRange = 1 << 20;
constexpr int kChunk = 64 * 1024;

// A 4 MiB media file below a scratch application folder, made once.
struct MediaFolder {
  MediaFolder() : root(std::filesystem::temp_directory_path() / ("vbx_pageserver_bench_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(root / "media");
    std::string bytes(kFileSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + 7);
    // The temporary stream closes at the end of this statement, so the clip is complete on disk
    // before a benchmark opens it.
    std::ofstream(root / "media" / "clip.mp4", std::ios::binary) << bytes;
  }
  ~MediaFolder() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

// Built on the first call and destroyed at program exit, which removes the folder.
MediaFolder& Folder() {
  static MediaFolder folder;
  return folder;
}

// The read loop does not wait for Continue, so it counts on each read delivering its bytes before
// it returns.
class NoopCallback : public embed::ResourceCallback {
 public:
  void Continue() override {}
  void Cancel() override {}
};

void BM_RangeReply(benchmark::State& state) {
  const std::string app_dir = Folder().root.string() + "/";
  auto callback = embed::MakeRef<NoopCallback>();
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    auto handler = embed::MakeRef<VbxSchemeHandler>(path::FsPath::FromSystem(app_dir));
    auto request = embed::Request::Create();
    request->SetURL("vbxapp://webapps/media/clip.mp4");
    // The last position of a byte range is inclusive, hence the -1: 1048576 to 2097151 is exactly
    // 1,048,576 bytes.
    request->SetHeaderByName("Range", "bytes=1048576-" + std::to_string(1048576 + kRange - 1), true);
    if (!handler->ProcessRequest(request, callback)) state.SkipWithError("request refused");
    auto response = embed::Response::Create();
    int64_t length = 0;
    std::string redirect;
    handler->GetResponseHeaders(response, length, redirect);
    size_t total = 0;
    int n = 0;
    while (handler->ReadResponse(buffer.data(), kChunk, n, callback)) total += size_t(n);
    // 206 is the partial-content status; the total also catches a reply that is cut short or runs
    // past the range.
    if (response->GetStatus() != 206 || total != kRange) state.SkipWithError("wrong reply");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRange));
}
BENCHMARK(BM_RangeReply);

void BM_PlainFileRead(benchmark::State& state) {
  const std::string file = (Folder().root / "media" / "clip.mp4").string();
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    FILE* f = std::fopen(file.c_str(), "rb");
    std::fseek(f, 1 << 20, SEEK_SET);
    size_t total = 0;
    while (total < kRange) {
      // The cap keeps the last read from passing the end of the range. A read of 0 bytes, at end
      // of file or on an error, leaves the loop instead of repeating for ever.
      size_t got = std::fread(buffer.data(), 1, std::min<size_t>(kChunk, kRange - total), f);
      if (got == 0) break;
      total += got;
    }
    std::fclose(f);
    if (total != kRange) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRange));
}
BENCHMARK(BM_PlainFileRead);

}  // namespace

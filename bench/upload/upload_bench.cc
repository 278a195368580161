// The object-storage client's put of 32 MiB to the double against curl -T of the same request.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/paired.h"
#include "platform/oss/oss.h"
#include "testing/object_store/object_store.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  object_store::ObjectStore store;
  std::string file = (fs::temp_directory_path() / "vbx_upload_bench.bin").string();
  Setup() {
    store.Start();
    store.AddAccount("id", "key");
    store.AddBucket("bench");
    std::string data(32 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
    std::ofstream(file, std::ios::binary) << data;
  }
  ~Setup() { fs::remove(file); }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// The same request made by curl -T: the Content-MD5 worked out with openssl and the headers signed,
// as the client works them out for each put, then the put.
bool CurlUpload(Setup& s) {
  const std::string host = "bench." + s.store.Endpoint();
  const std::string date = oss::HttpDate(std::time(nullptr));
  FILE* p = popen(("openssl dgst -md5 -binary " + s.file + " | base64").c_str(), "r");
  char md5[64] = {};
  const bool read = p != nullptr && fgets(md5, sizeof md5, p) != nullptr;
  if (p) pclose(p);
  if (!read) return false;
  std::string m(md5);
  while (!m.empty() && m.back() == '\n') m.pop_back();
  const std::string sig = oss::Sign("key", oss::StringToSign("PUT", m, "audio/mpeg", date, "", "/bench/big.mp3"));
  const std::string command = "curl -sf -o /dev/null --connect-to " + host + ":127.0.0.1:" +
                              std::to_string(s.store.Port()) + " -T " + s.file + " -H 'Date: " + date +
                              "' -H 'Content-Type: audio/mpeg' -H 'Content-MD5: " + m + "' -H 'Authorization: OSS id:" +
                              sig + "' -H 'Expect:' http://" + host + "/big.mp3";
  return std::system(command.c_str()) == 0;
}

// The client's put of 32 MiB against curl's, in turns ("median_pair_ratio" is the figure of the goal).
void BM_OssPutObject(benchmark::State& state) {
  Setup& s = Shared();
  oss::Client client;
  client.Init("id", "key", "http://" + s.store.Endpoint());
  bench::RunPaired(
      state,
      [&] {
        if (client.PutObject("bench", s.file, "big.mp3") != 200) state.SkipWithError("put failed");
      },
      [&] {
        if (!CurlUpload(s)) state.SkipWithError("curl failed");
      });
  state.SetBytesProcessed(state.iterations() * (32 << 20));
}
BENCHMARK(BM_OssPutObject)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4);

}  // namespace

BENCHMARK_MAIN();

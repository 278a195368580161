#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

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

void BM_OssPutObject(benchmark::State& state) {
  Setup& s = Shared();
  oss::Client client;
  client.Init("id", "key", "http://" + s.store.Endpoint());
  for (auto _ : state) {
    if (client.PutObject("bench", s.file, "big.mp3") != 200) state.SkipWithError("put failed");
  }
  state.SetBytesProcessed(state.iterations() * (32 << 20));
}
BENCHMARK(BM_OssPutObject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same request made by curl -T: headers worked out beforehand with openssl, as the client does.
void BM_CurlUpload(benchmark::State& state) {
  Setup& s = Shared();
  const std::string host = "bench." + s.store.Endpoint();
  const std::string date = oss::HttpDate(std::time(nullptr));
  FILE* p = popen(("openssl dgst -md5 -binary " + s.file + " | base64").c_str(), "r");
  char md5[64] = {};
  if (!p || !fgets(md5, sizeof md5, p)) state.SkipWithError("no md5");
  if (p) pclose(p);
  std::string m(md5);
  while (!m.empty() && m.back() == '\n') m.pop_back();
  const std::string sig = oss::Sign("key", oss::StringToSign("PUT", m, "audio/mpeg", date, "", "/bench/big.mp3"));
  const std::string command = "curl -sf -o /dev/null --connect-to " + host + ":127.0.0.1:" +
                              std::to_string(s.store.Port()) + " -T " + s.file + " -H 'Date: " + date +
                              "' -H 'Content-Type: audio/mpeg' -H 'Content-MD5: " + m + "' -H 'Authorization: OSS id:" +
                              sig + "' -H 'Expect:' http://" + host + "/big.mp3";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * (32 << 20));
}
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

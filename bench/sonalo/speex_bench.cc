// Speex encoding of 60 s of 16 kHz speech: the upload encoder against the speexenc program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sonalo/src/engine/cloud/snl_speex_enc.h"
#include "testing/fixtures/audio.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"

namespace {

// Prepares one minute of 16-bit mono speech, as raw PCM and as a WAV file, and times two Speex
// encoders on it. One benchmark feeds the PCM from memory to an in-process encoder that hands its
// output to Count; the other runs a shell command on the WAV. Both take the audio from F(), which
// builds it on first use.
struct Fixture {
  std::string dir, pcm, wav_path;
  Fixture() {
    dir = (std::filesystem::temp_directory_path() / ("sonalo_bench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    std::string one = vbx_fixtures::SpeechPcm(
        "Reading aloud every day helps students speak clearly and with confidence in class.", dir);
    // One second of silence takes over when no speech comes back; with an empty string the loop
    // below would never end.
    if (one.empty()) one.assign(32000, '\0');
    while (pcm.size() < 60u * 32000u) pcm += one;
    pcm.resize(60u * 32000u);
    wav_path = dir + "/speech60.wav";
    std::ofstream(wav_path, std::ios::binary) << vbx_fixtures::WavFile(pcm);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& F() {
  static Fixture f;
  return f;
}

int Count(void* sink, const unsigned char*, long body_len, const unsigned char*, long header_len) {
  *static_cast<long*>(sink) += body_len + header_len;
  return 0;
}

void BM_SonaloSpeexEncoder60s(benchmark::State& state) {
  const std::string& pcm = F().pcm;
  long bytes = 0;
  snl_speex_enc* e = snl_speex_enc_new(&bytes, Count);
  snl_speex_settings s = {8, 2, 0};
  for (auto _ : state) {
    snl_speex_enc_start(e, 16000, 1, 16, &s);
    // The 1,920,000 bytes make exactly 1875 blocks of 1024, so the fixed length never reads past
    // the end; another duration could leave a short last block.
    for (size_t i = 0; i < pcm.size(); i += 1024) snl_speex_enc_feed(e, pcm.data() + i, 1024);
    snl_speex_enc_finish(e);
  }
  snl_speex_enc_delete(e);
  // Count adds to bytes through every iteration, so the total is divided by their number.
  state.counters["out_bytes_per_run"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SonaloSpeexEncoder60s)->Unit(benchmark::kMillisecond);

// The same audio through the speexenc program (wideband, quality 8, complexity 2).
void BM_SpeexencProgram60s(benchmark::State& state) {
  if (std::system("command -v speexenc > /dev/null") != 0) {
    state.SkipWithError("speexenc missing");
    return;
  }
  std::string cmd = "speexenc -w --quality 8 --comp 2 " + F().wav_path + " " + F().dir + "/out.spx > /dev/null 2>&1";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_SpeexencProgram60s)->Unit(benchmark::kMillisecond);

}  // namespace

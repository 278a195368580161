// Staging a 30 s recording as an element track (MP3 encoding into temp, the upload and local
// copies, the track row) against the bare work: LAME encoding the same samples with the same
// settings into a file and two file copies, paired per iteration.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/dispatch/shared_track.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/instance.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 16000;
constexpr int kSeconds = 30;

std::vector<int16_t> Samples() {
  std::vector<int16_t> samples(kRate * kSeconds);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * double(i) / kRate) + (i * 7919) % 512);
  return samples;
}

std::string WavImage(const std::vector<int16_t>& samples) {
  auto u32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::string w = "RIFF";
  u32(w, 36 + bytes);
  w += "WAVEfmt ";
  u32(w, 16);
  u16(w, 1);
  u16(w, 1);
  u32(w, kRate);
  u32(w, kRate * 2);
  u16(w, 2);
  u16(w, 16);
  w += "data";
  u32(w, bytes);
  w.append(reinterpret_cast<const char*>(samples.data()), bytes);
  return w;
}

struct Folder {
  Folder() : dir(fs::temp_directory_path().string() + "/vbx_staging_bench_" + std::to_string(getpid())) {
    fs::create_directories(dir + "/temp");
    std::ofstream(dir + "/temp/k1.wav", std::ios::binary) << WavImage(Samples());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string dir;
};

// LAME with the staging's settings (mono, CBR 32 kbit/s, 16 kHz in and out) on the same samples,
// written to a file, then copied twice.
void LameEncodeAndTwoCopies(const Folder& folder, const std::vector<int16_t>& samples,
                            std::vector<unsigned char>& mp3) {
  const std::string out = folder.dir + "/direct.mp3";
  lame_global_flags* lame = lame_init();
  lame_set_in_samplerate(lame, kRate);
  lame_set_out_samplerate(lame, kRate);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, 32);
  lame_set_quality(lame, 5);
  lame_set_findReplayGain(lame, 1);
  lame_init_params(lame);
  int n = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(samples.size()), mp3.data(),
                             static_cast<int>(mp3.size()));
  n += lame_encode_flush(lame, mp3.data() + n, static_cast<int>(mp3.size()) - n);
  lame_close(lame);
  FILE* f = std::fopen(out.c_str(), "wb");
  std::fwrite(mp3.data(), 1, static_cast<size_t>(n), f);
  std::fclose(f);
  fs::copy_file(out, folder.dir + "/copy1.mp3", fs::copy_options::overwrite_existing);
  fs::copy_file(out, folder.dir + "/copy2.mp3", fs::copy_options::overwrite_existing);
  benchmark::DoNotOptimize(n);
}

// The staging and the bare work in turns per iteration; "median_pair_ratio" is the figure of the goal.
void BM_StageElementTrack(benchmark::State& state) {
  Folder folder;
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(folder.dir));
  runner::SetCurrentUserId(10321);
  if (!runner::UserDatabase()->isOpen()) {
    state.SkipWithError("no user database");
    return;
  }
  query::Track track;
  track.key = track.owner = track.folder_key = "k1";
  track.tag = query::PlainTag("k1", "0");
  track.unit_id = 5;
  track.unit_type = 22;
  track.fraction = 80;
  const std::vector<int16_t> samples = Samples();
  std::vector<unsigned char> mp3(samples.size() + 7200);
  bench::RunPaired(
      state,
      [&] { benchmark::DoNotOptimize(query::StageSharedTrack(runner.get(), query::kElementTrack, track, nullptr)); },
      [&] { LameEncodeAndTwoCopies(folder, samples, mp3); });
}
BENCHMARK(BM_StageElementTrack)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

// The save of a raw recording (60 s, 48 kHz, mono) as a 16 kHz WAV: SaveRecordingAsWav against a
// direct form that reads the samples with libsndfile, converts them with one src_simple call
// (zero-order hold) and writes the WAV. Both start from the same raw file; each iteration runs both
// in turns ("median_pair_ratio" is the figure of the goal). The folder goes at the end of the run.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "vbxclient/voxbee/audio/record_files.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;

// The raw recording in a temporary folder of this run, removed when the program ends.
struct RunFolder {
  RunFolder() {
    dir = std::filesystem::temp_directory_path().string() + "/vbx_recording_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::vector<int16_t> samples(kRate * kSeconds);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * double(i) / kRate) + (i * 7919) % 512);
    FILE* f = std::fopen((dir + "/rec").c_str(), "wb");
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

const std::string& Folder() {
  static const RunFolder folder;
  return folder.dir;
}

// The direct form: the raw samples read through libsndfile, one ZOH conversion, one write.
void DirectSndfileAndSrcSimple(const std::string& raw, const std::string& out) {
  SF_INFO in_info{};
  in_info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
  in_info.channels = 1;
  in_info.samplerate = kRate;
  SNDFILE* in = sf_open(raw.c_str(), SFM_READ, &in_info);
  std::vector<float> input(static_cast<size_t>(in_info.frames));
  sf_readf_float(in, input.data(), in_info.frames);
  sf_close(in);
  std::vector<float> output(input.size() / 3 + 16);
  SRC_DATA data{};
  data.data_in = input.data();
  data.input_frames = static_cast<long>(input.size());
  data.data_out = output.data();
  data.output_frames = static_cast<long>(output.size());
  data.src_ratio = 16000.0 / kRate;
  src_simple(&data, SRC_ZERO_ORDER_HOLD, 1);
  SF_INFO out_info{};
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  out_info.channels = 1;
  out_info.samplerate = 16000;
  SNDFILE* o = sf_open(out.c_str(), SFM_WRITE, &out_info);
  sf_command(o, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(o, output.data(), data.output_frames_gen);
  sf_close(o);
  benchmark::DoNotOptimize(data.output_frames_gen);
}

void BM_SaveRecordingAsWav(benchmark::State& state) {
  const std::string raw = Folder() + "/rec";
  const std::string out = Folder() + "/direct.wav";
  bench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(SaveRecordingAsWav(raw, kRate)); },
      [&] { DirectSndfileAndSrcSimple(raw, out); },
      // Each save writes new files, as a recording's save does.
      [&] {
        for (const char* name : {"/rec1.wav", "/rec.wav", "/direct.wav"}) std::remove((Folder() + name).c_str());
      });
}
BENCHMARK(BM_SaveRecordingAsWav)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

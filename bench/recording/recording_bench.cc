// The save of a raw recording (60 s, 48 kHz, mono) as a 16 kHz WAV: SaveRecordingAsWav against a
// direct form that reads the samples with libsndfile, converts them with one src_simple call
// (zero-order hold) and writes the WAV. Both start from the same raw file.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vbxclient/voxbee/audio/record_files.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string dir = std::filesystem::temp_directory_path().string() + "/vbx_recording_bench_" +
                      std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::vector<int16_t> samples(kRate * kSeconds);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * double(i) / kRate) + (i * 7919) % 512);
    FILE* f = std::fopen((dir + "/rec").c_str(), "wb");
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
    return dir;
  }();
  return folder;
}

void BM_SaveRecordingAsWav(benchmark::State& state) {
  const std::string raw = Folder() + "/rec";
  for (auto _ : state) benchmark::DoNotOptimize(SaveRecordingAsWav(raw, kRate));
}
BENCHMARK(BM_SaveRecordingAsWav)->Unit(benchmark::kMillisecond);

// The direct form: the raw samples read through libsndfile, one ZOH conversion, one write.
void BM_DirectSndfileAndSrcSimple(benchmark::State& state) {
  const std::string raw = Folder() + "/rec";
  const std::string out = Folder() + "/direct.wav";
  for (auto _ : state) {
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
}
BENCHMARK(BM_DirectSndfileAndSrcSimple)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

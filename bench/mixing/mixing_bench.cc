// MixedMp3ToMp4 of a 10 s H.264 cartoon clip with an MP3 recording against the same ffmpeg
// command run bare, paired per iteration; the WAV encoding the operation does for a WAV recording, measured apart.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/audio/ffmpeg_command.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;

// Setup makes a small cartoon package and a recording with the ffmpeg program, and both benchmarks
// share it through Shared. The first runs the client's mixing and the bare command on the same
// inputs in turns; the second encodes the WAV recording alone. A failed preparation step is kept
// in ok, which the mixing benchmark checks before it starts.
struct Setup {
  // Members are initialised in this order: app is taken from dir, and unit from app.
  vbx_fixtures::TempDir dir{"vbx_mixing_bench"};
  fs::path app = dir.path();
  // The folder names 131 and 9 match the first two arguments of MixedMp3ToMp4, in reverse order.
  fs::path unit = app / "unit_zip_dl" / "131" / "9";
  VbxRunner runner;
  bool ok = true;
  Setup() {
    fs::create_directories(app / "ffmpeg");
    fs::create_directories(app / "temp");
    fs::create_directories(app / "film_wav_dl");
    fs::create_directories(unit);
    CleanFfmpegFolder(app.string());
    runner.SetAppFolder(path::FsPath::FromSystem(app.string()));
    // After the first failure ok stays false and the && skips the commands that follow.
    auto run = [&](const std::vector<std::string>& argv) { ok = ok && vbx_fixtures::RunProgram(argv) == 0; };
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=10", "-c:v",
         "libx264", "-pix_fmt", "yuv420p", (unit / "clip.mp4").string()});
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=16000:duration=10",
         (unit / "bg.mp3").string()});
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=700:sample_rate=16000:duration=8", "-ac",
         "1", (app / "temp" / "rec.wav").string()});
    // Encoded from the WAV made just above, so it has to come after it; the WAV itself stays for
    // BM_WavEncoding.
    run({"ffmpeg", "-v", "error", "-y", "-i", (app / "temp" / "rec.wav").string(), "-ab", "32k",
         (app / "film_wav_dl" / "rec.mp3").string()});
    // The names here must be those of the clip and the background music made above.
    vbx_fixtures::WriteFile((unit / "data.json").string(), R"({"cartoon":{"video":"clip.mp4","bgMusic":"bg.mp3"}})");
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Each iteration mixes with the client and runs the bare command, in turns; "median_pair_ratio" is
// the figure of the goal. The outputs of a pair are removed before the next, untimed.
void BM_MixedMp3ToMp4(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ok) state.SkipWithError("package not made");
  const std::string out = (s.app / "temp" / "bare.mp4").string();
  FfmpegCommand command(30);
  command.MixVideoAudio((s.unit / "bg.mp3").string(), (s.app / "film_wav_dl" / "rec.mp3").string(),
                        (s.unit / "clip.mp4").string(), out);
  // The command's arguments come without the program name, so it is put in front.
  std::vector<std::string> argv = {"ffmpeg"};
  argv.insert(argv.end(), command.arguments().begin(), command.arguments().end());
  std::string video;
  bench::RunPaired(
      state,
      [&] {
        if (s.runner.MixedMp3ToMp4(9, 131, "rec.mp3", "", video).empty()) state.SkipWithError("mix failed");
      },
      [&] {
        if (vbx_fixtures::RunProgram(argv) != 0) state.SkipWithError("ffmpeg failed");
      },
      [&] {
        // No mix has run before the first pair, so video is still empty then; removing a bare
        // output that does not exist is no error.
        if (!video.empty()) fs::remove(s.app / "temp" / (video + ".mp4"));
        fs::remove(out);
      });
  // The clean-up runs before a pair, so the outputs of the last one are still there.
  if (!video.empty()) fs::remove(s.app / "temp" / (video + ".mp4"));
  fs::remove(out);
}
// With manual time the library counts only the durations reported to it, which keeps the clean-up
// out.
BENCHMARK(BM_MixedMp3ToMp4)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_WavEncoding(benchmark::State& state) {
  Setup& s = Shared();
  const std::string in = (s.app / "temp" / "rec.wav").string();
  const std::string out = (s.app / "temp" / "enc.mp3").string();
  // A new encoder per iteration, so its creation is part of the figure.
  for (auto _ : state) {
    Mp3Encoder encoder;
    if (encoder.EncodeFile(in.c_str(), out.c_str(), UploadMp3Settings()) != 0) state.SkipWithError("encoding failed");
  }
}
// Wall-clock time, so waiting for the files counts as well as processor time.
BENCHMARK(BM_WavEncoding)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// ffmpeg runs for real on generated audio: joined, cut, delayed and mixed files checked with
// ffprobe and by their decoded samples; failures, time-outs and the clean-up of the folder.
#include "vbxclient/voxbee/audio/ffmpeg_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/audio/media_tracks.h"

namespace {

namespace fs = std::filesystem;

std::string RunTool(const std::vector<std::string>& argv) {
  int status = -1;
  std::string out = vbx_fixtures::ProgramOutput(argv, &status);
  EXPECT_EQ(status, 0) << argv[0];
  return out;
}

// "codec,rate,channels,bit rate" of the first audio stream and the duration in seconds.
std::string Probe(const std::string& file) {
  return RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
              "stream=codec_name,sample_rate,channels,bit_rate", "-of", "csv=p=0", file});
}
double Duration(const std::string& file) {
  return std::atof(RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}).c_str());
}

class FfmpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "ffmpeg");
    ASSERT_TRUE(CleanFfmpegFolder(dir_.path()) == false);  // the program comes from PATH
  }
  // An MP3 tone (or silence) of seconds at 16 kHz mono.
  std::string Mp3(const std::string& name, double seconds, bool silent = false) {
    const std::string file = dir_ / name;
    RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         silent ? "anullsrc=r=16000:cl=mono" : "sine=frequency=440:sample_rate=16000", "-t", std::to_string(seconds),
         "-ac", "1", "-ab", "32k", file});
    return file;
  }
  vbx_fixtures::TempDir dir_{"vbx_ffmpeg"};
};

TEST_F(FfmpegTest, ConcatJoinsIntoA16kMonoMp3OfTheSummedLength) {
  const std::string a = Mp3("a.mp3", 1.0), b = Mp3("b.mp3", 2.0);
  FfmpegCommand command(50);
  ASSERT_TRUE(command.ConcatMp3("concat:" + a + "|" + b, dir_ / "joined.mp3"));
  ASSERT_TRUE(command.Execute());
  EXPECT_EQ(Probe(dir_ / "joined.mp3"), "mp3,16000,1,32000\n");
  EXPECT_NEAR(Duration(dir_ / "joined.mp3"), 3.0, 0.25);  // each part keeps its encoder padding
  EXPECT_EQ(FfmpegCommand::LastOutputName(), "joined.mp3");
}

TEST_F(FfmpegTest, CutTakesTheLengthFromTheStart) {
  const std::string a = Mp3("long.mp3", 4.0);
  FfmpegCommand command(30);
  ASSERT_TRUE(command.CutAudio(a, "00:1", "00:1.5", dir_ / "cut.mp3"));
  ASSERT_TRUE(command.Execute());
  EXPECT_NEAR(Duration(dir_ / "cut.mp3"), 1.5, 0.1);
}

TEST_F(FfmpegTest, SilenceMixedWithADelayedToneIsSilentUntilTheDelay) {
  const std::string silence = Mp3("silence.mp3", 3.0, true), tone = Mp3("tone.mp3", 1.0);
  FfmpegCommand command(50);
  ASSERT_TRUE(command.DelayAudio(tone, dir_ / "delayed.mp3", "1250"));
  ASSERT_TRUE(command.Execute());
  ASSERT_TRUE(command.MixAudio(silence, dir_ / "delayed.mp3", dir_ / "mixed.mp3", "", 0));
  ASSERT_TRUE(command.Execute());
  EXPECT_EQ(Probe(dir_ / "mixed.mp3"), "mp3,16000,1,32000\n");
  RunTool({"ffmpeg", "-v", "error", "-y", "-i", dir_ / "mixed.mp3", "-f", "s16le", "-ac", "1", "-ar", "16000",
       dir_ / "mixed.raw"});
  const std::string pcm = vbx_fixtures::ReadFile(dir_ / "mixed.raw");
  ASSERT_GT(pcm.size(), 16000u * 2 * 2);
  auto sample = [&pcm](size_t i) { return static_cast<int16_t>((uint8_t)pcm[2 * i] | (uint8_t)pcm[2 * i + 1] << 8); };
  int loud_before = 0, loud_after = 0;
  for (size_t i = 0; i < 16000 * 12 / 10; ++i) loud_before += std::abs(sample(i)) > 64;
  for (size_t i = 16000 * 14 / 10; i < 16000 * 2; ++i) loud_after += std::abs(sample(i)) > 64;
  EXPECT_EQ(loud_before, 0);
  EXPECT_GT(loud_after, 1000);
}

TEST_F(FfmpegTest, MixVideoAudioPicksTheAudioCodecOfTheContainer) {
  const std::string a = Mp3("a.mp3", 2.0), b = Mp3("b.mp3", 2.0);
  const std::string video = dir_ / "v.mp4";
  RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "2", "-c:v",
           "libx264", "-pix_fmt", "yuv420p", video});
  FfmpegCommand command(50);
  ASSERT_TRUE(command.MixVideoAudio(a, b, video, dir_ / "mixed.mp4"));
  ASSERT_TRUE(command.Execute());
  EXPECT_EQ(Probe(dir_ / "mixed.mp4").substr(0, 10), "aac,16000,");
  EXPECT_TRUE(fs::exists(dir_ / "mixed.mp4"));
  // WebM takes Opus, but not the H.264 video copied as it is: reported as a failure.
  ASSERT_TRUE(command.MixVideoAudio(a, b, video, dir_ / "mixed.webm"));
  EXPECT_EQ(command.arguments()[9], "libopus");
  EXPECT_FALSE(command.Execute());
  EXPECT_TRUE(fs::exists(dir_ / "mixed.mp4")) << "an earlier mix is never deleted";
}

// An application folder whose name GBK lacks ("Jörg") and the look-alike its GBK text would name
// ("J?rg") beside it: the folder's ffmpeg folder is found, the mix is written and read there.
TEST_F(FfmpegTest, MixOnTheFolderPathOutsideGbk) {
  const std::string a = Mp3("a.mp3", 2.0), b = Mp3("b.mp3", 2.0);
  const std::string video = dir_ / "v.mp4";
  RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "2", "-c:v",
           "libx264", "-pix_fmt", "yuv420p", video});
  const fs::path app = dir_ / "J\xC3\xB6rg", lookalike = dir_ / "J?rg";
  fs::create_directories(app / "ffmpeg");
  fs::create_directories(lookalike / "ffmpeg");
  const path::FsPath folder = path::FsPath::FromSystem(app.string());
  EXPECT_FALSE(CleanFfmpegFolder(folder));  // the program comes from PATH
  EXPECT_EQ(FfmpegCommand::FfmpegFolder(), (app / "ffmpeg").string());
  const auto in = [](const std::string& file) { return path::FsPath::FromSystem(file); };
  FfmpegCommand command(50);
  ASSERT_TRUE(command.MixVideoAudio(in(a), in(b), in(video), path::Join(folder, "mixed.mp4")));
  EXPECT_EQ(FfmpegCommand::LastOutputName(), "mixed.mp4");
  ASSERT_TRUE(command.Execute());
  MediaTracks tracks;
  ASSERT_TRUE(ReadMediaTracks(path::Join(folder, "mixed.mp4"), tracks));
  EXPECT_EQ(tracks.video, 1);
  EXPECT_EQ(tracks.audio, 1);
  EXPECT_FALSE(fs::exists(lookalike / "mixed.mp4"));
  EXPECT_FALSE(ReadMediaTracks(path::Join(path::FsPath::FromSystem(lookalike.string()), "mixed.mp4"), tracks));
  // A missing input builds no command.
  EXPECT_FALSE(command.MixVideoAudio(in(a), path::Join(folder, "b.mp3"), in(video), path::Join(folder, "m.mp4")));
}

TEST_F(FfmpegTest, FailuresAreReportedAndNoProcessStays) {
  FfmpegCommand command(10);
  EXPECT_FALSE(command.Execute()) << "nothing built";
  ASSERT_TRUE(command.CutAudio(dir_ / "missing.mp3", "00:0", "00:1", dir_ / "out.mp3"));
  EXPECT_FALSE(command.Execute()) << "ffmpeg fails on a missing input";
  EXPECT_FALSE(fs::exists(dir_ / "out.mp3"));
  EXPECT_FALSE(command.MixVideoAudio(dir_ / "a.mp3", dir_ / "b.mp3", dir_ / "v.mp4", dir_ / "m.mp4"));
  EXPECT_TRUE(command.arguments().empty());

  // A program in the folder that outlives the time-out is killed.
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ / "ffmpeg/ffmpeg", "#!/bin/sh\necho $$ > pid\nexec sleep 30\n"));
  chmod((dir_ / "ffmpeg/ffmpeg").c_str(), 0755);
  EXPECT_TRUE(CleanFfmpegFolder(dir_.path()));
  FfmpegCommand slow(1);
  ASSERT_TRUE(slow.CutAudio(dir_ / "x.mp3", "00:0", "00:1", dir_ / "y.mp3"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(slow.Execute());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const int pid = std::atoi(vbx_fixtures::ReadFile(dir_ / "ffmpeg/pid").c_str());
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0) << "the timed-out program was left running";

  ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ / "ffmpeg/ffmpeg", "#!/bin/sh\nexit 1\n"));
  FfmpegCommand failing(10);
  ASSERT_TRUE(failing.CutAudio(dir_ / "x.mp3", "00:0", "00:1", dir_ / "y.mp3"));
  EXPECT_FALSE(failing.Execute()) << "exit code 1 is a failure";
}

// Each command's output cut by a file-size limit (as a full disk cuts it: ffmpeg itself exits 0
// there unless told to stop at errors): the run is a failure whatever share of the file was
// written. The same command without the limit succeeds.
TEST_F(FfmpegTest, AnOutputCutByAFileSizeLimitIsAFailure) {
  const std::string a = Mp3("a.mp3", 10.0), b = Mp3("b.mp3", 5.0), video = dir_ / "v.mp4";
  // The runner starts programs with default signal handling: ignoring SIGXFSZ makes a write past
  // the limit fail as it does on a full disk, instead of ending ffmpeg.
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ / "ffmpeg/ffmpeg", "#!/bin/sh\ntrap '' XFSZ\nexec ffmpeg \"$@\"\n"));
  chmod((dir_ / "ffmpeg/ffmpeg").c_str(), 0755);
  ASSERT_TRUE(CleanFfmpegFolder(dir_.path()));
  RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "10", "-c:v",
           "libx264", "-pix_fmt", "yuv420p", video});
  struct Case {
    const char* name;
    std::function<bool(FfmpegCommand&, const std::string&)> build;
  };
  const Case cases[] = {
      {"mix", [&](FfmpegCommand& c, const std::string& out) { return c.MixAudio(a, b, out, "", 0); }},
      {"delay", [&](FfmpegCommand& c, const std::string& out) { return c.DelayAudio(b, out, "750"); }},
      {"join", [&](FfmpegCommand& c, const std::string& out) { return c.ConcatMp3("concat:" + a + "|" + b, out); }},
      {"cut", [&](FfmpegCommand& c, const std::string& out) { return c.CutAudio(a, "00:1", "00:8.5", out); }},
      {"video", [&](FfmpegCommand& c, const std::string& out) { return c.MixVideoAudio(a, b, video, out); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ext = std::string(c.name) == "video" ? ".mp4" : ".mp3";
    const std::string made = dir_ / (std::string(c.name) + ext);
    FfmpegCommand whole(50);
    ASSERT_TRUE(c.build(whole, made));
    ASSERT_TRUE(whole.Execute());
    const auto size = static_cast<long long>(fs::file_size(made));
    for (long long limit : {0LL, size / 5, size * 3 / 5, size - 1}) {
      SCOPED_TRACE(limit);
      const std::string out = dir_ / (std::string(c.name) + std::to_string(limit) + ext);
      FfmpegCommand command(50);
      ASSERT_TRUE(c.build(command, out));
      vbx_fixtures::FileSizeLimit full(limit);
      EXPECT_FALSE(command.Execute());
    }
  }
}

// A program that answers 0 but wrote nothing, or only a part: the run is a failure.
TEST_F(FfmpegTest, AnExitCodeOfZeroAloneIsNoOutput) {
  const std::string a = Mp3("a.mp3", 6.0), b = Mp3("b.mp3", 2.0);
  FfmpegCommand real(50);
  ASSERT_TRUE(real.MixAudio(a, b, dir_ / "whole.mp3", "", 0));
  ASSERT_TRUE(real.Execute());
  const std::string whole = vbx_fixtures::ReadFile(dir_ / "whole.mp3");
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ / "part.mp3", whole.substr(0, whole.size() / 3)));
  // The fake answers as ffmpeg for the checks it runs ("-" as output), and exits 0 for the command.
  for (const std::string& made : {std::string(":"), "cp '" + (dir_ / "part.mp3") + "' \"$out\""}) {
    SCOPED_TRACE(made);
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ / "ffmpeg/ffmpeg", "#!/bin/sh\nfor a; do out=$a; done\n"
                                                               "[ \"$out\" = - ] && exec ffmpeg \"$@\"\n" +
                                                                   made + "\nexit 0\n"));
    chmod((dir_ / "ffmpeg/ffmpeg").c_str(), 0755);
    ASSERT_TRUE(CleanFfmpegFolder(dir_.path()));
    FfmpegCommand command(50);
    ASSERT_TRUE(command.MixAudio(a, b, dir_ / "mixed.mp3", "", 0));
    EXPECT_FALSE(command.Execute());
    ASSERT_TRUE(command.CutAudio(a, "00:1", "00:4", dir_ / "cut.mp3"));
    EXPECT_FALSE(command.Execute());
  }
}

TEST(FfmpegFolderTest, CleanKeepsTheProgramAndItsLibraries) {
  vbx_fixtures::TempDir dir("vbx_ffmpeg_clean");
  EXPECT_FALSE(CleanFfmpegFolder(dir.path()));
  fs::create_directories(dir / "ffmpeg/sub/deeper");
  for (const char* name : {"ffmpeg", "ffmpeg.exe", "libavcodec.so.59", "a.dll", "B.DLL", "notes.txt", "FFMPEG.EXE",
                           "README", "sub/deeper/x.dll"})
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir / ("ffmpeg/" + std::string(name)), "x"));
  EXPECT_TRUE(CleanFfmpegFolder(dir.path()));
  for (const char* kept : {"ffmpeg", "ffmpeg.exe", "libavcodec.so.59", "a.dll", "B.DLL", "README"})
    EXPECT_TRUE(fs::exists(dir / ("ffmpeg/" + std::string(kept)))) << kept;
  for (const char* gone : {"notes.txt", "FFMPEG.EXE", "sub"})
    EXPECT_FALSE(fs::exists(dir / ("ffmpeg/" + std::string(gone)))) << gone;
  EXPECT_EQ(FfmpegCommand::FfmpegFolder(), dir / "ffmpeg");
}

}  // namespace

// Recordings mixed into package clips by the real ffmpeg: packages made here (lavfi clips in
// H.264 ".mp4" and VP8 ".webm", a sox background, an espeak-ng recording).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/audio/ffmpeg_command.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

std::string Probe(const fs::path& file, const std::string& entries) {
  return vbx_fixtures::ProgramOutput(
      {"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", file.string()});
}
double Duration(const fs::path& file) { return std::atof(Probe(file, "format=duration").c_str()); }
// The MD5 of the video packets as stored: equal when the video was copied.
std::string VideoPackets(const fs::path& file) {
  return vbx_fixtures::ProgramOutput(
      {"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v", "-c", "copy", "-f", "md5", "-"});
}
// The RMS amplitude of the file's sound as sox reports it.
double Rms(const fs::path& file, const fs::path& scratch) {
  const std::string wav = (scratch / "rms.wav").string();
  vbx_fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", file.string(), "-vn", "-ac", "1", wav});
  const std::string stat = vbx_fixtures::ProgramOutput({"sh", "-c", "sox '" + wav + "' -n stat 2>&1"});
  const size_t at = stat.find("RMS     amplitude:");
  return at == std::string::npos ? -1 : std::atof(stat.c_str() + at + 18);
}

class MixingTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    fs::create_directories(dir_ / "ffmpeg");
    CleanFfmpegFolder(dir_.string());  // the program comes from PATH
    fs::create_directories(dir_ / "temp");
    fs::create_directories(dir_ / "film_wav_dl");
    const std::string pcm = vbx_fixtures::SpeechPcm("hello, this is my part of the dubbing", dir_.string());
    ASSERT_FALSE(pcm.empty());
    vbx_fixtures::WriteFile((dir_ / "temp" / "rec.wav").string(), vbx_fixtures::WavFile(pcm));
    ASSERT_EQ(Run({"ffmpeg", "-v", "error", "-y", "-i", (dir_ / "temp" / "rec.wav").string(), "-ab", "32k",
                   (dir_ / "film_wav_dl" / "rec.mp3").string()}),
              0);
  }
  static int Run(const std::vector<std::string>& argv) { return vbx_fixtures::RunProgram(argv); }
  // A package folder with a 3 s clip (H.264 ".mp4" or VP8 ".webm") and a silent sox background.
  fs::path Package(const fs::path& folder, const std::string& clip, bool background_mp3 = true) {
    fs::create_directories(folder);
    const bool webm = clip.ends_with(".webm");
    EXPECT_EQ(Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
                   "-c:v", webm ? "libvpx" : "libx264", "-pix_fmt", "yuv420p", (folder / clip).string()}),
              0);
    EXPECT_EQ(Run({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", (folder / "bg.wav").string(), "synth", "3",
                   "sine", "300", "vol", "0"}),
              0);
    if (background_mp3) {
      EXPECT_EQ(Run({"ffmpeg", "-v", "error", "-y", "-i", (folder / "bg.wav").string(), (folder / "bg.mp3").string()}),
                0);
    }
    return folder;
  }
  void DataJson(const fs::path& folder, const std::string& clip) {
    vbx_fixtures::WriteFile((folder / "data.json").string(),
                            R"({"cartoon":{"video":")" + clip + R"(","bgMusic":"bg.mp3"}})");
  }
  void ListXml(const fs::path& folder, const std::string& clip) {
    vbx_fixtures::WriteFile((folder / "list.xml").string(),
                            "<?xml version=\"1.0\"?><xml><playUrl>" + clip + "</playUrl><wavUrl>bg.mp3</wavUrl></xml>");
  }
  fs::path Output(const std::string& address) {
    const std::string prefix = "vbxapp://webapps/temp/";
    EXPECT_TRUE(address.starts_with(prefix)) << address;
    return dir_ / "temp" / address.substr(prefix.size(), address.find('@') - prefix.size());
  }
};

TEST_F(MixingTest, CartoonUnitGetsAnMp4WithTheVideoCopiedAndOneMixedSound) {
  const fs::path unit = Package(dir_ / "unit_zip_dl" / "131" / "9", "clip.mp4");
  DataJson(unit, "clip.mp4");
  std::string video;
  const std::string address = runner_.MixedMp3ToMp4(9, 131, "C:\\pages\\rec.wav", "", video);
  ASSERT_EQ(video.size(), 36u) << address;
  EXPECT_EQ(address, "vbxapp://webapps/temp/" + video + ".mp4@" + video);
  const fs::path out = Output(address);
  EXPECT_EQ(Probe(out, "stream=codec_type,codec_name"), "aac,audio\nh264,video\n");
  EXPECT_EQ(VideoPackets(out), VideoPackets(unit / "clip.mp4"));
  EXPECT_NEAR(Duration(out), Duration(unit / "clip.mp4"), 0.04);
  EXPECT_TRUE(fs::exists(dir_ / "temp" / (video + ".mp3")));  // the encoded recording stays in temp
  // The background is silent: the sound heard is the recording.
  EXPECT_GT(Rms(out, dir_), 0.005);

  // An MP3 recording comes from film_wav_dl, never from temp.
  fs::copy_file(dir_ / "film_wav_dl" / "rec.mp3", dir_ / "temp" / "only.mp3");
  video = "given";
  EXPECT_EQ(runner_.MixedMp3ToMp4(9, 131, "only.mp3", "", video), "");
  EXPECT_EQ(video, "clip.mp4");  // as far as the operation came
  EXPECT_NE(runner_.MixedMp3ToMp4(9, 131, "rec.mp3", "", video), "");
}

// A disk that fills while the clip is mixed (a file-size limit, ffmpeg ignoring SIGXFSZ as it would
// meet a full disk, and exiting 0): no address, and no cut clip left in temp.
TEST_F(MixingTest, AClipCutByAFullDiskIsNoMix) {
  const fs::path unit = Package(dir_ / "unit_zip_dl" / "131" / "9", "clip.mp4");
  DataJson(unit, "clip.mp4");
  vbx_fixtures::WriteFile((dir_ / "ffmpeg" / "ffmpeg").string(), "#!/bin/sh\ntrap '' XFSZ\nexec ffmpeg \"$@\"\n");
  fs::permissions(dir_ / "ffmpeg" / "ffmpeg", fs::perms::owner_all);
  ASSERT_TRUE(CleanFfmpegFolder(dir_.string()));
  std::string video;
  const std::string whole = runner_.MixedMp3ToMp4(9, 131, "rec.mp3", "", video);
  ASSERT_NE(whole, "");
  const auto size = static_cast<long long>(fs::file_size(Output(whole)));
  fs::remove(Output(whole));
  for (long long limit : {0LL, size / 4, size * 3 / 4}) {
    SCOPED_TRACE(limit);
    vbx_fixtures::FileSizeLimit full(limit);
    EXPECT_EQ(runner_.MixedMp3ToMp4(9, 131, "rec.mp3", "", video), "");
    for (const auto& e : fs::directory_iterator(dir_ / "temp"))
      EXPECT_FALSE(e.path().extension() == ".mp4") << e.path();
  }
}

TEST_F(MixingTest, LayoutOfTypes41And42FollowsTheRemoteResourceFlag) {
  const fs::path unit = Package(dir_ / "unit_zip_dl" / "41" / "5", "clip.webm");
  Package(unit, "clip.mp4");
  ListXml(unit, "clip.webm");
  DataJson(unit, "clip.mp4");
  std::string video;
  runner_.SetRemoteUnitResource(false);
  const std::string list = runner_.MixedMp3ToMp4(5, 41, "rec.mp3", "", video);
  EXPECT_TRUE(list.ends_with(".webm@" + video)) << list;
  EXPECT_EQ(Probe(Output(list), "stream=codec_type,codec_name"), "opus,audio\nvp8,video\n");
  EXPECT_EQ(VideoPackets(Output(list)), VideoPackets(unit / "clip.webm"));
  runner_.SetRemoteUnitResource(true);
  const std::string cartoon = runner_.MixedMp3ToMp4(5, 41, "rec.mp3", "", video);
  EXPECT_TRUE(cartoon.ends_with(".mp4@" + video)) << cartoon;
  // Giving only one of the two still reads the package and replaces both.
  video = "elsewhere.mp4";
  EXPECT_NE(runner_.MixedMp3ToMp4(5, 41, "rec.mp3", "", video), "");
}

// Recording, clip and background named in Chinese (UTF-8) by the page, data.json or list.xml are
// found on disk.
TEST_F(MixingTest, PackageMediaNamedInChinese) {
  const fs::path cartoon = Package(dir_ / "unit_zip_dl" / "131" / "9", "片段.mp4");
  fs::rename(cartoon / "bg.mp3", cartoon / "背景.mp3");
  vbx_fixtures::WriteFile((cartoon / "data.json").string(), R"({"cartoon":{"video":"片段.mp4","bgMusic":"背景.mp3"}})");
  const fs::path list = Package(dir_ / "unit_zip_dl" / "13" / "2", "片段.webm");
  fs::rename(list / "bg.mp3", list / "背景.mp3");
  vbx_fixtures::WriteFile((list / "list.xml").string(), "<?xml version=\"1.0\"?><xml><playUrl>片段.webm</playUrl>"
                                                         "<wavUrl>背景.mp3</wavUrl></xml>");
  fs::rename(dir_ / "film_wav_dl" / "rec.mp3", dir_ / "film_wav_dl" / "录音.mp3");
  fs::rename(dir_ / "temp" / "rec.wav", dir_ / "temp" / "录音.wav");
  const struct {
    int unit, type;
    const char* recording;
    const char* audio;
    const char* video;  // given by the page, or "" for the package's
  } cases[] = {{9, 131, "录音.mp3", "", ""}, {2, 13, "录音.wav", "", ""}, {9, 131, "录音.wav", "背景.mp3", "片段.mp4"}};
  for (const auto& c : cases) {
    std::string video = c.video;
    const std::string address = runner_.MixedMp3ToMp4(c.unit, c.type, c.recording, c.audio, video);
    EXPECT_NE(address, "") << c.type << " " << c.recording;
    EXPECT_EQ(video.size(), 36u) << c.type << " " << c.recording;
  }
}

TEST_F(MixingTest, RefusalsGiveAnEmptyAddress) {
  const fs::path unit = Package(dir_ / "unit_zip_dl" / "13" / "2", "clip.webm", false);
  ListXml(unit, "clip.webm");
  fs::copy_file(dir_ / "temp" / "rec.wav", dir_ / "temp" / "rec.WAV");
  fs::copy_file(dir_ / "temp" / "rec.wav", dir_ / "temp" / "rec");
  const struct {
    int type;
    const char* recording;
    const char* audio;
    const char* video;
  } cases[] = {
      {12, "rec.wav", "", ""},                          // not a mixing type
      {13, "", "", ""},                                 // no recording
      {13, "rec.WAV", "", ""},                          // upper-case extension
      {13, "rec", "", ""},                              // none
      {13, "rec.wav", "../13/2/bg.mp3", "clip.webm"},   // outside the package
      {13, "rec.wav", "bg.mp3", "/tmp/clip.webm"},
      {13, "rec.wav", "bg.ogg", "clip.webm"},           // a background of another kind
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recording);
    std::string video = c.video;
    EXPECT_EQ(runner_.MixedMp3ToMp4(2, c.type, c.recording, c.audio, video), "");
  }
  // A background only as WAV gets its MP3 made on the first call and kept for the next; one cut on
  // a full disk is not kept.
  std::string video;
  {
    vbx_fixtures::FileSizeLimit full(4096);
    EXPECT_EQ(runner_.MixedMp3ToMp4(2, 13, "rec.mp3", "", video), "");
  }
  EXPECT_FALSE(fs::exists(unit / "bg.mp3"));
  EXPECT_NE(runner_.MixedMp3ToMp4(2, 13, "rec.wav", "", video), "");
  EXPECT_TRUE(fs::exists(unit / "bg.mp3"));
  // Output that lacks a video: the clip named is a sound file.
  video = "bg.wav";
  EXPECT_EQ(runner_.MixedMp3ToMp4(2, 13, "rec.wav", "bg.mp3", video), "");
}

TEST_F(MixingTest, ActivityPackagesGiveAWebmAddressWithoutTheId) {
  const fs::path activity = Package(dir_ / "unit_zip_dl" / "AcitivityRes" / "act1", "clip.webm");
  DataJson(activity, "clip.webm");
  std::string video;
  const std::string address = runner_.ActivityMixedMp3ToMp4(0, "act1", "rec.mp3", "", video);
  EXPECT_EQ(address, "vbxapp://webapps/temp/" + video + ".webm");
  EXPECT_EQ(Probe(Output(address), "stream=codec_type"), "audio\nvideo\n");
  // No background MP3: none is made.
  fs::remove(activity / "bg.mp3");
  EXPECT_EQ(runner_.ActivityMixedMp3ToMp4(0, "act1", "rec.mp3", "", video), "");
  EXPECT_FALSE(fs::exists(activity / "bg.mp3"));
  EXPECT_EQ(runner_.ActivityMixedMp3ToMp4(0, "..", "rec.mp3", "", video), "");
  EXPECT_EQ(runner_.ActivityMixedMp3ToMp4(0, "", "rec.mp3", "", video), "");
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner mixes its own recording into its own package's clip, the output
// left in its own temp folder.
TEST_F(MixingTest, AFolderOutsideGbkAndItsLookalikeMixInTheirOwnFolders) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  VbxRunner runners[2];
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(folders[i] / "temp");
    fs::create_directories(folders[i] / "film_wav_dl");
    fs::copy_file(dir_ / "film_wav_dl" / "rec.mp3", folders[i] / "film_wav_dl" / "rec.mp3");
    fs::copy_file(dir_ / "temp" / "rec.wav", folders[i] / "temp" / "rec.wav");
    DataJson(Package(folders[i] / "unit_zip_dl" / "131" / "9", "clip.mp4"), "clip.mp4");
    DataJson(Package(folders[i] / "unit_zip_dl" / "AcitivityRes" / "act1", "clip.webm"), "clip.webm");
    runners[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
  }
  // Only the second folder's unit package has its background as WAV alone: its MP3 is made there.
  fs::remove(folders[1] / "unit_zip_dl" / "131" / "9" / "bg.mp3");
  const std::string prefix = "vbxapp://webapps/temp/";
  for (int i : {1, 0}) {
    SCOPED_TRACE(folders[i].string());
    for (const char* recording : {"rec.wav", "rec.mp3"}) {
      std::string video;
      const std::string unit = runners[i].MixedMp3ToMp4(9, 131, recording, "", video);
      ASSERT_TRUE(unit.starts_with(prefix)) << unit;
      EXPECT_TRUE(fs::exists(folders[i] / "temp" / (video + ".mp4"))) << unit;
      EXPECT_FALSE(fs::exists(folders[1 - i] / "temp" / (video + ".mp4")));
      const std::string activity = runners[i].ActivityMixedMp3ToMp4(0, "act1", recording, "", video);
      ASSERT_TRUE(activity.starts_with(prefix)) << activity;
      EXPECT_TRUE(fs::exists(folders[i] / "temp" / activity.substr(prefix.size())));
      EXPECT_FALSE(fs::exists(folders[1 - i] / "temp" / activity.substr(prefix.size())));
    }
  }
  EXPECT_TRUE(fs::exists(folders[1] / "unit_zip_dl" / "131" / "9" / "bg.mp3"));
}

}  // namespace
}  // namespace runner_test

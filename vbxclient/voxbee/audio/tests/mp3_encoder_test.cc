#include "vbxclient/voxbee/audio/mp3_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

class Mp3EncoderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A tone (or noise) as 16-bit samples, interleaved when stereo.
  static std::vector<short> Samples(int rate, int channels, double seconds, bool noise = false) {
    std::size_t frames = static_cast<std::size_t>(std::lround(rate * seconds));
    std::vector<short> s(frames * channels);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        double v;
        if (noise) {
          seed = seed * 1664525u + 1013904223u;
          v = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 1.6;
        } else {
          v = 0.5 * std::sin(2 * M_PI * (440.0 + 110 * c) * static_cast<double>(i) / rate);
        }
        s[i * channels + c] = static_cast<short>(v * 32767);
      }
    }
    return s;
  }

  // A 16-bit PCM WAV; with `comment` libsndfile adds a LIST chunk, so the header is longer.
  std::string MakeWav(const std::string& name, int rate, int channels, double seconds,
                      const char* comment = nullptr, bool noise = false) {
    std::string p = Path(name);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    if (comment) sf_set_string(f, SF_STR_COMMENT, comment);
    std::vector<short> s = Samples(rate, channels, seconds, noise);
    sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(f);
    return p;
  }

  // Raw samples behind a 4096-byte header of zeros.
  std::string MakeRaw(const std::string& name, int rate, double seconds) {
    std::string p = Path(name);
    std::vector<short> s = Samples(rate, 1, seconds);
    std::ofstream out(p, std::ios::binary);
    std::string header(4096, '\0');
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(s.data()),
              static_cast<std::streamsize>(s.size() * sizeof(short)));
    return p;
  }

  static std::string ReadAll(const std::string& p) { return vbx_fixtures::ReadFile(p); }

  // ffprobe's view of the first audio stream and the container, as key=value pairs.
  static std::map<std::string, std::string> Probe(const std::string& file) {
    std::string text;
    vbx_fixtures::RunOptions options;
    options.output = &text;
    if (vbx_fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=codec_name,bit_rate,sample_rate,channels,start_time,duration:"
                                  "format=bit_rate:format_tags=title,artist",
                                  "-of", "default=noprint_wrappers=1", file},
                                 options) < 0)
      return {};
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq);
      // The stream's bit rate comes first; keep it apart from the container's.
      if (values.count(key)) key = "format_" + key;
      values[key] = line.substr(eq + 1);
    }
    return values;
  }

  // The seconds of input audio in the MP3: its duration less LAME's delay (576 encoder plus
  // 529 decoder samples). ffprobe announces the delay as the start time when the file has a
  // LAME tag; a 32 kbit/s 16 kHz frame is too small to hold one, and then the delay is known.
  static double AudioSeconds(std::map<std::string, std::string>& p) {
    if (p["duration"].empty() || p["start_time"].empty() || p["sample_rate"].empty()) return -1;
    double start = std::stod(p["start_time"]);
    if (start == 0) start = 1105.0 / std::stod(p["sample_rate"]);
    return std::stod(p["duration"]) - start;
  }

  static Mp3EncodeSettings Recording() {
    Mp3EncodeSettings s;
    s.channelMode = 0;
    s.rateMode = 1;
    s.cbrKbps = 32;
    s.inSampleRate = 16000;
    s.outSampleRate = 16000;
    return s;
  }

  vbx_fixtures::TempDir tmp_{"mp3_encoder_test"};
  fs::path dir_ = tmp_.path();
};

// The settings every recording uses, on WAV files with short and long headers and on a raw
// file behind a 4096-byte header: the whole second of audio arrives.
TEST_F(Mp3EncoderTest, RecordingSettingsKeepTheWholeRecording) {
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"wav", MakeWav("plain.wav", 16000, 1, 1.0)},
      {"wav with LIST chunk", MakeWav("long.wav", 16000, 1, 1.0, "a comment that lengthens the header")},
      {"raw", MakeRaw("rec.data", 16000, 1.0)},
  };
  for (const Case& c : cases) {
    std::string out = Path(std::string(c.name) + ".mp3");
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.EncodeFile(c.input.c_str(), out.c_str(), Recording()), 0) << c.name;
    auto p = Probe(out);
    EXPECT_EQ(p["codec_name"], "mp3") << c.name;
    EXPECT_EQ(p["bit_rate"], "32000") << c.name;
    EXPECT_EQ(p["sample_rate"], "16000") << c.name;
    EXPECT_EQ(p["channels"], "1") << c.name;
    EXPECT_NEAR(AudioSeconds(p), 1.0, 576.0 / 16000) << c.name;  // one MPEG-2 frame
  }
}

TEST_F(Mp3EncoderTest, DefaultSettings) {
  std::string in = MakeWav("tone.wav", 44100, 1, 0.5);
  std::string out = Path("tone.mp3");
  Mp3Encoder encoder;
  ASSERT_EQ(encoder.EncodeFile(in.c_str(), out.c_str(), Mp3EncodeSettings()), 0);
  auto p = Probe(out);
  EXPECT_EQ(p["bit_rate"], "128000");
  EXPECT_EQ(p["sample_rate"], "44100");
  EXPECT_EQ(p["channels"], "1");
  EXPECT_NEAR(AudioSeconds(p), 0.5, 1152.0 / 44100);
  EXPECT_EQ(p.count("TAG:title"), 0u);
  std::string bytes = ReadAll(out);
  EXPECT_EQ(bytes.substr(0, 3), "ID3");
  EXPECT_NE(bytes.find("Info"), std::string::npos);  // the LAME tag of a CBR file
}

TEST_F(Mp3EncoderTest, StereoTagsAndResampling) {
  std::string in = MakeWav("stereo.wav", 44100, 2, 0.6);
  std::string out = Path("stereo.mp3");
  Mp3EncodeSettings s;
  s.channelMode = 1;
  s.cbrKbps = 64;
  s.outSampleRate = 22050;
  s.title = "Lesson 1";
  s.artist = "Class";
  Mp3Encoder encoder;
  ASSERT_EQ(encoder.EncodeFile(in.c_str(), out.c_str(), s), 0);
  auto p = Probe(out);
  EXPECT_EQ(p["channels"], "2");
  EXPECT_EQ(p["sample_rate"], "22050");
  EXPECT_EQ(p["bit_rate"], "64000");
  EXPECT_EQ(p["TAG:title"], "Lesson 1");
  EXPECT_EQ(p["TAG:artist"], "Class");
  EXPECT_NEAR(AudioSeconds(p), 0.6, 576.0 / 22050);
}

// Stereo mode on a mono file takes the samples in pairs: half the duration.
TEST_F(Mp3EncoderTest, StereoModeOnMonoHalvesTheDuration) {
  std::string in = MakeWav("mono.wav", 16000, 1, 1.0);
  std::string out = Path("pairs.mp3");
  Mp3EncodeSettings s = Recording();
  s.channelMode = 1;
  s.cbrKbps = 64;
  s.inSampleRate = 16000;
  Mp3Encoder encoder;
  ASSERT_EQ(encoder.EncodeFile(in.c_str(), out.c_str(), s), 0);
  auto p = Probe(out);
  EXPECT_EQ(p["channels"], "2");
  EXPECT_NEAR(AudioSeconds(p), 0.5, 576.0 / 16000);
}

TEST_F(Mp3EncoderTest, AverageBitRate) {
  std::string in = MakeWav("noise.wav", 16000, 1, 3.0, nullptr, true);
  struct Case {
    int abr;
    double kbps;  // the mean LAME aims at
  };
  const Case cases[] = {{32000, 32}, {32, 32}, {4, 8}};
  for (const Case& c : cases) {
    std::string out = Path("abr" + std::to_string(c.abr) + ".mp3");
    Mp3EncodeSettings s = Recording();
    s.rateMode = 0;
    s.abrKbps = c.abr;
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.EncodeFile(in.c_str(), out.c_str(), s), 0) << c.abr;
    auto p = Probe(out);
    double kbps = std::stod(p["format_bit_rate"].empty() ? p["bit_rate"] : p["format_bit_rate"]) / 1000;
    EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.3) << c.abr;
  }
}

TEST_F(Mp3EncoderTest, FileErrors) {
  std::string out = Path("out.mp3");
  Mp3Encoder encoder;
  EXPECT_EQ(encoder.EncodeFile(Path("missing.wav").c_str(), out.c_str(), Recording()), -1);
  EXPECT_THAT(encoder.message(), HasSubstr("can't be open for read"));
  EXPECT_THAT(encoder.message(), HasSubstr("missing.wav"));
  // Both files are opened before the input is checked.
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 0u);

  std::string in = MakeWav("in.wav", 16000, 1, 0.1);
  std::string nowhere = Path("no_folder/out.mp3");
  EXPECT_EQ(encoder.EncodeFile(in.c_str(), nowhere.c_str(), Recording()), -1);
  EXPECT_THAT(encoder.message(), HasSubstr("can't be open for write"));
  EXPECT_EQ(encoder.EncodeFile(nullptr, out.c_str(), Recording()), -1);
  // An input that opens but cannot be read (a folder) is no empty recording: the encoding fails.
  fs::create_directories(Path("folder.wav"));
  EXPECT_EQ(encoder.EncodeFile(Path("folder.wav").c_str(), out.c_str(), Recording()), -1);
  EXPECT_THAT(encoder.message(), HasSubstr("FATAL ERROR: file '" + Path("folder.wav") + "' can't be read"));
  EXPECT_FALSE(EncodeUploadMp3(Path("folder.wav"), Path("upload.mp3")));
  EXPECT_FALSE(fs::exists(Path("upload.mp3")));
}

// Input, output and album art in a folder whose GBK name ("学生乗", the last trail byte 0x5C)
// is UTF-8 on disk; messages name the files as the caller did.
TEST_F(Mp3EncoderTest, GbkPathsAreUtf8OnDisk) {
  const std::string utf8 = "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  const std::string gbk = dir_.string() + "\\\xD1\xA7\xC9\xFA\x81\x5C";
  fs::create_directory(dir_ / utf8);
  MakeWav(utf8 + "/in.wav", 16000, 1, 0.2);
  std::ofstream(dir_ / utf8 / "cover.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4) << "jpeg";
  const std::string in = gbk + "\\in.wav", out = gbk + "\\out.mp3", art = gbk + "\\cover.jpg";
  Mp3EncodeSettings s = Recording();
  s.albumArtPath = art.c_str();
  Mp3Encoder encoder;
  ASSERT_EQ(encoder.EncodeFile(in.c_str(), out.c_str(), s), 0) << encoder.message();
  EXPECT_EQ(encoder.message(), "");
  EXPECT_NE(ReadAll((dir_ / utf8 / "out.mp3").string()).find("APIC"), std::string::npos);
  const std::string missing = gbk + "\\missing.wav";
  EXPECT_EQ(encoder.EncodeFile(missing.c_str(), out.c_str(), Recording()), -1);
  EXPECT_THAT(encoder.message(), HasSubstr("'" + missing + "'"));
}

// A raw input shorter than its 4096-byte header gives an MP3 without audio frames.
TEST_F(Mp3EncoderTest, ShortRawInput) {
  std::string in = Path("short.data");
  std::ofstream(in, std::ios::binary) << std::string(1000, '\x01');
  std::string out = Path("short.mp3");
  Mp3Encoder encoder;
  ASSERT_EQ(encoder.EncodeFile(in.c_str(), out.c_str(), Recording()), 0);
  auto p = Probe(out);
  EXPECT_LT(AudioSeconds(p), 0.1);
}

TEST_F(Mp3EncoderTest, AlbumArt) {
  std::string in = MakeWav("in.wav", 16000, 1, 0.2);
  std::string jpeg = Path("cover.jpg");
  std::ofstream(jpeg, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4) << std::string(200, 'j');
  std::string text = Path("cover.txt");
  std::ofstream(text, std::ios::binary) << "not an image";

  struct Case {
    std::string art;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {jpeg, ""},
      {Path("absent.jpg"), "could not find file"},
      {text, "unsupported image"},
  };
  for (const Case& c : cases) {
    std::string out = Path("art.mp3");
    Mp3EncodeSettings s = Recording();
    s.albumArtPath = c.art.c_str();
    Mp3Encoder encoder;
    ASSERT_EQ(encoder.EncodeFile(in.c_str(), out.c_str(), s), 0) << c.art;
    EXPECT_THAT(encoder.message(), HasSubstr(c.warning)) << c.art;
    bool has_picture = ReadAll(out).find("APIC") != std::string::npos;
    EXPECT_EQ(has_picture, *c.warning == '\0') << c.art;
  }
}

// Separate encoders on separate threads give the same bytes as one encoder alone.
TEST_F(Mp3EncoderTest, ConcurrentEncoders) {
  std::string in = MakeWav("in.wav", 16000, 1, 0.5);
  Mp3Encoder alone;
  ASSERT_EQ(alone.EncodeFile(in.c_str(), Path("alone.mp3").c_str(), Recording()), 0);
  std::string expected = ReadAll(Path("alone.mp3"));
  std::vector<std::thread> threads;
  std::vector<int> results(6, 1);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      Mp3Encoder encoder;
      results[t] = encoder.EncodeFile(in.c_str(), Path("t" + std::to_string(t) + ".mp3").c_str(),
                                      Recording());
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(results[t], 0);
    EXPECT_EQ(ReadAll(Path("t" + std::to_string(t) + ".mp3")), expected) << t;
  }
}

}  // namespace

namespace {

// A process killed while it encodes a recording for upload leaves no file under the recording's
// name: the encoding is made under a scratch name and renamed only when whole.
TEST_F(Mp3EncoderTest, AKillMidEncodeLeavesNoCutFileUnderItsName) {
  const std::string in = MakeWav("long.wav", 16000, 1, 120.0, nullptr, true);
  const fs::path folder = dir_ / "up";
  fs::create_directories(folder);
  const std::string target = (folder / "r@7@a@s@1@0@0.mp3").string();
  const pid_t pid = fork();
  if (pid == 0) _exit(EncodeUploadMp3(in, target) ? 0 : 1);
  // Killed once some of the encoding is on the disk.
  bool killed = false;
  for (int waited = 0; !killed && waited < 20000; ++waited) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.is_regular_file(ec) && e.file_size(ec) >= 4096) killed = kill(pid, SIGKILL) == 0;
    }
    if (!killed) usleep(500);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(killed);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the encoding ended before the kill";
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace

// Raw recordings into WAV (checked with ffprobe, python's wave module and sndfile-resample),
// WAV joins, and the texts and name checks of the recording messages.
#include "vbxclient/voxbee/audio/record_files.h"

#include <gtest/gtest.h>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace {

namespace fs = std::filesystem;

// The frame count is cut to a whole number, so 16000 Hz for 0.5 s gives 8000 frames, or 16000
// bytes in mono. With more channels the same value is repeated within each frame.
std::string Tone(int rate, double seconds, int channels = 1) {
  std::string pcm;
  const int n = static_cast<int>(rate * seconds);
  for (int i = 0; i < n; ++i) {
    int16_t v = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 330 * i / rate));
    for (int c = 0; c < channels; ++c) pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  return pcm;
}

// EXPECT_EQ does not end the test, so the output comes back even after a failing exit status and
// the caller's own comparison still runs.
std::string Tool(const std::vector<std::string>& argv) {
  int status = -1;
  std::string out = vbx_fixtures::ProgramOutput(argv, &status);
  EXPECT_EQ(status, 0) << argv[0];
  return out;
}

std::string Probe(const std::string& file) {
  return Tool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
               file});
}

// python's wave module: "<channels> <rate> <width> <frames> <data offset>".
std::string WaveInfo(const std::string& file) {
  // The offset is the place of the first "data" tag plus 8, for the tag and its four-byte length.
  // A result of 44 therefore means a plain header with no extra chunk before the samples.
  return Tool({"python3", "-c",
               "import sys,wave\nw=wave.open(sys.argv[1])\nd=open(sys.argv[1],'rb').read()\n"
               "print(w.getnchannels(),w.getframerate(),w.getsampwidth(),w.getnframes(),d.find(b'data')+8)",
               file});
}

TEST(RecordSaveTest, SixteenKilohertzIsWrappedAsIs) {
  vbx_fixtures::TempDir dir("vbx_recsave");
  const std::string raw = Tone(16000, 0.5);
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "rec", raw));
  ASSERT_TRUE(SaveRecordingAsWav(dir / "rec", 16000));
  // At 16000 Hz there is nothing to convert, so the samples go straight into rec.wav; at other
  // rates rec1.wav holds the recording at its own rate.
  EXPECT_FALSE(fs::exists(dir / "rec1.wav"));
  EXPECT_EQ(Probe(dir / "rec.wav"), "pcm_s16le,16000,1\n");
  EXPECT_EQ(WaveInfo(dir / "rec.wav"), "1 16000 2 8000 44\n");
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "rec.wav").substr(44), raw);
}

TEST(RecordSaveTest, OtherRatesAreResampledLikeSndfileResampleZeroOrderHold) {
  vbx_fixtures::TempDir dir("vbx_recsave");
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "rec", Tone(48000, 1.0)));
  ASSERT_TRUE(SaveRecordingAsWav(dir / "rec", 48000));
  EXPECT_EQ(Probe(dir / "rec1.wav"), "pcm_s16le,48000,1\n");
  EXPECT_EQ(Probe(dir / "rec.wav"), "pcm_s16le,16000,1\n");
  int channels = 0, rate = 0, width = 0, frames = 0, offset = 0;
  ASSERT_EQ(std::sscanf(WaveInfo(dir / "rec.wav").c_str(), "%d %d %d %d %d", &channels, &rate, &width, &frames,
                        &offset), 5);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 16000);
  EXPECT_EQ(width, 2);
  EXPECT_NEAR(frames, 16000, 1);
  EXPECT_EQ(offset, 44);
  // Converter 3 of sndfile-resample is the zero-order hold. It reads rec1.wav, so the reference
  // starts from the very samples that the save wrapped.
  Tool({"sndfile-resample", "-to", "16000", "-c", "3", dir / "rec1.wav", dir / "ref.wav"});
  const std::string got = vbx_fixtures::WavData(vbx_fixtures::ReadFile(dir / "rec.wav"));
  const std::string want = vbx_fixtures::WavData(vbx_fixtures::ReadFile(dir / "ref.wav"));
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i + 1 < got.size(); i += 2) {
    // Two little-endian bytes are joined unsigned and the cast brings the sign back: FF FF gives
    // 65535 and then -1. Without the uint8_t casts a low byte above 7F would spread its sign over
    // the high byte.
    int a = static_cast<int16_t>((uint8_t)got[i] | (uint8_t)got[i + 1] << 8);
    int b = static_cast<int16_t>((uint8_t)want[i] | (uint8_t)want[i + 1] << 8);
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, 1);
}

// The WAV data libsamplerate's one-call zero-order hold gives for the whole raw recording, written
// by libsndfile as the save writes (16-bit, clipped).
std::string OneCallResample(const std::string& raw, int rate, const fs::path& out) {
  // The division drops a trailing odd byte, and the copy length is taken from the sample count, so
  // the copy stays inside the vector.
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  std::vector<float> in(samples.size());
  src_short_to_float_array(samples.data(), in.data(), static_cast<int>(in.size()));
  // Room for the converted length plus 64 spare frames. At 8000 Hz, 3.3 s is 26400 samples, which
  // need 52800 and get 52864.
  std::vector<float> resampled(in.size() * 16000 / rate + 64);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = resampled.data();
  data.output_frames = static_cast<long>(resampled.size());
  data.src_ratio = 16000.0 / rate;
  EXPECT_EQ(src_simple(&data, SRC_ZERO_ORDER_HOLD, 1), 0);
  SF_INFO info{};
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  info.channels = 1;
  info.samplerate = 16000;
  SNDFILE* f = sf_open(out.c_str(), SFM_WRITE, &info);
  // Without clipping, libsndfile lets a float beyond full scale wrap round when it becomes a
  // 16-bit sample.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(f, resampled.data(), data.output_frames_gen);
  // Closing completes the header, so it has to come before the file is read back.
  sf_close(f);
  return vbx_fixtures::WavData(vbx_fixtures::ReadFile(out));
}

// Longer than one block of the save, at rates down and up, with a trailing odd byte: the wrapped
// file holds the raw samples as they stand and the 16 kHz file holds the samples of one conversion
// of the whole.
TEST(RecordSaveTest, ResamplingInOnePassEqualsOneConversionOfTheWhole) {
  // A whole divisor (3), a fractional ratio (160/441) and a doubling.
  for (int rate : {48000, 44100, 8000}) {
    SCOPED_TRACE(rate);
    vbx_fixtures::TempDir dir("vbx_recsave");
    // The extra byte makes the size odd. At 48000 Hz, 316801 bytes halve to 158400 frames, and the
    // byte must be missing from the wrapped file.
    const std::string raw = Tone(rate, 3.3) + std::string(1, '\x7f');
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "rec", raw));
    ASSERT_TRUE(SaveRecordingAsWav(dir / "rec", rate));
    EXPECT_EQ(WaveInfo(dir / "rec1.wav"), "1 " + std::to_string(rate) + " 2 " + std::to_string(raw.size() / 2) + " 44\n");
    EXPECT_EQ(vbx_fixtures::WavData(vbx_fixtures::ReadFile(dir / "rec1.wav")), raw.substr(0, raw.size() - 1));
    const std::string got = vbx_fixtures::WavData(vbx_fixtures::ReadFile(dir / "rec.wav"));
    // The streaming converter may end one frame apart from the one-call form at a fractional ratio.
    const std::string want = OneCallResample(raw, rate, dir / "ref.wav");
    // Two bytes are one mono frame. Taking the smaller size from the larger keeps the unsigned
    // difference from wrapping.
    EXPECT_LE(std::max(got.size(), want.size()) - std::min(got.size(), want.size()), 2u);
    const size_t common = std::min(got.size(), want.size());
    EXPECT_TRUE(got.compare(0, common, want, 0, common) == 0) << "resampled samples differ";
  }
}

TEST(RecordSaveTest, AMissingRecordingWritesNothing) {
  vbx_fixtures::TempDir dir("vbx_recsave");
  EXPECT_FALSE(SaveRecordingAsWav(dir / "absent", 16000));
  EXPECT_FALSE(SaveRecordingAsWav(dir / "absent", 48000));
  EXPECT_FALSE(SaveRecordingAsWav(dir / "absent", 0));
  // An empty folder also rules out a header-only rec.wav and a stray rec1.wav from the resampling
  // path.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A disk that fills while the WAV is written: the save fails and leaves no cut WAV to be scored.
TEST(RecordSaveTest, AWavCutByAFullDiskIsNotLeft) {
  for (int rate : {16000, 48000}) {
    SCOPED_TRACE(rate);
    vbx_fixtures::TempDir dir("vbx_recsave");
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "rec", Tone(rate, 2)));
    {
      // The limit covers the save alone: the raw file is already on disk, and the limit ends with
      // the block so that the second save can succeed. The result needs 64000 bytes of samples,
      // well over 20000.
      vbx_fixtures::FileSizeLimit full(20000);
      EXPECT_FALSE(SaveRecordingAsWav(dir / "rec", rate));
    }
    EXPECT_FALSE(fs::exists(dir / "rec.wav"));
    EXPECT_FALSE(fs::exists(dir / "rec1.wav"));
    // A failed save has to leave the raw recording in place, or this retry would have nothing to
    // read.
    EXPECT_TRUE(SaveRecordingAsWav(dir / "rec", rate));
    EXPECT_GE(std::filesystem::file_size(dir / "rec.wav"), 44u + 2 * 32000);
  }
}

TEST(JoinWavFilesTest, JoinsInputsOfTheFirstFormatAndSkipsTheRest) {
  vbx_fixtures::TempDir dir("vbx_join");
  const std::string a = Tone(16000, 0.5), b = Tone(16000, 0.25);
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "a.wav", vbx_fixtures::WavFile(a)));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "b.wav", vbx_fixtures::WavFile(b)));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "fast.wav", vbx_fixtures::WavFile(Tone(48000, 0.5), 48000)));
  // a.wav comes first and sets 16 kHz mono, so the 48 kHz file is passed over. No folder "sub"
  // exists, yet b.wav is joined: the folder part of that input is dropped and its file name is
  // looked up in the given folder.
  ASSERT_TRUE(JoinWavFiles(dir.path(), {"a.wav", "missing.wav", "fast.wav", "sub/b.wav"}, "out.wav"));
  EXPECT_EQ(Probe(dir / "out.wav"), "pcm_s16le,16000,1\n");
  EXPECT_EQ(vbx_fixtures::WavData(vbx_fixtures::ReadFile(dir / "out.wav")), a + b);

  // An output that already exists counts as success and is not rewritten, even when its content is
  // no WAV.
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "kept.wav", "not touched"));
  EXPECT_TRUE(JoinWavFiles(dir.path(), {"a.wav"}, "kept.wav"));
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "kept.wav"), "not touched");

  EXPECT_FALSE(JoinWavFiles(dir.path(), {"missing.wav", "gone.wav"}, "none.wav"));
  EXPECT_FALSE(fs::exists(dir / "none.wav"));
  EXPECT_FALSE(JoinWavFiles(dir.path(), {}, "none.wav"));
  EXPECT_FALSE(JoinWavFiles(dir.path(), {"a.wav"}, ""));
  EXPECT_FALSE(JoinWavFiles(dir / "nofolder", {"a.wav"}, "none.wav"));
}

TEST(RecordTextsTest, CutTimesAndDelays) {
  struct Cut {
    double seconds;
    bool fraction;
    const char* text;
  };
  // Seconds are cut, not rounded, when the fraction is off, and parts are not padded to two
  // digits: 3665 is 1 h, 1 min and 5 s, so "1:1:5". Below a minute the text starts with "00:".
  // Negative, infinite, not-a-number and far too long values give an empty text.
  for (const Cut& c : {Cut{7.9, false, "00:7"}, Cut{2.5, true, "00:2.5"}, Cut{3, true, "00:3"},
                       Cut{59.5, false, "00:59"}, Cut{60, false, "1:0"}, Cut{75, false, "1:15"},
                       Cut{90, true, "1:30"}, Cut{3599, false, "59:59"}, Cut{3665, false, "1:1:5"},
                       Cut{kMaxMediaSeconds, false, "24:0:0"}, Cut{1e10, false, ""}, Cut{1e10, true, ""},
                       Cut{std::nan(""), false, ""}, Cut{std::nan(""), true, ""}, Cut{-5, false, ""},
                       Cut{-0.5, true, ""}, Cut{HUGE_VAL, true, ""}}) {
    EXPECT_EQ(CutTimeText(c.seconds, c.fraction), c.text) << c.seconds;
  }
  struct Delay {
    double seconds;
    const char* text;
  };
  // Milliseconds with "0001" as the lowest text, which is not padding, since 0.75 gives "750".
  // Negative values get that lowest text, while lengths past the limit, infinity and not-a-number
  // give an empty one.
  for (const Delay& d : {Delay{1.25, "1250"}, Delay{0.75, "750"}, Delay{0.0005, "0001"}, Delay{0, "0001"},
                         Delay{2, "2000"}, Delay{-0.5, "0001"}, Delay{-1e300, "0001"}, Delay{kMaxMediaSeconds, "86400000"},
                         Delay{3e6, ""}, Delay{1e300, ""}, Delay{HUGE_VAL, ""}, Delay{std::nan(""), ""}}) {
    EXPECT_EQ(DelayText(d.seconds), d.text) << d.seconds;
  }
}

TEST(RecordTextsTest, PlainNames) {
  for (const char* good : {"a.mp3", "6f0c2b1e-aaaa", "x..y.wav", "name with space"}) EXPECT_TRUE(IsPlainName(good));
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
  // The explicit length keeps the zero byte in the view; made from the bare literal it would end
  // after "a".
  EXPECT_FALSE(IsPlainName(std::string_view("a\0b", 3)));
  EXPECT_TRUE(IsPlainName("a|b"));
  EXPECT_FALSE(IsPlainName("a|b", true));
}

}  // namespace

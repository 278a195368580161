// The Ogg/Speex upload stream, checked with speexdec and oggz-validate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sonalo/src/engine/cloud/snl_speex_enc.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"

namespace {

// Receives the encoder's output in pieces; sink is the std::string that collects the stream. The
// header goes in before the body, since an Ogg page is its header followed directly by its body
// and the bytes are later read back as one file.
int Collect(void* sink, const unsigned char* body, long body_len, const unsigned char* header, long header_len) {
  auto* s = static_cast<std::string*>(sink);
  s->append(reinterpret_cast<const char*>(header), static_cast<size_t>(header_len));
  s->append(reinterpret_cast<const char*>(body), static_cast<size_t>(body_len));
  return 0;
}

// Runs one whole stream through a fresh encoder: start, feeds, finish, delete. A piece of 1000
// bytes is 500 samples, a multiple of neither 160 nor 320, so the encoder has to carry a partial
// frame from one feed to the next.
std::string Encode(int rate, const std::string& pcm, snl_speex_settings s = {8, 2, 0}) {
  std::string out;
  snl_speex_enc* e = snl_speex_enc_new(&out, Collect);
  EXPECT_EQ(snl_speex_enc_start(e, rate, 1, 16, &s), 0);
  // The last piece is whatever remains: 3200 bytes go in as 1000, 1000, 1000 and 200. Empty pcm
  // makes no feed at all, which StreamShapes uses.
  for (size_t i = 0; i < pcm.size(); i += 1000) snl_speex_enc_feed(e, pcm.data() + i, std::min<size_t>(1000, pcm.size() - i));
  snl_speex_enc_finish(e);
  snl_speex_enc_delete(e);
  return out;
}

// A square wave of mono 16-bit samples with a period of 40 samples, so 400 Hz at a rate of 16000
// and 200 Hz at 8000. The low byte is appended first, which makes the result little-endian on any
// host.
std::string Tone(int rate, int ms) {
  std::string pcm;
  for (int i = 0; i < rate * ms / 1000; i++) {
    short v = static_cast<short>((i % 40 < 20) ? 6000 : -6000);
    pcm += static_cast<char>(v & 0xff);
    pcm += static_cast<char>((v >> 8) & 0xff);
  }
  return pcm;
}

TEST(SpeexEncoder, DecodesToTheInputDurationAndValidates) {
  using vbx_fixtures::RunProgram;
  if (!vbx_fixtures::HaveProgram("speexdec") || !vbx_fixtures::HaveProgram("oggz-validate"))
    GTEST_SKIP() << "speex or oggz-tools missing";
  vbx_fixtures::TempDir dir("sonalo_speex");
  struct Case {
    // frame is the number of samples in one Speex frame at this rate, used as the tolerance of the
    // duration check.
    int rate, frame;
    std::string pcm;
  };
  std::string speech = vbx_fixtures::SpeechPcm("Reading aloud every day helps.", dir.path(), 16000);
  // 1230 ms at 8000 Hz are 9840 samples, or 61.5 frames of 160, so this case ends in the middle of
  // a frame. The tone also stands in when no speech could be made.
  const Case cases[] = {{16000, 320, speech.empty() ? Tone(16000, 2500) : speech},
                        {8000, 160, Tone(8000, 1230)},
                        {22050, 320, Tone(22050, 1000)}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rate);
    std::string spx = dir / "a.spx", wav = dir / "a.wav";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the programs below open it.
    std::ofstream(spx, std::ios::binary) << Encode(k.rate, k.pcm);
    EXPECT_EQ(RunProgram({"oggz-validate", spx}), 0);
    ASSERT_EQ(RunProgram({"speexdec", spx, wav}), 0);
    std::string decoded = vbx_fixtures::ReadFile(wav);
    // A plain WAV header takes 44 bytes; the rest is mono 16-bit samples.
    double samples = static_cast<double>(decoded.size() - 44) / 2;
    // speexdec writes its own rate for 22050 Hz wideband streams; compare durations.
    std::string head = decoded.substr(24, 4);
    // The sample rate is stored little-endian at byte 24, and three bytes are enough for these
    // rates. 16000 is 0x3E80, stored as 80 3E 00; without the unsigned casts the 0x80 would be
    // sign-extended and spoil the sum.
    int out_rate = static_cast<unsigned char>(head[0]) | (static_cast<unsigned char>(head[1]) << 8) |
                   (static_cast<unsigned char>(head[2]) << 16);
    double in_s = static_cast<double>(k.pcm.size() / 2) / k.rate;
    double out_s = samples / out_rate;
    // One frame of slack allows for the padding of the last frame: 20 ms at 8000 and 16000 Hz,
    // about 14.5 ms at 22050.
    EXPECT_NEAR(out_s, in_s, static_cast<double>(k.frame) / k.rate) << out_rate;
    auto check = sonalo_cloud::CheckOggSpeex(Encode(k.rate, k.pcm));
    EXPECT_EQ(check.rate, k.rate);
    EXPECT_EQ(check.mode, k.rate == 8000 ? 0 : 1);
  }
}

TEST(SpeexEncoder, StreamShapes) {
  // A stop without feeds: header, comment and one frame of zeros ending the stream.
  auto empty = sonalo_cloud::CheckOggSpeex(Encode(16000, ""));
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.packets, 1);
  EXPECT_TRUE(empty.eos);
  // Packets 0 and 1 are the header and the comment, so audio starts at 2 and packets counts the
  // audio alone.
  EXPECT_EQ(empty.first_packetno, 2);
  // vbr 1: the header says so.
  EXPECT_EQ(sonalo_cloud::CheckOggSpeex(Encode(16000, Tone(16000, 100), {8, 2, 1})).vbr, 1);
  // Two streams on one encoder: both start again at packet 0 with the same serial.
  std::string a, b;
  // The encoder gets the address of cur, not of a string, so moving cur redirects its output
  // without making a new encoder.
  std::string* cur = &a;
  snl_speex_enc* e = snl_speex_enc_new(&cur, [](void* sink, const unsigned char* body, long bl, const unsigned char* h,
                                                long hl) { return Collect(*static_cast<std::string**>(sink), body, bl, h, hl); });
  snl_speex_settings s = {8, 2, 0};
  std::string pcm = Tone(16000, 300);
  for (std::string* out : {&a, &b}) {
    cur = out;
    ASSERT_EQ(snl_speex_enc_start(e, 16000, 1, 16, &s), 0);
    snl_speex_enc_feed(e, pcm.data(), pcm.size());
    // Three bytes hold one whole sample and half of another. The 4800 samples before them fill
    // exactly 15 frames of 320, so this one sample is what calls for a 16th.
    snl_speex_enc_feed(e, pcm.data(), 3);  // an odd byte is ignored
    snl_speex_enc_finish(e);
  }
  // 44100 Hz and two channels are both refused with -1, even on an encoder that has already
  // completed streams.
  EXPECT_EQ(snl_speex_enc_start(e, 44100, 1, 16, &s), -1);
  EXPECT_EQ(snl_speex_enc_start(e, 16000, 2, 16, &s), -1);
  snl_speex_enc_delete(e);
  auto ca = sonalo_cloud::CheckOggSpeex(a), cb = sonalo_cloud::CheckOggSpeex(b);
  EXPECT_EQ(ca.serial, cb.serial);
  EXPECT_EQ(ca.first_packetno, 2);
  EXPECT_EQ(cb.first_packetno, 2);
  EXPECT_EQ(ca.final_granule, cb.final_granule);
  // 300 ms + 1 sample = 4801 samples: 16 frames, the granule of the last minus the lookahead.
  EXPECT_EQ(ca.packets, 16);
}

}  // namespace

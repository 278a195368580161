/*
 * Encodes generated 16 kHz samples into an Ogg Opus stream in memory, then parses the pages back
 * with libogg and checks packet counts, flags and granules. Each test asks for the headers first,
 * feeds samples by byte count, and ends the stream with a call whose fourth argument is 1. Audio
 * granules count at 48 kHz, so one input sample adds three, and the encoder's pre-skip comes on
 * top. The last test writes the stream to disk and lets command-line tools judge it.
 */
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "trelv/src/egn/trv_opus.h"

namespace {

struct Page {
  long long granule;
  int packets;
  bool bos, eos;
  long serial;
};

// Parses the whole buffer afresh on each call and leaves it unchanged, so a test can compare the
// stream before and after the stop. The loop ends at the first return other than 1, so skipped
// bytes between pages also cut the list short.
std::vector<Page> Pages(const trv_buf* b) {
  std::vector<Page> pages;
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  char* dst = ogg_sync_buffer(&oy, static_cast<long>(b->len));
  memcpy(dst, b->data, b->len);
  ogg_sync_wrote(&oy, static_cast<long>(b->len));
  ogg_page og;
  while (ogg_sync_pageout(&oy, &og) == 1)
    pages.push_back({ogg_page_granulepos(&og), ogg_page_packets(&og), ogg_page_bos(&og) != 0,
                     ogg_page_eos(&og) != 0, static_cast<long>(ogg_page_serialno(&og))});
  ogg_sync_clear(&oy);
  return pages;
}

std::vector<int16_t> Tone(size_t samples) {
  std::vector<int16_t> v(samples);
  // The frequency factor climbs from 200 to just under 600 within every 16000 samples and then
  // falls back; at i = 8000 it is 400.
  for (size_t i = 0; i < samples; i++)
    v[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * (200 + i % 16000 / 40.0) * i / 16000.0));
  return v;
}

TEST(TrvOpus, StartThenStopGivesHeadersAndOneFinalPacket) {
  trv_opus* e = trv_opus_new(16000, 48000);
  ASSERT_NE(e, nullptr);
  trv_buf* out = trv_buf_new();
  ASSERT_EQ(trv_opus_headers(e, out), 0);
  ASSERT_EQ(trv_opus_encode(e, nullptr, 0, 1, out), 0);
  auto pages = Pages(out);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[0].bos);
  EXPECT_EQ(pages[0].serial, TRV_OPUS_SERIAL);
  EXPECT_EQ(pages[0].granule, 0);
  EXPECT_EQ(pages[1].granule, 0);
  EXPECT_EQ(pages[2].packets, 1);
  EXPECT_TRUE(pages[2].eos);
  EXPECT_EQ(pages[2].granule, trv_opus_preskip(e));
  // The first page has a 27-byte header and one segment-table byte, so its packet starts at 28.
  EXPECT_EQ(memcmp(out->data + 28, "OpusHead", 8), 0);
  trv_buf_free(out);
  trv_opus_free(e);
}

TEST(TrvOpus, ShortFeedWaitsForTheStop) {
  trv_opus* e = trv_opus_new(16000, 48000);
  trv_buf* out = trv_buf_new();
  trv_opus_headers(e, out);
  size_t headers = out->len;
  auto pcm = Tone(100);
  // 100 samples are less than the 160 of a 10 ms packet, so nothing is written yet; at 48 kHz they
  // count as 300.
  trv_opus_encode(e, pcm.data(), pcm.size() * 2, 0, out);
  EXPECT_EQ(out->len, headers);
  trv_opus_encode(e, nullptr, 0, 1, out);
  auto pages = Pages(out);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].granule, 300 + trv_opus_preskip(e));
  EXPECT_GE(pages[2].packets * 480, 300 + trv_opus_preskip(e));  // the packets cover the granule
  trv_buf_free(out);
  trv_opus_free(e);
}

TEST(TrvOpus, PagesAboutOncePerSecondAndFinalGranule) {
  trv_opus* e = trv_opus_new(16000, 48000);
  trv_buf* out = trv_buf_new();
  trv_opus_headers(e, out);
  auto pcm = Tone(16000 * 3 + 1234);
  // 1024 is no multiple of 160, so packets span feeds and the encoder must carry the remainder
  // over.
  for (size_t off = 0; off < pcm.size(); off += 1024) {
    size_t n = std::min<size_t>(1024, pcm.size() - off);
    trv_opus_encode(e, pcm.data() + off, n * 2, 0, out);
  }
  auto before_stop = Pages(out);
  trv_opus_encode(e, nullptr, 0, 1, out);
  auto pages = Pages(out);
  ASSERT_EQ(before_stop.size(), 2u + 3u);  // three full seconds of audio pages
  for (size_t i = 2; i < before_stop.size(); i++) EXPECT_EQ(before_stop[i].packets, 100) << i;
  EXPECT_EQ(pages.back().granule, static_cast<long long>(pcm.size()) * 3 + trv_opus_preskip(e));
  EXPECT_TRUE(pages.back().eos);

  // A second stream after new headers starts from scratch.
  trv_buf_clear(out);
  trv_opus_headers(e, out);
  trv_opus_encode(e, nullptr, 0, 1, out);
  EXPECT_EQ(Pages(out).size(), 3u);
  trv_buf_free(out);
  trv_opus_free(e);
}

TEST(TrvOpus, StreamPassesTheOpusAndOggTools) {
  using vbx_fixtures::HaveProgram;
  using vbx_fixtures::RunProgram;
  if (!HaveProgram("opusinfo") || !HaveProgram("oggz-validate") || !HaveProgram("opusdec"))
    GTEST_SKIP() << "opus-tools or oggz-tools missing";
  vbx_fixtures::TempDir dir("trv_opus");
  std::string ogg = dir / "a.opus", wav = dir / "a.wav";
  const size_t samples = 16000 * 2 + 777;
  trv_opus* e = trv_opus_new(16000, 48000);
  trv_buf* out = trv_buf_new();
  trv_opus_headers(e, out);
  auto pcm = Tone(samples);
  trv_opus_encode(e, pcm.data(), pcm.size() * 2, 0, out);
  trv_opus_encode(e, nullptr, 0, 1, out);
  {
    std::ofstream f(ogg, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out->data), static_cast<std::streamsize>(out->len));
  }
  EXPECT_EQ(RunProgram({"opusinfo", ogg}), 0);
  EXPECT_EQ(RunProgram({"oggz-validate", ogg}), 0);
  ASSERT_EQ(RunProgram({"opusdec", "--quiet", "--rate", "16000", ogg, wav}), 0);
  auto bytes = std::filesystem::file_size(wav);
  long long decoded = static_cast<long long>((bytes - 44) / 2);
  // 160 samples are 10 ms, the length of one packet.
  EXPECT_LE(std::llabs(decoded - static_cast<long long>(samples)), 160) << decoded;
  trv_buf_free(out);
  trv_opus_free(e);
}

}  // namespace

// The chunk walk of RIFF WAVE images, in memory and in a file alike.
#include "vbxclient/voxbee/audio/wav_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "testing/fixtures/files.h"

namespace {

// The low byte goes first, as RIFF stores its lengths, so 100 becomes the bytes 64 00 00 00 in
// hex.
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The length field is whatever the caller states, independent of the data, and no pad byte is
// added. This builds the broken chunks, such as three bytes of data announced as 1000.
std::string Chunk(const std::string& tag, const std::string& data, uint32_t length) {
  return tag + Le32(length) + data;
}
// The well-formed chunk: odd data gets a zero pad byte that the length does not count. "abc"
// states 3 but takes 8 + 3 + 1 = 12 bytes.
std::string Chunk(const std::string& tag, const std::string& data) {
  return Chunk(tag, data, uint32_t(data.size())) + std::string(data.size() & 1, '\0');
}
// The extra 4 in the size covers the "WAVE" tag, which belongs to the RIFF body.
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }

TEST(WavHeader, TheDataChunkIsFoundAfterWholeChunks) {
  const std::string fmt = Chunk("fmt ", std::string(16, '\1'));
  const std::string samples(100, 's');
  // 12 bytes of RIFF header, 24 of fmt chunk (8 + 16) and 8 of data chunk header put the first
  // sample at offset 44.
  constexpr uint64_t kAfterFmt = 12 + 24 + 8;
  const struct {
    const char* what;
    std::string image;
    bool found;
    uint64_t start, length;
    // False when the stated length runs past the image. The chunk still counts as found, and
    // length stays the stated one: 100 in the cut case, though 50 bytes remain.
    bool whole;
  } cases[] = {
      {"plain", Riff(fmt + Chunk("data", samples)), true, kAfterFmt, 100, true},
      {"an odd chunk and its pad byte first", Riff(fmt + Chunk("LIST", "abc") + Chunk("data", samples)), true,
       kAfterFmt + 12, 100, true},
      {"data cut short", Riff(fmt + Chunk("data", samples)).substr(0, kAfterFmt + 50), true, kAfterFmt, 100, false},
      {"a length of 4 GiB", Riff(fmt + Chunk("data", samples, 0xFFFFFFFF)), true, kAfterFmt, 0xFFFFFFFF, false},
      {"a header and no samples", Riff(fmt + Chunk("data", "", 0)), true, kAfterFmt, 0, true},
      {"a chunk running past the end", Riff(fmt + Chunk("LIST", "abc", 1000) + Chunk("data", samples)), false, 0,
       0, false},
      {"an odd chunk without its pad byte", Riff(fmt + Chunk("LIST", "abc", 3)), false, 0, 0, false},
      {"no data chunk", Riff(fmt), false, 0, 0, false},
      {"a data header cut", Riff(fmt + "data"), false, 0, 0, false},
      {"no RIFF", "RIFX" + Riff(fmt + Chunk("data", samples)).substr(4), false, 0, 0, false},
      {"no WAVE", Riff(fmt + Chunk("data", samples)).replace(8, 4, "AVI "), false, 0, 0, false},
      {"short", "RIFF", false, 0, 0, false},
  };
  const vbx_fixtures::TempDir dir("wav_header");
  for (const auto& c : cases) {
    const std::string file = dir / "a.wav";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read, and each case overwrites the one before.
    std::ofstream(file, std::ios::binary) << c.image;
    for (const auto& found : {FindWavData(c.image), FindWavDataInFile(file)}) {
      ASSERT_EQ(found.has_value(), c.found) << c.what;
      if (!found) continue;
      EXPECT_EQ(found->start, c.start) << c.what;
      EXPECT_EQ(found->length, c.length) << c.what;
      EXPECT_EQ(found->whole, c.whole) << c.what;
    }
  }
  EXPECT_FALSE(FindWavDataInFile(dir / "missing.wav"));
}

}  // namespace

/*
 * Finds the sample data through one walk that gets its bytes from a callback: the memory form
 * copies them from the image, the file form seeks and reads. Both therefore share the same bounds
 * checks, and the walk asks only for bytes inside the given size.
 */
#include "vbxclient/voxbee/audio/wav_header.h"

#include <cstdio>
#include <cstring>

#include "platform/path/path.h"

namespace {

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

std::optional<WavDataChunk> FindWavData(uint64_t size,
                                        const std::function<bool(uint64_t at, unsigned char* out, size_t n)>& read) {
  unsigned char head[12];
  if (size < 12 || !read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return std::nullopt;
  // Each step passes at least a chunk header, so the walk ends within size / 8 steps.
  for (uint64_t at = 12; at + 8 <= size;) {
    unsigned char chunk[8];
    if (!read(at, chunk, 8)) return std::nullopt;
    const uint64_t length = Le32(chunk + 4);
    // A data chunk that runs past the end is still returned, with whole false: start 44 and length
    // 2000 in a 1000-byte image.
    if (std::memcmp(chunk, "data", 4) == 0) return WavDataChunk{at + 8, length, at + 8 + length <= size};
    if (at + 8 + length > size) return std::nullopt;
    // Chunks are padded to even length, so a length of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + length + (length & 1);
  }
  return std::nullopt;
}

std::optional<WavDataChunk> FindWavData(std::string_view image) {
  return FindWavData(image.size(), [&](uint64_t at, unsigned char* out, size_t n) {
    std::memcpy(out, image.data() + at, n);
    return true;
  });
}

std::optional<WavDataChunk> FindWavDataInFile(const std::string& path) { return FindWavDataInFile(path::ToFs(path)); }

std::optional<WavDataChunk> FindWavDataInFile(const path::FsPath& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::optional<WavDataChunk> found;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const off_t size = ftello(f);
    if (size >= 0) {
      found = FindWavData(uint64_t(size), [&](uint64_t at, unsigned char* out, size_t n) {
        return fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
      });
    }
  }
  std::fclose(f);
  return found;
}

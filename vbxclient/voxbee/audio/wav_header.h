// The chunk walk of RIFF WAVE files: where the sample data of a recording starts and whether the
// file holds it whole. One walk for images in memory and for files, reading only chunk headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/path/path.h"

struct WavDataChunk {
  uint64_t start = 0;   // the first sample byte
  uint64_t length = 0;  // as the chunk's header gives it
  bool whole = false;   // the chunk, and every chunk before it, lies inside the image
};

// The "data" chunk of a RIFF WAVE image of `size` bytes, read through `read` (n bytes at `at`;
// false when they cannot be read). nullopt when the image is no RIFF WAVE, a chunk before the
// data runs past its end, or no data chunk's header lies in it.
std::optional<WavDataChunk> FindWavData(uint64_t size,
                                        const std::function<bool(uint64_t at, unsigned char* out, size_t n)>& read);
std::optional<WavDataChunk> FindWavData(std::string_view image);
// The same of a file (GBK path); nullopt also when it cannot be read.
std::optional<WavDataChunk> FindWavDataInFile(const std::string& path);
std::optional<WavDataChunk> FindWavDataInFile(const path::FsPath& path);

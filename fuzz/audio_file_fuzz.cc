// Audio files of units and recordings: the MP3 decoder (ID3 tag, frame headers, libmad) and the
// WAV readers (the chunk walk in memory and in a file, libsndfile's header, the MP3 encoder's
// input). What the decoder writes must be a whole WAV that the walk and libsndfile read back.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_files.h"
#include "vbxclient/voxbee/audio/mp3_decoder.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/audio/wav_header.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

bool SameChunk(const std::optional<WavDataChunk>& a, const std::optional<WavDataChunk>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->start == b->start && a->length == b->length && a->whole == b->whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& dir = vbx_fuzz::Folder();

  // As a WAV: the walk in memory and in the file agree; a data chunk lies after the headers.
  const std::string wav = vbx_fuzz::WriteInput("in.wav", data, size);
  const std::optional<WavDataChunk> chunk = FindWavData(bytes);
  if (!SameChunk(chunk, FindWavDataInFile(wav))) std::abort();
  if (chunk && (chunk->start < 20 || chunk->start > size)) std::abort();
  GetWavDuration(wav);
  Mp3Encoder encoder;
  encoder.EncodeFile(wav.c_str(), (dir + "/in.mp3.out").c_str(), UploadMp3Settings());

  // As an MP3: a decoded file is a whole WAV with its samples.
  const std::string mp3 = vbx_fuzz::WriteInput("in.mp3", data, size);
  const std::string decoded = dir + "/decoded.wav";
  std::remove(decoded.c_str());
  if (DecodeMp3File(mp3, decoded) == 0) {
    const std::optional<WavDataChunk> out = FindWavDataInFile(decoded);
    SF_INFO info{};
    SNDFILE* f = sf_open(decoded.c_str(), SFM_READ, &info);
    if (!out || !out->whole || f == nullptr || info.channels < 1 ||
        uint64_t(info.frames) * uint64_t(info.channels) * 2 != out->length)
      std::abort();
    sf_close(f);
  }
  return 0;
}

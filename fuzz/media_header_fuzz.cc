// Media headers: the track kinds of a video file read from its ISO boxes or EBML elements.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_files.h"
#include "vbxclient/voxbee/audio/media_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the name the reader sees.
  const char* name = (data[0] & 1) ? "clip.webm" : "clip.mp4";
  const std::string path = vbx_fuzz::WriteInput(name, data + 1, size - 1);
  MediaTracks tracks;
  if (ReadMediaTracks(path, tracks) && (tracks.video < 0 || tracks.audio < 0)) std::abort();
  return 0;
}

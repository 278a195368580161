// The kinds of track a video file holds, read from its container (ISO boxes of ".mp4", EBML
// elements of ".webm"/Matroska) without decoding anything.
#pragma once

#include <string>

#include "platform/path/path.h"

struct MediaTracks {
  int video = 0;
  int audio = 0;
};

// False when the file cannot be read, or read as either container.
bool ReadMediaTracks(const std::string& path, MediaTracks& tracks);
bool ReadMediaTracks(const path::FsPath& path, MediaTracks& tracks);

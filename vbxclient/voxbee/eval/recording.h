// The recordings the evaluations read and the WAV files they write: 16 kHz mono 16-bit PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/path/path.h"

namespace eval {

// The samples of a 16 kHz mono 16-bit WAV file. A file that cannot be opened, or that holds
// another rate, channel count or sample format, gives no samples (the latter with a log line).
std::vector<short> ReadRecording(const path::FsPath& path);

// Writes the bytes unchanged as the samples of a 16 kHz mono 16-bit WAV file (an odd last byte
// is dropped); false when the file could not be written whole.
bool WritePcmWav(const std::string& path, const uint8_t* bytes, size_t size);
// The same into a file the system names.
bool WritePcmWav(const path::FsPath& path, const uint8_t* bytes, size_t size);

// Rewrites a recording as a 16 kHz mono 16-bit WAV file: the source's 16-bit frames unchanged
// (first channel of each frame). False when the source cannot be read or the target written.
bool RewriteWav(const path::FsPath& source, const path::FsPath& target);

// The path of the GBK relative inside folder, or empty when relative is empty or absolute, or
// leaves the folder after normalisation ("..", or a link that points out of it).
path::FsPath PathInside(const path::FsPath& folder, const std::string& relative);

}  // namespace eval

// MP3 decoding of a unit's audio into 16-bit PCM WAV files with libmad. The MP3 is read whole
// only when it is no larger than kMaxMp3Bytes, and decoded only when its frames' headers tell
// of at most kMaxMp3Seconds of sound.
#pragma once

#include <cstddef>
#include <string>

#include "platform/path/path.h"

// Far larger than a unit's audio (over an hour at 128 kbit/s).
inline constexpr size_t kMaxMp3Bytes = size_t{64} << 20;
// Longer than any unit's sound; a small file of a low bit rate would otherwise make a WAV of
// gigabytes.
inline constexpr double kMaxMp3Seconds = 3 * 3600;

// Results of DecodeMp3File besides 0 (success).
inline constexpr int kMp3NotRead = -2;  // missing, empty, unreadable or larger than kMaxMp3Bytes
inline constexpr int kMp3NoAudio = -3;  // no frame decodes
inline constexpr int kWavNotWritten = -4;
inline constexpr int kMp3TooLong = -5;  // its frames last longer than kMaxMp3Seconds (nothing written)

// Decodes every frame of the MP3 file into a 16-bit WAV file with the rate and channels of the
// first frame. On failure no WAV is left (nor one cut short). Paths are GBK texts.
int DecodeMp3File(const std::string& mp3_path, const std::string& wav_path);
int DecodeMp3File(const path::FsPath& mp3_path, const path::FsPath& wav_path);

// The file work behind the recording messages and the play lists: raw recordings into 16 kHz WAV,
// WAV files joined, the texts of ffmpeg's cut and delay arguments, and the check of names that
// pages hand in.
#pragma once

#include <sndfile.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/path/path.h"

// A name a page may hand in for a file inside a known folder: not empty, no "/", "\" or NUL, not
// "." or "..". With concatList, no "|" either (it separates ffmpeg's concat inputs).
bool IsPlainName(std::string_view name, bool concatList = false);

// Wraps the raw recording (16-bit mono at sampleRate) into "<raw>.wav"; at another rate into
// "<raw>1.wav", then resampled (zero-order hold) into "<raw>.wav" at 16 kHz. True when
// "<raw>.wav" was written whole; a write that fails (a full disk) is logged with the file and the
// reason, and leaves no "<raw>.wav".
bool SaveRecordingAsWav(const std::string& raw, int sampleRate);
bool SaveRecordingAsWav(const path::FsPath& raw, int sampleRate);

// Converts every frame of input into output with the libsamplerate converter at ratio: the
// frames written, or -1 when the converter fails.
long SampleRateConvert(SNDFILE* input, SNDFILE* output, int converter, double ratio, int channels);

// Joins the listed files of folder (by their file names; missing or empty ones skipped) into
// "<folder>/<outputName>" with the channels and rate of the first input read; inputs with other
// channels or rate are skipped. True at once when the output exists; false when nothing was read or
// the output could not be written whole (then none is left).
bool JoinWavFiles(const std::string& folder, const std::vector<std::string>& files, const std::string& outputName);
// The same in a folder the system names; the file names are GBK.
bool JoinWavFiles(const path::FsPath& folder, const std::vector<std::string>& files, const std::string& outputName);

// The longest time a cut or a delay may name: a day, far above any unit's audio.
inline constexpr double kMaxMediaSeconds = 24 * 3600;

// ffmpeg's time text of a cut: under 60 s "00:<s>" (whole seconds, or the default decimal form of
// a double with fraction), from 60 s "M:S", from 3600 s "H:M:S" (whole seconds); "" when seconds
// is not a number from 0 to kMaxMediaSeconds.
std::string CutTimeText(double seconds, bool fraction);
// adelay's milliseconds: (int)(delay × 1000), "0001" under 1 ms; "" when seconds is NaN or past
// kMaxMediaSeconds.
std::string DelayText(double seconds);

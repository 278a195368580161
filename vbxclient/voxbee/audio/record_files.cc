/*
 * Turns raw recordings into 16 kHz WAV files, joins WAV files into one, and formats times as text.
 * SaveRecordingAsWav wraps the raw samples in a WAV header, directly when they already have the
 * target rate, else through an intermediate WAV that SampleRateConvert resamples. Writers share
 * one pattern: the first error is kept, the file is closed, and only then does WriteFailed log and
 * remove it. errno is cleared before the calls whose failure it should explain, with EIO standing
 * in when nothing set it.
 */
#include "vbxclient/voxbee/audio/record_files.h"

#include <samplerate.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr int kTargetRate = 16000;
// Counted in floats, not frames: a stereo block holds 32768 frames.
constexpr int kBufferFloats = 65536;

SNDFILE* OpenSound(const path::FsPath& file, int mode, SF_INFO* info) { return sf_open(file.c_str(), mode, info); }

// Logs the failed write of file and removes what was written of it; false.
bool WriteFailed(const path::FsPath& file, int error) {
  // The error comes in as an argument because closing the file, which callers do first, may change
  // errno.
  VBX_LOG("not written: %s", CannotWriteText(path::FromFs(file), error).c_str());
  std::remove(file.c_str());
  return false;
}

// The raw bytes of a file, copied into a 16-bit mono WAV at rate; a final file is flushed to disk.
// False, with no WAV left, when a write or the close fails.
bool WrapRaw(const path::FsPath& raw, const path::FsPath& wav, int rate, bool final_file) {
  FILE* in = std::fopen(raw.c_str(), "rb");
  if (in == nullptr) {
    VBX_LOG("raw recording not readable: %s", path::FromFs(raw).c_str());
    return false;
  }
  SF_INFO info{};
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  info.channels = 1;
  info.samplerate = rate;
  SNDFILE* out = OpenSound(wav, SFM_WRITE, &info);
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  size_t n;
  int error = 0;
  // Reading in units of two bytes keeps to whole 16-bit samples: a raw file of 5 bytes gives 4,
  // and the odd last byte is dropped.
  while (error == 0 && (n = std::fread(buffer.data(), 2, buffer.size() / 2, in)) > 0) {
    const sf_count_t bytes = static_cast<sf_count_t>(n * 2);
    errno = 0;
    if (sf_write_raw(out, buffer.data(), bytes) != bytes) error = errno != 0 ? errno : EIO;
  }
  std::fclose(in);
  if (error == 0 && final_file) sf_write_sync(out);
  errno = 0;
  // The close completes the WAV header, so its failure counts too, but does not replace an earlier
  // error.
  if (sf_close(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error == 0 || WriteFailed(wav, error);
}

}  // namespace

bool IsPlainName(std::string_view name, bool concatList) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; taken as a plain C string it would end before
  // it. Refusing both separators keeps the name from leading into another folder.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (concatList && name.find('|') != std::string_view::npos) return false;
  return true;
}

// Resamples all of input into output and returns the frames written, or -1. Both files stay open
// and belong to the caller. The ratio is output rate over input rate.
long SampleRateConvert(SNDFILE* input, SNDFILE* output, int converter, double ratio, int channels) {
  sf_seek(input, 0, SEEK_SET);
  sf_seek(output, 0, SEEK_SET);
  int error = 0;
  SRC_STATE* state = src_new(converter, channels, &error);
  if (state == nullptr) {
    VBX_LOG("Error : src_new() failed : %s.", src_strerror(error));
    return -1;
  }
  std::vector<float> in(kBufferFloats), out(kBufferFloats);
  SRC_DATA data{};
  data.data_in = in.data();
  data.data_out = out.data();
  data.output_frames = kBufferFloats / channels;
  data.src_ratio = ratio;
  long written = 0;
  for (;;) {
    // Read again only when the last block is used up, as src_process may take just a part of it. A
    // block shorter than asked for marks the end of the input.
    if (data.input_frames == 0) {
      data.input_frames = sf_readf_float(input, in.data(), kBufferFloats / channels);
      data.data_in = in.data();
      if (data.input_frames < kBufferFloats / channels) data.end_of_input = 1;
    }
    if ((error = src_process(state, &data)) != 0) {
      VBX_LOG("Error : %s", src_strerror(error));
      src_delete(state);
      return -1;
    }
    // After the last input the converter may still hold output, so the loop goes on until a pass
    // yields nothing. With ratio 2, a full mono block of 65536 frames becomes 131072, more than
    // one output buffer holds.
    if (data.end_of_input && data.output_frames_gen == 0) break;
    if (sf_writef_float(output, out.data(), data.output_frames_gen) != data.output_frames_gen) {
      src_delete(state);
      return -1;
    }
    written += data.output_frames_gen;
    // Moves past the frames consumed; the pointer counts floats, hence the factor of channels.
    data.data_in += data.input_frames_used * channels;
    data.input_frames -= data.input_frames_used;
  }
  src_delete(state);
  return written;
}

bool SaveRecordingAsWav(const std::string& raw, int sampleRate) {
  return SaveRecordingAsWav(path::ToFs(raw), sampleRate);
}

bool SaveRecordingAsWav(const path::FsPath& raw, int sampleRate) {
  // For a raw file "a" the result is "a.wav" and the intermediate file "a1.wav".
  const path::FsPath final_wav = path::FsPath::FromSystem(raw.str() + ".wav");
  if (sampleRate == kTargetRate) return WrapRaw(raw, final_wav, sampleRate, true);
  // Guards the division below and the WAV header against a rate of zero or less.
  if (sampleRate <= 0) return false;
  const path::FsPath first = path::FsPath::FromSystem(raw.str() + "1.wav");
  if (!WrapRaw(raw, first, sampleRate, false)) return false;
  SF_INFO in_info{};
  SNDFILE* in = OpenSound(first, SFM_READ, &in_info);
  if (in == nullptr) {
    VBX_LOG("Error : Not able to open input file '%s'", path::FromFs(first).c_str());
    return false;
  }
  // 8000 Hz gives a ratio of 2, 32000 Hz gives 0.5. libsamplerate accepts ratios from 1/256 to
  // 256, so a rate of 50 Hz, with ratio 320, is refused.
  const double ratio = static_cast<double>(kTargetRate) / in_info.samplerate;
  if (std::fabs(ratio - 1) < 1e-20 || !src_is_valid_ratio(ratio)) {
    VBX_LOG(std::fabs(ratio - 1) < 1e-20 ? "Target samplerate and input samplerate are the same. Exiting."
                                         : "Error : Sample rate change out of valid range.");
    sf_close(in);
    return false;
  }
  SF_INFO out_info{};
  out_info.format = in_info.format;
  out_info.channels = in_info.channels;
  out_info.samplerate = kTargetRate;
  SNDFILE* out = OpenSound(final_wav, SFM_WRITE, &out_info);
  if (out == nullptr) {
    VBX_LOG("Error : Not able to open output file '%s'\n", path::FromFs(final_wav).c_str());
    sf_close(in);
    return false;
  }
  sf_command(out, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  // The converter's floats are stored as 16-bit values; with clipping on, one beyond full scale is
  // held at the limit and does not wrap round to the opposite sign.
  sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  errno = 0;
  // The zero-order hold repeats the latest input sample: from 8000 Hz, each sample appears about
  // twice.
  long frames = SampleRateConvert(in, out, SRC_ZERO_ORDER_HOLD, ratio, in_info.channels);
  int error = frames < 0 ? (errno != 0 ? errno : EIO) : 0;
  sf_close(in);
  errno = 0;
  if (sf_close(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error == 0 || WriteFailed(final_wav, error);
}

bool JoinWavFiles(const std::string& folder, const std::vector<std::string>& files, const std::string& outputName) {
  return JoinWavFiles(path::ToFs(folder), files, outputName);
}

// Appends the sound of the files in list order. The whole join is held in memory and the output is
// opened only once there are samples, so a list without usable files creates nothing.
bool JoinWavFiles(const path::FsPath& folder, const std::vector<std::string>& files, const std::string& outputName) {
  if (files.empty() || outputName.empty() || !DirectoryExists(folder)) return false;
  const path::FsPath output = path::Join(folder, outputName);
  // An output that is already there is taken as the finished join, without comparing it with the
  // list.
  if (FileExists(output)) return true;
  std::vector<short> samples;
  int channels = 0, rate = 0;
  for (const std::string& item : files) {
    const path::FsPath file = path::Join(folder, GetFileNameFromPath(item));
    if (!FileExists(file)) continue;
    SF_INFO info{};
    SNDFILE* in = OpenSound(file, SFM_READ, &info);
    if (in == nullptr) continue;
    // channels == 0 means no format is set yet: the first file with sound decides channels and
    // rate. Later files must match both, as nothing is resampled here.
    if (info.frames > 0 && (channels == 0 || (info.channels == channels && info.samplerate == rate))) {
      channels = info.channels;
      rate = info.samplerate;
      const size_t at = samples.size();
      samples.resize(at + static_cast<size_t>(info.frames) * info.channels);
      sf_count_t got = sf_readf_short(in, samples.data() + at, info.frames);
      // Cuts the buffer back to the frames really read, in case the header promised more than the
      // file holds.
      samples.resize(at + static_cast<size_t>(got) * info.channels);
    } else if (info.frames > 0) {
      VBX_LOG("skipped %s: %d channels at %d Hz, the join has %d at %d", path::FromFs(file).c_str(), info.channels,
              info.samplerate, channels, rate);
    }
    sf_close(in);
  }
  if (samples.empty()) return false;
  SF_INFO info{};
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* out = OpenSound(output, SFM_WRITE, &info);
  if (out == nullptr) return false;
  const sf_count_t bytes = static_cast<sf_count_t>(samples.size() * sizeof(short));
  errno = 0;
  int error = sf_write_raw(out, samples.data(), bytes) != bytes ? (errno != 0 ? errno : EIO) : 0;
  if (error == 0) sf_write_sync(out);
  errno = 0;
  if (sf_close(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error == 0 || WriteFailed(output, error);
}

std::string CutTimeText(double seconds, bool fraction) {
  // Written as a negated range so that NaN, which fails both comparisons, also gives an empty
  // text.
  if (!(seconds >= 0 && seconds <= kMaxMediaSeconds)) return {};
  const int whole = static_cast<int>(seconds);
  // Parts are not padded with zeros: 3725 seconds gives "1:2:5" and 75 gives "1:15". From a minute
  // up the fraction is dropped whatever the flag says.
  if (whole >= 3600) return std::to_string(whole / 3600) + ":" + std::to_string(whole / 60 % 60) + ":" +
                            std::to_string(whole % 60);
  if (whole >= 60) return std::to_string(whole / 60) + ":" + std::to_string(whole % 60);
  if (!fraction) return "00:" + std::to_string(whole);
  std::ostringstream text;
  // The classic locale keeps the decimal point a dot: 7.5 gives "00:7.5" with fraction and "00:7"
  // without.
  text.imbue(std::locale::classic());
  text << seconds;
  return "00:" + text.str();
}

std::string DelayText(double seconds) {
  // NaN and values over the limit give an empty text; negative ones pass and become the smallest
  // delay, "0001".
  if (!(seconds <= kMaxMediaSeconds)) return {};
  if (seconds < 0.001) return "0001";
  // Whole milliseconds, cut and not rounded: 1.5 seconds gives "1500".
  const int ms = static_cast<int>(seconds * 1000);
  return ms >= 1 ? std::to_string(ms) : std::string("0001");
}

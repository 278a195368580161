/*
 * Moves 16-bit samples between WAV files and memory through libsndfile, and decides whether a
 * relative path stays inside a folder. Both public writers end in WriteSamples, which fixes the
 * output format, while both readers start from OpenRead. Samples are held whole in memory, so the
 * readers bound the frame count before they allocate.
 */
#include "vbxclient/voxbee/eval/recording.h"

#include <sndfile.h>

#include <filesystem>
#include <system_error>

#include "platform/path/path.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace eval {

namespace {

constexpr int kRate = 16000;

SNDFILE* OpenRead(const path::FsPath& path, SF_INFO* info) {
  *info = SF_INFO{};
  return sf_open(path.c_str(), SFM_READ, info);
}

}  // namespace

std::vector<short> ReadRecording(const path::FsPath& path) {
  SF_INFO info;
  SNDFILE* file = OpenRead(path, &info);
  if (file == nullptr) return {};
  std::vector<short> samples;
  if (info.samplerate != kRate || info.channels != 1 || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
    VBX_LOG("recording %s is not 16 kHz mono 16-bit (%d Hz, %d channels, format 0x%x): no samples",
            path::FromFs(path).c_str(), info.samplerate, info.channels, info.format);
  } else if (info.frames > 0 && info.frames < (int64_t{1} << 31)) {
    samples.resize(size_t(info.frames));
    // The header's frame count sizes the buffer, then the count really read trims it, so a
    // truncated file leaves no zero samples at the end.
    samples.resize(size_t(sf_readf_short(file, samples.data(), info.frames)));
  }
  sf_close(file);
  return samples;
}

namespace {

bool WriteSamples(const path::FsPath& path, const short* samples, sf_count_t count) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  // With no samples the write is skipped and 0 equals count, so an empty recording still succeeds.
  const sf_count_t written = count > 0 ? sf_write_short(file, samples, count) : 0;
  sf_write_sync(file);
  // The error state belongs to the open handle, so it is read before sf_close.
  const bool ok = written == count && sf_error(file) == SF_ERR_NO_ERROR;
  sf_close(file);
  return ok;
}

}  // namespace

bool WritePcmWav(const path::FsPath& path, const uint8_t* bytes, size_t size) {
  std::vector<short> samples(size / 2);
  // Pairs are joined low byte first on any host: 0x34, 0x12 becomes 0x1234.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<short>(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
  return WriteSamples(path, samples.data(), sf_count_t(samples.size()));
}

bool WritePcmWav(const std::string& path, const uint8_t* bytes, size_t size) {
  return WritePcmWav(path::ToFs(path), bytes, size);
}

bool RewriteWav(const path::FsPath& source, const path::FsPath& target) {
  SF_INFO info;
  SNDFILE* file = OpenRead(source, &info);
  if (file == nullptr) return false;
  std::vector<short> frames;
  bool ok = info.channels > 0 && info.frames >= 0 && info.frames < (int64_t{1} << 28);
  if (ok) {
    frames.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_short(file, frames.data(), info.frames);
    std::vector<short> mono(size_t(got > 0 ? got : 0));
    // Frames are interleaved, so with two channels the samples 0, 2, 4 are kept.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = frames[i * size_t(info.channels)];
    frames.swap(mono);
  }
  // The source is fully read and closed before the target is opened, so both may name the same
  // file.
  sf_close(file);
  return ok && WriteSamples(target, frames.data(), sf_count_t(frames.size()));
}

namespace {

bool StaysInside(const path::FsPath& folder, const std::string& native) {
  namespace fs = std::filesystem;
  if (native.empty() || native.front() == '/') return false;
  std::error_code ec;
  // Links and ".." are resolved even when the last parts of the path do not exist yet.
  const fs::path base = fs::weakly_canonical(folder.fs(), ec);
  if (ec) return false;
  const fs::path full = fs::weakly_canonical(path::Join(path::FsPath::FromSystem(base.string()), native).fs(), ec);
  if (ec) return false;
  auto b = base.begin(), f = full.begin();
  // Comparing by component keeps /data/unit2 out of /data/unit, which a text prefix test would let
  // in. An empty last component, left by a trailing slash, ends the loop.
  for (; b != base.end() && !b->empty(); ++b, ++f) {
    if (f == full.end() || *f != *b) return false;
  }
  return f != full.end();  // not the folder itself
}

}  // namespace

path::FsPath PathInside(const path::FsPath& folder, const std::string& relative) {
  if (StaysInside(folder, path::Native(relative))) return path::Join(folder, relative);
  if (!relative.empty()) VBX_LOG("%s leaves %s: not read", relative.c_str(), path::FromFs(folder).c_str());
  return {};
}

}  // namespace eval

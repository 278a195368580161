/*
 * Turns a PCM recording into an MP3 file with LAME. Both EncodeFile overloads lead to Encode,
 * which sets up a LAME handle, opens the files and pulls blocks of samples out of SampleSource
 * until none are left. The output is laid down in a fixed order: ID3v2 tag, audio frames, ID3v1
 * tag, and last the LAME tag frame, written back over the first audio frame. EncodeUploadMp3 wraps
 * the same path for recordings and lets whole_file::Write choose the scratch path that is encoded
 * to. Failures and warnings meet in message_, which holds the latest text.
 */
#include "vbxclient/voxbee/audio/mp3_encoder.h"

#include <lame.h>
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/path/path.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr long kRawHeaderBytes = 4096;
constexpr int kFramesPerRead = 4096;
// LAME's worst case for one call is 1.25 * samples + 7200 bytes, so a block of 4096 frames needs
// at most 12320. Raising kFramesPerRead must keep within that bound.
constexpr std::size_t kMp3BufferBytes = 147456;

const char* TextOrEmpty(const char* text) { return text == nullptr ? "" : text; }

// libsndfile reading through the caller's FILE, so that the input is opened once and
// libsndfile never closes it.
sf_count_t VioLength(void* f) {
  // The position is put back after the end is measured, because libsndfile goes on reading from
  // where it was.
  auto* file = static_cast<FILE*>(f);
  long here = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end;
}
sf_count_t VioSeek(sf_count_t offset, int whence, void* f) {
  auto* file = static_cast<FILE*>(f);
  if (std::fseek(file, static_cast<long>(offset), whence) != 0) return -1;
  return std::ftell(file);
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* f) {
  return static_cast<sf_count_t>(
      std::fread(ptr, 1, static_cast<std::size_t>(count), static_cast<FILE*>(f)));
}
// The input is opened with SFM_READ, so this only fills the write slot of the callback table.
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* f) { return std::ftell(static_cast<FILE*>(f)); }

// The input's samples as 16-bit values. A WAV file is read through libsndfile from its
// sample data on, whatever its header length and sample format; any other file is taken as
// a 4096-byte header followed by raw signed 16-bit little-endian samples.
class SampleSource {
 public:
  // libsndfile also recognises formats other than WAV. Those are closed again and read as raw
  // samples, so only the three WAV types leave sndfile_ set, and Read picks its branch by that
  // pointer.
  SampleSource(FILE* file, int channels) : file_(file), channels_(channels) {
    static SF_VIRTUAL_IO io = {VioLength, VioSeek, VioRead, VioWrite, VioTell};
    SF_INFO info{};
    sndfile_ = sf_open_virtual(&io, SFM_READ, &info, file_);
    if (sndfile_ != nullptr) {
      int type = info.format & SF_FORMAT_TYPEMASK;
      if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64) {
        sf_close(sndfile_);
        sndfile_ = nullptr;
      }
    }
    // The attempt to open the file has moved its position, so the raw branch seeks to an absolute
    // offset. A file of 4096 bytes or fewer then yields no frames.
    if (sndfile_ == nullptr) std::fseek(file_, kRawHeaderBytes, SEEK_SET);
  }
  ~SampleSource() {
    if (sndfile_ != nullptr) sf_close(sndfile_);
  }
  SampleSource(const SampleSource&) = delete;
  SampleSource& operator=(const SampleSource&) = delete;

  // Reads up to `frames` frames of `channels` interleaved samples; returns the frames read, 0 at
  // the end and -1 when the input could not be read.
  int Read(short* samples, int frames) {
    // sf_read_short counts single samples and not frames: 4096 frames of two channels ask for 8192
    // items, and the result is divided back.
    if (sndfile_ != nullptr) {
      sf_count_t items =
          sf_read_short(sndfile_, samples, static_cast<sf_count_t>(frames) * channels_);
      // Zero items can mean the end or a failed read; only the FILE's error flag tells them apart.
      if (items == 0 && std::ferror(file_) != 0) return -1;
      return static_cast<int>(items / channels_);
    }
    // One fread item is a whole frame, so an incomplete frame at the end of the file is not
    // counted.
    std::size_t got = std::fread(samples, sizeof(short) * static_cast<std::size_t>(channels_),
                                 static_cast<std::size_t>(frames), file_);
    if (got == 0 && std::ferror(file_) != 0) return -1;
    return static_cast<int>(got);
  }

 private:
  FILE* file_;
  int channels_;
  SNDFILE* sndfile_ = nullptr;
};

// Closes a FILE when the scope ends.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// One write of the output, a step a test may fail or end the process at.
bool WriteAll(FILE* out, const unsigned char* data, std::size_t size, const char* name) {
  // An absent tag has size 0 and counts as written, without asking StepAllowed.
  if (size == 0) return true;
  if (!whole_file::StepAllowed(whole_file::Step::kWrite, name)) return false;
  return std::fwrite(data, 1, size, out) == size;
}

}  // namespace

void Mp3Encoder::Print(const char* text) { std::printf("%s\n", TextOrEmpty(text)); }

// Replaces the previous text, so after a successful encoding message() may still hold an album art
// warning.
void Mp3Encoder::Report(std::string text) {
  message_ = std::move(text);
  Print(message_.c_str());
}

int Mp3Encoder::SetAlbumArt(lame_global_struct* lame, const char* imagePath) {
  if (imagePath == nullptr) return 0;
  FILE* f = std::fopen(path::ToFs(imagePath).c_str(), "rb");
  if (f == nullptr) {
    Report(FormatString("WARNING: could not find file '%s' for albumart.\n", imagePath));
    return 1;
  }
  std::unique_ptr<FILE, FileCloser> closer(f);
  std::vector<char> image;
  // The size is found by seeking to the end, as the image is handed to LAME in one piece.
  if (std::fseek(f, 0, SEEK_END) != 0) {
    Report(FormatString("WARNING: read error in '%s' for albumart.\n", imagePath));
    return 3;
  }
  long size = std::ftell(f);
  std::rewind(f);
  if (size < 0) {
    Report(FormatString("WARNING: read error in '%s' for albumart.\n", imagePath));
    return 3;
  }
  // A failed allocation becomes result 2 here; thrown further, it would end an encoding that can
  // do without the picture.
  try {
    image.resize(static_cast<std::size_t>(size));
  } catch (...) {
    Report("WARNING: insufficient memory for reading the albumart.\n");
    return 2;
  }
  if (std::fread(image.data(), 1, image.size(), f) != image.size()) {
    Report(FormatString("WARNING: read error in '%s' for albumart.\n", imagePath));
    return 3;
  }
  if (id3tag_set_albumart(lame, image.data(), image.size()) != 0) {
    Report(FormatString(
        "WARNING: unsupported image: '%s' for albumart. Specify JPEG/PNG/GIF image\n",
        imagePath));
    return 4;
  }
  return 0;
}

// Equal rates in and out spare LAME a resampling. At 32 kbit/s a minute of sound takes about
// 240000 bytes. Fields not set here keep their defaults, such as quality 5.
Mp3EncodeSettings UploadMp3Settings() {
  Mp3EncodeSettings settings;
  settings.channelMode = 0;
  settings.rateMode = 1;
  settings.cbrKbps = 32;
  settings.inSampleRate = 16000;
  settings.outSampleRate = 16000;
  return settings;
}

bool EncodeUploadMp3(const std::string& source, const std::string& target) {
  return EncodeUploadMp3(path::ToFs(source), path::ToFs(target));
}

bool EncodeUploadMp3(const path::FsPath& source, const path::FsPath& target) {
  // Declared outside the lambda so that its message is still there for the log once the write has
  // failed.
  Mp3Encoder encoder;
  if (whole_file::Write(target, [&](const path::FsPath& scratch) {
        return encoder.EncodeFile(source, scratch, UploadMp3Settings()) == 0;
      }))
    return true;
  const std::string target_text = path::FromFs(target);
  NoteWriteFailure(target_text, errno);  // a write that found no room is named
  sysinfo::DebugOutput("recording not encoded: " + path::FromFs(source) + " to " + target_text + ": " +
                       encoder.message());
  return false;
}

// A null path becomes an empty one, which Encode reports as a file that can't be opened.
int Mp3Encoder::EncodeFile(const char* inputPath, const char* outputPath,
                           Mp3EncodeSettings settings) {
  return Encode(inputPath ? path::ToFs(inputPath) : path::FsPath(),
                outputPath ? path::ToFs(outputPath) : path::FsPath(), TextOrEmpty(inputPath), TextOrEmpty(outputPath),
                settings);
}

int Mp3Encoder::EncodeFile(const path::FsPath& input, const path::FsPath& output, Mp3EncodeSettings settings) {
  // The temporary strings behind both c_str() calls live until Encode returns, which is as long as
  // the names are used.
  return Encode(input, output, path::FromFs(input).c_str(), path::FromFs(output).c_str(), settings);
}

int Mp3Encoder::Encode(const path::FsPath& input, const path::FsPath& output, const char* in_name, const char* out_name,
                       Mp3EncodeSettings settings) {
  lame_t lame = lame_init();
  if (lame == nullptr) {
    Report("FATAL ERROR: parameters failed to initialize properly in lame. Aborting!\n");
    return -2;
  }
  // Frees the handle on each return below, early failures included.
  struct LameCloser {
    lame_t lame;
    ~LameCloser() { lame_close(lame); }
  } lame_closer{lame};

  lame_set_in_samplerate(lame, settings.inSampleRate);
  id3tag_init(lame);
  id3tag_add_v2(lame);
  id3tag_set_year(lame, TextOrEmpty(settings.year));
  id3tag_set_genre(lame, TextOrEmpty(settings.genre));
  id3tag_set_artist(lame, TextOrEmpty(settings.artist));
  id3tag_set_album(lame, TextOrEmpty(settings.album));
  id3tag_set_title(lame, TextOrEmpty(settings.title));
  id3tag_set_track(lame, TextOrEmpty(settings.track));
  id3tag_set_comment(lame, TextOrEmpty(settings.comment));
  // The result is ignored on purpose: a missing or refused picture leaves only a warning.
  SetAlbumArt(lame, settings.albumArtPath);

  // Must agree with the channel count given to LAME, since it sizes the sample buffer, the reads
  // and the choice of encode call.
  int channels = 1;
  if (settings.channelMode == 0) {
    lame_set_mode(lame, MONO);
    lame_set_num_channels(lame, 1);
  } else if (settings.channelMode == 1) {
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_num_channels(lame, 2);
    channels = 2;
  }
  // Makes LAME reserve the first frame of the stream for its tag; the real content is known only
  // after the flush and is filled in at the end.
  lame_set_bWriteVbrTag(lame, 1);

  if (settings.rateMode == 0) {
    int kbps = settings.abrKbps;
    // Values from 8000 up are bit/s and are rounded to kbit/s: 128000 gives 128, 8500 gives 9. The
    // result is then held within 8 to 320.
    if (kbps >= 8000) kbps = (kbps + 500) / 1000;
    if (kbps < 8) kbps = 8;
    if (kbps > 320) kbps = 320;
    lame_set_VBR(lame, vbr_abr);
    lame_set_VBR_mean_bitrate_kbps(lame, kbps);
  } else if (settings.rateMode == 1) {
    lame_set_VBR(lame, vbr_off);
    lame_set_quality(lame, settings.quality);
    lame_set_brate(lame, settings.cbrKbps);
  } else if (settings.rateMode == 2) {
    lame_set_VBR(lame, vbr_mtrh);
    lame_set_VBR_q(lame, settings.quality);
  }
  lame_set_out_samplerate(lame, settings.outSampleRate);
  lame_set_findReplayGain(lame, 1);
  // Otherwise LAME would put the ID3 tags into the encoded data by itself. Here they are fetched
  // and written separately, so that the start of the audio is known.
  lame_set_write_id3tag_automatic(lame, 0);

  // Fixes the settings made so far; it has to come after the setters and before the first encode
  // call.
  if (lame_init_params(lame) < 0) {
    Report("FATAL ERROR: parameters failed to initialize properly in lame. Aborting!\n");
    return -2;
  }

  std::unique_ptr<FILE, FileCloser> in(input.empty() ? nullptr : std::fopen(input.c_str(), "rb"));
  std::unique_ptr<FILE, FileCloser> out(output.empty() ? nullptr : std::fopen(output.c_str(), "wb"));
  if (!in) {
    Report(FormatString("FATAL ERROR: file '%s' can't be open for read. Aborting!\n", in_name));
    return -1;
  }
  if (!out) {
    Report(FormatString("FATAL ERROR: file '%s' can't be open for write. Aborting!\n", out_name));
    return -1;
  }
  // Declared after `in`, so it is destroyed first and libsndfile is closed while the FILE is still
  // open.
  SampleSource source(in.get(), channels);

  std::vector<unsigned char> mp3(kMp3BufferBytes);
  std::size_t tag = lame_get_id3v2_tag(lame, mp3.data(), mp3.size());
  // When the buffer is too small LAME returns the size needed and copies nothing, hence the second
  // call after growing.
  if (tag > mp3.size()) {  // a large album art
    mp3.resize(tag);
    tag = lame_get_id3v2_tag(lame, mp3.data(), mp3.size());
  }
  bool written = WriteAll(out.get(), mp3.data(), tag, out_name);
  // The offset just past the ID3v2 tag, where the reserved frame will begin.
  long audio_start = std::ftell(out.get());

  std::vector<short> pcm(static_cast<std::size_t>(kFramesPerRead) * channels);
  const int mp3_size = static_cast<int>(mp3.size());
  for (;;) {
    int frames = source.Read(pcm.data(), kFramesPerRead);
    if (frames < 0) {
      Report(FormatString("FATAL ERROR: file '%s' can't be read. Aborting!\n", in_name));
      return -1;
    }
    int bytes;
    // No more input: the flush hands out the samples LAME still holds back, and its bytes are
    // written before the loop ends.
    if (frames == 0) {
      bytes = lame_encode_flush(lame, mp3.data(), mp3_size);
    } else if (channels == 1) {
      // The one channel is passed as left and right alike.
      bytes = lame_encode_buffer(lame, pcm.data(), pcm.data(), frames, mp3.data(), mp3_size);
    } else {
      bytes = lame_encode_buffer_interleaved(lame, pcm.data(), frames, mp3.data(), mp3_size);
    }
    // An encoder error ends the encoding: what was written is no whole recording.
    if (bytes < 0) {
      Report(FormatString("FATAL ERROR: lame failed to encode '%s' (%d). Aborting!\n", in_name, bytes));
      return -1;
    }
    // WriteAll stands left of && so that it runs even after an earlier failure; `written` once
    // false stays false and is judged after the close.
    if (bytes > 0) written = WriteAll(out.get(), mp3.data(), static_cast<std::size_t>(bytes), out_name) && written;
    if (frames == 0) break;
  }

  // The ID3v1 tag belongs at the very end of the file, so it is written before the seek back to
  // the start of the audio.
  std::size_t v1 = lame_get_id3v1_tag(lame, mp3.data(), mp3.size());
  if (v1 <= mp3.size()) written = WriteAll(out.get(), mp3.data(), v1, out_name) && written;

  std::size_t lametag = lame_get_lametag_frame(lame, mp3.data(), mp3.size());
  if (lametag > 0 && lametag <= mp3.size()) {
    // The tag frame goes over the first audio frame; written anywhere else it would spoil the file.
    if (audio_start < 0 || std::fseek(out.get(), audio_start, SEEK_SET) != 0) {
      Report("FATAL ERROR: can't seek back to update LAME-tag frame. Aborting!\n");
      return -1;
    }
    written = WriteAll(out.get(), mp3.data(), lametag, out_name) && written;
  }

  // Released from its owner so that the result of fclose can be checked: buffered data may only
  // reach the disk there, and a full disk may show only then. Leaving the owner in place would
  // close the file twice.
  FILE* out_file = out.release();
  if (std::fclose(out_file) != 0) written = false;
  if (!written) {
    Report(FormatString("FATAL ERROR: file '%s' can't be open for write. Aborting!\n", out_name));
    return -1;
  }
  return 0;
}

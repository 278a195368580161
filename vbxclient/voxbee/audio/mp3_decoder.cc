#include "vbxclient/voxbee/audio/mp3_decoder.h"

#include <mad.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// The size of an ID3v2 tag at the start of the data, 0 when there is none.
size_t Id3v2Size(const std::string& data) {
  if (data.size() < 10 || data.compare(0, 3, "ID3") != 0) return 0;
  size_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(data[i]) & 0x7F);
  const bool footer = (static_cast<unsigned char>(data[5]) & 0x10) != 0;
  return std::min(data.size(), 10 + size + (footer ? 10 : 0));
}

// A fixed-point sample of libmad rounded and clipped to 16 bits.
short ToPcm16(mad_fixed_t sample) {
  sample += (1L << (MAD_F_FRACBITS - 16));
  if (sample >= MAD_F_ONE) sample = MAD_F_ONE - 1;
  if (sample < -MAD_F_ONE) sample = -MAD_F_ONE;
  return static_cast<short>(sample >> (MAD_F_FRACBITS + 1 - 16));
}

// How long the frames' sound lasts as their headers tell it, nothing decoded; counted up to
// just past `most` seconds.
double HeaderSeconds(const unsigned char* data, size_t size, double most) {
  mad_stream stream;
  mad_header header;
  mad_stream_init(&stream);
  mad_header_init(&header);
  mad_stream_buffer(&stream, data, size);
  double seconds = 0;
  while (seconds <= most) {
    if (mad_header_decode(&header, &stream) != 0) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;
    }
    if (header.samplerate > 0) seconds += 32.0 * MAD_NSBSAMPLES(&header) / header.samplerate;
  }
  mad_stream_finish(&stream);
  return seconds;
}

}  // namespace

int DecodeMp3File(const std::string& mp3_path, const std::string& wav_path) {
  return DecodeMp3File(path::ToFs(mp3_path), path::ToFs(wav_path));
}

int DecodeMp3File(const path::FsPath& mp3_path, const path::FsPath& wav_path) {
  std::string data;
  if (!ReadFileToString(mp3_path, data, kMaxMp3Bytes) || data.empty()) return kMp3NotRead;
  const size_t skip = Id3v2Size(data);
  data.append(MAD_BUFFER_GUARD, '\0');  // lets libmad decode the last frame
  const auto* start = reinterpret_cast<const unsigned char*>(data.data()) + skip;
  // Refused before a sample is written: a small file of a low bit rate makes a large WAV.
  if (HeaderSeconds(start, data.size() - skip, kMaxMp3Seconds) > kMaxMp3Seconds) return kMp3TooLong;
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, start, data.size() - skip);
  SNDFILE* wav = nullptr;
  int channels = 0;
  int result = 0;
  std::vector<short> pcm;
  while (true) {
    if (mad_frame_decode(&frame, &stream) != 0) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;  // MAD_ERROR_BUFLEN at the end, or a fatal error
    }
    mad_synth_frame(&synth, &frame);
    if (wav == nullptr) {
      channels = synth.pcm.channels;
      SF_INFO info{};
      info.samplerate = static_cast<int>(synth.pcm.samplerate);
      info.channels = channels;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      wav = sf_open(wav_path.c_str(), SFM_WRITE, &info);
      if (wav == nullptr) {
        result = kWavNotWritten;
        break;
      }
    }
    const unsigned length = synth.pcm.length;
    pcm.resize(static_cast<size_t>(length) * channels);
    for (unsigned i = 0; i < length; ++i) {
      for (int c = 0; c < channels; ++c) {
        const int source = std::min(c, synth.pcm.channels - 1);
        pcm[static_cast<size_t>(i) * channels + c] = ToPcm16(synth.pcm.samples[source][i]);
      }
    }
    if (sf_write_short(wav, pcm.data(), static_cast<sf_count_t>(pcm.size())) !=
        static_cast<sf_count_t>(pcm.size())) {
      NoteWriteFailure(path::FromFs(wav_path), errno);
      result = kWavNotWritten;
      break;
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  if (wav == nullptr) return result != 0 ? result : kMp3NoAudio;
  if (sf_close(wav) != 0 && result == 0) {
    NoteWriteFailure(path::FromFs(wav_path), errno);
    result = kWavNotWritten;
  }
  // A cut WAV is not left to pass for the sound.
  if (result == kWavNotWritten) std::remove(wav_path.c_str());
  return result;
}

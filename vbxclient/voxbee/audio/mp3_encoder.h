// MP3 encoding of 16-bit PCM files with LAME, optionally with ID3 tags and album art.
// One object per encoding; separate objects may encode on different threads at once.
#pragma once

#include <string>

#include "platform/path/path.h"

struct lame_global_struct;

// Encoder settings; callers change the fields they need from these defaults.
struct Mp3EncodeSettings {
  const char* title = "";
  const char* artist = "";
  const char* album = "";
  const char* comment = "";
  const char* year = "";
  const char* track = "";
  const char* genre = "";
  const char* albumArtPath = nullptr;  // image for the ID3 album art; null: none
  int channelMode = 0;                 // 0 mono in and out; 1 stereo in, joint stereo out
  int abrKbps = 128;                   // mean bit rate of rateMode 0 (8000 or more: bit/s)
  int cbrKbps = 128;                   // bit rate of rateMode 1
  int quality = 5;                     // LAME quality (rateMode 1) or VBR quality (rateMode 2)
  int rateMode = 1;                    // 0 ABR, 1 CBR, 2 VBR
  int outSampleRate = 44100;
  int inSampleRate = 44100;
};

// The settings of recordings made for upload: mono, constant 32 kbit/s, 16 kHz in and out.
Mp3EncodeSettings UploadMp3Settings();

// Encodes a recording into target with the upload settings: true when the whole file was written.
// On failure no target is left (also not one cut short by a full disk) and the log names the files
// and why. Paths are GBK texts.
bool EncodeUploadMp3(const std::string& source, const std::string& target);
// The same for file-system paths.
bool EncodeUploadMp3(const path::FsPath& source, const path::FsPath& target);

class Mp3Encoder {
 public:
  // Encodes the input's samples into an MP3 file: 0 success; -1 the input cannot be read, the
  // output cannot be written or LAME fails while encoding; -2 LAME refuses the settings. Every
  // "FATAL ERROR" reported ends the encoding with a failure. A WAV input is read from
  // its sample data whatever its header length; any other input from byte 4096 on, as
  // signed 16-bit little-endian samples. Samples are taken as one channel, or as
  // interleaved pairs with channelMode 1. Paths (also albumArtPath) are GBK texts, converted at
  // the opening. On failure message() says why.
  int EncodeFile(const char* inputPath, const char* outputPath, Mp3EncodeSettings settings);
  // The same for file-system paths; the messages name their GBK text.
  int EncodeFile(const path::FsPath& input, const path::FsPath& output, Mp3EncodeSettings settings);

  // Attaches the image file as album art: 0 done or no path, 1 not found, 2 no memory,
  // 3 read error, 4 image refused. Never stops an encoding.
  int SetAlbumArt(lame_global_struct* lame, const char* imagePath);

  // Writes the text and a newline to the standard output.
  static void Print(const char* text);

  // The last error or warning text.
  const std::string& message() const { return message_; }

 private:
  // EncodeFile on input and output, named in the messages as in_name and out_name.
  int Encode(const path::FsPath& input, const path::FsPath& output, const char* in_name, const char* out_name,
             Mp3EncodeSettings settings);
  void Report(std::string text);

  std::string message_;
};

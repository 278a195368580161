// Recordings of the page staged as shared tracks: each WAV of "temp" encoded to MP3 into its
// upload folder of "task_wav_up" with a local copy in "film_wav_dl", and the track's row of
// vbx_filmsharedtrack naming its object-storage address.
#pragma once

#include <string>

class VbxRunner;

namespace query {

// How a family of score queries stages its tracks.
struct TrackVariant {
  bool through_temp;       // encoded into temp\<key>1.wav, then copied (else straight into the upload copy)
  bool empties_folder;     // the files directly in the track folder are deleted first
  bool row_by_tag;         // the row is found by user, unit and tag (else by user and unit)
  bool published;          // isPublished written
  bool writes_result_uuid; // the row's resultUuid column written
  bool shows_upload_message;  // the runner's upload message flag set once the row is written
};
inline constexpr TrackVariant kSingleTrack{false, true, false, false, false, true};
inline constexpr TrackVariant kElementTrack{true, false, true, true, true, false};
inline constexpr TrackVariant kUnpublishedElementTrack{true, false, true, false, false, true};

struct Track {
  std::string key;         // the recording temp\<key>.wav
  std::string tag;         // the row's sendData and the name's last field
  std::string owner;       // the name's first field
  std::string folder_key;  // the upload folder task_wav_up\<folder_key>
  int unit_id = 0;
  int unit_type = 0;
  double fraction = 0;
  std::string result_uuid;
};

// The plain tag "0@key@digits@1@0" and the exam tag "recId@key@0@99@0".
std::string PlainTag(const std::string& key, const std::string& digits);
std::string ExamTag(const std::string& rec_id, const std::string& key);

// The track's file name: owner@user@tag.mp3.
std::string TrackFileName(const Track& track, int user_id);

// Whether the track's key, folder and file name are plain names; a track that is not may not be staged.
bool CanStage(const Track& track, int user_id);

// Stages one track (which CanStage allows) and sets *address to its object-storage address. A
// fresh encoding replaces older copies of its name, a placeholder (blank.mp3) copy never does; a
// failed or cut encoding or copy leaves no new file. The row is written only when the files were
// made. False when a file was not made or the row not written; a track with neither recording nor
// blank.mp3 has nothing to hand over (true, no file, no row).
bool StageSharedTrack(VbxRunner& runner, const TrackVariant& variant, const Track& track, std::string* address);

}  // namespace query

// The student's recording mixed with a package's background sound under the package's clip: one
// frame for unit and activity packages, the output left in "temp" under a new id.
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>
#include <rapidjson/document.h>

#include "platform/path/path.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/ffmpeg_command.h"
#include "vbxclient/voxbee/audio/media_tracks.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_staging.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/xml_util.h"

namespace {

constexpr int kMixSeconds = 30;

// What differs between unit and activity packages.
struct MixPlan {
  path::FsPath folder;     // the package folder
  bool fill = false;       // audio and video read from the package when one is missing
  bool cartoon = false;    // "data.json" (else "list.xml")
  bool make_background = false;  // a missing background MP3 is encoded from the package's WAV
  const char* output_ext = ".webm";
  bool with_id = false;    // the address ends in "@" and the id
};

// A file name relative to the package: no root, drive, "." or ".." part.
bool IsInsidePackage(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos)
    return false;
  std::string part;
  for (const char c : name + "/") {
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (part.empty() || part == "." || part == "..") return false;
    part.clear();
  }
  return true;
}

// A file of the package by its UTF-8 name, "\\" taken as "/" as IsInsidePackage takes it.
path::FsPath PackageFile(const path::FsPath& folder, const std::string& utf8_name) {
  std::string name = utf8_name;
  for (char& c : name)
    if (c == '\\') c = '/';
  return path::JoinFs(folder, name);
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The clip and background of the package; both replaced (empty where the package names none).
void FillFromPackage(const MixPlan& plan, std::string& audio, std::string& video) {
  if (plan.cartoon) {
    rapidjson::Document doc;
    if (!ParseJsonFile(path::Join(plan.folder, "data.json"), doc) || !doc.IsObject()) return;
    const auto cartoon = doc.FindMember("cartoon");
    if (cartoon == doc.MemberEnd() || !cartoon->value.IsObject()) return;
    auto text_of = [&](const char* name) {
      const auto it = cartoon->value.FindMember(name);
      return it != cartoon->value.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString())
                                                                      : std::string();
    };
    video = text_of("video");
    audio = text_of("bgMusic");
    return;
  }
  pugi::xml_document doc;
  if (!LoadXmlFile(path::Join(plan.folder, "list.xml"), doc)) return;
  video = doc.child("xml").child("playUrl").text().get();
  audio = doc.child("xml").child("wavUrl").text().get();
}

// Steps after the argument check, under the mixing lock. The recording, sound and video names are
// UTF-8 texts (the page's arguments or the package's names).
std::string Mix(VbxRunner& runner, const MixPlan& plan, const std::string& recording_arg, std::string audio,
                std::string& video) {
  if (plan.fill && (audio.empty() || video.empty())) FillFromPackage(plan, audio, video);
  if (audio.empty() || video.empty()) return "";
  const std::string recording = GetFileNameFromPath(recording_arg);
  if (!IsPlainName(recording) || !IsInsidePackage(audio) || !IsInsidePackage(video)) {
    sysinfo::DebugOutput("mixing: not a name inside its folder: " + recording + ", " + audio + ", " + video + "\n");
    return "";
  }
  const path::FsPath app = runner.AppFolder();
  const std::string id = VbxRunner::CreateUuid();
  const std::string output_name = id + plan.output_ext;
  const std::string kind = Extension(recording);
  path::FsPath voice;
  if (kind == "wav") {
    voice = path::Join(app, {"temp", id + ".mp3"});
    const path::FsPath wav = path::JoinFs(path::Join(app, "temp"), recording);
    if (!EncodeUploadMp3(wav, voice)) return "";
  } else if (kind == "mp3") {
    voice = path::JoinFs(path::Join(app, "film_wav_dl"), recording);
  } else {
    return "";
  }
  const path::FsPath background = PackageFile(plan.folder, audio);
  const path::FsPath clip = PackageFile(plan.folder, video);
  const path::FsPath output = path::Join(app, {"temp", output_name});
  if (!FileExists(background)) {
    const std::string background_kind = Extension(audio);
    if (background_kind != "mp3" && background_kind != "wav") return "";
    if (background_kind == "mp3" && plan.make_background) {
      const path::FsPath wav = PackageFile(plan.folder, ReplaceString(audio, "mp3", "wav", false));
      // A background not made (or cut) is not left in the package for the next mixing.
      if (!EncodeUploadMp3(wav, background)) return "";
    }
  }
  if (!FileExists(voice) || !FileExists(background) || !FileExists(clip)) return "";
  FfmpegCommand command(kMixSeconds);
  MediaTracks tracks;
  const bool made = command.MixVideoAudio(background, voice, clip, output) && command.Execute();
  if (!made || !ReadMediaTracks(output, tracks) || tracks.video != 1 || tracks.audio != 1) {
    // What ffmpeg left (cut by a full disk, or without its video or sound) is no clip to play.
    if (made) sysinfo::DebugOutput("mixing: the output lacks its video or sound: " + path::FromFs(output) + "\n");
    whole_file::Remove(output);
    return "";
  }
  video = id;
  std::string address = "vbxapp://webapps/temp/" + output_name;
  if (plan.with_id) address += "@" + id;
  return address;
}

}  // namespace

std::string VbxRunner::MixedMp3ToMp4(int unitId, int type, const std::string& recording, std::string audio,
                                     std::string& video) {
  if ((type != 13 && type != 41 && type != 42 && type != 131) || recording.empty()) return "";
  return WithMediaMixingLock([&] {
    MixPlan plan;
    const path::FsPath packages = path::Join(AppFolder(), "unit_zip_dl");
    plan.folder = path::Join(packages, {std::to_string(type), std::to_string(unitId)});
    plan.fill = DirectoryExists(packages);
    plan.cartoon = type == 131 || ((type == 41 || type == 42) && IsRemoteUnitResource());
    plan.make_background = true;
    plan.output_ext = plan.cartoon ? ".mp4" : ".webm";
    plan.with_id = true;
    return Mix(*this, plan, recording, audio, video);
  });
}

std::string VbxRunner::ActivityMixedMp3ToMp4(int /*unused*/, const std::string& activityId,
                                             const std::string& recording, std::string audio, std::string& video) {
  if (activityId.empty() || recording.empty()) return "";
  if (!IsPlainName(activityId)) {
    sysinfo::DebugOutput("mixing: not a plain name: " + activityId + "\n");
    return "";
  }
  return WithMediaMixingLock([&] {
    MixPlan plan;
    plan.folder = path::Join(AppFolder(), {"unit_zip_dl", "AcitivityRes", activityId});
    plan.fill = true;
    plan.cartoon = true;
    return Mix(*this, plan, recording, audio, video);
  });
}

// Messages of the record-saving binding: a raw recording saved as a 16 kHz WAV, unit MP3s joined,
// a piece of a unit's audio cut out, and two recordings mixed with the second delayed (a job of
// the record post-processing pool). Each answers one text under the request's full name. Names
// handed in are plain file names; any other answers the failure text without touching a file.
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/ffmpeg_command.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/jobs.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace binding_recordsave {

namespace {

using embed::ValueType;

constexpr int kJoinSeconds = 50;
constexpr int kCutSeconds = 30;
constexpr int kMixWaitMs = 3000;
constexpr char kCombineFailed[] = "0.0";

void SendText(const embed::RefPtr<embed::Browser>& browser, const embed::ProcessMessage& request,
              const std::string& ansi) {
  auto reply = dispatch::CreateReply(request);
  reply->GetArgumentList()->SetString(0, codepage::AnsiToUtf8(ansi));
  dispatch::SendReply(browser, reply);
}

bool IsNumber(ValueType type) { return type == ValueType::kInt || type == ValueType::kDouble; }
double Number(const embed::RefPtr<embed::ListValue>& args, size_t i) {
  return args->GetType(i) == ValueType::kInt ? args->GetInt(i) : args->GetDouble(i);
}
// The argument types match the pattern: s text, i int, n int or double.
bool Matches(const embed::RefPtr<embed::ListValue>& args, std::string_view pattern) {
  if (args->GetSize() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const ValueType type = args->GetType(i);
    if (pattern[i] == 's' ? type != ValueType::kString : pattern[i] == 'i' ? type != ValueType::kInt : !IsNumber(type))
      return false;
  }
  return true;
}

path::FsPath UnitFolder(int unit_type, int unit_id) {
  return path::Join(runner::AppFolder(), {"unit_zip_dl", std::to_string(unit_type), std::to_string(unit_id)});
}
path::FsPath ActivityFolder(const std::string& activity) {
  return path::Join(runner::AppFolder(), {"unit_zip_dl", "AcitivityRes", activity});
}
path::FsPath DubbingFolder() { return path::Join(runner::AppFolder(), "film_wav_dl"); }

// Arguments: the recording's name (as "JsExt.Recording" gave it), its sample rate.
void On_RecordSave(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  std::string name;
  if (Matches(args, "si")) {
    name = codepage::Utf8ToAnsi(args->GetString(0));
    if (!IsPlainName(name) || !SaveRecordingAsWav(path::Join(runner::AppFolder(), {"temp", name}), args->GetInt(1)))
      name.clear();
  }
  SendText(browser, *message, name);
}

// Arguments: file names joined by "@", unit id, unit type. The listed files of the unit that
// exist are joined into "<uuid>.mp3" there, written whole or not at all.
void On_RecordCombine(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  std::string result;
  if (Matches(args, "sii")) {
    const path::FsPath folder = UnitFolder(args->GetInt(2), args->GetInt(1));
    std::vector<path::FsPath> inputs;
    bool plain = true;
    for (const std::string& piece : SplitString(codepage::Utf8ToAnsi(args->GetString(0)), "@", true)) {
      if (piece.empty()) continue;
      plain = plain && IsPlainName(piece, true);
      const path::FsPath file = path::Join(folder, piece);
      if (plain && FileExists(file)) inputs.push_back(file);
    }
    const std::string uuid = runner::CreateUuid();
    FfmpegCommand command(kJoinSeconds);
    if (plain && whole_file::Write(path::Join(folder, uuid + ".mp3"), [&](const path::FsPath& scratch) {
          return command.ConcatMp3(inputs, scratch) && command.Execute();
        }))
      result = uuid + ".mp3";
  }
  SendText(browser, *message, result);
}

// Arguments: file, start and length in seconds, unit id, unit type, output number. Cuts the
// piece into "<output>.mp3" of the unit, written whole or not at all; nothing for a length of 0.
void On_RecordIntercept(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  std::string result;
  if (Matches(args, "snniii")) {
    const std::string file = codepage::Utf8ToAnsi(args->GetString(0));
    const double length = Number(args, 2);
    const path::FsPath folder = UnitFolder(args->GetInt(4), args->GetInt(3));
    const std::string output = std::to_string(args->GetInt(5)) + ".mp3";
    FfmpegCommand command(kCutSeconds);
    if (length != 0 && IsPlainName(file) &&
        whole_file::Write(path::Join(folder, output), [&](const path::FsPath& scratch) {
          return command.CutAudio(path::Join(folder, file), CutTimeText(Number(args, 1), false),
                                  CutTimeText(length, true), scratch) &&
                 command.Execute();
        }))
      result = output;
  }
  SendText(browser, *message, result);
}

// On a record post-processing thread: the second file delayed, then mixed under the first into
// "film_wav_dl/<uuid>.mp3"; the delayed copy and a first file of "film_wav_dl" are deleted.
void DoRecordCombineEx(void* argument) {
  const int job_id = JobIdOf(argument);
  const RecordPostJobRecord* job = runner::FindRecordPostJob(job_id);
  if (job == nullptr) return;
  std::string result = kCombineFailed;
  const std::vector<std::string> files = SplitString(job->files, "@", true);
  const std::string first = files.size() > 0 ? files[0] : std::string();
  const std::string second = files.size() > 1 ? files[1] : std::string();
  const bool activity = !job->activityName.empty();
  if (IsPlainName(first) && IsPlainName(second) && (!activity || IsPlainName(job->activityName))) {
    const path::FsPath folder = activity ? ActivityFolder(job->activityName) : UnitFolder(job->unitType, job->unitId);
    const path::FsPath dubbing = DubbingFolder();
    const path::FsPath first_path = path::Join(job->firstInUnit != 0 ? folder : dubbing, first);
    const path::FsPath second_path = path::Join(job->secondInDubbing != 0 ? dubbing : folder, second);
    const std::string mixed_name = runner::CreateUuid() + ".mp3";
    const path::FsPath mixed = path::Join(dubbing, mixed_name);
    // The delayed copy lives in a scratch file, locked while the mix runs, and the mix is written
    // whole: a kill leaves no file under a kept name, only scratch files the next start removes.
    const path::FsPath delayed_target = path::Join(dubbing, runner::CreateUuid() + ".mp3");
    const whole_file::Scratch delayed(delayed_target, path::FromFs(delayed_target));
    const std::string delay = DelayText(job->delay);
    FfmpegCommand command(kJoinSeconds);
    const bool made =
        delayed.ok() && command.DelayAudio(second_path, delayed.fs_path(), delay) && command.Execute() &&
        whole_file::Write(mixed, [&](const path::FsPath& scratch) {
          return command.MixAudio(first_path, delayed.fs_path(), scratch, delay, kMixWaitMs) && command.Execute();
        });
    if (made) {
      if (job->firstInUnit == 0) whole_file::Remove(first_path);
      result = mixed_name;
    }
  }
  auto reply = embed::ProcessMessage::Create(job->messageName);
  reply->GetArgumentList()->SetString(0, codepage::AnsiToUtf8(result));
  job->Reply(reply);
  runner::RemoveRecordPostJob(job_id);
}

// Unit form: files "first@second", unit id, unit type, delay, first in unit, second in dubbing.
// Activity form: files, an int not used, activity name, delay, the two flags.
void On_RecordCombineEx(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  if (!runner::HasJobPools()) return;
  const std::string files = codepage::Utf8ToAnsi(args->GetSize() > 0 ? args->GetString(0) : "");
  const bool unit_form = Matches(args, "siinii");
  if (!unit_form && !Matches(args, "sisnii")) return;
  // A delay the job's float cannot hold fails at once, as a failed mix.
  if (!(std::fabs(Number(args, 3)) <= kMaxMediaSeconds)) return SendText(browser, *message, kCombineFailed);
  std::optional<bool> queued;
  if (unit_form) {
    queued = runner::AddRecordPostJob(message->GetName(), browser, &DoRecordCombineEx, files, args->GetInt(2),
                                      args->GetInt(1), static_cast<float>(Number(args, 3)), args->GetInt(4),
                                      args->GetInt(5));
  } else {
    queued = runner::AddRecordPostJobEx(message->GetName(), browser, &DoRecordCombineEx, files,
                                        codepage::Utf8ToAnsi(args->GetString(2)), static_cast<float>(Number(args, 3)),
                                        args->GetInt(4), args->GetInt(5));
  }
  if (queued && !*queued)
    SendText(browser, *message, "\xBC\xD3\xC8\xEB\xB2\xE2\xC6\xC0\xB6\xD3\xC1\xD0\xCA\xA7\xB0\xDC");
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"RecordCombine", On_RecordCombine},
    {"RecordCombineEx", On_RecordCombineEx},
    {"RecordIntercept", On_RecordIntercept},
    {"RecordSave", On_RecordSave},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_recordsave

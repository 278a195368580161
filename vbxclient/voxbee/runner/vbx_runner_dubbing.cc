// Dubbing results in the user's database: the progress of a dubbing under way
// (vbx_cartoonTempData), the finished video or recording staged under "task_wav_up" with a kept
// copy in "film_wav_dl" and its track row in vbx_filmsharedtrack (one frame, one row per member),
// and the sentence-by-sentence dubbing with its commit.
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner_staging.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/number_cast.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using runner_rows::Text;

constexpr char kUploadFolder[] = "task_wav_up";
constexpr char kKeptFolder[] = "film_wav_dl";

// Which service request a member makes while it writes its row.
enum class Post {
  kNone,
  kHomework,     // for the public type 96: result UUID = the media text's second part
  kPublication,  // for the public types 97 to 99: result UUID = the row name's first part
};

// One member of the publication family.
struct DubbingMember {
  const char* what;        // for log lines
  bool key_from_media;     // folder key: the media text's second part, else the result id
  const char* source_ext;  // of the source in "temp"
  bool encode;             // the staged file encoded from a WAV source, else copied
  const char* blank;       // stand-in in the application folder
  const char* file_ext;    // staged file, kept copy and row name
  const char* condition;   // of the member's row, besides user and unit
  bool param_data;         // paramData written
  bool service_url;        // serviceUrl written
  Post post;
  bool result_row;  // the homework result's sendData written
};

constexpr DubbingMember kContest = {"contest dubbing", false, ".mp4", false, "blank.mp4", ".mp4",
                                    " AND publicType == 98 ", true, true, Post::kNone, false};
constexpr DubbingMember kHomework = {"homework dubbing", false, ".mp4", false, "blank.mp4", ".mp4",
                                     " AND publicType == 96 ", true, false, Post::kHomework, false};
constexpr DubbingMember kPublication = {"dubbing video", false, ".mp4", false, "blank.mp4", ".mp4",
                                        " AND publicType == 99 ", true, false, Post::kPublication, false};
constexpr DubbingMember kRecording = {"dubbing recording", true, ".wav", true, "blank.mp3", ".mp3",
                                      " AND publicType == 0 ", false, false, Post::kNone, false};
constexpr DubbingMember kHomeworkRecording = {"homework recording", true, ".mp3", false, "blank.mp3", ".mp3",
                                              "", false, false, Post::kNone, true};

struct DubbingArgs {
  int unit_id = 0;
  std::string result_uuid;
  std::string public_name;
  int public_type = 0;
  std::string media;  // five non-empty "@" parts
  float fraction = 0;
  std::string param_data;
  std::string service_url;
};

struct DubbingOutcome {
  bool written = false;
  std::string data;  // the service's data text of an accepted homework post
};

std::string MediaBucketBaseUrl() { return ReadOssBaseUrlSetting(); }

void Log(const char* what, const std::string& text) { sysinfo::DebugOutput(std::string(what) + ": " + text + "\n"); }

// The source (or the member's blank media) as the staged file, and its kept copy, each written
// whole under its name (an earlier file of the folder stays until the row stops listing it). False
// when either is not made (no source and no blank, a failed encoding or copy); then a staged file
// this call made is not left. fresh tells whether the staged file is new to the folder.
bool StageMedia(const path::FsPath& app, const DubbingMember& m, const std::string& key, const std::string& name,
                bool& fresh) {
  const path::FsPath folder = path::Join(app, {kUploadFolder, key});
  CreateDirectoryRecursive(folder);
  const path::FsPath staged = path::Join(folder, name);
  const path::FsPath source = path::Join(app, {"temp", key + m.source_ext});
  const path::FsPath blank = path::Join(app, m.blank);
  const path::FsPath kept_folder = path::Join(app, kKeptFolder);
  fresh = GetFileState(staged).missing();
  // A recording that cannot be told is not absent: no blank in its place.
  const FileState recording = GetFileState(source);
  bool made = false;
  if (recording.exists()) {
    made = m.encode ? EncodeUploadMp3(source, staged) : runner_staging::CopyWhole(source, staged);
  } else if (recording.missing() && FileExists(blank)) {
    made = runner_staging::CopyWhole(blank, staged);
  }
  CreateDirectoryRecursive(kept_folder);
  made = made && runner_staging::CopyWhole(staged, path::Join(kept_folder, name));
  if (!made) {
    if (fresh) whole_file::Remove(staged);
    Log(m.what, "not staged: " + path::FromFs(staged));
  }
  return made;
}

// Posts the row's result when the member and type call for it; true when the service accepted it.
bool PostTrack(VbxRunner& runner, const DubbingMember& m, const DubbingArgs& a, const std::string& row_name,
               const std::string& time, std::string& data) {
  std::string uuid;
  if (m.post == Post::kHomework && a.public_type == 96) {
    const std::vector<std::string> parts = SplitString(a.media, "@", true);
    if (parts.size() == 5) uuid = parts[1];
  } else if (m.post == Post::kPublication && a.public_type >= 97 && a.public_type <= 99) {
    const std::vector<std::string> parts = SplitString(row_name, "@", true);
    if (parts.size() == 7) uuid = parts[0];
  } else {
    return false;
  }
  VbxRunner::DubResult result;
  result.serverUrl = runner.GetServerUrl();
  result.sessionKey = std::to_string(runner.GetSessionKey());
  result.cartoonId = a.unit_id;
  result.resultUUID = uuid;
  result.publicType = a.public_type;
  result.publicName = a.public_name;
  result.score = a.fraction;
  result.taskTime = time;
  result.videoUrl = MediaBucketBaseUrl() + row_name;
  result.paramData = a.param_data;
  std::string reply;
  if (!runner.PostDubResult(result, reply)) return false;
  if (m.post == Post::kHomework) data = reply;
  return true;
}

// Checks the media text, stages the media and writes the member's row.
DubbingOutcome PublishDubbing(VbxRunner& runner, const DubbingMember& m, const DubbingArgs& a) {
  DubbingOutcome out;
  if (a.media.empty()) return out;
  const std::vector<std::string> parts = SplitString(a.media, "@", false);
  if (parts.size() != 5) return out;
  const std::string key = m.key_from_media ? parts[1] : a.result_uuid;
  const std::string name = key + "@" + std::to_string(runner.GetUserId()) + "@" + a.media + m.file_ext;
  if (!IsPlainName(key) || !IsPlainName(name)) {
    Log(m.what, "not a plain name: " + name);
    return out;
  }
  const path::FsPath app = runner.AppFolder();
  // The files and the row under the upload files' lock: the repair never runs in between.
  CAutoLock files(&runner.UploadFilesLock());
  bool fresh = false;
  if (!StageMedia(app, m, key, name, fresh)) return out;
  // However the row's write ends, the folder holds the file its row lists: an earlier one goes once
  // the new row is in, a new one whose row was not written goes at once.
  // The staged file of a row that named another (a re-publish with another recording) goes too.
  struct AfterRow {
    const bool& written;
    bool fresh;
    path::FsPath app, folder;
    std::string name, earlier;
    ~AfterRow() {
      if (!written) {
        if (fresh) whole_file::Remove(path::Join(folder, name));
        return;
      }
      runner_staging::PruneFolder(folder, {name});
      const std::string earlier_key = earlier.substr(0, earlier.find('@'));
      if (earlier != name && IsPlainName(earlier) && IsPlainName(earlier_key)) {
        const path::FsPath earlier_folder = path::Join(app, {kUploadFolder, earlier_key});
        std::error_code ec;
        if (!(earlier_folder == folder) && whole_file::Remove(path::Join(earlier_folder, earlier)) &&
            std::filesystem::is_empty(earlier_folder.fs(), ec) && !ec)
          std::filesystem::remove(earlier_folder.fs(), ec);
      }
    }
  } after_row{out.written, fresh, app, path::Join(app, {kUploadFolder, key}), name, ""};
  const std::string time = VbxRunner::GetLocalTimeString();
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (!db->isOpen()) return out;
    const std::string where =
        "userId == " + std::to_string(runner.GetUserId()) + " AND unitId == " + std::to_string(a.unit_id) + m.condition;
    sql::Table tracks(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
    if (!tracks.exists()) return out;
    // The post goes out before the file's write lock is taken, which the find and the write
    // share: another process is not held up by the network.
    const bool published = PostTrack(runner, m, a, name, time, out.data);
    sql::WriteTransaction write(db->getHandle());
    if (!write.active() || !tracks.open(where)) return out;
    sql::Record added(tracks.fields());
    const bool is_new = tracks.recordCount() <= 0 || tracks.getRecord(0) == nullptr;
    sql::Record& row = is_new ? added : *tracks.getRecord(0);
    if (is_new) {
      row.setInteger("userId", runner.GetUserId());
      row.setInteger("unitId", a.unit_id);
      row.setString("sendData", a.media);
    } else {
      after_row.earlier = GetFileNameFromPath(Text(&row, "mp3File"));
      if (after_row.earlier != name) row.setString("sendData", a.media);
    }
    row.setInteger("publicType", a.public_type);
    row.setDouble("fraction", a.fraction);
    row.setString("taskTime", time);
    row.setString("publicName", a.public_name);
    row.setString("mp3File", name);
    if (m.param_data) row.setString("paramData", a.param_data);
    if (m.service_url) row.setString("serviceUrl", a.service_url);
    row.setBool("isPublished", published);
    row.setBool("isReady", true);
    row.setBool("isDel", false);
    if (!(is_new ? tracks.addRecordBound(&row) : tracks.updateRecordBound(&row))) return out;
    if (m.result_row) {
      sql::Table results(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
      const sql::Param by_uuid[] = {std::string_view(a.result_uuid)};
      if (results.openBound("resultUuid == ?", by_uuid) && results.recordCount() > 0) {
        sql::Record* result = results.getRecord(0);
        const sql::Value* fraction = result->getValue("fraction");
        const double value = fraction == nullptr || fraction->isNull() ? 0 : fraction->asDouble();
        result->setString("sendData", runner_rows::SelectResultText("", MediaBucketBaseUrl() + name, a.unit_id, 41, value));
        results.updateRecordBound(result);
      }
    }
    out.written = write.commit();
  } catch (const sql::Exception&) {
    out.written = false;
  }
  return out;
}

// The members of one sentence of a sentence-by-sentence dubbing.
struct DubbingSentence {
  std::string evalWav;
  std::string evalUuid;
  std::string baseMp3Name;
  std::string uploadName;
};

int IntMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}
std::string TextMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString()
             ? std::string(it->value.GetString(), it->value.GetStringLength())
             : std::string();
}
double NumberMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : 0;
}

}  // namespace

void VbxRunner::SetDubResultPoster(DubResultPoster poster) {
  CAutoLock guard(&runner_values_lock_);
  dub_result_poster_ = std::move(poster);
}

bool VbxRunner::PostDubResult(const DubResult& result, std::string& data) {
  DubResultPoster poster;
  {
    CAutoLock guard(&runner_values_lock_);
    poster = dub_result_poster_;
  }
  return poster && poster(result, data);
}

bool VbxRunner::DubSaveTempData(int unitId, const std::string& resultUuid, const std::string& unitType, int objId,
                                int actionType, const std::string& detailList, const std::string& paramData,
                                const std::string& role) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::WriteTransaction write(db->getHandle());
    if (!write.active()) return false;
    sql::Table table(db->getHandle(), "vbx_cartoonTempData", sql::StaticFields(vbx_cartoonTempData_fields));
    const sql::Param key[] = {int64_t{unitId}, std::string_view(unitType), int64_t{objId}, std::string_view(paramData)};
    if (!table.openBound("unitId == ? AND type == ? AND objId == ? AND paramData == ?", key)) return false;
    sql::Record added(table.fields());
    const bool is_new = table.recordCount() <= 0 || table.getRecord(0) == nullptr;
    sql::Record& row = is_new ? added : *table.getRecord(0);
    row.setString("resultUuid", resultUuid);
    row.setInteger("objId", objId);
    row.setInteger("unitId", unitId);
    row.setString("type", unitType);
    row.setInteger("actionType", actionType);
    row.setString("detailList", detailList);
    row.setString("paramData", paramData);
    row.setString("role", role);
    return (is_new ? table.addRecordBound(&row) : table.updateRecordBound(&row)) && write.commit();
  } catch (const sql::Exception&) {
    return false;
  }
}

bool VbxRunner::SaveNewKydsMyDubbingData(int unitId, const std::string& resultUuid, const std::string& publicName,
                                         int publicType, const std::string& mp4File, float fraction,
                                         const std::string& paramData, const std::string& serviceUrl) {
  return PublishDubbing(*this, kContest,
                        {unitId, resultUuid, publicName, publicType, mp4File, fraction, paramData, serviceUrl})
      .written;
}

std::string VbxRunner::SaveMyDubbingDataZy(int unitId, const std::string& resultUuid, const std::string& publicName,
                                           int publicType, const std::string& mp4File, float fraction,
                                           const std::string& paramData, bool* written) {
  DubbingOutcome out =
      PublishDubbing(*this, kHomework, {unitId, resultUuid, publicName, publicType, mp4File, fraction, paramData, ""});
  if (written != nullptr) *written = out.written;
  return std::move(out.data);
}

bool VbxRunner::SaveMyDubbingData(int unitId, const std::string& resultUuid, const std::string& publicName,
                                  int publicType, const std::string& mp4File, float fraction,
                                  const std::string& paramData) {
  return PublishDubbing(*this, kPublication,
                        {unitId, resultUuid, publicName, publicType, mp4File, fraction, paramData, ""})
      .written;
}

bool VbxRunner::PublishDubbingData(int unitId, const std::string& publicName, int publicType,
                                   const std::string& mp3File, float fraction) {
  return PublishDubbing(*this, kRecording, {unitId, "", publicName, publicType, mp3File, fraction, "", ""}).written;
}

bool VbxRunner::ZuoyeDubbingData(int unitId, const std::string& publicName, int publicType, const std::string& mp3File,
                                 float fraction, std::string resultUuid) {
  return PublishDubbing(*this, kHomeworkRecording,
                        {unitId, resultUuid, publicName, publicType, mp3File, fraction, "", ""})
      .written;
}

bool VbxRunner::UpdatePublishDubbingData(int unitId, const std::string& publicName, int publicType) {
  const std::string time = GetLocalTimeString();
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table tracks(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
    if (!tracks.open("userId == " + std::to_string(GetUserId()) + " AND unitId == " + std::to_string(unitId)) ||
        tracks.recordCount() <= 0 || tracks.getRecord(0) == nullptr)
      return false;
    sql::Record* row = tracks.getRecord(0);
    row->setInteger("publicType", publicType);
    row->setString("publicName", publicName);
    row->setString("taskTime", time);
    row->setBool("isPublished", false);
    row->setBool("isReady", true);
    row->setBool("isDel", false);
    return tracks.updateRecordBound(row);
  } catch (const sql::Exception&) {
    return false;
  }
}

bool VbxRunner::SaveMyDubbingAudio(const std::string& parameters) {
  // The files and the rows under the upload files' lock: the repair never runs in between.
  CAutoLock files(&upload_files_lock_);
  const std::string user = std::to_string(GetUserId());
  rapidjson::Document doc;
  if (!ParseJson(parameters, doc) || !doc.IsObject()) return false;
  int unit_id = 0, unit_type = 0, public_type = 0;
  double score = 0;
  std::string commit_id, param_data, mp3_file, send_data;
  std::vector<DubbingSentence> sentences;
  const rapidjson::Value* items = nullptr;
  const auto param = doc.FindMember("param");
  if (param != doc.MemberEnd() && param->value.IsObject()) {
    const rapidjson::Value& p = param->value;
    unit_id = IntMember(p, "unitId");
    unit_type = IntMember(p, "unitType");
    public_type = IntMember(p, "publicType");
    const auto result_score = p.FindMember("resultScore");
    if (result_score != p.MemberEnd() && result_score->value.IsDouble()) score = result_score->value.GetDouble();
    // The score is handed in later as a float.
    if (!ToFloat(score)) return false;
    commit_id = TextMember(p, "commitId");
    param_data = TextMember(p, "paramData");
    const auto data = p.FindMember("data");
    if (data != p.MemberEnd() && data->value.IsArray()) {
      items = &data->value;
      for (const rapidjson::Value& item : data->value.GetArray()) {
        if (!item.IsObject()) continue;
        DubbingSentence s{TextMember(item, "evalWav"), TextMember(item, "evalUuid"), TextMember(item, "baseMp3Name"),
                          ""};
        s.uploadName = s.evalUuid + "@" + user + "@" + s.baseMp3Name + ".mp3";
        sentences.push_back(std::move(s));
      }
    }
  }
  // Every name that becomes a path is checked before any file is touched.
  for (const DubbingSentence& s : sentences) {
    if (s.evalWav.empty()) continue;
    if (!IsPlainName(s.evalWav) || !IsPlainName(s.evalUuid) || !IsPlainName(s.uploadName)) {
      Log("sentence dubbing", "not a plain name: " + s.evalUuid + "/" + s.uploadName + " from " + s.evalWav);
      return false;
    }
  }
  const path::FsPath app = AppFolder();
  CreateDirectoryRecursive(path::Join(app, kUploadFolder));
  CreateDirectoryRecursive(path::Join(app, kKeptFolder));
  // Each sentence's file is copied whole under its name; an earlier file of that name, which an
  // earlier track may list, is replaced whole, never deleted first. A sentence whose recording and
  // blank.mp3 are both missing has no file and is not listed; a copy that fails (a full disk) fails
  // the save, and the files new to their folders are not kept.
  std::vector<path::FsPath> made_here;
  auto drop_made = [&] {
    for (const path::FsPath& file : made_here) whole_file::Remove(file);
  };
  std::vector<bool> staged(sentences.size(), false);
  for (size_t i = 0; i < sentences.size(); ++i) {
    const DubbingSentence& s = sentences[i];
    if (s.evalWav.empty()) continue;
    const path::FsPath folder = path::Join(app, {kUploadFolder, s.evalUuid});
    CreateDirectoryRecursive(folder);
    path::FsPath source = path::Join(app, {kKeptFolder, s.evalWav});
    const FileState recording = GetFileState(source);
    const path::FsPath target = path::Join(folder, s.uploadName);
    if (recording.failed()) {
      // A recording that cannot be told is not absent: no blank in its place.
      Log("sentence dubbing", "recording not to be told: " + path::FromFs(source));
      drop_made();
      return false;
    }
    if (recording.missing()) source = path::Join(app, "blank.mp3");
    if (!FileExists(source)) continue;
    const bool fresh = GetFileState(target).missing();
    if (!runner_staging::CopyWhole(source, target)) {
      Log("sentence dubbing", "not staged: " + path::FromFs(target));
      drop_made();
      return false;
    }
    if (fresh) made_here.push_back(target);
    staged[i] = true;
    send_data += s.baseMp3Name + ";";
  }
  if (items != nullptr) {
    const std::string base = MediaBucketBaseUrl();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> list(buffer);
    list.StartArray();
    size_t i = 0;
    for (const rapidjson::Value& item : items->GetArray()) {
      if (!item.IsObject()) continue;
      const DubbingSentence& s = sentences[i];
      list.StartObject();
      list.Key("detailId");
      list.Int(IntMember(item, "deatilId"));
      list.Key("myDub");
      list.Int(IntMember(item, "myDub"));
      list.Key("score");
      if (s.evalWav.empty()) list.Int(0);
      else list.Double(NumberMember(item, "score"));
      list.Key("recordFile");
      const std::string record = staged[i] ? base + s.uploadName : std::string();
      list.String(record.c_str(), static_cast<rapidjson::SizeType>(record.size()));
      list.EndObject();
      ++i;
    }
    list.EndArray();
    mp3_file = DesEncryptToHex(std::string_view(buffer.GetString(), buffer.GetSize()));
  }
  bool added = false;
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) {
      drop_made();
      return false;
    }
    sql::Table tracks(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
    sql::Record row(tracks.fields());
    row.setInteger("userId", GetUserId());
    row.setInteger("unitId", unit_id);
    row.setInteger("publicType", public_type);
    row.setDouble("fraction", score);
    row.setString("taskTime", GetLocalTimeString());
    row.setString("publicName", GetCurUserName());
    row.setString("mp3File", mp3_file);
    row.setBool("isPublished", false);
    row.setBool("isReady", true);
    row.setString("sendData", send_data);
    row.setBool("isDel", false);
    row.setInteger("unitType", unit_type);
    row.setString("resultUuid", "");
    row.setBool("isNewFlow", true);
    row.setString("commitId", commit_id);
    row.setString("paramData", param_data);
    added = tracks.addRecordBound(&row);
  } catch (const sql::Exception&) {
    added = false;
  }
  if (!added) {
    drop_made();
    return false;
  }
  // Once the row is in, a sentence folder keeps what some sentence track lists.
  try {
    sql::Table tracks(GetUserDatabase()->getHandle(), "vbx_filmsharedtrack",
                      sql::StaticFields(vbx_filmsharedtrack_fields));
    std::set<std::string> listed;
    if (tracks.open("isNewFlow == 1")) {
      for (int r = 0; r < tracks.recordCount(); ++r) {
        for (const std::string& item : SplitString(Text(tracks.getRecord(r), "sendData"), ";", false))
          for (const DubbingSentence& s : sentences) listed.insert(s.evalUuid + "@" + user + "@" + item + ".mp3");
      }
      std::set<std::string> pruned;
      for (const DubbingSentence& s : sentences)
        if (!s.evalWav.empty() && pruned.insert(s.evalUuid).second)
          runner_staging::PruneFolder(path::Join(app, {kUploadFolder, s.evalUuid}), listed);
    }
  } catch (const sql::Exception&) {
  }
  return true;
}

bool VbxRunner::CommitMyDubbingResult(const std::string& commitId, std::string& data) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table tracks(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
    const sql::Param key[] = {std::string_view(commitId)};
    if (!tracks.openBound("commitId == ? AND isNewFlow == 1", key) || tracks.recordCount() <= 0 ||
        tracks.getRecord(0) == nullptr)
      return false;
    sql::Record* row = tracks.getRecord(0);
    const int public_type = runner_rows::Int32(row, "publicType");
    bool accepted = true;
    if (public_type >= 96 && public_type <= 99) {
      const std::string time = GetLocalTimeString();
      DubResult result;
      result.serverUrl = GetServerUrl();
      result.sessionKey = std::to_string(GetSessionKey());
      result.cartoonId = runner_rows::Int32(row, "unitId");
      result.resultUUID = time + "_" + CreateUuid();
      result.publicType = public_type;
      result.publicName = Text(row, "publicName");
      const sql::Value* fraction = row->getValue("fraction");
      result.score = static_cast<float>(fraction == nullptr || fraction->isNull() ? 0 : fraction->asDouble());
      result.taskTime = time;
      result.paramData = Text(row, "paramData");
      result.scoreDetail = Text(row, "mp3File");
      std::string reply;
      accepted = PostDubResult(result, reply);
      if (accepted) {
        data = reply;
        row->setBool("isPublished", true);
      }
    }
    row->setBool("isDel", false);
    return tracks.updateRecordBound(row) && accepted;
  } catch (const sql::Exception&) {
    return false;
  }
}

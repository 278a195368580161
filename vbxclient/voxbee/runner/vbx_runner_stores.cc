// Stores that one part of the client fills and others read, the version information, and the
// MP3 decoding of downloaded unit audio.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <exception>
#include <string>
#include <vector>

#include "platform/update/update.h"
#include "vbxclient/voxbee/audio/mp3_decoder.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/log_helper.h"

#define VBX_RUNNER_TEXT_STORE(Setter, Getter, member) \
  void VbxRunner::Setter(const std::string& text) {   \
    CAutoLock guard(&runner_values_lock_);            \
    member = text;                                    \
  }                                                   \
  std::string VbxRunner::Getter() {                   \
    CAutoLock guard(&runner_values_lock_);            \
    return member;                                    \
  }

namespace {
std::string UnitContentKey(int unitId, int unitType) { return std::to_string(unitType) + "@" + std::to_string(unitId); }
}  // namespace

void VbxRunner::SetUnitContentList(int unitId, int unitType, std::vector<LessonUnitText> list) {
  CAutoLock guard(&runner_values_lock_);
  unit_content_lists_[UnitContentKey(unitId, unitType)] = std::move(list);
}

std::vector<LessonUnitText> VbxRunner::GetUnitContentList(int unitId, int unitType) {
  CAutoLock guard(&runner_values_lock_);
  auto it = unit_content_lists_.find(UnitContentKey(unitId, unitType));
  return it == unit_content_lists_.end() ? std::vector<LessonUnitText>() : it->second;
}

VBX_RUNNER_TEXT_STORE(SetSonaloResult, GetSonaloResult, sonalo_result_)
VBX_RUNNER_TEXT_STORE(SetTrelvResult, GetTrelvResult, trelv_result_)

std::shared_ptr<SonaloEvaluationWrapper> VbxRunner::GetSonaloWrapper(SonaloWrapperMaker make) {
  std::lock_guard<std::mutex> lock(sonalo_wrapper_mutex_);
  if (!sonalo_wrapper_ && make) sonalo_wrapper_ = make(*this);
  return sonalo_wrapper_;
}
VBX_RUNNER_TEXT_STORE(SetActivityStageJson, GetActivityStageJson, activity_stage_json_)
VBX_RUNNER_TEXT_STORE(SetLessonPartListJson, GetLessonPartListJson, lesson_part_list_json_)
VBX_RUNNER_TEXT_STORE(SetActivityResUrl, GetActivityResUrl, activity_res_url_)
VBX_RUNNER_TEXT_STORE(SetActivityResultUrl, GetActivityResultUrl, activity_result_url_)
VBX_RUNNER_TEXT_STORE(SetActivityResultUpdateUrl, GetActivityResultUpdateUrl, activity_result_update_url_)
VBX_RUNNER_TEXT_STORE(SetActivityStageCacheQueryUrl, GetActivityStageCacheQueryUrl, activity_stage_cache_query_url_)
VBX_RUNNER_TEXT_STORE(SetActivityStageCacheUrl, GetActivityStageCacheUrl, activity_stage_cache_url_)
VBX_RUNNER_TEXT_STORE(SetActivityLimitDurationPopUrl, GetActivityLimitDurationPopUrl, activity_limit_duration_pop_url_)
VBX_RUNNER_TEXT_STORE(SetActivityEventCode, GetActivityEventCode, activity_event_code_)
VBX_RUNNER_TEXT_STORE(SetActivityNoticePage, GetActivityNoticePage, activity_notice_page_)
VBX_RUNNER_TEXT_STORE(SetActivityRankPage, GetActivityRankPage, activity_rank_page_)
VBX_RUNNER_TEXT_STORE(SetActivityRulePage, GetActivityRulePage, activity_rule_page_)
VBX_RUNNER_TEXT_STORE(SetActivityScoreListPage, GetActivityScoreListPage, activity_score_list_page_)

#undef VBX_RUNNER_TEXT_STORE

// Written only before Init/InitRenderer.
void VbxRunner::SetVersion(const std::string& version) { version_ = version; }

std::string VbxRunner::GetVersion() const { return version_; }

void VbxRunner::SetOnline(bool online) {
  CAutoLock guard(&online_lock_);
  online_ = online;
}

bool VbxRunner::IsOnline() {
  CAutoLock guard(&online_lock_);
  return online_;
}

void VbxRunner::SetUpdateInfo(bool has_new_version, const std::string& version_no,
                              const std::string& version_remark) {
  {
    CAutoLock guard(&runner_values_lock_);
    version_no_ = version_no;
    version_remark_ = version_remark;
  }
  has_new_version_.store(has_new_version);
}

std::string VbxRunner::GetNewVersionInfo() {
  std::string version_no, version_remark;
  {
    CAutoLock guard(&runner_values_lock_);
    version_no = version_no_;
    version_remark = version_remark_;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("versionNo");
  writer.String(version_no.data(), static_cast<rapidjson::SizeType>(version_no.size()));
  writer.Key("versionRemark");
  writer.String(version_remark.data(), static_cast<rapidjson::SizeType>(version_remark.size()));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void VbxRunner::CheckUpdateWithoutUi() {
  if (HasNewVersion()) update::CheckUpdateWithoutUi();
}

int VbxRunner::DecodeMp3ToWav(const std::string& mp3_path, const std::string& wav_path) {
  return DecodeMp3ToWav(path::ToFs(mp3_path), path::ToFs(wav_path));
}

int VbxRunner::DecodeMp3ToWav(const path::FsPath& mp3_path, const path::FsPath& wav_path) {
  CAutoLock guard(&mp3_decode_lock_);
  try {
    return DecodeMp3File(mp3_path, wav_path);
  } catch (const std::exception& e) {
    VBX_LOG("MP3 decoding failed: %s", e.what());
  } catch (...) {
    VBX_LOG("MP3 decoding failed");
  }
  return -1;
}

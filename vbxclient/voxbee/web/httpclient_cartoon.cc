#include "vbxclient/voxbee/web/httpclient_cartoon.h"

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

constexpr Column kAlbumColumns[] = {
    {"unitId", "id", Read::kInt32, 0, false, true},
    {"unitName", "name", Read::kText},
    {"previewImg", "previewImg", Read::kText},
    {"createTime", "createTime", Read::kInt64},
    {"cartoonIds", "cartoonIds", Read::kText},
    {"enable", "enable", Read::kInt32},
    {"isDelete", "isDelete", Read::kInt32},
    {"priority", "priority", Read::kInt32},
    {"cartoonCount", "cartoonCount", Read::kInt32},
};
constexpr const char* kAlbumTable[] = {"vbx_cartoonAlbumList"};
const table_writer::Spec kAlbumSpec{"vbx_cartoonAlbumList", vbx_cartoonAlbumList_fields, kAlbumColumns,
                                    false, true, false, kAlbumTable};

// A clip row: the columns every clip save writes, then those of the album or of the filters.
#define CLIP_COLUMNS                                                                                            \
  {"unitId", "id", Read::kInt32, 0, false, true}, {"unitType", "", Read::kConstant, 131},                    \
      {"gradeId", "gradeId", Read::kInt32}, {"priority", "priority", Read::kInt32},                           \
      {"difficulty", "difficulty", Read::kInt32}, {"name", "name", Read::kText}, {"video", "video", Read::kText}, \
      {"bgMusic", "bgMusic", Read::kText}, {"previewImg", "previewImg", Read::kText},                         \
      {"content", "content", Read::kText}, {"datFile", "datFile", Read::kText},                               \
      {"zipUrl", "zipUrl", Read::kText}, {"enable", "enable", Read::kInt32}, {"isDel", "isDel", Read::kInt32}, \
      {"isNew", "isNew", Read::kInt32}

constexpr Column kClipColumns[] = {CLIP_COLUMNS};
constexpr Column kAlbumClipColumns[] = {CLIP_COLUMNS, {"albumUnitId", "albumId", Read::kField}};
constexpr Column kFilteredClipColumns[] = {CLIP_COLUMNS, {"voiceType", "voiceType", Read::kField},
                                           {"filmType", "filmType", Read::kField}};
#undef CLIP_COLUMNS
constexpr const char* kClipTable[] = {"vbx_filmtrackNewcatalog"};
const table_writer::Spec kClipSpec{"vbx_filmtrackNewcatalog", vbx_filmtrackNewcatalog_fields, kClipColumns,
                                   false, true, false, kClipTable};
const table_writer::Spec kAlbumClipSpec{"vbx_filmtrackNewcatalog", vbx_filmtrackNewcatalog_fields,
                                        kAlbumClipColumns};
const table_writer::Spec kFilteredClipSpec{"vbx_filmtrackNewcatalog", vbx_filmtrackNewcatalog_fields,
                                           kFilteredClipColumns};

constexpr Column kDubColumns[] = {
    {"resultId", "id", Read::kInt32, 0, false, true},
    {"userId", "userId", Read::kInt32},
    {"cartoonId", "cartoonId", Read::kInt32},
    {"score", "score", Read::kFloat},
    {"videoUrl", "videoUrl", Read::kText},
    {"resultUUID", "resultUUID", Read::kText},
    {"createTime", "createTime", Read::kInt64},
    {"paramData", "paramData", Read::kText},
    {"eventData", "eventData", Read::kText},
    {"cartoonTitle", "cartoon.name", Read::kText},
    {"previewImg", "cartoon.previewImg", Read::kText},
    {"zipUrl", "cartoon.zipUrl", Read::kText},
};
constexpr const char* kDubTable[] = {"vbx_filmMyDubUpload"};
const table_writer::Spec kDubSpec{"vbx_filmMyDubUpload", vbx_filmMyDubUpload_fields, kDubColumns,
                                  false, true, false, kDubTable};

// "data"."dataList" under code 0, or null.
const rapidjson::Value* DataList(const rapidjson::Value* data) {
  const rapidjson::Value* list = reply::Member(data, "dataList");
  return list != nullptr && list->IsArray() ? list : nullptr;
}

}  // namespace

bool httpclient_getCartoonAlbumList::saveData(bool clearFirst) {
  const rapidjson::Value* list = DataList(successData(ReplySuccess::kCode0));
  return list != nullptr && table_writer::Committed(table_writer::Write(table_writer::UserDatabase(), kAlbumSpec, list, clearFirst));
}

bool httpclient_getCartoonListByAlbumId::saveData(bool) {
  const rapidjson::Value* list = DataList(successData(ReplySuccess::kCode0));
  return list != nullptr && table_writer::Committed(table_writer::Write(
                                table_writer::UserDatabase(), kAlbumClipSpec, list, false, [this](std::string_view f) { return field(f); }));
}

void httpclient_getCartoonParams::saveParams() {
  const rapidjson::Value* data = successData(ReplySuccess::kCode0);
  VbxRunner* runner = VbxRunner::Get();
  if (data == nullptr || runner == nullptr) return;
  runner->WithSharedCaches([data](VbxRunner::SharedCaches& caches) {
    const std::pair<const char*, std::map<std::string, std::string>*> vocabularies[] = {
        {"voiceType", &caches.cartoonVoiceTypes},
        {"filmType", &caches.cartoonFilmTypes},
        {"difficulty", &caches.cartoonDifficulties}};
    for (const auto& [name, map] : vocabularies) {
      const rapidjson::Value* list = reply::Member(data, name);
      if (list == nullptr || !list->IsArray()) continue;
      for (const rapidjson::Value& item : list->GetArray())
        if (reply::HasString(&item, "value")) map->emplace(reply::String(&item, "value"), reply::String(&item, "name"));
    }
  });
}

std::string httpclient_getCartoonList::getUrl() {
  clearField("voiceType");
  clearField("filmType");
  if (!difficulty.empty() || !voiceType.empty() || !filmType.empty()) {
    if (ParseInt64(difficulty) < 0) difficulty.clear();
    if (ParseInt64(voiceType) < 0) voiceType.clear();
    if (ParseInt64(filmType) <= 0) filmType.clear();
    setField("voiceType", voiceType);
    setField("filmType", filmType);
  }
  setField("difficulty", difficulty);
  return service_request::getUrl();
}

bool httpclient_getCartoonList::saveData(bool clearFirst) {
  const rapidjson::Value* list = DataList(successData(ReplySuccess::kCode0));
  return list != nullptr && table_writer::Committed(table_writer::Write(table_writer::UserDatabase(), kClipSpec, list, clearFirst));
}

bool httpclient_getCartoonList::saveFilteredData() {
  const rapidjson::Value* list = DataList(successData(ReplySuccess::kCode0));
  auto filters = [this](std::string_view name) { return name == "voiceType" ? voiceType : filmType; };
  return list != nullptr &&
         table_writer::Committed(table_writer::Write(table_writer::UserDatabase(), kFilteredClipSpec, list, false, filters));
}

std::string httpclient_getMyCartoonDubResultList::getUrl() {
  clearField("page");
  clearField("paramData");
  clearField("resultUUID");
  if (resultUuid.empty()) {
    setField("page", page);
    setField("paramData", paramData);
  } else {
    setField("resultUUID", resultUuid);
  }
  return service_request::getUrl();
}

const rapidjson::Value* httpclient_getMyCartoonDubResultList::onlyResult() {
  const rapidjson::Value* list = DataList(successData(ReplySuccess::kCode0));
  return list != nullptr && list->Size() == 1 ? &(*list)[0] : nullptr;
}

std::string httpclient_getMyCartoonDubResultList::getVideoUrl() { return reply::String(onlyResult(), "videoUrl"); }

double httpclient_getMyCartoonDubResultList::getScore() { return reply::Number(onlyResult(), "score"); }

bool httpclient_getMyCartoonDubResultList::saveData(bool clearFirst) {
  const rapidjson::Value* list = DataList(successData(ReplySuccess::kCode0));
  return list != nullptr && table_writer::Committed(table_writer::Write(table_writer::UserDatabase(), kDubSpec, list, clearFirst));
}

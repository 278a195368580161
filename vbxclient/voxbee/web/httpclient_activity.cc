#include "vbxclient/voxbee/web/httpclient_activity.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <set>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/integration.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

// Stage descriptions: the history table lacks trainingType and paramData.
#define STAGE_COLUMNS                                                                                     \
  {"stageId", "stageId", Read::kInt32, 0, false, true}, {"name", "name", Read::kText},                 \
      {"actionOneTitle", "actionOneTitle", Read::kText}, {"actionOneUrl", "actionOneUrl", Read::kText}, \
      {"actionTwoTitle", "actionTwoTitle", Read::kText}, {"actionTwoUrl", "actionTwoUrl", Read::kText}, \
      {"areaTips", "areaTips", Read::kText}, {"noneAreaTips", "noneAreaTips", Read::kText},             \
      {"showScore", "showScore", Read::kInt32}, {"resGroupList", "resGroupList", Read::kJson}
constexpr Column kStageColumns[] = {STAGE_COLUMNS, {"trainingType", "trainingType", Read::kInt32},
                                    {"paramData", "paramData", Read::kText}};
constexpr Column kHistoryStageColumns[] = {STAGE_COLUMNS};
#undef STAGE_COLUMNS
constexpr const char* kStageTable[] = {"vbx_activitystageinfo"};
constexpr const char* kHistoryStageTable[] = {"vbx_activityhistorystageinfo"};
// The stage replies are parsed as received and their texts then turned into the ANSI code page.
const table_writer::Spec kStageSpec{"vbx_activitystageinfo", vbx_activitystageinfo_fields, kStageColumns,
                                    true, true, true, kStageTable};
const table_writer::Spec kHistoryStageSpec{"vbx_activityhistorystageinfo", vbx_activityhistorystageinfo_fields,
                                           kHistoryStageColumns, true, true, true, kHistoryStageTable};

constexpr Column kActivityColumns[] = {
    {"stageId", "stageId", Read::kInt32, 0, false, true},
    {"activityId", "id", Read::kInt32, 0, false, true},
    {"cityId", "cityId", Read::kText},
    {"name", "name", Read::kText},
    {"description", "description", Read::kText},
    {"img", "img", Read::kText},
    {"startTime", "startTime", Read::kInt64Text},
    {"endTime", "endTime", Read::kInt64Text},
    {"isHome", "isHome", Read::kPositiveBool},
    {"isHot", "isHot", Read::kPositiveBool},
    {"activityType", "activityType", Read::kInt32},
    {"status", "status", Read::kInt32},
    {"statusDesc", "statusDesc", Read::kText},
    {"url", "url", Read::kText},
    {"organizer", "organizer", Read::kText},
    {"belongType", "belongType", Read::kInt32},
    {"isJoined", "", Read::kConstantBool, 0, true},
};
constexpr const char* kHomeTables[] = {"vbx_activitylist", "vbx_activitystageinfo"};
const table_writer::Spec kActivitySpec{"vbx_activitylist", vbx_activitylist_fields, kActivityColumns,
                                       true, true, false, kHomeTables};

constexpr Column kIntegrationColumns[] = {
    {"actionType", "actionType", Read::kDigitsText, 0, false, true},
    {"relationId", "relationId", Read::kDigitsText, 0, false, true},
    {"actionValue", "actionValue", Read::kDouble},
    {"isDel", "", Read::kConstant, 0, true},
};
const table_writer::Spec kIntegrationSpec{"vbx_integrationvalue", vbx_integrationvalue_fields, kIntegrationColumns};

}  // namespace

bool httpclient_getHomeActivity::saveData(bool clearFirst) {
  if (!isSuccess()) return false;
  const rapidjson::Value* list = reply::Member(reply::ObjectMember(replyObject(), "data"), "activityList");
  return saved(table_writer::Write(table_writer::UserDatabase(), kActivitySpec, list, clearFirst));
}

bool httpclient_getActivityListStage::saveData(bool clearFirst) {
  return parseResponse() && saved(table_writer::Write(table_writer::UserDatabase(), kStageSpec, replyArray(), clearFirst));
}

bool httpclient_getActivityListStageHistory::saveData(bool clearFirst) {
  return parseResponse() &&
         saved(table_writer::Write(table_writer::UserDatabase(), kHistoryStageSpec, replyArray(), clearFirst));
}

std::string httpclient_limitDurationPop::getPostData() {
  setField("eventCode", runner::ActivityEventCode());
  return service_request::getPostData();
}

void httpclient_addActivityTimeLog::setParams(int duration, int type, int eventId, const std::string& startTime,
                                              int stageId) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("duration");
  w.Int(duration);
  w.Key("type");
  w.Int(type);
  w.Key("eventId");
  w.Int(eventId);
  w.Key("startTime");
  w.Int64(ParseInt64(startTime));
  if (stageId > 0) {
    w.Key("stageId");
    w.Int(stageId);
  }
  w.EndObject();
  record.assign(buffer.GetString(), buffer.GetSize());
}

std::string httpclient_addActivityTimeLog::getPostData() {
  setField("data", DesEncryptToHex(record));
  return service_request::getPostData();
}

bool httpclient_getIntegrationValue::saveData(std::string& result) {
  std::set<int> requested;
  if (relationIds.find('@') != std::string::npos)
    for (const std::string& piece : SplitString(relationIds, "@", false))
      requested.insert(table_writer::DigitsToInt32(piece));
  const bool present = runner::Present();
  std::string first;
  const rapidjson::Value* data = isSuccess() ? reply::Member(replyObject(), "data") : nullptr;
  if (data != nullptr && data->IsArray() && present) {
    std::string listed;
    auto hook = [&](const rapidjson::Value&, std::vector<table_writer::Cell>& cells) {
      const int type = static_cast<int>(cells[0].i);
      const int64_t relation = cells[1].i;
      cells[2].d += runner::PendingIntegrationValue(type, relation);
      if (!listed.empty()) listed += ";";
      listed += std::to_string(relation) + ":" + ShortNumber(cells[2].d);
      requested.erase(static_cast<int>(relation));
    };
    const table_writer::Outcome outcome =
        table_writer::Write(runner::UserDatabase(), kIntegrationSpec, data, false, {}, hook);
    if (outcome == table_writer::Outcome::kException) return false;
    first = listed;
  }
  std::string second;
  for (int id : requested) {
    if (!second.empty()) second += ";";
    const double pending = present ? runner::PendingIntegrationValue(actionType, id) : 0;
    second += std::to_string(id) + ":" + std::to_string(static_cast<int64_t>(pending));
  }
  result = first;
  if (!second.empty()) result = result.empty() ? second : result + ";" + second;
  return true;
}

std::string httpclient_getApply::getData() {
  const rapidjson::Value* data = successData(ReplySuccess::kCode200DataResult);
  return data != nullptr ? CompactJson(*data) : response;
}

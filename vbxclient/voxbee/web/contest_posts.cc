#include "vbxclient/voxbee/web/contest_posts.h"

#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_eventResults.h"

namespace {

std::string SessionKeyText(VbxRunner& r) { return std::to_string(static_cast<uint64_t>(r.GetSessionKey())); }

// The contest row: objId is the negated stage id, as the result list keeps contest stages.
void AddContestRow(VbxRunner& r, int event_id, int stage_id, const std::string& uuid, double score,
                   const std::string& stage_data, const std::string& address, bool accepted, int unsent_state) {
  const std::string now = VbxRunner::GetLocalTimeString();
  if (uuid.empty()) return;
  try {
    sql::Database* db = r.GetUserDatabase();
    if (!db->isOpen()) return;
    sql::Table table(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    if (!table.exists()) return;
    sql::Record row(table.fields());
    row.setString("resultUuid", uuid);
    row.setInteger("objId", -static_cast<int64_t>(stage_id));
    row.setInteger("unitId", event_id);
    row.setInteger("type", 0);
    row.setInteger("actionType", 0);
    row.setString("taskTime", now);
    row.setString("sendData", stage_data);
    row.setDouble("fraction", score);
    row.setString("serviceUrl", address);
    row.setInteger("fileNo", 0);
    row.setBool("isLocalOnly", !accepted);
    row.setBool("isReady", !accepted);
    row.setInteger("isUploaded", accepted ? 1 : 0);
    row.setInteger("state", accepted ? 0 : unsent_state);
    row.setInteger("isUploadedWav", 0);
    table.addRecordBound(&row);
  } catch (const sql::Exception&) {
  }
}

// Posts the request; the reply's "msg" when the service refused it, else "".
template <typename Request>
std::string Post(Request& request, bool& accepted) {
  const bool sent = request.excutePost();
  accepted = sent && request.isSuccess();
  return sent && !accepted ? request.getMsg() : "";
}

}  // namespace

std::string SendTaotiHandInPaper(VbxRunner& runner, const std::string& paper_id, const std::string& answer) {
  httpclient_handInPaper request(runner.GetServerUrl());
  request.setParams(SessionKeyText(runner), answer, paper_id);
  if (!request.excutePost() || !request.isSuccess()) return "";
  return request.getQueryCode();
}

std::string SendKydsStageCacheEx(VbxRunner& runner, int event_id, int stage_id, const std::string& uuid,
                                 double score, const std::string& stage_data) {
  const std::string address = runner.GetActivityStageCacheUrl();
  httpclient_submitStageData request(address);
  request.setParams(SessionKeyText(runner), event_id, stage_id, stage_data);
  bool accepted = false;
  std::string msg = Post(request, accepted);
  AddContestRow(runner, event_id, stage_id, uuid, score, stage_data, address, accepted, 1097);
  return msg;
}

std::string SendKydsResultEx(VbxRunner& runner, int event_id, int stage_id, const std::string& uuid, double score,
                             const std::string& stage_data) {
  const std::string address = runner.GetActivityResultUrl();
  httpclient_postResultData request(address);
  request.setParams(SessionKeyText(runner), stage_data);
  bool accepted = false;
  std::string msg = Post(request, accepted);
  AddContestRow(runner, event_id, stage_id, uuid, score, stage_data, address, accepted, 1098);
  return msg;
}

bool SendKydsResultUpdateEx(VbxRunner& runner, const std::string& update_data) {
  httpclient_postResultDataEx request(runner.GetServerUrl());
  request.setParams(SessionKeyText(runner), update_data);
  return request.excutePost() && request.isSuccess();
}

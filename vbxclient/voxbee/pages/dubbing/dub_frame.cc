// The extended dubbing frame: the clip's context, the homework task and its roles, the earlier
// result, the saved progress, the clip's media and its sentence list.
#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/pages/dubbing/dub_details.h"
#include "vbxclient/voxbee/pages/dubbing/dub_rows.h"
#include "vbxclient/voxbee/pages/dubbing/dubbing_pages.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"

namespace {

using kit::PassRow;
using kit::Source;

constexpr PassRow kFrameRows[] = {
    {"RES_GROUP_ID", Source::kInt, "resGroupId"},
    {"RES_ID", Source::kInt, "resId"},
    {"FILE_ID", Source::kText, "fileId"},
    {"UPLOAD_AUDIO", Source::kInt, "uploadAudio"},
    {"SHOW_SCORE", Source::kInt, "showScore"},
    {"", Source::kGroup, {}, kit::kAlways, &dubbing::kClipContextGroup},
    {"", Source::kGroup, {}, kit::kAlways, &dubbing::kUnitContextPlainGroup},
    {"", Source::kGroup, {}, kit::kAlways, &kit::kAnswerContextGroup},
    {"", Source::kGroup, {}, kit::kAlways, &kit::kActivityStageGroup},
};

// The roles the service allows an activity clip: "1" by the resource, "2" by the unit.
std::string ServiceRoles(const kit::Query& q, int unit_id) {
  httpclient_getCartoonDubRoles request(runner::ServerUrl());
  std::string stamp = runner::LocalTimeString();
  runner::MakeUniqueTimeId(stamp);
  if (q.Is("activity", "1")) {
    request.setParams(stamp, q.Int("resId"));
  } else if (q.Is("activity", "2")) {
    request.setParams(stamp, unit_id);
  } else {
    return {};
  }
  if (!request.excutePost() || !request.isSuccess()) return {};
  return request.getData();
}

// The roles the teacher chose for the unit: "paramData" of the task's matching unit entry.
std::string AssignedRoles(const std::string& unit_list, int unit_id, int unit_type) {
  rapidjson::Document doc;
  if (unit_list.empty() || !kit::ParseJson(unit_list, doc) || !doc.IsArray()) return {};
  for (const rapidjson::Value& e : doc.GetArray())
    if (kit::Int64(&e, "unitId") == unit_id && kit::Int64(&e, "unitType") == unit_type)
      return kit::String(&e, "paramData");
  return {};
}

// The saved progress (sentence list and role), percent-decoded twice and kept in UTF-8.
struct Saved {
  std::string list;
  std::string role;
};
Saved ReadSaved(int task_id, int unit_id, const std::string& type) {
  Saved out;
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table saved(db->getHandle(), "vbx_cartoonTempData", vbx_cartoonTempData_fields);
    const sql::Record* r =
        runner_rows::OpenFirst(saved, "unitId == " + sql::intToStr(unit_id) + " AND type == '" +
                                          sql::escapeQuotes(type) + "' AND objId == " + sql::intToStr(task_id));
    if (r == nullptr) return;
    const auto twice = [](const std::string& t) {
      return DecodeUriComponent(DecodeUriComponent(t, TextCodePage::kUtf8), TextCodePage::kUtf8);
    };
    out.list = twice(runner_rows::Text(r, "detailList"));
    out.role = twice(runner_rows::Text(r, "role"));
  });
  return out;
}

}  // namespace

std::string RenderDubbingExtFrame(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  const int task_id = q.Int("objId");
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  const std::string& file_id = q.Text("fileId");
  tmpl::html_template page(template_path);
  kit::ApplyPassRows(page, q, kFrameRows);
  page["HW_OLDCANTOON"] << int(unit_type == 41);

  const std::string roles = ServiceRoles(q, unit_id);
  const int action_type = q.Is("ataskType", "42") ? 42 : 41;

  const dubbing::TaskRow task = dubbing::ReadTask(task_id);
  const std::string assigned = unit_type == 42 ? AssignedRoles(task.unit_list, unit_id, unit_type) : std::string();
  const dubbing::StoredResult result = dubbing::ReadResult(task_id, unit_id, unit_type, action_type);
  page["RESULT_SCORE"] << result.fraction;
  page["RESULT_UUID"] << result.uuid;
  page["OBJ_UNIT_SENDWAV"] << dubbing::SendWav(task_id, task.send_dat);

  const Saved saved = file_id.empty() ? ReadSaved(task_id, unit_id, std::to_string(unit_type))
                                      : ReadSaved(task_id, q.Int("resId"), file_id);

  // An activity resource lies in the folder its fileId names; a fileId that is no plain name
  // names no package.
  std::string title;
  const path::FsPath root = kit::UnitRootPath();
  if (DirectoryExists(root) && (file_id.empty() || IsPlainName(file_id))) {
    const path::FsPath folder =
        file_id.empty() ? kit::UnitPath(unit_type, unit_id) : path::Join(root, {"AcitivityRes", file_id});
    const std::string base = file_id.empty() ? kit::UnitAppPrefix(unit_type, unit_id)
                                             : "vbxapp://webapps/unit_zip_dl/AcitivityRes/" + file_id + "/";
    rapidjson::Document clip;
    const bool parsed = ParseJsonFile(path::Join(folder, "data.json"), clip);
    const rapidjson::Value* cartoon = kit::Member(&clip, "cartoon");
    if (cartoon != nullptr && cartoon->IsObject()) title = dubbing::SetCartoonMedia(page, *cartoon, base);
    dubbing::DetailSources in;
    in.activity = q.Text("activity");
    in.unit_type = unit_type;
    in.roles = roles;
    in.assigned = assigned;
    in.saved_list = saved.list;
    in.saved_role = saved.role;
    in.clip = parsed ? &clip : nullptr;
    kit::StorePageData(page, "JSON_DETAIL", "JSON_DETAIL_1167", dubbing::BuildDetailList(in, page), "[]");
  }
  page["DISP_TITLE"] << title;
  page["ACTIVITYROLES"] << roles;
  return page.process();
}

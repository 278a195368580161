// The contest training frame: one resource group's resources with their names, covers, package
// state and saved scores, and the group's submit state. Every render empties the local copy of
// the user's dubbing-upload list.
#include <map>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/contests/reading.h"
#include "vbxclient/voxbee/pages/contests/stage_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

struct Group {
  bool no_result = true;
  bool need_submit = false, can_submit = false, has_submit = false;
  int upload_audio = 0;
  std::string name;
};

// The file name of resPath cut to 259 characters, less its extension (from its last ".").
std::string FileId(const std::string& res_path) {
  std::string name = GetFileNameFromPath(res_path).substr(0, 259);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Text ids are synchronised training and always ready; otherwise the package's "__vbx__" (and
// for training type 1 "allSen.dat") in a folder that is one plain name.
bool PackageReady(int res_id, const std::string& res_path, int training_type) {
  if (res_id < 0) return true;
  path::FsPath folder;
  if (!contests::ActivityResFolder(contests::ResourceFolder(res_path), folder)) return false;
  if (!FileExists(path::Join(folder, "__vbx__"))) return false;
  return training_type != 1 || FileExists(path::Join(folder, "allSen.dat"));
}

// The matched group's local results: the first score of each resource; the submit flags.
std::map<int, double> GroupResults(sql::Database* db, int stage_id, int group_id, Group& g) {
  std::map<int, double> scores;
  sql::Table results(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
  if (!results.exists() ||
      !results.open("objId == " + sql::intToStr(-int64_t{stage_id}) + " AND type == " + sql::intToStr(group_id)))
    return scores;
  for (int i = 0; i < results.recordCount(); ++i) {
    const sql::Record* r = results.getRecord(i);
    if (r == nullptr) continue;
    const sql::Value* fraction = r->getValue("fraction");
    scores.emplace(runner_rows::Int32(r, "actionType"), fraction == nullptr || fraction->isNull() ? 0 : fraction->asDouble());
    if (runner_rows::Int64(r, "isReady") != 0) g.has_submit = true;
    g.can_submit = true;
  }
  return scores;
}

tmpl::row ResourceRow(const rapidjson::Value& res, const contests::StageInfo& info, const Group& g,
                      const std::map<int, double>& scores) {
  const rapidjson::Value* id = kit::Member(&res, "id");
  const int res_id = id != nullptr && id->IsString() ? -1 : kit::Int(&res, "id");
  const std::string res_path = kit::String(&res, "resPath");
  tmpl::row row;
  row["UNIT_ID"] = res_id;
  row["UNIT_TYPE"] = 1;
  row["UNIT_NAME"] = res_id < 0 ? std::string("[同步训练]") : contests::NameOrUnnamed(&res, "resName");
  row["UNIT_ZIPFILE"] = res_path;
  kit::Cover cover;
  kit::SetCover(row, cover, "UNIT_HAS_PIC", "UNIT_IMG_LOCAL", "UNIT_IMG_WEB");
  row["UNIT_RES_TYPE"] = kit::Int(&res, "resType");
  row["UNIT_TRAININGTYPE"] = info.training_type;
  row["UNIT_PARAMDATA"] = info.param_data;
  row["UNIT_FILE_ID"] = FileId(res_path);
  row["UNIT_UPLOAD_AUDIO"] = g.upload_audio;
  row["UNIT_SHOW_SCORE"] = info.show_score;
  if (kit::ApplyCoverRule(kit::String(&res, "resImg"), "", {.make_absolute = true, .flat = true}, cover))
    kit::SetCover(row, cover, "UNIT_HAS_PIC", "UNIT_IMG_LOCAL", "UNIT_IMG_WEB");
  row["UNIT_ZIP_STATUS"] = PackageReady(res_id, res_path, info.training_type) ? kit::kReady : kit::kNotReady;
  row["UNIT_DISP_SCORE0"] = "";
  const auto score = scores.find(res_id);
  if (g.need_submit && !g.has_submit && score != scores.end())
    row["UNIT_DISP_SCORE0"] = kit::ScoreText(score->second);
  else
    row["UNIT_DEFEN_STATUS"] = "none_defen";
  return row;
}

}  // namespace

std::string MainTrainingKydsIfmPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int activity_id = q.Int("activityId");
  const int stage_id = q.Int("stageId");
  const int group_id = q.Int("groupId");
  tmpl::html_template page(template_path);
  Group g;
  int rec_id = 0;
  int show_score = 0;
  sql::Database* db = runner::UserDatabase();
  if (db->isOpen()) {
    kit::Guarded([&] {
      sql::Table uploads(db->getHandle(), "vbx_filmMyDubUpload", vbx_filmMyDubUpload_fields);
      uploads.truncate();
      sql::Table stages(db->getHandle(), "vbx_activitystageinfo", vbx_activitystageinfo_fields);
      if (!stages.exists()) return;
      const contests::StageInfo info = contests::ReadStageInfo(db, stage_id);
      if (!info.found) return;
      rec_id = info.key;
      show_score = info.show_score;
      rapidjson::Document groups;
      const rapidjson::Value* group = nullptr;
      if (contests::ParseGroups(info.res_group_list, groups)) group = contests::FindGroup(groups, group_id);
      if (group != nullptr) {
        g.no_result = false;
        g.upload_audio = kit::Int(group, "uploadAudio");
        g.name = kit::String(group, "name");
        g.need_submit = g.upload_audio > 0;
      }
      std::map<int, double> scores;
      if (g.need_submit) scores = GroupResults(db, stage_id, group_id, g);
      tmpl::loop rows;
      if (const rapidjson::Value* list = kit::ArrayMember(group, "resList"))
        for (const rapidjson::Value& res : list->GetArray())
          if (res.IsObject()) rows.push_back(ResourceRow(res, info, g, scores));
      page["UNIT_INFO"] = std::move(rows);
    });
  }
  page["REC_ID"] << rec_id;
  page["NEED_SUBMIT"] << (g.need_submit ? 1 : 0);
  page["CAN_SUBMIT"] << (g.can_submit ? 1 : 0);
  page["HAS_SUBMIT"] << (g.has_submit ? 1 : 0);
  page["STAGE_ID"] << stage_id;
  page["ACTIVITY_ID"] << activity_id;
  page["RESGROUP_ID"] << group_id;
  page["RESGROUP_NAME"] << g.name;
  page["SHOW_SCORE"] << show_score;
  if (g.no_result) page["GROUP_NORESULT"] << kit::kNoResult;
  return page.process();
}

// The contest reading frame: one reading resource of a stage's group as clause rows marked up
// against the unit's reference sentences, its items and recording times for the page script,
// the join flag and the earlier result.
#include <pugixml.hpp>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/contests/reading.h"
#include "vbxclient/voxbee/pages/contests/stage_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// The list's items: clause rows for all but the last, every item in the page data, and the
// passage's recording time.
void Passage(tmpl::html_template& page, const pugi::xml_node& root, const path::FsPath& package,
             const std::string& folder, int res_id) {
  // Asked once before the loop, so all clauses of the page are marked up in the same way.
  const bool engine_ready = runner::IsLocalEngineReady();
  const std::string data = kit::XmlText(root, "data");
  const std::string prefix = contests::ActivityResPrefix(folder);
  kit::JsonWriter json;
  // The page data has the form {"xml": {"unitId", "data", "items": [...]}}. The array and both
  // objects stay open through the loop and are closed after it, before the text is taken.
  json.StartObject().Key("xml").StartObject().Key("unitId").Int(res_id).Key("data").Text(data);
  json.Key("items").StartArray();
  tmpl::loop clauses;
  int total = 0;
  for (pugi::xml_node node = root.child("items").child("item"); node; node = node.next_sibling("item")) {
    const contests::ReadingItem item = contests::ReadReadingItem(node);
    const path::FsPath wav = contests::PackageFile(package, item.play_url);
    // An item without a playUrl counts as 0 seconds and adds nothing to the total, yet its
    // itemRecTime below is still 3.
    const int seconds = item.play_url.empty() ? 0 : contests::WholeSeconds(wav);
    total += seconds;
    // An item without audio still gets the bare folder prefix as its playUrl, so isWavUrlEmpty is
    // what tells the two cases apart.
    json.StartObject().Key("itemId").Int(item.id).Key("playUrl").Text(prefix + item.play_url);
    json.Key("isWavUrlEmpty").Bool(item.play_url.empty()).Key("itemWavUrl").Text("").Key("itemScore").Double(0);
    json.Key("itemRecTime").Int(contests::ItemRecordTime(seconds)).EndObject();
    // Having a following item decides the role: the last item stands for the whole passage and
    // gets no clause row. A list with a single item gives no rows at all, only the passage values.
    if (node.next_sibling("item")) {
      std::string shown;
      const std::string html =
          contests::ClauseHtml(item, package, data, engine_ready, contests::NotReady::kContent, shown);
      tmpl::row row;
      row["CLAUSE_ID"] = item.id;
      // When no markup could be made, the plain content takes its place, so the clause still has
      // its text.
      row["CLAUSE_CONTENT"] = html.empty() ? shown : html;
      row["CLAUSE_BREAK"] = item.block == "Y" ? "<br/>" : "";
      clauses.push_back(std::move(row));
    } else {
      // `total` already includes this last item. With 20 seconds here the passage gets 30; without
      // audio nothing is written, and the 3 set by Render stands.
      if (!item.play_url.empty()) page["RECORD_TIME"] << contests::PassageRecordTime(seconds, total);
      page["IS_WAVURLEMPTY"] << (item.play_url.empty() ? "true" : "false");
    }
  }
  json.EndArray().EndObject().EndObject();
  kit::StorePageData(page, "LIST_XMLDATA", "LIST_XMLDATA_484", json.str());
  page["CLAUSE_INFO"] = std::move(clauses);
}

}  // namespace

std::string PopKydsReadingIfmPage::Render(const std::string& query) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  const int upload_audio = q.Int("uploadAudio");
  const int show_score = q.Int("showScore");
  page["SHOW_ANIMAL"] << (contests::ShowAnimal() ? 1 : 0);
  page["STAGE_ID"] << q.Text("stageId");
  page["ACTIVITY_ID"] << q.Text("activityId");
  page["RESGROUP_ID"] << q.Text("resGroupId");
  page["RES_ID"] << q.Text("resId");
  page["UPLOAD_AUDIO"] << upload_audio;
  page["SHOW_SCORE"] << show_score;
  const int stage_id = q.Int("stageId"), activity_id = q.Int("activityId");
  const int group_id = q.Int("resGroupId"), res_id = q.Int("resId");
  // This frame offers no neighbouring unit: nothing further down changes these four values.
  page["PRE_GO_HIDDEN"] << "go_hidden";
  page["PRE_GO_UNITID"] << 0;
  page["NEXT_GO_HIDDEN"] << "go_hidden";
  page["NEXT_GO_UNITID"] << 0;
  sql::Database* db = runner::UserDatabase();
  const bool open = db->isOpen();
  // A closed database reads as not joined, and the query is not tried.
  page["IS_JOINED"] << (open && contests::StageJoined(db, activity_id, stage_id) ? "1" : "0");
  // This must come before the result is read, since the group's upload flag decides whether there
  // is one to look for.
  const contests::StageResource res = contests::LookUpResource(db, stage_id, group_id, res_id);
  contests::ContestResult result;
  // Only groups with audio upload have their earlier result read. If there is no such row,
  // `result` keeps its initial values and the page is still drawn.
  if (res.upload && open)
    kit::Guarded([&] { contests::ReadContestResult(db, stage_id, activity_id, group_id, res_id, result); });
  page["RESULT_SCORE"] << result.score;
  page["RESULT_UUID"] << result.uuid;
  page["OBJ_UNIT_SENDWAV"] << (res.upload ? "Y" : "N");
  // The values from here to RECORD_TIME are set before the package is tried, so the page has a
  // title, a parseable empty object and a time even when the folder or its list.xml cannot be
  // used.
  page["DISP_TITLE"] << "";
  page["LIST_XMLDATA"] << "{}";
  page["RECORD_TIME"] << 3;
  path::FsPath package;
  pugi::xml_document doc;
  // The order matters: ActivityResFolder fills `package`, which the list.xml path is then built
  // from. A refused folder name stops the chain before any file is opened.
  if (DirectoryExists(kit::UnitRootPath()) && contests::ActivityResFolder(res.folder, package) &&
      kit::LoadXml(path::Join(package, "list.xml"), doc)) {
    page["DISP_TITLE"] << res.group_name + " [" + res.res_name + "]";
    // A document without an "xml" root passes a null pugixml node. The item loop then runs zero
    // times and the page data holds an empty items array.
    Passage(page, doc.child("xml"), package, res.folder, res_id);
  }
  // The second level's fileId is used as just such a folder name to find the same package.
  page["FILE_ID"] << res.folder;
  return page.process();
}

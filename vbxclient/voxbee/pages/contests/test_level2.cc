// The contest test's second level: one test resource's video, its section tree, recordings,
// section scores and proposals for the page script, the earlier result and the join flag.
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
#include "vbxclient/voxbee/util/file_util.h"

// Fills the page from three sources in turn: the query, the user database and the list.xml of the
// resource package. A closed database or an unreadable package does not stop the page, which is
// still processed with what the other sources gave.
std::string PopKydsTestLevel2Page::Render(const std::string& query) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  const std::string file_id = q.Text("fileId");
  const int stage_id = q.Int("stageId"), activity_id = q.Int("activityId");
  const int group_id = q.Int("resGroupId"), res_id = q.Int("resId");
  page["_CALLER_"] << q.Text("caller");
  page["STAGE_ID"] << stage_id;
  page["ACTIVITY_ID"] << activity_id;
  page["RES_GROUP_ID"] << group_id;
  page["RES_ID"] << res_id;
  page["FILE_ID"] << file_id;
  page["UPLOAD_AUDIO"] << q.Int("uploadAudio");
  page["SHOW_SCORE"] << q.Int("showScore");
  // Sets bit 30 of the activity id: activity 5 becomes 0x40000005, which is 1073741829. The detour
  // through uint32_t keeps the bit operation unsigned.
  page["TEST_ID_MARK"] << int(uint32_t(activity_id) | 0x40000000u);
  page["IFLY_ACTIVITY_ENABLE"] << (runner::XfSpeechEvaluationForActivityEnable() ? "1" : "0");
  sql::Database* db = runner::UserDatabase();
  const bool open = db->isOpen();
  contests::ContestResult result;
  // ReadContestResult lets sql::Exception pass, hence the Guarded wrapper. StageJoined below needs
  // none, since it answers false after an exception. Its return value is not needed: with no
  // stored row the page shows what result holds.
  if (open) kit::Guarded([&] { contests::ReadContestResult(db, stage_id, activity_id, group_id, res_id, result); });
  page["RESULT_SCORE"] << result.score;
  page["RESULT_UUID"] << result.uuid;
  page["IS_JOINED"] << (open && contests::StageJoined(db, activity_id, stage_id) ? "1" : "0");
  path::FsPath package;
  pugi::xml_document doc;
  // Declared outside the block because the nodes and recordings are stored after it, whether or
  // not list.xml was loaded.
  kit::TaskTree tree;
  bool loaded = false;
  // The order matters: ActivityResFolder fills package, and only then can the path of list.xml be
  // built from it.
  if (DirectoryExists(kit::UnitRootPath()) && contests::ActivityResFolder(file_id, package) &&
      kit::LoadXml(path::Join(package, "list.xml"), doc)) {
    loaded = true;
    const pugi::xml_node xml = doc.child("xml");
    page["PLAY_BEEP"] << (xml.child("playBeep") && kit::XmlFlag(xml, "playBeep") ? 1 : 0);
    const std::string prefix = contests::ActivityResPrefix(file_id);
    const std::string video = kit::XmlText(xml, "videoUrl"), overlay = kit::XmlText(xml, "overlayUrl");
    const std::string answer = kit::XmlText(xml, "answerUrl"), report = kit::XmlText(xml, "reportUrl");
    // The answer and report addresses are set only when list.xml has them, while VIDEO_URL and
    // OVERLAY_URL below are set to empty text in that case. The check also keeps a bare prefix
    // from passing for an address.
    if (!answer.empty()) page["ANSWER_URL"] << prefix + answer;
    if (!report.empty()) page["REPORT_URL"] << prefix + report;
    // The video needs an absolute application address, so the first three characters of the prefix
    // give way to the vbxapp scheme. substr(3) throws for a prefix shorter than that.
    page["VIDEO_URL"] << (video.empty() ? video : "vbxapp://webapps/" + prefix.substr(3) + video);
    page["OVERLAY_URL"] << (overlay.empty() ? overlay : prefix + overlay);
    tree = kit::BuildTaskTree(xml);
    kit::StorePageData(page, "JSON_SECTION", "JSON_SECTION_414", tree.sections, "[]");
    page["TOTAL_SCORE"] << tree.total_score;
    page["REQUIREMENT"] << tree.requirement;
    kit::StorePageData(page, "PROPOSAL", "PROPOSAL467", tree.advice, "[]");
  }
  // Runs without list.xml too, so the page script gets an empty array to parse; the sections and
  // the proposals are stored only after a successful load.
  kit::StorePageData(page, "JSON_ZNODES", "JSON_ZNODES477", loaded ? tree.nodes : "[]", "[]");
  kit::StorePageData(page, "JSON_MP3RECS", "JSON_MP3RECS485", loaded ? tree.recordings : "[]", "[]");
  return page.process();
}

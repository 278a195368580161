// The contest reading's second level: one clause of the passage with its markup, audio and
// recording time, and the clauses before and after it.
#include <pugixml.hpp>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/contests/reading.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// The walk over the items: the found one's values, the one before it and the one after it
// (the last item is never offered as the one after).
void Clause(tmpl::html_template& page, const pugi::xml_node& root, const path::FsPath& package,
            const std::string& file_id, int clause_id) {
  const bool engine_ready = runner::IsLocalEngineReady();
  const std::string data = kit::XmlText(root, "data");
  // -1 means there is no neighbour. The tests after the loop use >= 0, so an item with id 0 still
  // counts as one.
  int before = -1, after = -1;
  bool found = false;
  for (pugi::xml_node node = root.child("items").child("item"); node; node = node.next_sibling("item")) {
    const contests::ReadingItem item = contests::ReadReadingItem(node);
    // Until the clause is found this is overwritten at each item, so it ends as the id directly
    // before it.
    if (!found && item.id != clause_id) before = item.id;
    // With ids 1, 2, 3 and 9, clause 2 gets 1 before and 3 after. Clause 3 gets 2 before and
    // nothing after, because 9 is the closing passage item, which the first frame gives no row
    // either.
    if (found && node.next_sibling("item")) {
      after = item.id;
      break;
    }
    // The walk goes on after the match, since the id after it is only known one step later.
    if (item.id != clause_id) continue;
    found = true;
    page["CLAUSE_ID"] << item.id;
    std::string shown;
    // Unlike the first frame, this one asks for the normalised content as reference when the
    // engine is not ready.
    const std::string html =
        contests::ClauseHtml(item, package, data, engine_ready, contests::NotReady::kNormalized, shown);
    page["CLAUSE_CONTENT"] << (html.empty() ? shown : html);
    page["IS_WAVURLEMPTY"] << (item.play_url.empty() ? "true" : "false");
    page["CLAUSE_PLAYURL"] << contests::ActivityResPrefix(file_id) + item.play_url;
    page["XML_DATA"] << data;
    // Without audio the item's own evalSecond is used as it stands, with no factor and no lower
    // limit. With audio, 4 seconds give (12 + 1) / 2 = 6.
    page["RECORD_TIME"] << (item.play_url.empty()
                                ? item.eval_second
                                : contests::ItemRecordTime(
                                      contests::WholeSeconds(contests::PackageFile(package, item.play_url))));
  }
  // The buttons stay hidden, with id -1, as Render set them unless a neighbour was found.
  if (before >= 0) {
    page["PRE_GO_HIDDEN"] << "";
    page["PRE_GO_CLAUSEID"] << before;
  }
  if (after >= 0) {
    page["NEXT_GO_HIDDEN"] << "";
    page["NEXT_GO_CLAUSEID"] << after;
  }
}

}  // namespace

std::string PopKydsReadingLevel2IfmPage::Render(const std::string& query) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  const std::string file_id = q.Text("fileId");
  page["SHOW_ANIMAL"] << (contests::ShowAnimal() ? 1 : 0);
  page["STAGE_ID"] << q.Text("stageId");
  page["ACTIVITY_ID"] << q.Text("activityId");
  page["RESGROUP_ID"] << q.Text("resGroupId");
  page["RES_ID"] << q.Text("resId");
  // Only the title uses this lookup. The package folder comes from the query's fileId, so the
  // clause can be shown even when the resource is not found and its names are empty.
  const contests::StageResource res =
      contests::LookUpResource(runner::UserDatabase(), q.Int("stageId"), q.Int("resGroupId"), q.Int("resId"));
  page["FILE_ID"] << file_id;
  // The asked-for id is set first and stands if the list cannot be loaded or does not hold the
  // clause.
  page["CLAUSE_ID"] << q.Text("cId");
  page["PRE_GO_HIDDEN"] << "go_hidden";
  page["PRE_GO_CLAUSEID"] << -1;
  page["NEXT_GO_HIDDEN"] << "go_hidden";
  page["NEXT_GO_CLAUSEID"] << -1;
  page["RECORD_TIME"] << 3;
  page["DISP_TITLE"] << "";
  path::FsPath package;
  pugi::xml_document doc;
  // The fileId is held to the same plain-name rule as a folder from the database. If any of the
  // three steps fails, the defaults above are what the page shows.
  if (DirectoryExists(kit::UnitRootPath()) && contests::ActivityResFolder(file_id, package) &&
      kit::LoadXml(path::Join(package, "list.xml"), doc)) {
    page["DISP_TITLE"] << res.group_name + " [" + res.res_name + "]";
    Clause(page, doc.child("xml"), package, file_id, q.Int("cId"));
  }
  return page.process();
}

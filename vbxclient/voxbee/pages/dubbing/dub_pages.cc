// The outer dubbing page and the watch page: values of the query handed on as rows.
#include <cstdlib>

#include "vbxclient/voxbee/pages/dubbing/dub_rows.h"
#include "vbxclient/voxbee/pages/dubbing/dubbing_pages.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using kit::PassRow;
using kit::Source;

// Fills the templates of the outer dubbing page and of the watch page from the query. Most values
// pass through the two tables of PassRow, each naming a template key, the way its value is read
// and the query parameter; a row with an empty key pulls in a shared group of rows. The renderers
// set by hand only what needs working out, then apply their table and process the page.
constexpr PassRow kPopDubbingRows[] = {
    {"USER_NAME", Source::kUserName},
    {"_CALLER_", Source::kText, "caller"},
    {"", Source::kGroup, {}, kit::kAlways, &dubbing::kClipContextGroup},
    {"", Source::kGroup, {}, kit::kAlways, &dubbing::kBookContextFreeUseGroup},
    {"AOBHID", Source::kText, "aobjId"},
    {"ATASKTYPE", Source::kText, "ataskType"},
    {"AUNITID", Source::kText, "aunitId"},
    {"ATASKID", Source::kText, "ataskId"},
    {"AUNITTYPE", Source::kText, "aunitType"},
    {"AQUESTIONL", Source::kText, "aquestionl"},
    {"AQUESTIONW", Source::kText, "aquestionw"},
    {"AZIPFILE", Source::kText, "azipFile"},
    {"ASCORE", Source::kText, "ascore"},
    {"", Source::kGroup, {}, kit::kAlways, &kit::kActivityStageGroup},
    {"SHOWSCORE", Source::kText, "isShowScore"},
    {"ISLIMITEVENT", Source::kTextOrZero, "isLimitEvent"},
};

constexpr PassRow kWatchRows[] = {
    {"_CALLER_", Source::kText, "caller"},
    {"UNIT_TITLE", Source::kBase64, "title"},
    {"UNIT_USERSOCRE", Source::kText, "subScore"},
    {"UNIT_ALLSOCRE", Source::kText, "suballScore"},
    {"UNIT_SUBTITLE", Source::kUrlDecoded, "subcontent"},
    {"PLAYMP4_URL", Source::kText, "unitMp4"},
    {"UNIT_SUBUNITTYPE", Source::kText, "subunitType"},
};

}  // namespace

std::string RenderPopDubbing(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  dubbing::SetCatalogOptions(page);
  dubbing::SetUnitOrClip(page, q);
  kit::ApplyPassRows(page, q, kPopDubbingRows);
  return page.process();
}

std::string RenderDubbingWatch(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  const std::string& mp4 = q.Text("mp4File");
  const std::string& film = q.Text("mydubFilm");
  std::string play;
  if (film == "99" || film == "98" || film == "97") {
    play = mp4;
  } else if (!mp4.empty()) {
    const std::vector<std::string> pieces = SplitString(mp4, "@", false);
    if (!pieces.empty()) play = pieces.front();
  }
  page["PLAY_URL"] << play;
  const double s = ParseDouble(q.Text("subScore"));
  const double a = ParseDouble(q.Text("suballScore"));
  const double ratio = s * 100 / a;
  // 45 of 150 is 30 and still red, 60 of 150 is 40 and yellow, above 50 is green. A total of 0
  // makes the ratio infinite or not a number, which fails both range tests and so ends in green,
  // as a negative ratio does.
  page["UNIT_SCORETYPE"] << (ratio >= 0 && ratio <= 30 ? "fmt_red" : ratio > 30 && ratio <= 50 ? "fmt_yellow"
                                                                                                 : "fmt_green");
  kit::ApplyPassRows(page, q, kWatchRows);
  return page.process();
}

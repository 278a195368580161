// What the dubbing pages share: the clip unit type, the catalog option loops with their spacing
// rule, the cover rule of the dubbing covers, the clip row and the web-address test.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace dubbing {

inline constexpr int kClipType = 131;

enum ListKind { kUploads = 0, kContestUploads = 1, kShares = 2, kMyShares = 3 };

// A display name of the runner's vocabularies (GBK) as the page shows it, in UTF-8: a name of
// exactly four bytes is its first character, "&nbsp;&nbsp;&nbsp;" and its second character.
std::string SpacedName(std::string_view gbk);

// UNIT_VOICETYPE_PARAM, UNIT_FILMTYPE_PARAM and UNIT_DIFFICULTY_PARAM from copies of the runner's
// vocabularies, in map order; an empty vocabulary leaves its loop unset.
void SetCatalogOptions(tmpl::html_template& page);

// The dubbing cover of a preview address (made absolute unless it holds "http://" or "https://",
// looked for in activity_img_dl/dubbing), with or without the picture test of the local copy.
kit::Cover DubCover(const std::string& preview, bool check_image);
void SetDubCover(tmpl::row& row, const kit::Cover& cover);

// True when the text holds "http://" or "https://" anywhere.
bool HasWebScheme(std::string_view text);

// The clip's context a calling page hands on: CHARTOON_NAME (URL-decoded "name"), RES_URL,
// PARAM_DATA and SERVICE_URL; then the unit's book context OBJ_ID, BOOK_TYPE, BOOK_ID, LESSON_ID and
// EVAL_STATE, 0 each in the free-use mode ("FreeUse") or as they stand ("Plain", with UNIT_ID and
// UNIT_TYPE before them).
extern const kit::PassGroup kClipContextGroup;
extern const kit::PassGroup kBookContextFreeUseGroup;
extern const kit::PassGroup kUnitContextPlainGroup;

// UNIT_ID and UNIT_TYPE: the clip ("cartoonId", 131) in the free-use mode, else "unitId" and
// "unitType" as they stand.
void SetUnitOrClip(tmpl::html_template& page, const kit::Query& q);

// A clip row of the album detail page and the clip catalog from a vbx_filmtrackNewcatalog row.
tmpl::row ClipRow(const sql::Record* clip, bool first);

// The bytes of the text escaped as libcurl escapes them (everything but letters, digits and
// "-._~" as %XX).
std::string CurlEscape(std::string_view text);

}  // namespace dubbing

namespace dubbing {

// The first vbx_tasklist row of a task (only for a task id above 0; a database error ends the
// read with what was read).
struct TaskRow {
  std::string send_dat;
  std::string unit_list;
};
TaskRow ReadTask(int task_id);

// The first vbx_resultlist row of the unit's result (only for a task id above 0). `looked` tells
// that the table was read.
struct StoredResult {
  bool looked = false;
  bool found = false;
  std::string uuid;
  double fraction = 0;
};
StoredResult ReadResult(int task_id, int unit_id, int unit_type, int action_type);

// "Y" only for a task id above 0 whose send flag is exactly "Y".
inline const char* SendWav(int task_id, const std::string& send_dat) {
  return task_id > 0 && send_dat == "Y" ? "Y" : "N";
}

// The media of a cartoon object under the web base: DATE_PLAYMP3, DATE_PLAYMP4, DATE_PLAYJPG,
// DATE_PLAYMP4URL and EVAL_DAT are set; the title (double quotes escaped) comes back for
// DISP_TITLE.
std::string SetCartoonMedia(tmpl::html_template& page, const rapidjson::Value& cartoon, const std::string& base);

}  // namespace dubbing

/*
 * Holds what the dubbing pages share: groups of pass-through rows, the filter vocabularies, cover
 * and clip rows, cartoon media keys and the reading of stored tasks and results. Its functions
 * write into a page or row owned by the caller, or return plain values. The two readers open the
 * user database themselves and swallow a guard failure, so callers see default fields instead of
 * an error.
 */
#include "vbxclient/voxbee/pages/dubbing/dub_rows.h"

#include <curl/curl.h>

#include <array>
#include <map>

#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace dubbing {

namespace {
using kit::PassRow;
using kit::Source;
constexpr PassRow kClipContext[] = {
    {"CHARTOON_NAME", Source::kUrlDecoded, "name"},
    {"RES_URL", Source::kText, "resUrl"},
    {"PARAM_DATA", Source::kText, "paramData"},
    {"SERVICE_URL", Source::kText, "serviceUrl"},
};
constexpr PassRow kBookContextFreeUse[] = {
    {"OBJ_ID", Source::kText, "objId", kit::kZeroInFreeUse},
    {"BOOK_TYPE", Source::kText, "bookType", kit::kZeroInFreeUse},
    {"BOOK_ID", Source::kText, "bookId", kit::kZeroInFreeUse},
    {"LESSON_ID", Source::kText, "lessonId", kit::kZeroInFreeUse},
    {"EVAL_STATE", Source::kEvalStateOrParam, {}, kit::kZeroInFreeUse},
};
constexpr PassRow kUnitContextPlain[] = {
    {"UNIT_ID", Source::kText, "unitId"},     {"UNIT_TYPE", Source::kText, "unitType"},
    {"OBJ_ID", Source::kText, "objId"},       {"BOOK_TYPE", Source::kText, "bookType"},
    {"BOOK_ID", Source::kText, "bookId"},     {"LESSON_ID", Source::kText, "lessonId"},
    {"EVAL_STATE", Source::kEvalStateOrParam},
};
}  // namespace

// The row tables of the pages store the addresses of these three groups, so they have to remain
// objects with static storage.
const kit::PassGroup kClipContextGroup{kClipContext};
const kit::PassGroup kBookContextFreeUseGroup{kBookContextFreeUse};
const kit::PassGroup kUnitContextPlainGroup{kUnitContextPlain};

void SetUnitOrClip(tmpl::html_template& page, const kit::Query& q) {
  // Free use identifies the clip by cartoonId and fixes the type to kClipType; otherwise both
  // values come from the query as they are.
  if (kit::IsFreeUse(q)) {
    page["UNIT_ID"] << q.Text("cartoonId");
    page["UNIT_TYPE"] << kClipType;
  } else {
    page["UNIT_ID"] << q.Text("unitId");
    page["UNIT_TYPE"] << q.Text("unitType");
  }
}

std::string SpacedName(std::string_view gbk) {
  // Four bytes are two characters when each takes two bytes. Such a name AB becomes A, three
  // non-breaking-space entities, B. The result is therefore HTML text, and escaping it again would
  // show the entities literally.
  if (gbk.size() == 4) {
    const std::wstring wide = AnsiToUnicode(gbk);
    if (wide.size() >= 2) {
      std::wstring spaced;
      spaced += wide[0];
      spaced += L"&nbsp;&nbsp;&nbsp;";
      spaced += wide[1];
      return AnsiToUtf8(UnicodeToAnsi(spaced));
    }
  }
  return AnsiToUtf8(gbk);
}

void SetCatalogOptions(tmpl::html_template& page) {
  using Vocabulary = std::map<std::string, std::string>;
  // The maps are copied inside the callback, so the rows are built without touching the shared
  // caches. Their order here has to match kNames below.
  const std::array<Vocabulary, 3> maps = runner::WithSharedCaches([](runner::SharedCaches& c) {
    return std::array<Vocabulary, 3>{c.cartoonVoiceTypes, c.cartoonFilmTypes, c.cartoonDifficulties};
  });
  static constexpr std::array<std::string_view, 3> kNames = {"VOICETYPE", "FILMTYPE", "DIFFICULTY"};
  for (size_t i = 0; i < maps.size(); ++i) {
    // An empty vocabulary leaves its loop key unset. For the others the stem builds all keys:
    // "UNIT_FILMTYPE" gives the loop UNIT_FILMTYPE_PARAM with rows of UNIT_FILMTYPE_VALUE and
    // UNIT_FILMTYPE_NAME.
    if (maps[i].empty()) continue;
    const std::string stem = "UNIT_" + std::string(kNames[i]);
    tmpl::loop rows;
    // The map is sorted by text, so the value "10" comes before "2".
    for (const auto& [value, name] : maps[i]) {
      tmpl::row r;
      r[stem + "_VALUE"] = AnsiToUtf8(value);
      r[stem + "_NAME"] = SpacedName(name);
      rows.push_back(std::move(r));
    }
    page[stem + "_PARAM"] = std::move(rows);
  }
}

kit::Cover DubCover(const std::string& preview, bool check_image) {
  kit::Cover cover;
  kit::CoverRule rule;
  rule.make_absolute = true;
  // The upload and share lists ask for the image check; ClipRow and the album list do not.
  rule.check_image = check_image;
  kit::ApplyCoverRule(preview, "dubbing", rule, cover);
  return cover;
}

void SetDubCover(tmpl::row& row, const kit::Cover& cover) {
  kit::SetCover(row, cover, "UNIT_HAS_PIC", "UNIT_IMG_LOCAL", "UNIT_IMG_WEB");
}

bool HasWebScheme(std::string_view text) {
  // Finds a scheme anywhere in the text, not just at its start.
  return text.find("http://") != std::string_view::npos || text.find("https://") != std::string_view::npos;
}

tmpl::row ClipRow(const sql::Record* clip, bool first) {
  const int64_t id = runner_rows::Int64(clip, "unitId");
  tmpl::row r;
  r["UNIT_TYPE"] = kClipType;
  r["UNIT_ID"] = id;
  r["UNIT_NAME"] = runner_rows::Text(clip, "name");
  // Callers pass true for the first row only, so one clip of a list starts out open.
  r["UNIT_IS_OPEN"] = first;
  r["UNIT_IS_ENABLE"] = runner_rows::Int64(clip, "enable");
  r["UNIT_IS_NEW"] = runner_rows::Int64(clip, "isNew");
  SetDubCover(r, DubCover(runner_rows::Text(clip, "previewImg"), false));
  r["UNIT_ZIPFILE"] = runner_rows::Text(clip, "zipUrl");
  r["UNIT_ZIP_STATUS"] =
      runner::IsUnitZipFileReady(kClipType, runner_rows::Int32(clip, "unitId")) ? kit::kReady : kit::kNotReady;
  return r;
}

std::string CurlEscape(std::string_view text) {
  // Needed before the call: curl takes a length of 0 as a request to measure the text itself,
  // which an empty view cannot support.
  if (text.empty()) return {};
  // Slashes are escaped too: "a b/c.mp4" becomes "a%20b%2Fc.mp4".
  char* escaped = curl_easy_escape(nullptr, text.data(), int(text.size()));
  if (escaped == nullptr) return {};
  std::string out(escaped);
  // The buffer belongs to curl and must go back through curl_free, after its text has been copied.
  curl_free(escaped);
  return out;
}

}  // namespace dubbing

#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace dubbing {

TaskRow ReadTask(int task_id) {
  TaskRow out;
  // Without a positive id the database is not opened; an unknown task gives the same empty fields.
  if (task_id <= 0) return out;
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table tasks(db->getHandle(), "vbx_tasklist", vbx_tasklist_fields);
    const sql::Record* r = runner_rows::OpenFirst(tasks, "taskId == " + sql::intToStr(task_id));
    if (r == nullptr) return;
    out.send_dat = runner_rows::Text(r, "sendDat");
    out.unit_list = runner_rows::Text(r, "unitList");
  });
  return out;
}

StoredResult ReadResult(int task_id, int unit_id, int unit_type, int action_type) {
  StoredResult out;
  if (task_id <= 0) return out;
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table results(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    if (!results.exists()) return;
    // Set before the query runs, so looked without found covers both a failed query and one with
    // no row. With no task, database or result table looked is not set, and RenderDubbingPractice
    // tells the two cases apart.
    out.looked = true;
    if (!results.open("objId ==" + sql::intToStr(task_id) + " AND unitId ==" + sql::intToStr(unit_id) +
                      " AND type ==" + sql::intToStr(unit_type) + " AND actionType ==" + sql::intToStr(action_type)))
      return;
    const sql::Record* r = results.getTopRecord();
    if (r == nullptr) return;
    out.found = true;
    out.uuid = runner_rows::Text(r, "resultUuid");
    const sql::Value* v = r->getValue("fraction");
    out.fraction = v == nullptr ? 0.0 : v->asDouble();
  });
  return out;
}

std::string SetCartoonMedia(tmpl::html_template& page, const rapidjson::Value& cartoon, const std::string& base) {
  const std::string video = kit::String(&cartoon, "video");
  page["DATE_PLAYMP3"] << kit::String(&cartoon, "bgMusic");
  page["DATE_PLAYMP4"] << video;
  page["DATE_PLAYJPG"] << base + kit::String(&cartoon, "previewImg");
  page["DATE_PLAYMP4URL"] << base + CurlEscape(video);
  page["EVAL_DAT"] << kit::String(&cartoon, "datFile");
  // The title is returned, not set, because the caller writes it to the page only once the content
  // is known to be usable.
  return EscapeDoubleQuotes(kit::String(&cartoon, "name"));
}

}  // namespace dubbing

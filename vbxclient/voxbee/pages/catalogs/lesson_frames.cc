// The lesson frames: the units of one lesson, from the service's part list (textbook, phonics and
// topic lessons) or from a local catalog's lesson list (extension-book and phonetic lessons).
#include "platform/system/system.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/pages/catalogs/catalog_pages.h"
#include "vbxclient/voxbee/pages/catalogs/unit_lists.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/web/httpclient_textbook.h"

namespace {

using catalogs::kAnyType;
using catalogs::UnitLoop;
using catalogs::UnitPicture;

constexpr int kByMode = -2;  // unit type 1 for mode 1, else 0

// ---- Frames over the service's part list ----
struct PartListFrame {
  catalogs::UnitList units;
  int unit_type;              // asked for; kByMode
  bool eval_state;            // EVAL_STATE before the request
  bool textbook_header;       // BOOK_TYPE, MODE and LESSON_NO besides BOOK_ID and LESSON_ID
  bool store_reply;           // the runner keeps the reply for the exercise pages
  bool debug_output;          // the reply also goes to the debugger output
  bool lists_after_failure;   // a failed request still sets the (empty) lists and markers
};

constexpr UnitLoop kTextbookLoops[] = {{0, "UNIT_INFO_A", "INFOA_NORESULT"}, {kAnyType, "UNIT_INFO_B", "INFOB_NORESULT"}};
constexpr UnitPicture kTextbookPictures[] = {
    {0, "images/muban_shu.png"}, {1, "images/muban_shu1.png"}, {10, "images/muban_shu10_xl.png"}};
constexpr UnitLoop kPhonicsLoops[] = {{14, "UNIT_INFO_A", "INFOA_NORESULT"},
                                      {15, "UNIT_INFO_B", "INFOB_NORESULT"},
                                      {16, "UNIT_INFO_C", "INFOC_NORESULT"},
                                      {17, "UNIT_INFO_D", "INFOD_NORESULT"}};
constexpr UnitPicture kPhonicsPictures[] = {{14, "images/muban_shu14.jpg"},
                                            {15, "images/muban_shu15.jpg"},
                                            {16, "images/muban_shu16.jpg"},
                                            {17, "images/muban_shu17.jpg"}};
constexpr UnitLoop kTopicLoops[] = {{1, "UNIT_INFO", "INFOA_NORESULT"}};

const PartListFrame kPartListFrames[] = {
    // textbook lesson
    {{.loops = kTextbookLoops, .pictures = kTextbookPictures, .remark = catalogs::Remark::kWhenText,
      .textbook_cells = true},
     kByMode, true, true, true, false, false},
    // phonics lesson
    {{.loops = kPhonicsLoops, .pictures = kPhonicsPictures}, -1, false, false, false, false, false},
    // topic lesson
    {{.loops = kTopicLoops, .cover_kind = "topic"}, 1, true, false, true, true, true},
};

int EvalState(const kit::Query& q) { return !runner::IsRealTimeEvalMode() && q.Int("lessonId") != 0 ? 1 : 0; }

std::string RenderPartListFrame(const path::FsPath& template_path, const std::string& query, const PartListFrame& f) {
  const kit::Query q(query);
  catalogs::UnitLists units(f.units);
  tmpl::html_template page(template_path);
  if (f.eval_state) page["EVAL_STATE"] << EvalState(q);
  const int lesson_id = q.Int("lessonId");
  const int unit_type = f.unit_type == kByMode ? (q.Int("mode") == 1 ? 1 : 0) : f.unit_type;
  httpclient_getLessonPartList request(runner::ServerUrl());
  request.setParams(kit::UniqueStamp(), lesson_id, unit_type);
  if (request.excutePost() && request.isSuccess()) {
    const std::string& reply = request.getResponse();
    if (f.store_reply) runner::SetLessonPartListJson(reply);
    if (f.debug_output) sysinfo::DebugOutput(reply);
    page["BOOK_ID"] << q.Int("bookId");
    page["LESSON_ID"] << lesson_id;
    if (f.textbook_header) {
      page["BOOK_TYPE"] << q.Int("bookType");
      page["MODE"] << q.Int("mode");
      page["LESSON_NO"] << DecodeUriComponent(q.Text("lessonNo"), TextCodePage::kUtf8);
    }
    kit::ReadListPage(
        reply, [](const rapidjson::Value& doc) { return kit::ArrayMember(&doc, "data"); },
        [&](const rapidjson::Value& unit) {
          units.Add(unit);
          return true;
        });
    units.Set(page);
  } else if (f.lists_after_failure) {
    units.Set(page);
  }
  return page.process();
}

// ---- Frames over a catalog's lesson list ----
struct CatalogFrame {
  catalogs::UnitList units;
  bool sys_database;  // else the user's database
  const char* table;
  const sql::Field* fields;
  const char* condition_tail;
  const char* lesson_member;  // the member the wanted lesson is compared with
  bool lesson_no_of_lesson;   // LESSON_NO is the lesson's lessonNo, else ""
  bool eval_state;            // EVAL_STATE before the database work
  bool book_type;             // BOOK_TYPE from the query
};

constexpr UnitLoop kExtensionLoops[] = {{kAnyType, "UNIT_INFO", "INFOA_NORESULT"}};
constexpr UnitPicture kExtensionPictures[] = {{kAnyType, "images/muban_shu19.jpg"}};
constexpr UnitLoop kPhoneticLoops[] = {{0, "UNIT_INFO", "INFOA_NORESULT"}};
constexpr UnitPicture kPhoneticPictures[] = {{kAnyType, "images/muban_shu11.png"}};

const CatalogFrame kCatalogFrames[] = {
    // extension-book lesson
    {{.loops = kExtensionLoops, .pictures = kExtensionPictures, .id_member = "unitNo", .fixed_type = 23,
      .picture_member = nullptr, .zip_member = "zipFile",
      .readiness = catalogs::Readiness::kMarker, .remark = catalogs::Remark::kWhenPresent},
     true, "vbx_wordExBookCatalog", vbx_wordExBookCatalog_fields, "", "lessonNo", false, false, true},
    // phonetic lesson
    {{.loops = kPhoneticLoops, .pictures = kPhoneticPictures, .zip_member = "zipFile"},
     false, "vbx_phoneticcatalog", vbx_phoneticcatalog_fields, " AND isDel <> 1", "lessonId", true, true, false},
};

std::string RenderCatalogFrame(const path::FsPath& template_path, const std::string& query, const CatalogFrame& f) {
  const kit::Query q(query);
  catalogs::UnitLists units(f.units);
  tmpl::html_template page(template_path);
  if (f.eval_state) page["EVAL_STATE"] << EvalState(q);
  const bool done = kit::Guarded([&] {
    sql::Database* db = f.sys_database ? runner::SysDatabase() : runner::UserDatabase();
    if (db == nullptr || !db->isOpen()) return;
    const int book_id = q.Int("bookId");
    int wanted = q.Int("lessonId");
    if (f.book_type) page["BOOK_TYPE"] << q.Int("bookType");
    page["BOOK_ID"] << book_id;
    page["LESSON_ID"] << wanted;
    sql::Table catalog(db->getHandle(), f.table, f.fields);
    rapidjson::Document lessons;
    if (book_id > 0 && catalog.open("bookId == " + sql::intToStr(book_id) + f.condition_tail) &&
        catalog.recordCount() > 0 && kit::ParseJson(runner_rows::Text(catalog.getRecord(0), "lessonList"), lessons) &&
        lessons.IsArray()) {
      for (const rapidjson::Value& lesson : lessons.GetArray()) {
        const int key = kit::Int(&lesson, f.lesson_member);
        if (wanted == 0) wanted = key;
        if (key != wanted) continue;
        page["LESSON_NO"] << (f.lesson_no_of_lesson ? kit::String(&lesson, "lessonNo") : std::string());
        page["LESSON_ID"] << key;
        if (const rapidjson::Value* list = kit::ArrayMember(&lesson, "unitList"))
          for (const rapidjson::Value& unit : list->GetArray()) units.Add(unit);
      }
    }
    units.Set(page);
  });
  if (!done) return "";
  return page.process();
}

}  // namespace

std::string RenderPartListPage(const path::FsPath& template_path, const std::string& query, int frame) {
  return RenderPartListFrame(template_path, query, kPartListFrames[frame]);
}

std::string RenderCatalogLessonPage(const path::FsPath& template_path, const std::string& query, int frame) {
  return RenderCatalogFrame(template_path, query, kCatalogFrames[frame]);
}

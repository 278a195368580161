// The oral test catalogue pages: the units of one part from vbx_partabccatalog, one row each with
// its picture, package address and readiness; the oral test list picks the part by the grade and
// the student's area.
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// Lists the units of one oral test part as template rows, with a single page class serving four
// pages that differ in their template and their constant row. Render settles the unit type first,
// opens vbx_partabccatalog for it and then turns each record into a template row. On the by-grade
// page the type comes from the user's grade, narrowed by the user's area, with type 6 as the
// fallback. The Make functions at the end bind each page to its constant row at compile time.
struct OralListRow {
  int unit_type;        // 0: by grade and area
  const char* picture;  // when "picurl" is empty
};

constexpr OralListRow kOralTestList{0, "images/muban_shu18.jpg"};
constexpr OralListRow kPartA{4, "images/L_030102.jpg"};
constexpr OralListRow kPartB{5, "images/L_045602.jpg"};
constexpr OralListRow kPartC{6, "images/L_070102.jpg"};

// For type 4 this gives "unitType == 4 AND isDel <> 1". A record whose isDel is NULL is left out
// too, because NULL <> 1 is not true in SQL.
std::string PartCondition(int unit_type) { return "unitType == " + sql::intToStr(unit_type) + " AND isDel <> 1"; }

class OralListPage : public PageHandler {
 public:
  OralListPage(path::FsPath template_path, const OralListRow& list)
      : PageHandler(std::move(template_path)), list_(list) {}

  std::string Render(const std::string&) override {
    const bool by_grade = list_.unit_type == 0;
    tmpl::html_template page(template_path);
    if (!by_grade) page["VAR_GRADE"] << "";
    const bool read = kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table catalog = homework::UserTable(db, "vbx_partabccatalog", vbx_partabccatalog_fields);
      int unit_type = list_.unit_type;
      if (by_grade) {
        unit_type = kit::ExamUnitType(runner::CurUserGradeName());
        bool found = false;
        // Type 6 is not narrowed by area: found stays false and the fallback below opens it.
        if (unit_type != 6) {
          const std::string area = Trim(runner::CurUserArea());
          found = catalog.open("unitType == " + sql::intToStr(unit_type) + " AND content == '" +
                               sql::escapeQuotes(area) + "' AND isDel <> 1") &&
                  catalog.recordCount() > 0;
        }
        // A failed open and an empty result both end here. unit_type has to change together with
        // the query, because the rows below report it as UNIT_TYPE and pass it to RunnerReadiness;
        // list_.unit_type would still be 0.
        if (!found) {
          unit_type = 6;
          catalog.open(PartCondition(unit_type));
        }
      } else {
        catalog.open(PartCondition(unit_type));
      }
      tmpl::loop units;
      for (int i = 0; i < catalog.recordCount(); ++i) {
        const sql::Record* r = catalog.getRecord(i);
        if (r == nullptr) continue;
        const int unit_id = homework::Int32(r, "unitId");
        const std::string pic = homework::Text(r, "picurl");
        tmpl::row row;
        row["UNIT_TYPE"] = unit_type;
        row["UNIT_ID"] = unit_id;
        row["UNIT_NAME"] = homework::Text(r, "unitName");
        if (by_grade) row["UNIT_IS_OPEN"] = homework::Int32(r, "isFilter");
        row["UNIT_PIC"] = pic.empty() ? std::string(list_.picture) : pic;
        row["UNIT_ZIPFILE"] = kit::PackageUrl(homework::Text(r, "zipFile"));
        row["UNIT_ZIP_STATUS"] = kit::RunnerReadiness(unit_type, unit_id);
        units.push_back(std::move(row));
      }
      page["UNIT_INFO"] = std::move(units);
    });
    return read ? page.process() : std::string();
  }

 private:
  // Held by reference, so the row must outlive the page, as the namespace-scope constants do.
  const OralListRow& list_;
};

template <const OralListRow& List>
std::unique_ptr<PageHandler> MakeOralList(const path::FsPath& template_path) {
  return std::make_unique<OralListPage>(template_path, List);
}

}  // namespace

std::unique_ptr<PageHandler> MakeOralTestListPage(const path::FsPath& p) { return MakeOralList<kOralTestList>(p); }
std::unique_ptr<PageHandler> MakePartAListPage(const path::FsPath& p) { return MakeOralList<kPartA>(p); }
std::unique_ptr<PageHandler> MakePartBListPage(const path::FsPath& p) { return MakeOralList<kPartB>(p); }
std::unique_ptr<PageHandler> MakePartCListPage(const path::FsPath& p) { return MakeOralList<kPartC>(p); }

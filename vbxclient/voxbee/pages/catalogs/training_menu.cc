// The training menu: the current textbook's lessons from the service, or the current extension
// book's lessons from the word-exercise catalog, two to a row with their points.
#include <map>
#include <vector>

#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/pages/catalogs/catalog_pages.h"
#include "vbxclient/voxbee/pages/catalogs/lesson_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/books.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"

namespace {

// The catalog's lessons in their first order; a repeated lessonNo takes the later name.
void CatalogLessons(const std::string& list, std::vector<kit::Lesson>& lessons) {
  rapidjson::Document doc;
  // An empty, malformed or non-array list adds nothing, so the page keeps its header and shows no
  // rows.
  if (list.empty() || !kit::ParseJson(list, doc) || !doc.IsArray()) return;
  std::vector<int> order;
  std::map<int, std::string> names;
  for (const rapidjson::Value& e : doc.GetArray()) {
    // A lessonNo that is text reads as 0, so several such entries share key 0 and the last one's
    // name.
    const int no = kit::Int(&e, "lessonNo");
    order.push_back(no);
    names[no] = kit::String(&e, "lessonName");
  }
  // A second pass, because names is complete only after the first: numbers 3, 1, 3 give three
  // lessons, both 3s with the later name. The number goes into the id field, so the points are
  // looked up by lessonNo.
  for (int no : order) lessons.push_back({no, "", names[no]});
}

}  // namespace

std::string RenderMainTraining(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  const int book_type = q.Int("bookType");
  const int mode = q.Int("mode");
  std::string picurl = q.Text("picurl");
  tmpl::html_template page(template_path);
  const std::string_view kind = kit::BookCoverKind(book_type);
  std::vector<kit::Lesson> lessons;
  const bool done = kit::Guarded([&] {
    int book_id = 0;
    std::string stored;
    if (book_type == 0) {
      book_id = runner::UserCurBook();
      stored = runner::UserCurBookName();
    } else if (book_type == 1) {
      book_id = runner::UserCurBookNameExt(stored);
    }
    page["BOOK_ID"] << book_id;
    page["BOOK_TYPE"] << book_type;
    page["MODE"] << mode;
    // A blank cover first, so the cover variables are set even when no branch below applies one.
    kit::SetCover(page, kit::Cover{});
    const std::string name = stored.empty() ? q.UrlDecoded("bookName") : stored;
    kit::Cover cover;
    if (book_type == 0) {
      page["BOOK_NAME"] << name;
      if (kit::ApplyCoverRule(picurl, kind, {}, cover)) kit::SetCover(page, cover);
      // The request is made for book 0 too, when no textbook is stored.
      lessons = catalogs::ReadBookLessons(book_id);
      catalogs::SetFirstLesson(page, lessons);
    } else if (book_type == 1 && book_id > 0) {
      sql::Database* sys = runner::SysDatabase();
      sql::Table catalog(sys->getHandle(), "vbx_wordExBookCatalog", vbx_wordExBookCatalog_fields);
      if (catalog.open("bookId == " + sql::intToStr(book_id)) && catalog.recordCount() > 0) {
        const sql::Record* row = catalog.getRecord(0);
        page["BOOK_NAME"] << name;
        if (kit::ApplyCoverRule(picurl, kind, {}, cover)) kit::SetCover(page, cover);
        if (stored.empty() && q.Empty("bookName")) {
          // name is empty in this case, so the catalog's name is all that BOOK_NAME holds.
          page["BOOK_NAME"] << runner_rows::Text(row, "bookName");
          // Keeps the second cover pass below from replacing the relative address: img/c2.png
          // stays as it is.
          picurl.clear();
        }
        const std::string list = runner_rows::Text(row, "lessonList");
        if (kit::ApplyCoverRule(picurl, kind, {.make_absolute = true}, cover)) kit::SetCover(page, cover);
        CatalogLessons(list, lessons);
      }
    }
    // Mode 4 shows the points of action type 2, every other mode those of type 1.
    const int action = mode == 4 ? 2 : 1;
    // Outside the branches, so LESSON_INFO is set for every book type, with no rows when lessons
    // is empty.
    page["LESSON_INFO"] = kit::LessonRows(lessons, [&](int id) { return runner::IntegrationValue(action, id); });
  });
  if (!done) return "";
  return page.process();
}

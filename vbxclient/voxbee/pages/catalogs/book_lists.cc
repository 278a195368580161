// The book lists: the select-material panel's books of a grade from the service, and the book
// selection pop-up with its lists from the user's catalogs.
#include <algorithm>
#include <vector>

#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/pages/catalogs/catalog_pages.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/httpclient_textbook.h"

namespace {

// The ids of the word-exercise catalog (low 32 bits), every row.
std::vector<int> WordExerciseBookIds() {
  std::vector<int> ids;
  sql::Table catalog(runner::SysDatabase()->getHandle(), "vbx_wordExBookCatalog",
                     vbx_wordExBookCatalog_fields);
  if (!catalog.open()) return ids;
  for (int i = 0; i < catalog.recordCount(); ++i)
    if (const sql::Record* r = catalog.getRecord(i)) ids.push_back(runner_rows::Int32(r, "bookId"));
  return ids;
}

bool Listed(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// ---- The select-material panel ----
struct SelectMaterial {
  bool reads_query;  // stageId and gradeId may select another grade
  const char* cover_kind;
  int book_type;
  int filter_question_exercise;
  bool word_exercise_books_only;
  bool phonics;  // BOOK_PIC_URL instead of GRADE_NAME
};

const SelectMaterial kSelectMaterials[] = {
    {true, "book", 0, 0, false, false},     // textbooks
    {true, "book", 0, 1, false, false},     // textbooks with question exercises
    {true, "bookext", 0, 0, true, false},   // textbooks of the word-exercise catalog
    {false, "phonics", 3, 0, false, true},  // phonics books of the user's grade
};

// The grade a stage and grade number select: stage 3 grades 1-6, stage 2 grades 7-9, stage 1
// grades 10-12; 0 for any other pair.
int SelectedGrade(int stage, int grade) {
  if (stage == 3 && grade >= 1 && grade <= 6) return grade;
  if (stage == 2 && grade >= 1 && grade <= 3) return 6 + grade;
  if (stage == 1 && grade >= 1 && grade <= 3) return 9 + grade;
  return 0;
}

std::string RenderSelectMaterialFrom(const path::FsPath& template_path, const std::string& query,
                                     const SelectMaterial& m) {
  std::string grade = runner::CurUserGradeName();
  if (m.reads_query) {
    const kit::Query q(query);
    if (const int n = SelectedGrade(q.Int("stageId"), q.Int("gradeId")); n != 0)
      grade = std::string(kit::Grades()[n - 1].name);
  }
  tmpl::html_template page(template_path);
  std::vector<int> ids;
  if (m.word_exercise_books_only && !kit::Guarded([&] { ids = WordExerciseBookIds(); })) return "";
  const int grade_id = kit::GradeId(grade);
  runner::SessionKey();  // renews the login when none is held; the key is not sent
  httpclient_getTextbookList request(runner::ServerUrl());
  tmpl::loop books;
  kit::ReadServiceList(
      request,
      [&](const std::string& stamp) { request.setParams(stamp, grade_id, m.book_type, m.filter_question_exercise, 0); },
      [&](const rapidjson::Value& e) {
        const int id = kit::Int(&e, "bookId");
        if (m.word_exercise_books_only && !Listed(ids, id)) return;
        tmpl::row row;
        row["BOOK_ID"] = id;
        row["BOOK_NAME"] = kit::String(&e, "bookName");
        if (!m.phonics) row["GRADE_NAME"] = grade;
        const std::string cover_url = kit::String(&e, "bookCover");
        kit::Cover cover;
        kit::ApplyCoverRule(cover_url, m.cover_kind, {.make_absolute = true}, cover);
        kit::SetCover(row, cover);
        if (m.phonics) row["BOOK_PIC_URL"] = DesEncryptToHex(kit::AbsoluteUrl(cover_url));
        books.push_back(std::move(row));
      });
  page["BOOK_INFO"] = std::move(books);
  return page.process();
}

// ---- The book selection pop-up's lists ----
struct BookList {
  const char* table;
  const sql::Field* fields;
  bool by_grade;  // the query's grade key selects the books of one grade
  bool word_exercise_books_only;
};

const BookList kBookLists[] = {
    {"vbx_bookcatalog", vbx_bookcatalog_fields, true, false},
    {"vbx_bookcatalog", vbx_bookcatalog_fields, true, true},
    {"vbx_phonicscatalog", vbx_phonicscatalog_fields, false, false},
};

// The grade name of a key "g1" to "g12" exactly; "" for any other text.
std::string_view GradeOfKey(const std::string& key) {
  for (const kit::Grade& g : kit::Grades())
    if (key == "g" + std::to_string(g.number)) return g.name;
  return {};
}

std::string RenderBookListFrom(const path::FsPath& template_path, const std::string& query, const BookList& b) {
  // Only one of the twelve literals (or "") reaches the condition.
  const std::string grade(b.by_grade ? GradeOfKey(kit::Query(query).Text("grade")) : std::string_view());
  tmpl::html_template page(template_path);
  const bool done = kit::Guarded([&] {
    std::vector<int> ids;
    if (b.word_exercise_books_only) ids = WordExerciseBookIds();
    sql::Database* db = runner::UserDatabase();
    if (!db->isOpen()) return;
    sql::Table catalog(db->getHandle(), b.table, b.fields);
    tmpl::loop books;
    if (catalog.open(b.by_grade ? "gradeName == '" + grade + "' AND isDel <> 1" : std::string("isDel <> 1"))) {
      for (int i = 0; i < catalog.recordCount(); ++i) {
        const sql::Record* r = catalog.getRecord(i);
        if (r == nullptr) continue;
        const int id = runner_rows::Int32(r, "bookId");
        if (b.word_exercise_books_only && !Listed(ids, id)) continue;
        const std::string picture = runner_rows::Text(r, "picurl");
        tmpl::row row;
        row["BOOK_ID"] = id;
        row["BOOK_NAME"] = runner_rows::Text(r, "bookName");
        row["BOOK_PICURL"] = picture.empty() ? "images/jiaocai1.jpg" : picture;
        books.push_back(std::move(row));
      }
    }
    page["BOOK_INFO"] = std::move(books);
  });
  if (!done) return "";
  return page.process();
}

}  // namespace

std::string RenderSelectMaterial(const path::FsPath& template_path, const std::string& query, int variant) {
  return RenderSelectMaterialFrom(template_path, query, kSelectMaterials[variant]);
}

std::string RenderBookList(const path::FsPath& template_path, const std::string& query, int variant) {
  return RenderBookListFrom(template_path, query, kBookLists[variant]);
}

std::string RenderSelectBookPopup(const path::FsPath& template_path, const std::string& query, int) {
  tmpl::html_template page(template_path);
  page["_CALLER_"] << kit::Query(query).Text("caller");
  return page.process();
}

// The book menus: the exercise book's header and lessons, the phonics book with its lessons three
// to a row, the phonetics book from the local catalog and the topic book of the grade band.
#include <optional>

#include "vbxclient/voxbee/db/schema/user_books_tables.h"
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
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/httpclient_textbook.h"

namespace {

constexpr char kTopicBookName[] = "小学日常话题(低年级)";
constexpr char kTopicBookShown[] = "低年级 小学日常话题";

}  // namespace

std::string RenderExerciseBook(const path::FsPath& template_path, const std::string& query, int lesson_page) {
  const kit::Query q(query);
  const int book_type = q.Int("bookType");
  const int mode = q.Int("mode");
  tmpl::html_template page(template_path);
  page["SERVER_URL"] << runner::ServerUrl();
  const bool done = kit::Guarded([&] {
    std::string stored;
    const int book_id = runner::UserCurBookExerciseName(stored);
    page["BOOK_ID"] << book_id;
    page["BOOK_TYPE"] << book_type;
    page["MODE"] << mode;
    kit::SetCover(page, kit::Cover{});
    if (lesson_page && book_type != 0) {
      page["LESSON_INFO"] = tmpl::loop();
      return;
    }
    page["BOOK_NAME"] << (stored.empty() ? q.UrlDecoded("bookName") : stored);
    kit::Cover cover;
    if (kit::ApplyCoverRule(q.Text("picurl"), kit::BookCoverKind(book_type), {.make_absolute = true}, cover))
      kit::SetCover(page, cover);
    if (!lesson_page) return;
    const std::vector<kit::Lesson> lessons = catalogs::ReadBookLessons(book_id);
    catalogs::SetFirstLesson(page, lessons);
    const int action = mode == 4 ? 2 : 1;
    page["LESSON_INFO"] = kit::LessonRows(lessons, [&](int id) { return runner::IntegrationValue(action, id); });
  });
  if (!done) return "";
  return page.process();
}

std::string RenderPhonicsMenu(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  const bool done = kit::Guarded([&] {
    std::string name;
    std::string stored_cover;
    const int book_id = runner::UserCurBookPhonicsInfo(name, stored_cover);
    page["BOOK_ID"] << book_id;
    kit::SetCover(page, kit::Cover{});
    page["BOOK_NAME"] << (name.empty() ? q.UrlDecoded("bookName") : name);
    // A stored cover text wins, even when it decrypts to nothing.
    const std::string url = stored_cover.empty() ? q.DesDecoded("picurl") : DesDecryptFromHex(stored_cover);
    kit::Cover cover;
    if (kit::ApplyCoverRule(url, "phonics", {.make_absolute = true}, cover)) kit::SetCover(page, cover);
    const std::vector<kit::Lesson> lessons = catalogs::ReadBookLessons(book_id);
    catalogs::SetFirstLesson(page, lessons);
    page["LESSON_INFO"] = catalogs::ThreeLessonRows(lessons, catalogs::kPhonicsRowNames);
  });
  if (!done) return "";
  return page.process();
}

std::string RenderPhoneticMenu(const path::FsPath& template_path, const std::string&, int) {
  tmpl::html_template page(template_path);
  const bool done = kit::Guarded([&] {
    if (!runner::SysDatabase()->isOpen()) return;
    tmpl::loop lessons;
    sql::Database* db = runner::UserDatabase();
    std::optional<sql::Table> catalog;
    if (db->isOpen()) catalog.emplace(db->getHandle(), "vbx_phoneticcatalog", vbx_phoneticcatalog_fields);
    if (catalog && catalog->open("isDel <> 1") && catalog->recordCount() > 0) {
      const sql::Record* row = catalog->getRecord(0);
      const std::string picture = runner_rows::Text(row, "picurl");
      page["BOOK_ID"] << runner_rows::Int32(row, "bookId");
      page["BOOK_NAME"] << runner_rows::Text(row, "bookName");
      page["BOOK_PICURL"] << (picture.empty() ? "images/jiaocai1.jpg" : picture);
      rapidjson::Document list;
      if (kit::ParseJson(runner_rows::Text(row, "lessonList"), list) && list.IsArray()) {
        for (const rapidjson::Value& e : list.GetArray()) {
          tmpl::row r;
          r["CHOOSE_ACTIVED"] = lessons.empty() ? "active" : "blnormal";
          r["LESSON_ID"] = kit::Int(&e, "lessonId");
          r["LESSON_NO"] = kit::String(&e, "lessonNo");
          r["LESSON_NAME"] = kit::String(&e, "lessonName");
          lessons.push_back(std::move(r));
        }
      }
    } else {
      page["BOOK_ID"] << 0;
      page["BOOK_NAME"] << "";
      page["BOOK_PICURL"] << "images/jiaocai-none-01.jpg";
    }
    page["LESSON_INFO"] = std::move(lessons);
  });
  if (!done) return "";
  return page.process();
}

std::string RenderTopicMenu(const path::FsPath& template_path, const std::string&, int) {
  tmpl::html_template page(template_path);
  const int band = kit::GradeBandId(runner::CurUserGradeName());
  runner::SessionKey();  // renews the login when none is held; the key is not sent
  int book_id = 0;
  httpclient_getTextbookList books(runner::ServerUrl());
  kit::ReadServiceList(
      books, [&](const std::string& stamp) { books.setParams(stamp, band, 1, 0, 0); },
      [&](const rapidjson::Value& e) {
        book_id = kit::Int(&e, "bookId");
        page["BOOK_ID"] << book_id;
        const std::string name = kit::String(&e, "bookName");
        page["BOOK_NAME"] << (name == kTopicBookName ? kTopicBookShown : name);
        kit::Cover cover;
        if (!kit::ApplyCoverRule(kit::String(&e, "bookCover"), "topic", {.make_absolute = true}, cover)) return;
        if (cover.has_pic) page["BOOK_HAS_PIC"] << true;
        page["BOOK_IMG_LOCAL"] << cover.local;
        page["BOOK_IMG_WEB"] << cover.web;
      });
  const std::vector<kit::Lesson> lessons = catalogs::ReadBookLessons(book_id);
  catalogs::SetFirstLesson(page, lessons, "LESSON_ID0", "LESSON_NO0", "LESSON_NAME0");
  page["LESSON_INFO"] = catalogs::ThreeLessonRows(lessons, catalogs::kTopicRowNames);
  return page.process();
}

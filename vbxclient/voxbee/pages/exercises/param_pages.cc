// The plain read-aloud, dictation, recitation and listen-and-say pages: their address handed to
// the template; the read-aloud and listen-and-say entry pages also list the student's play lists.
#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"

namespace {

using kit::Source;

// Describes each page as a constexpr table whose rows name a placeholder, the way to read its
// value and the query parameter it comes from. A kGroup row has no placeholder of its own and
// pulls in another table through a pointer, so pages share common rows. The factories at the end
// pass a table as a template argument, either to kit::MakePassPage or to PlaylistPage, which
// applies the rows and then adds the user's play lists. To give a page another parameter, add a
// row to its table; a row in a shared group reaches all pages that include the group.
constexpr kit::PassRow kUnitRows[] = {
    {"_CALLER_", Source::kText, "caller"},
    {"UNIT_ID", Source::kText, "unitId"},
    {"UNIT_TYPE", Source::kText, "unitType"},
    {"OBJ_ID", Source::kText, "objId", kit::kZeroInFreeUse},
    {"BOOK_TYPE", Source::kText, "bookType", kit::kZeroInFreeUse},
    {"BOOK_ID", Source::kText, "bookId", kit::kZeroInFreeUse},
    {"LESSON_ID", Source::kText, "lessonId", kit::kZeroInFreeUse},
    {"INTEGRAL_TYPE", Source::kInt, "integralType", kit::kZeroInFreeUse},
    {"TITLE", Source::kUrlDecoded, "title"},
    {"ACTION_TYPE", Source::kText, "actionType"},
    {"UPLOAD_FILE", Source::kText, "uploadFile"},
    {"RES_URL", Source::kText, "resUrl"},
    {"SERVICEURL", Source::kText, "serviceUrl"},
};
// Wraps the table so that a row can point to it. A group must be declared before the tables that
// take its address.
constexpr kit::PassGroup kUnitGroup{kUnitRows};
// The "name" parameter is read twice: for "VW5pdCAx", UNIT_NAME becomes "Unit 1" while
// UNIT_CONTENT keeps the encoded text.
constexpr kit::PassRow kNameRows[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kit::kActivityStageGroup},
    {"UNIT_NAME", Source::kBase64, "name"},
    {"UNIT_CONTENT", Source::kText, "name"},
};
constexpr kit::PassGroup kNameGroup{kNameRows};

// Differs from kDictationRecite only in the kZeroInFreeUse mark on EVAL_STATE; a change to the
// common rows belongs in the two groups.
constexpr kit::PassRow kReading[] = {
    {"EVAL_STATE", Source::kEvalStateOrParam, {}, kit::kZeroInFreeUse},
    {"", Source::kGroup, {}, kit::kAlways, &kUnitGroup},
    {"", Source::kGroup, {}, kit::kAlways, &kNameGroup},
};
constexpr kit::PassRow kDictationRecite[] = {
    {"EVAL_STATE", Source::kEvalStateOrParam},
    {"", Source::kGroup, {}, kit::kAlways, &kUnitGroup},
    {"", Source::kGroup, {}, kit::kAlways, &kNameGroup},
};
// No free-use mode, no activity beyond the stage score.
constexpr kit::PassRow kReadingLevel2[] = {
    {"EVAL_STATE", Source::kEvalStateOrParam}, {"_CALLER_", Source::kText, "caller"},
    {"UNIT_ID", Source::kText, "unitId"},       {"UNIT_TYPE", Source::kText, "unitType"},
    {"BOOK_TYPE", Source::kText, "bookType"},   {"OBJ_ID", Source::kText, "objId"},
    {"BOOK_ID", Source::kText, "bookId"},       {"LESSON_ID", Source::kText, "lessonId"},
    {"INTEGRAL_TYPE", Source::kInt, "integralType"}, {"CLAUSE_ID", Source::kText, "cId"},
    {"TITLE", Source::kUrlDecoded, "title"},    {"UNIT_NAME", Source::kBase64, "name"},
    {"STAGESCORE", Source::kText, "score"},
};

// The four rows shared by the listen-and-say and the phonetic pages, both entry and second level.
// A row added here shows up in all four tables.
constexpr kit::PassRow kListenContext[] = {
    {"EVAL_STATE", Source::kEvalStateOrParam}, {"_CALLER_", Source::kText, "caller"},
    {"UNIT_ID", Source::kText, "unitId"},       {"UNIT_TYPE", Source::kText, "unitType"},
};
constexpr kit::PassGroup kListenContextGroup{kListenContext};
// Lists its ids itself instead of taking kUnitGroup, so they carry no kZeroInFreeUse mark, and
// TITLE, ACTION_TYPE, UPLOAD_FILE, RES_URL and SERVICEURL are not filled.
constexpr kit::PassRow kListenAndSay[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kListenContextGroup},
    {"OBJ_ID", Source::kText, "objId"},
    {"BOOK_TYPE", Source::kText, "bookType"},
    {"BOOK_ID", Source::kText, "bookId"},
    {"LESSON_ID", Source::kText, "lessonId"},
    {"INTEGRAL_TYPE", Source::kInt, "integralType"},
    {"", Source::kGroup, {}, kit::kAlways, &kNameGroup},
};
// Leaves out kNameGroup: only the decoded name is passed, with the stage score as a row of its
// own, plus the id of the chosen word.
constexpr kit::PassRow kListenAndSayLevel2[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kListenContextGroup},
    {"BOOK_TYPE", Source::kText, "bookType"},
    {"OBJ_ID", Source::kText, "objId"},
    {"BOOK_ID", Source::kText, "bookId"},
    {"LESSON_ID", Source::kText, "lessonId"},
    {"INTEGRAL_TYPE", Source::kInt, "integralType"},
    {"WORD_ID", Source::kText, "wId"},
    {"UNIT_NAME", Source::kBase64, "name"},
    {"STAGESCORE", Source::kText, "score"},
};

constexpr kit::PassRow kPopPhonetic[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kListenContextGroup},
    {"OBJ_ID", Source::kText, "objId"},
    {"BOOK_ID", Source::kText, "bookId"},
    {"LESSON_ID", Source::kText, "lessonId"},
};
// Passes no object, book or lesson id, unlike the entry page above; a template for this page
// cannot count on them.
constexpr kit::PassRow kPopPhoneticLevel2[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kListenContextGroup},
    {"WORD_ID", Source::kText, "wId"},
};

// An entry page: its rows, and PLAYLIST_INFO when the user has play lists.
template <const auto& Rows>
class PlaylistPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  // Applies the address rows first, then tries to add the play lists. The returns inside the
  // lambda leave only the lambda, so a user without a database or without lists still gets the
  // page.
  std::string Render(const std::string& query) override {
    const kit::Query q(query);
    tmpl::html_template page(template_path);
    kit::ApplyPassRows(page, q, Rows);
    kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table lists = homework::UserTable(db, "vbx_playlist", vbx_playlist_fields);
      // The order of the tests matters: the table must exist before it is opened, and be open
      // before its records are counted. With no records PLAYLIST_INFO is left unset instead of
      // being given an empty loop.
      if (!lists.exists() || !lists.open() || lists.recordCount() == 0) return;
      tmpl::loop rows;
      for (int i = 0; i < lists.recordCount(); ++i) {
        const sql::Record* r = lists.getRecord(i);
        tmpl::row row;
        row["PLAYLIST_ID"] = homework::Text(r, "playListId");
        row["PLAYLIST_NAME"] = homework::Text(r, "playListName");
        rows.push_back(std::move(row));
      }
      // Assigned only once all rows are built, so the template never sees a partly filled list.
      page["PLAYLIST_INFO"] = std::move(rows);
    });
    // Stands outside the guarded block because the page must be produced whether or not the play
    // lists could be read.
    return page.process();
  }
};

}  // namespace

// The table is part of the type, so PlaylistPage<kReading> and PlaylistPage<kListenAndSay> are two
// classes with no table pointer to keep at run time. The tables need static storage for this,
// which they have at namespace scope.
std::unique_ptr<PageHandler> MakeReadingPage(const path::FsPath& p) {
  return std::make_unique<PlaylistPage<kReading>>(p);
}
std::unique_ptr<PageHandler> MakeListenAndSayPage(const path::FsPath& p) {
  return std::make_unique<PlaylistPage<kListenAndSay>>(p);
}
std::unique_ptr<PageHandler> MakeListenAndSayLevel2Page(const path::FsPath& p) {
  return kit::MakePassPage<kListenAndSayLevel2>(p);
}
// Uses the plain pass page: unlike the read-aloud entry page, it opens no database and sets no
// PLAYLIST_INFO.
std::unique_ptr<PageHandler> MakeDictationRecitePage(const path::FsPath& p) {
  return kit::MakePassPage<kDictationRecite>(p);
}
std::unique_ptr<PageHandler> MakeReadingLevel2Page(const path::FsPath& p) {
  return kit::MakePassPage<kReadingLevel2>(p);
}
std::unique_ptr<PageHandler> MakePopPhoneticPage(const path::FsPath& p) { return kit::MakePassPage<kPopPhonetic>(p); }
std::unique_ptr<PageHandler> MakePopPhoneticLevel2Page(const path::FsPath& p) {
  return kit::MakePassPage<kPopPhoneticLevel2>(p);
}

// Messages of the three picture-book modules: the catalog of one textbook version and grade,
// one book's detail, and the book's progress, records and lookups. Every handler has one shape:
// the reply starts as its defaults, one POST on ServerUrl at the local time (also made unique),
// success when the transfer completed and the reply's code is 0.
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookDetail.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookProgress.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using bindings::Args;
using bindings::kBool;
using bindings::Row;
using embed::ListValue;

constexpr char kBoolText[] = "bs";

// The local time a picture-book request carries; it also goes through the unique-time id.
std::string BookTime() {
  std::string time = VbxRunner::GetLocalTimeString();
  std::string unique = time;
  VbxRunner::MakeUniqueTimeId(unique);
  return time;
}

}  // namespace

namespace binding_picturebooklist {

namespace {

// (version id, grade, third value): the selection is kept whatever the request does; the
// catalog is replaced by the reply's books.
void SyncPictureBookList(VbxRunner& runner, const Args& args, ListValue& reply) {
  const std::string version = args.Ansi(0), grade = args.Ansi(1), extra = args.Ansi(2);
  runner.WithSharedCaches([&](VbxRunner::SharedCaches& caches) {
    caches.pictureBookVersionId = version;
    caches.pictureBookGradeIndex = grade;
    caches.pictureBookListArg3 = extra;
  });
  httpclient_getPictureBookList request(runner.GetServerUrl());
  request.setParams(BookTime(), grade, version);
  reply.SetBool(0, bindings::Send(request) && request.saveData(true));
}

constexpr dispatch::MessageBinding kMessages[] = {Row<kBool, SyncPictureBookList>("SyncPictureBookList", "sss")};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_picturebooklist

namespace binding_picturebookdetail {

namespace {

constexpr char kDetail[] = "biss";

// The book's paramData in its catalog row; "" without the row.
std::string CatalogParamData(int bookId) {
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return "";
  sql::Table table(db->getHandle(), "vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields);
  if (!table.open("objId=" + std::to_string(bookId))) throw sql::Exception("vbx_pictureBookCatalog not read");
  return table.recordCount() > 0 ? runner_rows::Text(table.getRecord(0), "paramData") : "";
}

// (bookId, taskId) -> [ok, bookId, progress of the selected level, detail]. Outside homework
// (taskId < 1) the book's paramData is sent and the selected level's progress stored in its row;
// in homework the pages carry the task's level-3 results.
void PictureBookDetail(VbxRunner& runner, const Args& args, ListValue& reply) {
  const int bookId = args.Int(0), taskId = args.Int(1);
  reply.SetInt(1, bookId);
  const std::string paramData = taskId < 1 ? CatalogParamData(bookId) : "";
  httpclient_getBookDetail request(runner.GetServerUrl());
  request.setParams(BookTime(), bookId, paramData, taskId);
  if (!bindings::Send(request)) return;
  if (taskId > 0) {
    reply.SetBool(0, true);
  } else {
    reply.SetBool(0, request.saveData(false));
    reply.SetString(2, request.getProgressLevelList());
  }
  reply.SetString(3, request.getPageData());
}

constexpr dispatch::MessageBinding kMessages[] = {Row<kDetail, PictureBookDetail>("PictureBookDetail", "ii")};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_picturebookdetail

namespace binding_picturebook {

namespace {

constexpr int kRecordPageSize = 10;

// (bookId text, two ints not used): the records page by page from 1, the first page emptying
// the table; true when every page was stored.
void SyncPictureBookRecord(VbxRunner& runner, const Args& args, ListValue& reply) {
  const std::string bookId = args.Utf8(0);
  reply.SetBool(0, bindings::SyncPages(1, [&](int page, bool first) {
                  httpclient_getPictureBookRecord request(runner.GetServerUrl());
                  request.setParams(BookTime(), bookId, std::to_string(page), kRecordPageSize);
                  return bindings::FetchPage(request, first,
                                             [&](httpclient_getPictureBookRecord& r) { return r.saveData(first); });
                }));
}

// (recordId): deleted on the service only.
void DeletePictureBookRecord(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_deletePictureBookRecord request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Utf8(0));
  reply.SetBool(0, bindings::Send(request));
}

// Any arguments; the second value stays empty.
void GetCategoryList(VbxRunner& runner, const Args&, ListValue& reply) {
  httpclient_getBookCategoryList request(runner.GetServerUrl());
  request.setParams(BookTime());
  reply.SetBool(0, bindings::Send(request));
}

constexpr char kPageStar[] = "biiisi";
constexpr char kFinish[] = "biiii";
constexpr char kRecordId[] = "bi";

// (pageId, client time, score text, bookId, wordScoreDetail) -> [stored, myBookTotalStar,
// currentAddStar, currentStar, pageRichText, myTotalStar]; the stars go into the book's row.
void SaveAndGetBookPageStar(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_saveAndGetBookPageStar request(runner.GetServerUrl());
  if (!request.setParams(BookTime(), args.Int(0), args.Utf8(1), args.Utf8(2), args.Int(3), args.Utf8(4))) return;
  if (!bindings::Send(request)) return;
  const int bookStars = request.getMyBookTotalStar(), allStars = request.getMyTotalStar();
  reply.SetInt(1, bookStars);
  reply.SetInt(2, request.getCurrentAddStar());
  reply.SetInt(3, request.getCurrentStar());
  reply.SetString(4, request.getPageRichText());
  reply.SetInt(5, allStars);
  reply.SetBool(0, request.saveStar(bookStars, allStars));
}

// (bookId, progress, client time, score text, progressTotalStar, progressGotStar) ->
// [success, currentAddStar, myTotalStar, progressGotStar, progressTotalStar]. The score is the
// text's leading number after its blanks (0 without one); one that is not finite is refused.
void SaveBookFinishProgress(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_saveBookFinishProgress request(runner.GetServerUrl());
  if (!request.setParams(BookTime(), args.Int(0), args.Int(1), args.Utf8(2), ParseDouble(args.Utf8(3)),
                         args.Int(4), args.Int(5)))
    return;
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  reply.SetInt(1, request.getCurrentAddStar());
  reply.SetInt(2, request.getMyTotalStar());
  reply.SetInt(3, request.getProgressGotStar());
  reply.SetInt(4, request.getProgressTotalStar());
}

// (bookId, level): the record built from the submitted results; once delivered, the pages'
// recordings are queued for upload (the reply does not wait on that).
void SaveUserPictureBookRecord(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_saveUserPictureBookRecord request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Int(0), args.Int(1));
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  request.saveResultRows();
}

// A record the page assembled, sent: [true, the service's recordId] when delivered.
template <class Request>
void SendRecord(Request& request, ListValue& reply) {
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  reply.SetInt(1, request.getRecordId());
}

// (taskId, bookId, level, record data) -> [success, recordId]: the homework record.
void SaveUserPictureBookRecordZy(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_saveUserPictureBookRecordZy request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Int(0), args.Int(1), args.Int(2), args.Utf8(3));
  SendRecord(request, reply);
}

// (eventId, record data, address, level) -> [success, recordId]: posted to the page's address.
void SaveUserPictureBookRecordActivity(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_saveUserPictureBookRecordActivity request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Utf8(0), args.Utf8(1), args.Utf8(2), args.Int(3));
  SendRecord(request, reply);
}

// (recordId, record type) -> [success, the reading (3) or composition (7) detail, else ""].
void PictureBookRecordDetail(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_getPictureBookRecordDetail request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Utf8(0));
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  const int type = args.Int(1);
  if (type == 3) reply.SetString(1, request.getReadingDetail());
  if (type == 7) reply.SetString(1, request.getCompositionDetail());
}

// (bookId, taskId) -> [success, the list marked with the task's answers]; the list is kept in
// the book's row.
template <class Request>
void BookList(VbxRunner& runner, const Args& args, ListValue& reply) {
  Request request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Int(0), args.Int(1));
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  request.saveData();
  reply.SetString(1, request.getPageData());
}

// (bookId) -> [success]: the compositions kept in the book's row.
void GetBookCompositionList(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_getBookCompositionList request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Int(0));
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  request.saveData();
}

// (bookId) -> [success, the pages without results]; the catalog is not touched.
void GetBookDetailSimple(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_getBookDetailSimple request(runner.GetServerUrl());
  request.setParams(BookTime(), args.Int(0), "");
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  reply.SetString(1, request.getPageData());
}

// Any arguments -> [success, the reply text as received].
void GetVersionList(VbxRunner& runner, const Args&, ListValue& reply) {
  httpclient_getVersionList request(runner.GetServerUrl());
  request.setParams(BookTime());
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  reply.SetString(1, request.getResponse());
}

constexpr dispatch::MessageBinding kMessages[] = {
    Row<kBool, DeletePictureBookRecord>("DeletePictureBookRecord", "s"),
    Row<kBool, GetBookCompositionList>("GetBookCompositionList", "i"),
    Row<kBoolText, GetBookDetailSimple>("GetBookDetailSimple", "i"),
    Row<kBoolText, BookList<httpclient_getBookKeywordList>>("GetBookKeywordList", "ii"),
    Row<kBoolText, BookList<httpclient_getBookQuestionList>>("GetBookQuestionList", "ii"),
    Row<kBoolText, GetCategoryList>("GetCategoryList"),
    Row<kBoolText, GetVersionList>("GetVersionList"),
    Row<kBoolText, PictureBookRecordDetail>("PictureBookRecordDetail", "si"),
    Row<kPageStar, SaveAndGetBookPageStar>("SaveAndGetBookPageStar", "issis"),
    Row<kFinish, SaveBookFinishProgress>("SaveBookFinishProgress", "iissii"),
    Row<kBool, SaveUserPictureBookRecord>("SaveUserPictureBookRecord", "ii"),
    Row<kRecordId, SaveUserPictureBookRecordActivity>("SaveUserPictureBookRecordActivity", "sssi"),
    Row<kRecordId, SaveUserPictureBookRecordZy>("SaveUserPictureBookRecordZy", "iiis"),
    Row<kRecordId, SaveUserPictureBookRecordZy>("SubmitTaskResultV2", "iiis"),
    Row<kBool, SyncPictureBookRecord>("SyncPictureBookRecord", "sii"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_picturebook

// Messages of the three picture-book modules: the catalog of one textbook version and grade,
// one book's detail, and the book's progress, records and lookups. Every handler has one shape:
// the reply starts as its defaults, one POST on ServerUrl at the local time (also made unique),
// success when the transfer completed and the reply's code is 0. Rows without a handler wait
// for their requests and keep their forms and defaults here.
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"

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

constexpr dispatch::MessageBinding kMessages[] = {{.name = "PictureBookDetail", .form = "ii", .defaults = "biss"}};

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

constexpr dispatch::MessageBinding kMessages[] = {
    Row<kBool, DeletePictureBookRecord>("DeletePictureBookRecord", "s"),
    {.name = "GetBookCompositionList", .form = "i", .defaults = "b"},
    {.name = "GetBookDetailSimple", .form = "i", .defaults = "bs"},
    {.name = "GetBookKeywordList", .form = "ii", .defaults = "bs"},
    {.name = "GetBookQuestionList", .form = "ii", .defaults = "bs"},
    Row<kBoolText, GetCategoryList>("GetCategoryList"),
    {.name = "GetVersionList", .defaults = "bs"},
    {.name = "PictureBookRecordDetail", .form = "si", .defaults = "bs"},
    {.name = "SaveAndGetBookPageStar", .form = "isiis", .defaults = "biiisi"},
    {.name = "SaveBookFinishProgress", .form = "iisiii", .defaults = "biiii"},
    {.name = "SaveUserPictureBookRecord", .form = "ii", .defaults = "b"},
    {.name = "SaveUserPictureBookRecordActivity", .form = "sssi", .defaults = "bi"},
    {.name = "SaveUserPictureBookRecordZy", .form = "iiis", .defaults = "bi"},
    {.name = "SubmitTaskResultV2", .form = "iiis", .defaults = "bi"},
    Row<kBool, SyncPictureBookRecord>("SyncPictureBookRecord", "sii"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_picturebook

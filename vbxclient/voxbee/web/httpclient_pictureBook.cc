/*
 * Stores picture books and reading records through column tables that pair database columns with
 * reply members, and builds the JSON texts for one record's result page. The two savers check the
 * reply first and report success only for a committed write. The two detail builders touch no
 * database: they read the parsed reply, join its parts and write a new object. They test for the
 * members they need rather than for the reply's success code.
 */
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

#define INT_COLUMN(name) {name, name, Read::kInt32}
#define TEXT_COLUMN(name) {name, name, Read::kText}
// A cleared column has no reply member. The catalogue reply does not fill these texts; pageList,
// for one, is filled by httpclient_getBookDetail::saveData, which updates a row that must already
// exist.
#define CLEARED_COLUMN(name) {name, "", Read::kEmptyText, 0, false, false, false, true}
constexpr Column kBookColumns[] = {
    {"objId", "id", Read::kInt32, 0, false, true},
    {"isRead", "isRead", Read::kBool},
    INT_COLUMN("gradeTermId"), INT_COLUMN("level"), INT_COLUMN("versionId"), INT_COLUMN("cartoonId"),
    INT_COLUMN("difficulty"), INT_COLUMN("displayMode"), INT_COLUMN("enable"), INT_COLUMN("finishProgress"),
    INT_COLUMN("isDelete"), INT_COLUMN("lock"), INT_COLUMN("minute"), INT_COLUMN("myAllStar"), INT_COLUMN("myStar"),
    INT_COLUMN("priority"), INT_COLUMN("relationId"), INT_COLUMN("reportId"), INT_COLUMN("selected"),
    INT_COLUMN("totalStar"), INT_COLUMN("wordCount"),
    TEXT_COLUMN("cartoonParamData"), TEXT_COLUMN("gradeIds"), TEXT_COLUMN("imageUrl"), TEXT_COLUMN("levelDesc"),
    TEXT_COLUMN("levelTitle"), TEXT_COLUMN("lockInfo"), TEXT_COLUMN("name"), TEXT_COLUMN("paramData"),
    TEXT_COLUMN("videoUrl"), TEXT_COLUMN("adapterLesson"),
    CLEARED_COLUMN("pageList"), CLEARED_COLUMN("questionList"), CLEARED_COLUMN("keywordList"),
    CLEARED_COLUMN("compositionList"),
};
#undef INT_COLUMN
#undef TEXT_COLUMN
#undef CLEARED_COLUMN
constexpr const char* kBookTable[] = {"vbx_pictureBookCatalog"};
const table_writer::Spec kBookSpec{"vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields, kBookColumns,
                                   false, true, false, kBookTable};

// The first three columns together identify a record. The last four are taken from the record's
// nested bookInfo. withoutBook in saveData addresses cells by their position in this array, so
// keep the order and add new columns at the end.
constexpr Column kRecordColumns[] = {
    {"recordId", "id", Read::kInt32, 0, false, true},
    {"bookId", "bookId", Read::kInt32, 0, false, true},
    {"userId", "userId", Read::kInt32, 0, false, true},
    {"score", "score", Read::kFloat},
    {"detailData", "detailData", Read::kText},
    {"comeFrom", "comeFrom", Read::kInt32},
    {"createTime", "createTime", Read::kInt64Text},
    {"level", "level", Read::kInt32},
    {"paramData", "paramData", Read::kText},
    {"recordType", "recordType", Read::kInt32},
    {"relationId", "relationId", Read::kInt32},
    {"name", "bookInfo.name", Read::kText},
    {"imageUrl", "bookInfo.imageUrl", Read::kText},
    {"bookLevel", "bookInfo.level", Read::kInt32},
    {"gradeTermId", "bookInfo.gradeTermId", Read::kInt32},
};
constexpr const char* kRecordTable[] = {"vbx_pictureBookRecordCatalog"};
const table_writer::Spec kRecordSpec{"vbx_pictureBookRecordCatalog", vbx_pictureBookRecordCatalog_fields,
                                     kRecordColumns, false, false, false, kRecordTable};

}  // namespace

bool httpclient_getPictureBookRecord::saveData(bool clearFirst) {
  if (!isSuccess()) return false;
  // Without "bookInfo" a record is of book level 1 and grade term 10031.
  auto withoutBook = [](const rapidjson::Value& record, std::vector<table_writer::Cell>& cells) {
    if (reply::ObjectMember(&record, "bookInfo") != nullptr) return;
    // Cells follow kRecordColumns counted from 0: 13 is bookLevel and 14 is gradeTermId. A column
    // inserted before them would send these defaults to the wrong cells.
    cells[13].i = 1;
    cells[14].i = 10031;
  };
  const rapidjson::Value* list = reply::Member(reply::ObjectMember(replyObject(), "data"), "dataList");
  return table_writer::Committed(
      table_writer::Write(table_writer::UserDatabase(), kRecordSpec, list, clearFirst, {}, withoutBook));
}

void httpclient_getPictureBookList::setParams(const std::string& timestamp, const std::string& categoryId,
                                              const std::string& versionId) {
  setField("timestamp", timestamp);
  // Category "12" is sent as "gradeId@1015". The sum is made in 64 bits, because the largest
  // 32-bit number plus 1003 would overflow an int.
  setField("categoryId", "gradeId@" + std::to_string(static_cast<int64_t>(table_writer::DigitsToInt32(categoryId)) + 1003));
  setField("versionId", versionId);
}

bool httpclient_getPictureBookList::saveData(bool clearFirst) {
  if (!isSuccess()) return false;
  // The table is cleared (with clearFirst) even when there is no group to store.
  std::vector<table_writer::Step> steps{{&kBookSpec, nullptr}};
  const rapidjson::Value* groups = reply::Member(replyObject(), "data");
  // Each group becomes one more step on the same table, and all steps go to a single WriteSteps
  // call. A group without a bookList adds a step with a null list, like the leading one.
  if (groups != nullptr && groups->IsArray())
    for (const rapidjson::Value& group : groups->GetArray()) steps.push_back({&kBookSpec, reply::Member(&group, "bookList")});
  return table_writer::Committed(table_writer::WriteSteps(table_writer::UserDatabase(), steps, clearFirst));
}

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteText(JsonWriter& w, const std::string& text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The score cut (not rounded) to tenths by its decimal digits, so that 2.3 stays 2.3.
double CutToTenths(double score) {
  char text[64];
  // Nine fixed decimals settle binary noise before the cut: 2.2999999999 becomes "2.300000000" and
  // then 2.3, while 89.96 becomes "89.960000000" and then 89.9. A number too long for the buffer
  // is returned uncut.
  auto [end, ec] = std::to_chars(text, text + sizeof text, score, std::chars_format::fixed, 9);
  if (ec != std::errc()) return score;
  std::string digits(text, end);
  // Keeps the point and one digit after it; the fixed format above guarantees that the digit
  // exists.
  if (const size_t point = digits.find('.'); point != std::string::npos) digits.resize(point + 2);
  double cut = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), cut);
  return cut;
}

// What the reply says about one page of the book, held until the record's results are matched to
// it by page id.
struct BookPage {
  std::string text, imageUrl, duration;
};

}  // namespace

// Joins two lists by page id. The reply's pageList, made of groups of pages, gives texts, images
// and order; the pageList inside detailData, which is itself JSON text, gives the user's results.
// The first is gathered completely before any output is written.
std::string httpclient_getPictureBookRecordDetail::getReadingDetail() {
  const rapidjson::Value* data = reply::ObjectMember(replyObject(), "data");
  if (data == nullptr) return "";
  const rapidjson::Value* record = reply::ObjectMember(data, "pictureBookRecord");
  if (record == nullptr) return "";
  std::map<int, BookPage> pages;
  // The map sorts by id, so the order in which the book shows its pages is kept separately. An id
  // that appears twice keeps its later text but stands here twice, and counts twice in the
  // averages' divisor.
  std::vector<int> order;
  const rapidjson::Value* groups = reply::Member(data, "pageList");
  if (groups != nullptr && groups->IsArray()) {
    for (const rapidjson::Value& group : groups->GetArray()) {
      if (!group.IsArray()) continue;
      for (const rapidjson::Value& page : group.GetArray()) {
        char duration[64];
        // Prints at most six significant digits and no trailing zeros: 3.50 gives "3.5" and 12
        // gives "12".
        std::snprintf(duration, sizeof duration, "%Lg", static_cast<long double>(reply::Number(&page, "duration")));
        const int id = reply::Int(&page, "id");
        pages[id] = {reply::String(&page, "text"), reply::String(&page, "imageUrl"), duration};
        order.push_back(id);
      }
    }
  }
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("name");
  WriteText(w, reply::String(reply::ObjectMember(data, "bookInfo"), "name"));
  w.Key("score");
  w.Double(CutToTenths(reply::Number(record, "score")));
  w.Key("level");
  w.Int(reply::Int(record, "level"));
  int64_t sums[4] = {0, 0, 0, 0};
  const char* const kParts[4] = {"pronunciation", "integrity", "rhythm", "fluency"};
  const std::string detailText = reply::String(record, "detailData");
  rapidjson::Document detail;
  // totalStar, myStar and pageList are written only when detailData parses to an object. The four
  // averages follow in either case, as 0 when nothing was summed.
  if (!detailText.empty() && ParseJson(detailText, detail) && detail.IsObject()) {
    w.Key("totalStar");
    w.Int(reply::Int(&detail, "totalStar"));
    w.Key("myStar");
    w.Int(reply::Int(&detail, "myStar"));
    const rapidjson::Value* items = reply::Member(&detail, "pageList");
    if (items != nullptr && items->IsArray()) {
      w.Key("pageList");
      w.StartArray();
      // Walking the book's order outside and the results inside puts the output in book order,
      // whatever order the results have. A result for an unknown page is dropped, and a page
      // without a result writes nothing.
      for (int id : order) {
        const BookPage& page = pages[id];
        for (const rapidjson::Value& item : items->GetArray()) {
          // reply::Int gives 0 for a missing member, so without the HasInt test an entry lacking
          // pageId would match a page with id 0.
          if (!reply::HasInt(&item, "pageId") || reply::Int(&item, "pageId") != id) continue;
          w.StartObject();
          w.Key("pageId");
          w.Int(id);
          w.Key("text");
          WriteText(w, page.text);
          w.Key("imgeUrl");
          WriteText(w, page.imageUrl);
          w.Key("duration");
          WriteText(w, page.duration);
          w.Key("score");
          // The score goes out as text: a string as it stands, an integer as its digits, anything
          // else as "0".
          WriteText(w, reply::HasString(&item, "score") ? reply::String(&item, "score")
                       : reply::IsInt64(&item, "score") ? std::to_string(reply::Int64(&item, "score"))
                                                        : std::string("0"));
          w.Key("recordFile");
          WriteText(w, reply::String(&item, "recordFile"));
          w.EndObject();
          for (int i = 0; i < 4; ++i) sums[i] += reply::Int(&item, kParts[i]);
        }
      }
      w.EndArray();
    }
  }
  // Averages over the book's pages; 0 for a book without pages.
  for (int i = 0; i < 4; ++i) {
    w.Key(kParts[i]);
    // Pages without a result count as 0 and the division drops the fraction: 90 and 85 over three
    // pages give 175 / 3 = 58.
    w.Int64(order.empty() ? 0 : sums[i] / static_cast<int64_t>(order.size()));
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Needs only "data" with a compositionList array. The name is left out without bookInfo, and
// score, level and detailData are left out without pictureBookRecord, so readers of the text must
// expect these keys to be absent.
std::string httpclient_getPictureBookRecordDetail::getCompositionDetail() {
  const rapidjson::Value* data = reply::ObjectMember(replyObject(), "data");
  if (data == nullptr) return "";
  const rapidjson::Value* list = reply::Member(data, "compositionList");
  if (list == nullptr || !list->IsArray()) return "";
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  if (const rapidjson::Value* book = reply::ObjectMember(data, "bookInfo")) {
    w.Key("name");
    WriteText(w, reply::String(book, "name"));
  }
  if (const rapidjson::Value* record = reply::ObjectMember(data, "pictureBookRecord")) {
    const rapidjson::Value* score = reply::Member(record, "score");
    // Integers are tested first so that 90 is written as 90 and not as 90.0. A score that is no
    // number writes no key at all.
    if (score != nullptr && score->IsInt64()) {
      w.Key("score");
      w.Int64(score->GetInt64());
    } else if (score != nullptr && score->IsNumber()) {
      w.Key("score");
      w.Double(score->GetDouble());
    }
    w.Key("level");
    w.Int(reply::Int(record, "level"));
    w.Key("detailData");
    WriteText(w, reply::String(record, "detailData"));
  }
  w.Key("compositionList");
  // The list is written as a string that holds JSON, so whoever reads the result has to parse this
  // member a second time.
  WriteText(w, CompactJson(*list));
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

#include "vbxclient/voxbee/web/httpclient_pictureBook.h"

#include <vector>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

#define INT_COLUMN(name) {name, name, Read::kInt32}
#define TEXT_COLUMN(name) {name, name, Read::kText}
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
  setField("categoryId", "gradeId@" + std::to_string(static_cast<int64_t>(table_writer::DigitsToInt32(categoryId)) + 1003));
  setField("versionId", versionId);
}

bool httpclient_getPictureBookList::saveData(bool clearFirst) {
  if (!isSuccess()) return false;
  // The table is cleared (with clearFirst) even when there is no group to store.
  std::vector<table_writer::Step> steps{{&kBookSpec, nullptr}};
  const rapidjson::Value* groups = reply::Member(replyObject(), "data");
  if (groups != nullptr && groups->IsArray())
    for (const rapidjson::Value& group : groups->GetArray()) steps.push_back({&kBookSpec, reply::Member(&group, "bookList")});
  return table_writer::Committed(table_writer::WriteSteps(table_writer::UserDatabase(), steps, clearFirst));
}

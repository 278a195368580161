/*
 * Merges book replies with the results recorded on this machine, and stores reply parts in the
 * book's catalogue row. Page texts are built by parsing the reply afresh and marking each item
 * with score, recordFile and done; local results are matched by an item's position, not by its id.
 * Saving goes through UpdatePictureBookRow, which changes an existing row and never inserts one,
 * so the catalogue has to be stored first. The task id given when the parameters are set later
 * selects the local results.
 */
#include "vbxclient/voxbee/web/httpclient_pictureBookDetail.h"

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using Alloc = rapidjson::Document::AllocatorType;

// Replaces the member if it exists and adds it otherwise. AddMember alone does not look for an
// existing name and would leave the object with two members of that name.
void Set(rapidjson::Value& object, const char* name, rapidjson::Value value, Alloc& a) {
  auto it = object.FindMember(name);
  if (it != object.MemberEnd()) it->value = std::move(value);
  else object.AddMember(rapidjson::Value(name, a), std::move(value), a);
}

// Copies the characters into the document's allocator, so the value stays valid after the
// std::string is gone.
rapidjson::Value Text(const std::string& text, Alloc& a) {
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), a);
}

// A time member that the page has: its text, or `empty` for an empty (or non-text) one.
void DefaultTime(rapidjson::Value& page, const char* name, const char* empty, Alloc& a) {
  auto it = page.FindMember(name);
  if (it == page.MemberEnd()) return;
  if (!it->value.IsString() || it->value.GetStringLength() == 0) it->value.SetString(empty, a);
}

// The page text of a book detail reply; "" when "data" is not an object.
std::string PageText(const std::string& replyText, const LocalPageResults& local) {
  rapidjson::Document doc;
  if (!ParseJson(replyText, doc) || !doc.IsObject()) return "";
  const rapidjson::Value* data = reply::ObjectMember(&doc, "data");
  if (data == nullptr) return "";
  rapidjson::Document out;
  out.SetObject();
  Alloc& a = out.GetAllocator();
  // A deep copy with out's allocator: a value added to a document must have its memory from that
  // document.
  if (const rapidjson::Value* book = reply::ObjectMember(data, "bookInfo"))
    out.AddMember("bookInfo", rapidjson::Value(*book, a), a);
  const rapidjson::Value* groups = reply::Member(data, "pageList");
  if (groups != nullptr && groups->IsArray()) {
    rapidjson::Value list(rapidjson::kArrayType);
    // Counts pages across all groups, because local results are numbered that way: after a first
    // group of two pages, the second group starts at index 2.
    int index = 0;
    for (const rapidjson::Value& group : groups->GetArray()) {
      // An object standing directly in pageList is copied unmarked and does not advance the index.
      if (group.IsObject()) {
        list.PushBack(rapidjson::Value(group, a), a);
        continue;
      }
      if (!group.IsArray()) continue;
      for (const rapidjson::Value& source : group.GetArray()) {
        rapidjson::Value page(source, a);
        if (page.IsObject()) {
          DefaultTime(page, "startTime", "00:00.000", a);
          DefaultTime(page, "endTime", "59:59.999", a);
          const LocalPageResults::Result* result = local.Find(index);
          // A score of -1 marks a page without a local result, which keeps it apart from a
          // recorded score of 0.
          Set(page, "score", rapidjson::Value(result != nullptr ? result->score : -1.0), a);
          Set(page, "recordFile", Text(result != nullptr ? result->recordFile : "", a), a);
          Set(page, "done", rapidjson::Value(result != nullptr), a);
          Set(page, "isAuto", rapidjson::Value(true), a);
        }
        list.PushBack(page, a);
        // Advances for entries that are not objects too, so the pages after them keep their
        // positions.
        ++index;
      }
    }
    out.AddMember("pageList", list, a);
  }
  return CompactJson(out);
}

}  // namespace

// Loads the row of objId, lets the callback change it in memory and then writes it back. The
// result is false when the database is not open, no such row exists or the database throws; in the
// first two cases the callback has not run.
bool UpdatePictureBookRow(int objId, const std::function<void(sql::Record&)>& change) {
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return false;
  try {
    sql::Table table(db->getHandle(), "vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields);
    if (!table.open("objId = " + std::to_string(objId)) || table.recordCount() == 0) return false;
    sql::Record* row = table.getTopRecord();
    change(*row);
    return table.updateRecord(row);
  } catch (const sql::Exception&) {
    return false;
  }
}

// Loads the stored results of one task and level, keyed by page position. A task id of 0 or below
// means no task and gives an empty set, as does a closed database or a missing table.
LocalPageResults LocalPageResults::Read(int taskId, int level) {
  LocalPageResults results;
  if (taskId <= 0) return results;
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return results;
  try {
    sql::Table table(db->getHandle(), "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
    if (!table.exists() ||
        !table.open("bookId = " + std::to_string(taskId) + " AND level = " + std::to_string(level)))
      return results;
    for (int i = 0; i < table.recordCount(); ++i) {
      const sql::Record* row = table.getRecord(i);
      const sql::Value* score = row->getValue("score");
      // emplace keeps the first row for a pageId and ignores later ones. A null score is read as
      // 0.
      results.byIndex.emplace(runner_rows::Int32(row, "pageId"),
                              Result{score == nullptr || score->isNull() ? 0 : score->asDouble(),
                                     runner_rows::Text(row, "recordFile")});
    }
  } catch (const sql::Exception&) {
    // What was read stays.
  }
  return results;
}

// A row without a recordFile counts as no result. The pointer refers into byIndex, so it is valid
// only while this object lives unchanged.
const LocalPageResults::Result* LocalPageResults::Find(int index) const {
  auto it = byIndex.find(index);
  return it == byIndex.end() || it->second.recordFile.empty() ? nullptr : &it->second;
}

void httpclient_getBookDetail::setParams(const std::string& timestamp, int bookId, const std::string& paramData,
                                         int taskId) {
  setField("timestamp", timestamp);
  setField("bookId", bookId);
  setField("paramData", paramData);
  setField("taskId", taskId);
  // Kept beside the sent field because getPageData needs it to find the local results.
  this->taskId = taskId;
}

std::string httpclient_getBookDetail::getPageData() {
  if (!isSuccess()) return "";
  return PageText(getResponse(), LocalPageResults::Read(taskId, 3));
}

// Collects the selected level's values from the reply before it touches the table, then writes
// them to the row whose objId is that level's id, not the bookId that was sent.
bool httpclient_getBookDetail::saveData(bool clearFirst) {
  if (!isSuccess()) return false;
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return false;
  const rapidjson::Value* data = reply::ObjectMember(replyObject(), "data");
  struct {
    bool selected = false;
    int id = 0, finishProgress = 0, totalStar = 0, myStar = 0, myAllStar = 0;
    std::string orderInfo, progressLevelList, videoQuestionList, pageList;
  } level;
  // A missing list is stored as the text "null", whereas a missing orderInfo or pageList leaves an
  // empty text.
  auto compact = [](const rapidjson::Value* v) { return v != nullptr ? CompactJson(*v) : std::string("null"); };
  const rapidjson::Value* levels = reply::Member(data, "bookLevelList");
  if (levels != nullptr && levels->IsArray()) {
    for (const rapidjson::Value& entry : levels->GetArray()) {
      if (!reply::Bool(&entry, "selected")) continue;
      level.selected = true;
      level.id = reply::Int(&entry, "id");
      level.finishProgress = reply::Int(&entry, "finishProgress");
      level.totalStar = reply::Int(&entry, "totalStar");
      level.myStar = reply::Int(&entry, "myStar");
      level.myAllStar = reply::Int(&entry, "myAllStar");
      level.progressLevelList = compact(reply::Member(&entry, "progressLevelList"));
      level.videoQuestionList = compact(reply::Member(&entry, "videoQuestionList"));
      if (const rapidjson::Value* order = reply::ObjectMember(&entry, "orderInfo")) level.orderInfo = CompactJson(*order);
      // Also left in the request object, whether or not the database update below succeeds.
      progressLevelList = level.progressLevelList;
    }
  }
  if (const rapidjson::Value* pages = reply::Member(data, "pageList")) level.pageList = CompactJson(*pages);
  if (clearFirst) {
    try {
      sql::Table(db->getHandle(), "vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields).truncate();
    } catch (const sql::Exception&) {
      return false;
    }
  }
  // Without a selected level there is no id to tell which row to update.
  if (!level.selected) return false;
  return UpdatePictureBookRow(level.id, [&](sql::Record& row) {
    row.setInteger("finishProgress", level.finishProgress);
    row.setInteger("totalStar", level.totalStar);
    row.setInteger("myStar", level.myStar);
    row.setInteger("myAllStar", level.myAllStar);
    row.setString("orderInfo", level.orderInfo);
    row.setString("progressLevelList", level.progressLevelList);
    row.setString("videoQuestionList", level.videoQuestionList);
    row.setString("pageList", level.pageList);
  });
}

void httpclient_getBookDetailSimple::setParams(const std::string& timestamp, int bookId,
                                               const std::string& paramData) {
  setField("timestamp", timestamp);
  setField("bookId", bookId);
  setField("paramData", paramData);
}

std::string httpclient_getBookDetailSimple::getPageData() {
  if (!isSuccess()) return "";
  // With an empty result set, each page object inside a group gets score -1, an empty recordFile
  // and done false.
  return PageText(getResponse(), LocalPageResults());
}

// The timestamp is only kept. Both ids are sent and also kept: bookId names the row for saveData,
// and taskId selects the local results for markedList.
void picture_book_list_request::store(const std::string& timestamp, int bookId, int taskId) {
  keptText = timestamp;
  this->bookId = bookId;
  this->taskId = taskId;
  setField("bookId", bookId);
  setField("taskId", taskId);
}

bool picture_book_list_request::saveData() {
  if (!isSuccess()) return false;
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return false;
  const rapidjson::Value* data = reply::ObjectMember(replyObject(), "data");
  if (data == nullptr) return false;
  // Stores the whole "data" object as compact JSON in the one column that the member column names.
  return UpdatePictureBookRow(bookId, [&](sql::Record& row) { row.setString(column, CompactJson(*data)); });
}

// Returns the full reply with the items of data[list] marked by their local results. A reply that
// does not parse or has no "data" object is returned as received.
std::string picture_book_list_request::markedList(const char* list, int level, bool question) {
  const LocalPageResults local = LocalPageResults::Read(taskId, level);
  rapidjson::Document doc;
  if (!ParseJson(getResponse(), doc) || !doc.IsObject() || reply::ObjectMember(&doc, "data") == nullptr)
    return getResponse();
  Alloc& a = doc.GetAllocator();
  rapidjson::Value& data = doc["data"];
  auto items = data.FindMember(list);
  if (items != data.MemberEnd() && items->value.IsArray()) {
    int index = 0;
    for (rapidjson::Value& item : items->value.GetArray()) {
      // The index advances before the object test, so an item that is skipped still takes up its
      // position.
      const LocalPageResults::Result* result = local.Find(index++);
      if (!item.IsObject()) continue;
      // An item without a result scores 0 in a question list and -1 in other lists.
      Set(item, "score", rapidjson::Value(result != nullptr ? result->score : question ? 0.0 : -1.0), a);
      Set(item, "recordFile", Text(result != nullptr ? result->recordFile : "", a), a);
      Set(item, "done", rapidjson::Value(result != nullptr), a);
      if (question)
        Set(item, "select",
            rapidjson::Value(result != nullptr ? table_writer::DigitsToInt32(result->recordFile) : -1), a);
    }
  }
  return CompactJson(doc);
}

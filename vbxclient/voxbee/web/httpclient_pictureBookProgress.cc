#include "vbxclient/voxbee/web/httpclient_pictureBookProgress.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <set>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookDetail.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteText(JsonWriter& w, const std::string& text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

using runner_rows::Int64;
using runner_rows::Text;

double Real(const sql::Record* row, std::string_view column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? 0 : v->asDouble();
}

int CurrentUserId() { return runner::Present() ? runner::CurrentUserId() : 0; }

// The submitted pages of one level of a book for the current user.
std::string SubmittedPages(int bookId, int level) {
  return "bookId = " + std::to_string(bookId) + " AND userId = " + std::to_string(CurrentUserId()) +
         " AND level = " + std::to_string(level) + " AND isSummit = 1";
}

// The object under which the upload stores a page's recording.
std::string RecordingUrl(const sql::Record* row) {
  return std::string(kRecordingBucketUrl) + Text(row, "recordFile") + "@" + std::to_string(CurrentUserId()) +
         "@100@" + Text(row, "recordUploadFile") + "@0@user@example.com3";
}

void WritePage(JsonWriter& w, int64_t pageId, double score, const std::string& recordFile, const sql::Record* row) {
  w.StartObject();
  w.Key("pageId");
  w.Int64(pageId);
  w.Key("score");
  w.Double(score);
  w.Key("recordFile");
  WriteText(w, recordFile);
  for (const char* name : {"pronunciation", "fluency", "integrity", "rhythm"}) {
    w.Key(name);
    w.Int64(row != nullptr ? Int64(row, name) : 0);
  }
  w.EndObject();
}

// The page ids of a catalogue page list: every object of every inner array, "id" 0 when missing.
std::vector<int64_t> CataloguePageIds(const std::string& pageList) {
  std::vector<int64_t> ids;
  rapidjson::Document doc;
  if (!ParseJson(pageList, doc) || !doc.IsArray()) return ids;
  for (const rapidjson::Value& group : doc.GetArray()) {
    if (!group.IsArray()) continue;
    for (const rapidjson::Value& page : group.GetArray())
      if (page.IsObject()) ids.push_back(reply::Int64(&page, "id", 0));
  }
  return ids;
}

}  // namespace

bool httpclient_saveAndGetBookPageStar::setParams(const std::string& timestamp, int pageId,
                                                  const std::string& pageTimestamp, const std::string& score,
                                                  int bookId, const std::string& wordScoreDetail) {
  const std::string number = Trim(score);
  if (!IsFiniteJsonNumber(number)) return false;
  keptText = timestamp;
  this->bookId = bookId;
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("pageId");
  w.Int(pageId);
  w.Key("timestamp");
  WriteText(w, pageTimestamp);
  w.Key("score");
  w.RawValue(number.data(), number.size(), rapidjson::kNumberType);
  w.EndObject();
  setField("data", buffer.GetString());
  setField("wordScoreDetail", wordScoreDetail);
  return true;
}

bool httpclient_saveAndGetBookPageStar::saveStar(int myStar, int myAllStar) {
  if (!isSuccess()) return false;
  return UpdatePictureBookRow(bookId, [&](sql::Record& row) {
    row.setInteger("myStar", myStar);
    row.setInteger("myAllStar", myAllStar);
  });
}

bool httpclient_saveBookFinishProgress::setParams(const std::string& ignored, int bookId, int progress,
                                                  const std::string& timestamp, double score, int progressTotalStar,
                                                  int progressGotStar) {
  if (!std::isfinite(score)) return false;
  keptText = ignored;
  const std::string number = ShortNumber(score);
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("bookId");
  w.Int(bookId);
  w.Key("progress");
  w.Int(progress);
  w.Key("timestamp");
  WriteText(w, timestamp);
  w.Key("score");
  w.RawValue(number.data(), number.size(), rapidjson::kNumberType);
  w.Key("progressTotalStar");
  w.Int(progressTotalStar);
  w.Key("progressGotStar");
  w.Int(progressGotStar);
  w.EndObject();
  setField("data", buffer.GetString());
  return true;
}

void httpclient_saveUserPictureBookRecord::setParams(const std::string& timestamp, int bookId, int level) {
  keptText = timestamp;
  this->bookId = bookId;
  this->level = level;
  setField("bookId", bookId);
  setField("level", level);
}

std::string httpclient_saveUserPictureBookRecord::recordJson() {
  if (level != 3 && level != 7) return "";
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return "";
  try {
    int64_t myStar = 0, totalStar = 0;
    std::string pageList;
    bool catalogued = false;
    sql::Table catalog(db->getHandle(), "vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields);
    if (catalog.exists() && catalog.open("objId = " + std::to_string(bookId)) && catalog.recordCount() > 0) {
      const sql::Record* row = catalog.getTopRecord();
      myStar = Int64(row, "myStar");
      totalStar = Int64(row, "totalStar");
      pageList = Text(row, "pageList");
      catalogued = true;
    }
    sql::Table pages(db->getHandle(), "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
    if (!pages.exists() || !pages.open(SubmittedPages(bookId, level)) || pages.recordCount() == 0) return "";
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    if (level == 7) {
      const sql::Record* row = pages.getTopRecord();
      w.Key("score");
      w.Double(Real(row, "score"));
      w.Key("recordFile");
      WriteText(w, RecordingUrl(row));
    } else {
      w.Key("myStar");
      w.Int64(myStar);
      w.Key("totalStar");
      w.Int64(totalStar);
      w.Key("pageList");
      w.StartArray();
      std::set<int64_t> recorded;
      for (int i = 0; i < pages.recordCount(); ++i) {
        const sql::Record* row = pages.getRecord(i);
        recorded.insert(Int64(row, "pageId"));
        WritePage(w, Int64(row, "pageId"), Real(row, "score"), RecordingUrl(row), row);
      }
      if (catalogued)
        for (int64_t id : CataloguePageIds(pageList))
          if (!recorded.count(id)) WritePage(w, id, 0.0, "", nullptr);
      w.EndArray();
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
  } catch (const sql::Exception&) {
    return "";
  }
}

namespace {

// Whether the picture-book page's item has the file that the upload takes: the prepared MP3 of its
// upload name, or the recording named in the item, in the page's upload folder.
bool HasUploadFile(const std::string& record_file, const std::string& item) {
  if (!runner::Present() || !IsPlainName(record_file)) return false;
  const path::FsPath folder = path::Join(runner::AppFolder(), {"task_wav_up", record_file});
  const std::string name = record_file + "@" + std::to_string(runner::CurrentUserId()) + "@" + item;
  const std::vector<std::string> fields = SplitString(item, "@", true);
  return (IsPlainName(name) && FileExists(path::Join(folder, name + ".mp3"))) ||
         (fields.size() == 5 && IsPlainName(fields[1]) && FileExists(path::Join(folder, fields[1])));
}

}  // namespace

std::string httpclient_saveUserPictureBookRecord::getPostData() {
  setField("data", recordJson());
  return service_request::getPostData();
}

bool httpclient_saveUserPictureBookRecord::saveResultRows() {
  const std::string now = runner::LocalTimeString();
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return true;
  try {
    sql::Table pages(db->getHandle(), "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
    sql::Table queue(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    if (!pages.exists() || !pages.open(SubmittedPages(bookId, level)) || !queue.exists()) return true;
    sql::Transaction transaction(db);
    if (!transaction.active()) return false;
    try {
      for (int i = 0; i < pages.recordCount(); ++i) {
        const sql::Record* page = pages.getRecord(i);
        const std::string recordFile = Text(page, "recordFile");
        const std::string item = "100@" + Text(page, "recordUploadFile") + "@0@1@0";
        // Only a page whose upload file was made is queued: the queue would hand out another for ever.
        if (!HasUploadFile(recordFile, item)) continue;
        // A page whose recording still waits for its upload is queued once.
        sql::Table waiting(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
        const std::string same = "resultUuid = '" + sql::escapeQuotes(recordFile) + "' AND objId = " +
                                 std::to_string(bookId) + " AND unitId = " + std::to_string(level) +
                                 " AND type = 9 AND IFNULL(isUploadedWav, 0) <> 3";
        if (!waiting.open(same)) throw sql::Exception("saveResultRows: " + waiting.getError());
        if (waiting.recordCount() > 0) continue;
        sql::Record row(queue.fields());
        row.setString("resultUuid", recordFile);
        row.setInteger("objId", bookId);
        row.setInteger("unitId", level);
        row.setString("taskTime", now);
        row.setDouble("fraction", Real(page, "score"));
        row.setString("sendData", item);
        row.setInteger("type", 9);
        row.setInteger("actionType", Int64(page, "pageId"));
        row.setBool("isLocalOnly", false);
        row.setBool("isReady", true);
        row.setInteger("state", 0);
        row.setInteger("fileNo", 0);
        row.setInteger("isUploaded", 0);
        row.setInteger("isUploadedWav", 0);
        if (!queue.addRecord(&row)) throw sql::Exception("saveResultRows: " + queue.getError());
      }
    } catch (const sql::Exception&) {
      transaction.rollback();
      return false;
    }
    return transaction.commit();
  } catch (const sql::Exception&) {
    return false;
  }
}

void httpclient_saveUserPictureBookRecordActivity::setParams(const std::string& timestamp, const std::string& eventId,
                                                             const std::string& data, const std::string& url,
                                                             int level) {
  keptText = timestamp;
  setField("eventId", eventId);
  setField("level", level);
  setField("data", data);
  setAddress(url);
}

void httpclient_saveUserPictureBookRecordZy::setParams(const std::string& ignored, int taskId, int bookId, int level,
                                                       const std::string& data) {
  keptText = ignored;
  setField("taskId", taskId);
  setField("bookId", bookId);
  setField("level", level);
  setField("data", data);
}

// The picture-book pages: the library of the selected grade and the student's records, one book
// with its two levels, and one exercise of a book with the student's local recordings.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>
#include <vector>

#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using homework::Int32;
using homework::Text;

sql::Table Catalog(sql::Database* db) {
  return homework::UserTable(db, "vbx_pictureBookCatalog", vbx_pictureBookCatalog_fields);
}

// DIFFICULTY1 .. DIFFICULTYn "selected".
template <class Scope>
void SetStars(Scope& scope, int n) {
  for (int i = 1; i <= n; ++i) scope["DIFFICULTY" + std::to_string(i)] << "selected";
}
void SetStars(tmpl::row& row, int n) {
  for (int i = 1; i <= n; ++i) row["DIFFICULTY" + std::to_string(i)] = "selected";
}

// ---- The library and the records ----

struct LibraryList {
  const char* suffix;
  const char* term;  // after the category: "%" both terms, "1" or "2" one
  int level;
};
constexpr LibraryList kLists[] = {
    {"LEVEL1", "%", 1}, {"LEVEL2", "%", 2}, {"LEVEL1_1", "1", 1},
    {"LEVEL1_2", "2", 1}, {"LEVEL2_1", "1", 2}, {"LEVEL2_2", "2", 2},
};

tmpl::row BookRow(const sql::Record* r, const std::string& suffix) {
  tmpl::row row;
  row["IMAGEURL"] = Text(r, "imageUrl");
  const std::string lessons = Text(r, "adapterLesson");
  const std::string info = "适配：" + (lessons.empty() ? std::string("无") : lessons);
  row["UNITINFO" + suffix] = info;
  row["MODULEINFO" + suffix] = info;
  row["NAME"] = Text(r, "name");
  SetStars(row, Int32(r, "difficulty"));
  row["MINUTE"] = Int32(r, "minute");
  row["WORDCOUNT"] = Int32(r, "wordCount");
  row["MYSTAR"] = Int32(r, "myStar");
  row["TOTALSTAR"] = Int32(r, "totalStar");
  row["BOOKID"] = Int32(r, "objId");
  row["ISREAD"] = homework::Bool(r, "isRead") ? "have-read" : "";
  return row;
}

void Library(tmpl::html_template& page, sql::Database* db) {
  const int x =
      runner::WithSharedCaches([](runner::SharedCaches& c) { return kit::LeadingInt(c.pictureBookGradeIndex); });
  // An index outside the grades has no name; its lists are read all the same.
  const std::string g(kit::PictureBookGradeName(x));
  const std::string c = std::to_string(int64_t(x) + 1003);
  page["GRADE_ID"] << runner::CurUserGradeId();
  for (const char* level : {"1", "2"}) page[std::string("LISTTAGCONTENTLEVEL") + level] << g + " level" + level;
  for (const char* term : {"1", "2"})
    for (const char* level : {"1", "2"})
      page[std::string("LISTTAGCONTENTLEVEL") + level + "_" + term]
          << g + (term[0] == '1' ? " 上册 " : " 下册 ") + "level" + level;
  if (db == nullptr) return;
  bool first_set = false;
  for (const LibraryList& list : kLists) {
    const std::string suffix = list.suffix;
    const bool both_terms = list.term[0] == '%';
    sql::Table books = Catalog(db);
    if (!books.open("gradeTermId LIKE '" + c + list.term + "' AND level = " + std::to_string(list.level) +
                    " AND isDelete <> 1"))
      continue;
    tmpl::loop rows;
    for (int i = 0; i < books.recordCount(); ++i) {
      const sql::Record* r = books.getRecord(i);
      if (r == nullptr) continue;
      if (!both_terms || Int32(r, "level") == list.level) page["HAS" + suffix] << true;
      rows.push_back(BookRow(r, suffix));
      if (both_terms && i == 0 && !first_set) {
        page["FIRSTBOOKID"] << Int32(r, "objId");
        first_set = true;
      }
      page["PICTUREBOOKLIST_INFO_" + suffix] = rows;
    }
  }
}

// The calendar date in China standard time of a time in milliseconds; "" when the text is not a
// decimal number or the time has no calendar date.
std::string ChinaDate(const std::string& millis) {
  if (millis.empty() || millis.find_first_not_of("0123456789") != std::string::npos || millis.size() > 18) return "";
  const std::time_t t = std::time_t(std::stoll(millis) / 1000 + 28800);
  std::tm tm{};
  char text[50];
  if (gmtime_r(&t, &tm) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &tm) == 0) return "";
  return text;
}

std::string GradeCaption(int grade_term) {
  switch (grade_term) {
    case 10031: case 10032: return "三年级 ";
    case 10041: case 10042: return "四年级 ";
    case 10051: case 10052: return "五年级 ";
    case 10061: case 10062: return "六年级 ";
    default: return "";
  }
}

void Records(tmpl::html_template& page, sql::Database* db) {
  tmpl::loop gd, zw;
  if (db != nullptr) {
    sql::Table records = homework::UserTable(db, "vbx_pictureBookRecordCatalog", vbx_pictureBookRecordCatalog_fields);
    if (records.open("", "createTime DESC")) {
      for (int i = 0; i < records.recordCount(); ++i) {
        const sql::Record* r = records.getRecord(i);
        if (r == nullptr) continue;
        const int kind = Int32(r, "level");
        if (kind != 3 && kind != 7) continue;
        const std::string p = kind == 3 ? "GD" : "ZW";
        const int level = Int32(r, "bookLevel");
        tmpl::row row;
        row[p + "RECORDID"] = Int32(r, "recordId");
        row[p + "IMAGEURL"] = Text(r, "imageUrl");
        row[p + "NAME"] = Text(r, "name");
        row[p + "SCORE"] = std::trunc(homework::Double(r, "score") * 10) / 10;
        row[p + "DATE"] = ChinaDate(Text(r, "createTime"));
        row[p + "GRADEINFO"] = GradeCaption(Int32(r, "gradeTermId")) +
                               (level == 1 ? "Level1" : level == 2 ? "Level2" : "");
        (kind == 3 ? gd : zw).push_back(std::move(row));
      }
    }
  }
  page["GDRECORDLIST"] = gd;
  page["ZWRECORDLIST"] = zw;
}

class PbIndexPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override {
    tmpl::html_template page(template_path);
    page["GRADE_ID"] << 3;
    for (const LibraryList& list : kLists) page[std::string("HAS") + list.suffix] << false;
    page["FIRSTBOOKID"] << 0;
    const kit::Query q(query);
    sql::Database* db = runner::UserDatabase();
    if (!db->isOpen()) db = nullptr;
    bool ok = true;
    if (q.Is("type", "1")) ok = kit::Guarded([&] { Library(page, db); });
    else if (q.Is("type", "2")) ok = kit::Guarded([&] { Records(page, db); });
    return ok ? page.process() : std::string();
  }
};

// ---- One book ----

class PbBookPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override {
    tmpl::html_template page(template_path);
    const kit::Query q(query);
    const std::string& id_text = q.Text("bookId");
    const int b = q.Int("bookId");
    bool found = false;
    const bool ok = kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table books = Catalog(db);
      if (!books.open("objId == " + std::to_string(b)) || books.recordCount() == 0) return;
      found = true;
      bool l1 = true;
      int relation = 0;
      if (const sql::Record* r = books.getRecord(0)) {
        l1 = Int32(r, "level") == 1;
        relation = Int32(r, "relationId");
      }
      page[l1 ? "BOOKIDLEVEL1" : "BOOKIDLEVEL2"] << id_text;
      page["ISLEVEL1"] << l1;
      const char* other = l1 ? "BOOKIDLEVEL2" : "BOOKIDLEVEL1";
      if (relation < 1) {
        page[other] << "-1";
      } else {
        books.open("objId == " + std::to_string(b) + " OR objId == " + std::to_string(relation), "level");
        page[other] << (books.recordCount() == 1 ? std::string("-1") : std::to_string(relation));
      }
      page["TAGSELECT1"] << (l1 ? "selected" : "");
      page["TAGSELECT2"] << (l1 ? "" : "selected");
      page["ORDERINFO1"] << "null";
      page["ORDERINFO2"] << "null";
      for (int i = 0; i < books.recordCount(); ++i) {
        const sql::Record* r = books.getRecord(i);
        if (r == nullptr) continue;
        const int level = Int32(r, "level");
        page["LEVELDESC" + std::to_string(level)] << Text(r, "levelDesc");
        if (level != (l1 ? 1 : 2)) continue;
        page["TITTLENAME"] << Text(r, "name");
        page["IMAGEURL"] << Text(r, "imageUrl");
        page["NAME"] << Text(r, "name");
        SetStars(page, Int32(r, "difficulty"));
        for (const char* column : {"minute", "wordCount", "myStar", "totalStar"}) {
          std::string var = column;
          for (char& ch : var) ch = char(std::toupper(static_cast<unsigned char>(ch)));
          page[var] << Int32(r, column);
        }
        page["CATEGORYLEVELLIST"] << Text(r, "progressLevelList");
        const std::string order = Text(r, "orderInfo");
        if (!order.empty()) page[l1 ? "ORDERINFO1" : "ORDERINFO2"] << order;
        page["FINISHPROGRESS"] << Int32(r, "finishProgress");
      }
    });
    return ok && found ? page.process() : std::string();
  }
};

// ---- One exercise of a book ----

// The student's local results of one kind, by page id (the last record of a page wins).
struct LocalResult {
  double score = 0;
  std::string descriptor;
  int pronunciation = 0, fluency = 0, rhythm = 0, integrity = 0;
};
struct LocalRecord {
  int page_id;
  LocalResult result;
};

std::vector<LocalRecord> LocalRecords(sql::Database* db, int book, int kind) {
  std::vector<LocalRecord> out;
  sql::Table records = homework::UserTable(db, "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
  if (!records.exists()) return out;
  const int user = runner::CurrentUserId();
  // The submitted flag and the kind are the page's constants; book and user are bound.
  const sql::Param ids[] = {int64_t(book), int64_t(user)};
  records.scanBound("bookId = ? AND userId = ? AND isSummit = 0 AND level =" + std::to_string(kind) + " ", ids,
                    [&](const sql::Row& r) {
                      const std::string file = r.getValue("recordFile").asString();
                      LocalRecord rec{int(r.asInteger("pageId")), {}};
                      rec.result.score = r.asDouble("score");
                      rec.result.descriptor = file + "\\" + file + "@" + std::to_string(user) + "@100@" +
                                              r.getValue("recordUploadFile").asString() + "@0@user@example.com3";
                      rec.result.pronunciation = int(r.asInteger("pronunciation"));
                      rec.result.fluency = int(r.asInteger("fluency"));
                      rec.result.rhythm = int(r.asInteger("rhythm"));
                      rec.result.integrity = int(r.asInteger("integrity"));
                      out.push_back(std::move(rec));
                    });
  return out;
}

std::map<int, LocalResult> ByPage(const std::vector<LocalRecord>& records) {
  std::map<int, LocalResult> map;
  for (const LocalRecord& r : records) map.insert_or_assign(r.page_id, r.result);
  return map;
}

// A string member, or null when the sentence lacks it or holds another kind of value.
const rapidjson::Value* StringMember(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* v = kit::Member(&object, name);
  return v != nullptr && v->IsString() ? v : nullptr;
}
std::string_view Str(const rapidjson::Value* v) { return {v->GetString(), v->GetStringLength()}; }

// Every sentence of every page that is an array, in order.
template <class Fn>
void EachSentence(const rapidjson::Document& pages, Fn&& fn) {
  if (!pages.IsArray()) return;
  for (const rapidjson::Value& p : pages.GetArray())
    if (p.IsArray())
      for (const rapidjson::Value& s : p.GetArray()) fn(s);
}

// The text with every key word, and its form with a capital first letter, wrapped in a span. One
// pass over the text: where several forms start at one place the earlier key word wins, and
// the markup written is never searched again.
std::string Highlighted(const std::string& text, const std::string& keywords) {
  std::vector<std::string> forms;
  for (const std::string& w : SplitString(keywords, ",", false)) {
    forms.push_back(w);
    if (w[0] >= 'a' && w[0] <= 'z') forms.push_back(char(w[0] - 'a' + 'A') + w.substr(1));
  }
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto form = std::find_if(forms.begin(), forms.end(),
                                   [&](const std::string& f) { return text.compare(i, f.size(), f) == 0; });
    if (form == forms.end()) {
      out.push_back(text[i++]);
      continue;
    }
    out.append("<span style='color:rgb(0,181,243)'>").append(*form).append("</span>");
    i += form->size();
  }
  return out;
}

// The read-along rows: each row holds only its own sentence's cells.
void ReadAlongRows(tmpl::html_template& page, const std::string& page_list) {
  rapidjson::Document pages;
  if (!kit::ParseJson(page_list, pages) || !pages.IsArray()) return;
  tmpl::loop rows;
  int number = 0;
  EachSentence(pages, [&](const rapidjson::Value& s) {
    tmpl::row row;
    if (auto v = StringMember(s, "imageUrl")) row["TDIMAGEURL"] = std::string(Str(v));
    if (auto v = StringMember(s, "audioUrl")) row["TDAUDIOURL"] = std::string(Str(v));
    const rapidjson::Value* text = StringMember(s, "text");
    if (auto k = StringMember(s, "keywords"); k && text) row["TDENGLISHWORD"] = Highlighted(std::string(Str(text)), std::string(Str(k)));
    if (auto v = StringMember(s, "translation")) row["TDCHINESEWORD"] = std::string(Str(v));
    if (auto v = StringMember(s, "startTime")) row["TDSTARTTIME"] = v->GetStringLength() ? std::string(Str(v)) : "00:00.000";
    if (auto v = StringMember(s, "endTime")) row["TDENDTIME"] = v->GetStringLength() ? std::string(Str(v)) : "59:59.999";
    row["TDAUDIONUM"] = number++;
    rows.push_back(std::move(row));
  });
  page["WORDCONTENTLIST"] = std::move(rows);
}

// The read-aloud sentences with the student's local results.
std::string ReadAloudData(const std::string& page_list, const std::map<int, LocalResult>& results) {
  rapidjson::Document pages;
  kit::ParseJson(page_list, pages);
  kit::JsonWriter json;
  json.StartArray();
  EachSentence(pages, [&](const rapidjson::Value& s) {
    // A sentence without an integer id is page 0.
    const int id = kit::Int(&s, "id");
    json.StartObject().Key("id").Int(id);
    for (const char* name : {"evalText", "text", "translation", "imageUrl", "audioUrl"})
      if (auto v = StringMember(s, name)) json.Key(name).Text(Str(v));
    if (const rapidjson::Value* d = kit::Member(&s, "duration"); d && d->IsNumber())
      json.Key("duration").Double(d->GetDouble());
    if (auto v = StringMember(s, "startTime")) json.Key("startTime").Text(v->GetStringLength() ? Str(v) : std::string_view("00:00.000"));
    if (auto v = StringMember(s, "endTime")) json.Key("endTime").Text(v->GetStringLength() ? Str(v) : std::string_view("59:59.999"));
    if (auto v = StringMember(s, "keywords")) json.Key("keywords").Text(Str(v));
    const rapidjson::Value* pron = StringMember(s, "customizedPron");
    json.Key("customizedPron").Text(pron ? Str(pron) : std::string_view());
    const auto it = results.find(id);
    const bool done = it != results.end();
    const LocalResult none;
    const LocalResult& r = done ? it->second : none;
    json.Key("recordFile").Text(r.descriptor).Key("done").Bool(done).Key("isAuto").Bool(!done);
    json.Key("score").Double(done ? r.score : -1.0).Key("currentStar").Int(0);
    json.Key("pronunciation").Int(r.pronunciation).Key("fluency").Int(r.fluency);
    json.Key("rhythm").Int(r.rhythm).Key("integrity").Int(r.integrity).EndObject();
  });
  json.EndArray();
  return json.str();
}

// The key-word list written back whole, each key word with the student's local result; "" when
// the list has no key-word array.
std::string KeyWordData(const std::string& keyword_list, const std::map<int, LocalResult>& results) {
  rapidjson::Document doc;
  if (!kit::ParseJson(keyword_list, doc) || !doc.IsObject()) return "";
  auto list = doc.FindMember("keywordList");
  if (list == doc.MemberEnd() || !list->value.IsArray()) return "";
  auto& a = doc.GetAllocator();
  for (rapidjson::Value& e : list->value.GetArray()) {
    if (!e.IsObject()) continue;
    const auto it = results.find(kit::Int(&e, "id"));
    const bool done = it != results.end();
    e.AddMember("recordFile", rapidjson::Value(done ? it->second.descriptor.c_str() : "", a), a);
    e.AddMember("done", done, a);
    e.AddMember("score", done ? it->second.score : -1.0, a);
    e.AddMember("isGetStar", done && it->second.score >= 60, a);
  }
  kit::JsonWriter json;
  json.Value(doc);
  return json.str();
}

class PbDetailPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override {
    tmpl::html_template page(template_path);
    const kit::Query q(query);
    const int b = q.Int("bookId"), k = q.Int("detailType");
    page["BOOKID"] << b;
    bool blank = false;
    const bool ok = kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table books = Catalog(db);
      const sql::Param id[] = {int64_t(b)};
      if (!books.openFirstBound("objId == ?", id) || books.recordCount() == 0) return;
      const sql::Record* r = books.getRecord(0);
      if (r == nullptr) return;
      page["TITTLENAME"] << Text(r, "name");
      page["MYALLSTAR"] << Int32(r, "myAllStar");
      page["MYBOOKSTAR"] << Int32(r, "totalStar");
      page["MYBOOkTOTALSTAR"] << Int32(r, "myStar");
      page["IMAGEURL"] << Text(r, "imageUrl");
      page["CATEGORYLEVELLIST"] << Text(r, "progressLevelList");
      for (const char* v : {"VIDEOQUESTIONSLIST", "GDDATALIST", "ZHCSDATALIST", "ZDDCDATALIST", "HTZWDATALIST",
                            "HTZWRECORDLIST"})
        page[v] << "null";
      switch (k) {
        case 1:
          page["VIDEOQUESTIONSLIST"] << Text(r, "videoQuestionList");
          page["DDVIDEOURL"] << Text(r, "videoUrl");
          break;
        case 2: ReadAlongRows(page, Text(r, "pageList")); break;
        case 3:
          kit::StorePageData(page, "GDDATALIST", "GDDATALIST_340",
                             ReadAloudData(Text(r, "pageList"), ByPage(LocalRecords(db, b, 3))), "[]");
          break;
        case 4: page["ZHCSDATALIST"] << Text(r, "questionList"); break;
        case 5: {
          page["ZDDCDATALIST"] << "{}";
          const std::string data = KeyWordData(Text(r, "keywordList"), ByPage(LocalRecords(db, b, 5)));
          if (!data.empty()) kit::StorePageData(page, "ZDDCDATALIST", "ZDDCDATALIST_432", data);
          break;
        }
        case 7: {
          kit::JsonWriter json;
          json.StartArray();
          for (const LocalRecord& rec : LocalRecords(db, b, 7)) {
            json.StartObject().Key("id").Int(rec.page_id).Key("score").Double(rec.result.score);
            json.Key("recordFile").Text(rec.result.descriptor).EndObject();
          }
          json.EndArray();
          kit::StorePageData(page, "HTZWRECORDLIST", "HTZWRECORDLIST_489", json.str(), "[]");
          page["HTZWDATALIST"] << Text(r, "compositionList");
          break;
        }
        default: blank = true;
      }
    });
    return ok && !blank ? page.process() : std::string();
  }
};

}  // namespace

std::unique_ptr<PageHandler> MakePbIndexPage(const path::FsPath& p) { return std::make_unique<PbIndexPage>(p); }
std::unique_ptr<PageHandler> MakePbBookPage(const path::FsPath& p) { return std::make_unique<PbBookPage>(p); }
std::unique_ptr<PageHandler> MakePbDetailPage(const path::FsPath& p) { return std::make_unique<PbDetailPage>(p); }

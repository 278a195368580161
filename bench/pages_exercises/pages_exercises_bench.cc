// The picture-book read-aloud exercise over a book of 300 sentences with 300 local recordings,
// against the same work done bare: RapidJSON parsing the same page list and writing the same
// array, and the same two selects as prepared sqlite3 statements. Paired per iteration; the ratio is
// the page's overhead.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/page_bench_app.h"
#include "bench/paired.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/runner/databases.h"

namespace {

// Renders one stored book through the client's page handler and through a hand-written equivalent,
// both reading the same user database. The fixture fills that database with a single book row and
// one record per sentence; the benchmark then opens its own read-only connection and hands both
// halves to RunPaired. Sentence ids run from 0 to 299 in the page list and in the records alike,
// and the bare half relies on that match when it joins the two.
constexpr int kSentences = 300;
constexpr int kPerPage = 3;
constexpr int kBook = 5;
constexpr int kUser = 7;
constexpr char kTemplate[] = "<html><body><div data-key=\"<TMPL_VAR GDDATALIST>\"></div></body></html>";

// Builds an array of pages, each an array of three sentence objects, so 300 sentences make 100
// pages.
std::string PageList() {
  std::string list = "[";
  for (int s = 0; s < kSentences; ++s) {
    // Sentence 0 opens the first page with "[", sentences 1 and 2 follow a comma, and sentence 3
    // closes that page and opens the next with "],[". The "]]" at the end closes the last page and
    // the list.
    if (s % kPerPage == 0) list += s ? "],[" : "[";
    else list += ",";
    const std::string n = std::to_string(s);
    list += "{\"id\":" + n + ",\"evalText\":\"Sentence " + n + " is read.\",\"text\":\"Sentence " + n +
            " is read.\",\"translation\":\"第" + n + "句\",\"imageUrl\":\"http://h/i" + n +
            ".png\",\"audioUrl\":\"http://h/a" + n + ".mp3\",\"duration\":2.5,\"startTime\":\"\",\"endTime\":\"00:0" +
            std::to_string(s % 10) + ".500\",\"keywords\":\"read\"}";
  }
  return list + "]]";
}

struct Fixture : PageBenchApp {
  Fixture() : PageBenchApp("vbx_pages_exercises_bench", "pb_detail.tpl", kTemplate, kUser) {
    // The script below creates no tables, so they have to be in the user's file, 7.db here, before
    // the inserts run.
    runner::UserDatabase();
    db_path = dir + "/" + std::to_string(kUser) + ".db";
    sqlite3* db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    // The page list goes between single quotes unescaped, which works because PageList writes no
    // single quote. BEGIN and COMMIT turn the 301 inserts into one transaction instead of a commit
    // per row.
    std::string sql = "BEGIN;INSERT INTO vbx_pictureBookCatalog(objId,gradeTermId,level,versionId,name,pageList) "
                      "VALUES(" + std::to_string(kBook) + ",10031,1,1,'Book','" + PageList() + "');";
    for (int s = 0; s < kSentences; ++s)
      sql += "INSERT INTO vbx_pictureBookLocalRecord(pageId,bookId,userId,level,score,recordFile,recordUploadFile,"
             "pronunciation,fluency,integrity,rhythm,isSummit) VALUES(" + std::to_string(s) + "," +
             std::to_string(kBook) + "," + std::to_string(kUser) + ",3,85.5,'r" + std::to_string(s) +
             ".wav','u.wav',80,81,82,83,0);";
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::string db_path;
};

// An SQL NULL arrives as a null pointer and becomes "". Other pointers belong to the statement and
// end with its next step, reset or finalize, so the callers copy the text before that.
const char* Text(sqlite3_stmt* s, int column) {
  const unsigned char* t = sqlite3_column_text(s, column);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Filled by position from the records select, so the fields must keep that column order: rhythm
// before integrity, while the fixture's insert names integrity first. A fixture row therefore
// gives rhythm 83 and integrity 82.
struct Local {
  double score;
  std::string file;
  int pronunciation, fluency, rhythm, integrity;
};

// A member that is missing or not a string is left out, key included. When `empty` is given it
// stands in for a zero-length value; otherwise such a value is copied as it is.
void CopyText(rapidjson::Writer<rapidjson::StringBuffer>& w, const rapidjson::Value& s, const char* name,
              const char* empty = nullptr) {
  auto it = s.FindMember(name);
  if (it == s.MemberEnd() || !it->value.IsString()) return;
  w.Key(name);
  if (empty != nullptr && it->value.GetStringLength() == 0)
    w.String(empty);
  else
    w.String(it->value.GetString(), it->value.GetStringLength());
}

// The page, and the same two selects, the same page list parsed and the same array written without
// it, in turns per iteration ("median_pair_ratio" is the page's overhead).
void BM_PictureBookReadAloudPage(benchmark::State& state) {
  Fixture& f = SharedFixture<Fixture>();
  const std::string query = "bookId=" + std::to_string(kBook) + "&detailType=3";
  sqlite3* db = nullptr;
  sqlite3_open_v2(f.db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // Prepared outside the lambda, so the bare half pays for binding and stepping but not for
  // compiling the SQL.
  sqlite3_stmt *book = nullptr, *records = nullptr;
  sqlite3_prepare_v2(db, "SELECT name,pageList FROM vbx_pictureBookCatalog WHERE objId == ?", -1, &book, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT pageId,score,recordFile,recordUploadFile,pronunciation,fluency,rhythm,integrity FROM "
                     "vbx_pictureBookLocalRecord WHERE bookId = ? AND userId = ? AND isSummit = 0 AND level = 3",
                     -1, &records, nullptr);
  auto bare = [&] {
    sqlite3_bind_int(book, 1, kBook);
    std::string pages_text = sqlite3_step(book) == SQLITE_ROW ? Text(book, 1) : "";
    // A statement takes new bindings only once it is reset, so this readies it for the next
    // iteration. The text was copied first because the reset ends its pointer.
    sqlite3_reset(book);
    std::map<int, Local> local;
    sqlite3_bind_int(records, 1, kBook);
    sqlite3_bind_int(records, 2, kUser);
    while (sqlite3_step(records) == SQLITE_ROW) {
      const std::string file = Text(records, 2);
      // Keyed by pageId, which holds the sentence id; a second row for the same sentence would
      // replace the first.
      local[sqlite3_column_int(records, 0)] = {sqlite3_column_double(records, 1),
                                               file + "\\" + file + "@7@100@" + Text(records, 3) + "@0@user@example.com3",
                                               sqlite3_column_int(records, 4), sqlite3_column_int(records, 5),
                                               sqlite3_column_int(records, 6), sqlite3_column_int(records, 7)};
    }
    sqlite3_reset(records);
    rapidjson::Document pages;
    pages.Parse(pages_text.c_str(), pages_text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    for (const auto& p : pages.GetArray())
      for (const auto& s : p.GetArray()) {
        const int id = s["id"].GetInt();
        w.StartObject();
        w.Key("id"), w.Int(id);
        for (const char* name : {"evalText", "text", "translation", "imageUrl", "audioUrl"}) CopyText(w, s, name);
        w.Key("duration"), w.Double(s["duration"].GetDouble());
        CopyText(w, s, "startTime", "00:00.000");
        CopyText(w, s, "endTime", "59:59.999");
        CopyText(w, s, "keywords");
        w.Key("customizedPron"), w.String("");
        // at() throws for a sentence without a record, so the fixture must store one for each id
        // in the list.
        const Local& l = local.at(id);
        w.Key("recordFile"), w.String(l.file.c_str()), w.Key("done"), w.Bool(true), w.Key("isAuto"), w.Bool(false);
        w.Key("score"), w.Double(l.score), w.Key("currentStar"), w.Int(0);
        w.Key("pronunciation"), w.Int(l.pronunciation), w.Key("fluency"), w.Int(l.fluency);
        w.Key("rhythm"), w.Int(l.rhythm), w.Key("integrity"), w.Int(l.integrity);
        w.EndObject();
      }
    w.EndArray();
    benchmark::DoNotOptimize(std::string(buffer.GetString(), buffer.GetSize()));
  };
  bench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(RenderPageHandler(path::FsPath::FromSystem(f.tpl), query)); }, bare);
  // Statements go before the connection, since sqlite3_close refuses to close while one is still
  // open.
  sqlite3_finalize(book);
  sqlite3_finalize(records);
  sqlite3_close(db);
}
BENCHMARK(BM_PictureBookReadAloudPage)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

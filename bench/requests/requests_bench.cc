// httpclient_getCartoonList::saveData of a 1000-clip page, into an empty table and into a table
// that already holds every clip, against RapidJSON parsing the same text plus a prepared SELECT
// and INSERT or UPDATE per clip in one sqlite3 transaction. Each iteration runs both on the same
// file, in turns; "median_pair_ratio" is the figure of the goal. Both find a clip through the
// file's index on unitId.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/paired.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"

namespace {

namespace fs = std::filesystem;

// Saves one generated page of 1000 clips through the client's class and through prepared
// statements on a second connection to the same file. Folder sets up the user's database, RawSave
// holds the second connection, and BM_SaveData pairs the two. The database has to exist with its
// table before RawSave is built, because its statements are compiled in the constructor.
constexpr int kUser = 4343;
constexpr int kClips = 1000;

// Ids run from 1 to 1000 without repeats, so each clip has a row of its own.
std::string ClipPage() {
  std::string text = R"({"code":0,"result":true,"timestamp":"20260101000000","data":{"totalPage":1,"dataList":[)";
  for (int i = 1; i <= kClips; ++i) {
    if (i > 1) text += ",";
    const std::string n = std::to_string(i);
    text += R"({"id":)" + n + R"(,"gradeId":3,"priority":)" + n + R"(,"difficulty":2,"name":"Clip )" + n +
            R"(","video":"v)" + n + R"(.mp4","bgMusic":"b.mp3","previewImg":"p.png","content":"some content",)"
            R"("datFile":"d.dat","zipUrl":"http://127.0.0.1/z)" + n + R"(.zip","enable":1,"isDel":0,"isNew":1})";
  }
  return text + "]}}";
}

// The clip list with its reply given, not fetched.
class LoadedCartoonList : public httpclient_getCartoonList {
 public:
  explicit LoadedCartoonList(const std::string& text) : httpclient_getCartoonList("http://127.0.0.1/") {
    response = text;
  }
};

struct Folder {
  explicit Folder(const char* name)
      : dir(fs::temp_directory_path() / (std::string("vbx_requests_bench_") + name + "_" + std::to_string(getpid()))) {
    // Clears what an earlier process with the same id may have left, so the run starts without old
    // rows.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The order matters: folder and user are set before UserDatabase is called, and DbPath names
    // the file as 4343.db in this folder.
    runner.SetAppFolder(path::FsPath::FromSystem(dir.string()));
    runner::SetCurrentUserId(kUser);
    runner::UserDatabase();
  }
  ~Folder() {
    // The current user is process-wide, so it is put back before the next benchmark sets up its
    // own folder.
    runner::SetCurrentUserId(-1);
    fs::remove_all(dir);
  }
  std::string DbPath() const { return (dir / (std::to_string(kUser) + ".db")).string(); }
  fs::path dir;
  runner::Instance runner;
};

// A missing or non-string member reads as "". The pointer belongs to the parsed document and is
// good only while that lives.
const char* Text(const rapidjson::Value& v, const char* name) {
  auto it = v.FindMember(name);
  return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}
// A missing member, a non-number or a number beyond 32 bits reads as 0.
int Int(const rapidjson::Value& v, const char* name) {
  auto it = v.FindMember(name);
  return it != v.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// The raw form on its own connection to the same file.
struct RawSave {
  explicit RawSave(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    // The client works on the same file, so a lock is waited for up to 5 seconds instead of
    // failing the statement at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_prepare_v2(db, "select _ID from vbx_filmtrackNewcatalog where unitId == ?", -1, &select, nullptr);
    // These 14 names follow unitId, making the insert's 15 placeholders. The update sets the same
    // 15 columns in the same order and takes _ID as its 16th, which lets Save bind both with one
    // sequence.
    const char* columns =
        "unitType, gradeId, priority, difficulty, name, video, bgMusic, previewImg, content, datFile, zipUrl, "
        "enable, isDel, isNew";
    sqlite3_prepare_v2(db,
                       (std::string("insert into vbx_filmtrackNewcatalog (unitId, ") + columns +
                        ") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                           .c_str(),
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "update vbx_filmtrackNewcatalog set unitId = ?, unitType = ?, gradeId = ?, priority = ?, "
                       "difficulty = ?, name = ?, video = ?, bgMusic = ?, previewImg = ?, content = ?, datFile = ?, "
                       "zipUrl = ?, enable = ?, isDel = ?, isNew = ? where _ID = ?",
                       -1, &update, nullptr);
  }
  ~RawSave() {
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
  }
  // Expects a page with data.dataList, as RapidJSON asserts on a missing member. The whole page is
  // one transaction, and the lookups see its uncommitted changes: after a clear no clip is found
  // and each is inserted, while an id repeated in the page would be updated the second time.
  void Save(const std::string& page, bool clear_first) {
    rapidjson::Document doc;
    doc.Parse(page.data(), page.size());
    const rapidjson::Value& list = doc["data"]["dataList"];
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    if (clear_first) sqlite3_exec(db, "delete from vbx_filmtrackNewcatalog", nullptr, nullptr, nullptr);
    for (const rapidjson::Value& clip : list.GetArray()) {
      const int id = Int(clip, "id");
      sqlite3_bind_int(select, 1, id);
      const bool found = sqlite3_step(select) == SQLITE_ROW;
      // The row id is read before the reset, which ends access to the column.
      const sqlite3_int64 row = found ? sqlite3_column_int64(select, 0) : 0;
      sqlite3_reset(select);
      sqlite3_stmt* s = found ? update : insert;
      int k = 1;
      // k numbers the placeholders: 1 is unitId, 2 unitType, 3 to 5 the first numbers, 6 to 12 the
      // texts, 13 to 15 the flags. Moving one of these lines would shift the values into other
      // columns.
      sqlite3_bind_int(s, k++, id);
      sqlite3_bind_int(s, k++, 131);
      for (const char* name : {"gradeId", "priority", "difficulty"}) sqlite3_bind_int(s, k++, Int(clip, name));
      for (const char* name : {"name", "video", "bgMusic", "previewImg", "content", "datFile", "zipUrl"})
        sqlite3_bind_text(s, k++, Text(clip, name), -1, SQLITE_TRANSIENT);
      for (const char* name : {"enable", "isDel", "isNew"}) sqlite3_bind_int(s, k++, Int(clip, name));
      // Only the update has a 16th placeholder, the row to change.
      if (found) sqlite3_bind_int64(s, k++, row);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt *select = nullptr, *insert = nullptr, *update = nullptr;
};

// Into an empty table (each round empties it inside the save's transaction) or into one that
// already holds every clip.
void BM_SaveData(benchmark::State& state, bool full) {
  Folder folder(full ? "full" : "empty");
  const std::string page = ClipPage();
  // Fills the table before timing starts, so that even the first pair finds each clip.
  if (full) LoadedCartoonList(page).saveData(true);
  // Declared after the folder and so destroyed before it: the connection is closed by the time the
  // file is removed.
  RawSave raw(folder.DbPath());
  bench::RunPaired(
      state,
      [&] {
        // The list is built inside the timed call, so copying the page text counts towards the
        // client's time.
        LoadedCartoonList list(page);
        benchmark::DoNotOptimize(list.saveData(!full));
      },
      [&] { raw.Save(page, !full); });
  state.SetItemsProcessed(state.iterations() * kClips);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SaveData, empty_table, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveData, full_table, true)->Unit(benchmark::kMillisecond)->UseManualTime();

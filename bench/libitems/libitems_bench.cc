// httpclient_libBookXml::saveGrammarItems of a 5,000-item library (50 books of 100 items): the first
// load into an empty table, and a refresh where a tenth of the items changed their files; against
// sqlite3 writing the same rows directly, prepared, in one transaction (inserts, or an update per row),
// paired per iteration.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/web/httpclient_libraries.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBooks = 50;
constexpr int kItems = 100;
constexpr int kLib = 11;

// The item file; `round` renames the files of every tenth item.
std::string ItemFile(int round) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><libId>11</libId><libName>Grammar</libName>";
  for (int b = 1; b <= kBooks; ++b) {
    text += "<book><bookId>" + std::to_string(b) + "</bookId><bookName>Book " + std::to_string(b) + "</bookName><list>";
    for (int i = 1; i <= kItems; ++i) {
      const std::string id = std::to_string(b * 1000 + i);
      const std::string v = i % 10 == 0 ? std::to_string(round) : "0";
      text += "<item><itemId>" + id + "</itemId><itemCnt>/g/" + id + "_" + v + ".json</itemCnt><itemMp3>/g/" + id +
              "_" + v + ".mp3</itemMp3><itemTags>@tense@past@</itemTags></item>";
    }
    text += "</list></book>";
  }
  return text + "</xml>";
}

// The item request with its reply given, not fetched.
class LoadedItems : public httpclient_libBookXml {
 public:
  explicit LoadedItems(const std::string& text) : httpclient_libBookXml("http://127.0.0.1/") {
    setParams(kLib, "/GrammarLib/11.xml");
    response = text;
    parseResponse();
  }
};

struct Folder {
  explicit Folder(const char* name)
      : dir(fs::temp_directory_path() / (std::string("vbx_libitems_bench_") + name + "_" + std::to_string(getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    runner.SetAppFolder(path::FsPath::FromSystem(dir.string()));
    runner::SysDatabase();
  }
  ~Folder() { fs::remove_all(dir); }
  std::string DbPath() const { return (dir / "sys.db").string(); }
  fs::path dir;
  runner::Instance runner;
};

// The raw form's statements on a copy of the runner's file, its own.
struct Raw {
  explicit Raw(const Folder& folder) {
    const fs::path copy = folder.dir / "raw.db";
    fs::copy_file(folder.DbPath(), copy, fs::copy_options::overwrite_existing);
    sqlite3_open(copy.c_str(), &db);
    sqlite3_prepare_v2(db,
                       "insert into vbx_grammarLibItem (libId, bookId, bookName, itemId, itemCnt, itemMp3,"
                       " itemCnt_old, itemMp3_old, hitCount, itemTags) values (?, ?, ?, ?, ?, ?, '', '', 0, ?)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "update vbx_grammarLibItem set bookName = ?, itemCnt = ?, itemMp3 = ?, itemTags = ?"
                       " where _ID = ?",
                       -1, &update, nullptr);
  }
  ~Raw() {
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
  }
  // The rows of file version v (1 or 2) written in one transaction.
  void Write(bool refresh, int v) {
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    if (!refresh) sqlite3_exec(db, "delete from vbx_grammarLibItem", nullptr, nullptr, nullptr);
    sqlite3_int64 row = 0;
    for (int b = 1; b <= kBooks; ++b) {
      const std::string book = "Book " + std::to_string(b);
      for (int i = 1; i <= kItems; ++i) {
        const std::string id = std::to_string(b * 1000 + i);
        const std::string suffix = i % 10 == 0 ? std::to_string(v) : "0";
        const std::string cnt = "/g/" + id + "_" + suffix + ".json", mp3 = "/g/" + id + "_" + suffix + ".mp3";
        sqlite3_stmt* s = refresh ? update : insert;
        int k = 1;
        if (!refresh) {
          sqlite3_bind_int(s, k++, kLib);
          sqlite3_bind_int(s, k++, b);
        }
        sqlite3_bind_text(s, k++, book.c_str(), -1, SQLITE_TRANSIENT);
        if (!refresh) sqlite3_bind_text(s, k++, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, k++, cnt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, k++, mp3.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, k++, "tense@past", -1, SQLITE_STATIC);
        if (refresh) sqlite3_bind_int64(s, k++, ++row);
        sqlite3_step(s);
        sqlite3_reset(s);
      }
    }
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
};

// The save and its raw form, each on its own file, in turns per iteration ("median_pair_ratio" is
// the figure of the goal); the reply is parsed before each pair, untimed.
void BM_SaveItems(benchmark::State& state, bool refresh) {
  Folder folder(refresh ? "refresh" : "first");
  const std::string files[2] = {ItemFile(1), ItemFile(2)};
  LoadedItems(files[0]).saveGrammarItems(true);
  Raw raw(folder);
  int round = 0;
  std::unique_ptr<LoadedItems> items;
  bench::RunPaired(
      state,
      // First load: clearFirst empties the table inside the save's transaction.
      [&] { benchmark::DoNotOptimize(items->saveGrammarItems(!refresh)); },
      [&] { raw.Write(refresh, round % 2 + 1); },
      [&] { items = std::make_unique<LoadedItems>(files[++round % 2]); });
  state.SetItemsProcessed(state.iterations() * kBooks * kItems);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SaveItems, first_load, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveItems, refresh_tenth_changed, true)->Unit(benchmark::kMillisecond)->UseManualTime();

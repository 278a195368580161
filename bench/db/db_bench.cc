// A score save (VbxRunner::SaveEvalScore, a new row), a result count (VbxRunner::GetDayPracticeScore) and a
// save again by resultUuid among 1,000, 10,000 and 100,000 rows against a raw sqlite3 insert of the same
// row, a count of the same rows and a raw find-and-update of the row, each in autocommit mode (one
// transaction per statement, as the pages save) and inside one open transaction. Each iteration runs the
// runner's call and its raw form on the same connection and file, in turns; "median_pair_ratio" is the
// figure of the goals. The save by UUID among 100,000 rows is also paired with the same save among 1,000.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUser = 4242;

fs::path FreshFolder(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string("vbx_db_bench_") + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A runner with an opened, current user database in a fresh folder.
struct RunnerFixture {
  explicit RunnerFixture(const char* name) : dir(FreshFolder(name)) {
    runner.SetAppFolder(path::FsPath::FromSystem(dir.string()));
    runner.SetCurUserId(kUser);
    runner.GetUserDatabase();
  }
  ~RunnerFixture() {
    runner.SetCurUserId(-1);
    fs::remove_all(dir);
  }
  std::string DbPath() const { return (dir / (std::to_string(kUser) + ".db")).string(); }
  fs::path dir;
  VbxRunner runner;
};

// The runner's own connection with the raw statements prepared once.
struct RawFixture {
  explicit RawFixture(RunnerFixture& f) : lock(f.runner.GetUserDatabase()->getHandle()->lock()) {
    db = f.runner.GetUserDatabase()->getHandle()->raw();
    sqlite3_prepare_v2(db,
                       "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime,"
                       " isLocalOnly, isReady, state, fileNo, isUploaded, isUploadedWav)"
                       " values (?, 0, 11, 12, 3, 80.5, ?, 1, 1, 0, 4, 0, 0)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "select count(*), avg(fraction) from vbx_resultlist where objId == 0 AND fraction > 0 AND"
                       " taskTime LIKE ? AND type NOT IN (91, 92, 93)",
                       -1, &count, nullptr);
    sqlite3_prepare_v2(db, "select _ID from vbx_resultlist where resultUuid == ?", -1, &find, nullptr);
    sqlite3_prepare_v2(db,
                       "update vbx_resultlist set objId=0, unitId=11, type=12, actionType=3, fraction=80.5, taskTime=?,"
                       " isLocalOnly=1, isReady=1, state=0, fileNo=4, isUploaded=0, isUploadedWav=0 where _ID = ?",
                       -1, &update, nullptr);
  }
  ~RawFixture() {
    for (sqlite3_stmt* s : {insert, count, find, update}) sqlite3_finalize(s);
  }
  // Finds the row of the UUID and writes the save's columns into it.
  void Rewrite(const std::string& uuid) {
    std::string now = VbxRunner::GetLocalTimeString();
    sqlite3_bind_text(find, 1, uuid.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(find) == SQLITE_ROW) {
      sqlite3_bind_text(update, 1, now.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(update, 2, sqlite3_column_int64(find, 0));
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    sqlite3_reset(find);
  }
  std::string Insert() {
    std::string uuid = VbxRunner::CreateUuid();
    std::string now = VbxRunner::GetLocalTimeString();
    sqlite3_bind_text(insert, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    return uuid;
  }
  // Held for the fixture's life, as the runner's calls hold it (recursive: they take it again).
  std::unique_lock<std::recursive_mutex> lock;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* update = nullptr;
};

// Both forms inside one transaction of the connection when txn is 1.
struct Transaction {
  Transaction(RunnerFixture& f, bool on) : db(on ? f.runner.GetUserDatabase() : nullptr) {
    if (db) db->beginTransaction();
  }
  ~Transaction() {
    if (db) db->commitTransaction();
  }
  sql::Database* db;
};

void BM_SaveEvalScore(benchmark::State& state) {
  RunnerFixture f("save");
  RawFixture raw(f);
  Transaction txn(f, state.range(0) != 0);
  bench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(f.runner.SaveEvalScore("", 0, 11, 12, 3, 80.5, 0, 4)); },
      [&] { benchmark::DoNotOptimize(raw.Insert()); });
}
BENCHMARK(BM_SaveEvalScore)->ArgName("txn")->Arg(0)->Arg(1)->UseManualTime();

// 1000 results of which 100 are practice results of the day counted.
void FillResults(RawFixture& raw) {
  sqlite3_exec(raw.db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < 1000; ++i) raw.Insert();
  sqlite3_exec(raw.db,
               "update vbx_resultlist set taskTime = '20190305120000' where _ID % 10 == 0;"
               "COMMIT",
               nullptr, nullptr, nullptr);
}

void BM_DayPracticeCount(benchmark::State& state) {
  RunnerFixture f("count");
  RawFixture raw(f);
  FillResults(raw);
  Transaction txn(f, state.range(0) != 0);
  int count = 0, raw_count = 0;
  double average = 0;
  bench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(f.runner.GetDayPracticeScore(count, average, "20190305")); },
      [&] {
        sqlite3_bind_text(raw.count, 1, "20190305%", -1, SQLITE_STATIC);
        if (sqlite3_step(raw.count) == SQLITE_ROW) raw_count = sqlite3_column_int(raw.count, 0);
        benchmark::DoNotOptimize(sqlite3_column_double(raw.count, 1));
        sqlite3_reset(raw.count);
      });
  if (count != 100 || raw_count != 100) state.SkipWithError("unexpected count");
}
BENCHMARK(BM_DayPracticeCount)->ArgName("txn")->Arg(0)->Arg(1)->UseManualTime();

// `rows` results; the saves rewrite every 97th of them in turn.
std::vector<std::string> FillForResave(RawFixture& raw, int rows) {
  std::vector<std::string> uuids;
  sqlite3_exec(raw.db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < rows; ++i) {
    std::string uuid = raw.Insert();
    if (i % 97 == 0) uuids.push_back(uuid);
  }
  sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
  return uuids;
}

void BM_ResaveByUuid(benchmark::State& state) {
  RunnerFixture f("resave");
  RawFixture raw(f);
  std::vector<std::string> uuids = FillForResave(raw, int(state.range(1)));
  Transaction txn(f, state.range(0) != 0);
  size_t i = 0, j = 0;
  bench::RunPaired(
      state,
      [&] {
        const std::string& uuid = uuids[i++ % uuids.size()];
        if (f.runner.SaveEvalScore(uuid, 0, 11, 12, 3, 80.5, 0, 4) != uuid) state.SkipWithError("save failed");
      },
      [&] { raw.Rewrite(uuids[j++ % uuids.size()]); });
}
BENCHMARK(BM_ResaveByUuid)->ArgNames({"txn", "rows"})->ArgsProduct({{0, 1}, {1000, 10000, 100000}})->UseManualTime();

// The growth of a save by UUID: the save among 100,000 rows against the same save among 1,000 (each
// user's file of its own), in turns; "median_pair_ratio" is the figure of the goal.
void BM_ResaveGrowth(benchmark::State& state) {
  RunnerFixture large_f("growth_large"), small_f("growth_small");
  std::vector<std::string> large, small;
  {
    RawFixture large_raw(large_f), small_raw(small_f);
    large = FillForResave(large_raw, 100000);
    small = FillForResave(small_raw, 1000);
  }
  Transaction large_txn(large_f, state.range(0) != 0), small_txn(small_f, state.range(0) != 0);
  size_t i = 0, j = 0;
  auto save = [&](RunnerFixture& f, const std::string& uuid) {
    if (f.runner.SaveEvalScore(uuid, 0, 11, 12, 3, 80.5, 0, 4) != uuid) state.SkipWithError("save failed");
  };
  bench::RunPaired(
      state, [&] { save(large_f, large[i++ % large.size()]); }, [&] { save(small_f, small[j++ % small.size()]); });
}
BENCHMARK(BM_ResaveGrowth)->ArgName("txn")->Arg(0)->Arg(1)->UseManualTime();

}  // namespace

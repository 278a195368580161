// The growth of the saves and passes that visit every element of a list that grows over a school
// year: a list of 8,000 elements against the same list of 1,000, each in a folder of its own, in
// turns per iteration. "median_pair_ratio" is the ratio of the two; "growth_exponent" is
// log(ratio) / log(8), 1 for a save linear in its elements (goal: at most 1.1).
//  - the request classes' saves of a service list into a table that holds the list already (each
//    element found by the columns of its identity): clips, dubbing results, picture-book records,
//    exam results, notices, points (each item's local awards of the year looked up too);
//  - the companion's copy of the client's pending results (each looked for in examination.db) and
//    its delivery of its pending results that the client has delivered meanwhile;
//  - the client's score upload of results that the companion has delivered.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "VbxExamProtect/score_role.h"
#include "bench/paired.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"
#include "vbxclient/voxbee/web/httpclient_notice.h"
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"
#include "vbxclient/voxbee/web/httpclient_testList.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSmall = 1000;
constexpr int kLarge = 8000;
constexpr int kUser = 4545;

void Exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The growth counters of a pair of 8,000 against 1,000.
void Growth(benchmark::State& state) {
  const double ratio = state.counters["median_pair_ratio"];
  state.counters["growth_exponent"] = ratio > 0 ? std::log(ratio) / std::log(double(kLarge) / kSmall) : 0;
}

// Durability is not what grows: the connections that commit a row at a time skip the disk's flush.
void NoFlush(const sql::Handle& handle) { sql::RecordSet(handle).query("PRAGMA synchronous = OFF"); }

// Two application folders, one per list size, and the runner whose current user file is that of
// one of them.
struct Folders {
  explicit Folders(const char* name)
      : small(dir / (std::string(name) + "_small")), large(dir / (std::string(name) + "_large")) {
    fs::create_directories(small);
    fs::create_directories(large);
  }
  ~Folders() { runner::SetCurrentUserId(-1); }
  void Use(const fs::path& folder) {
    runner::SetCurrentUserId(-1);
    runner.SetAppFolder(path::FsPath::FromSystem(folder.string()));
    runner::SetCurrentUserId(kUser);
    NoFlush(runner::UserDatabase()->getHandle());
  }
  std::string UserFile(const fs::path& folder) const { return (folder / (std::to_string(kUser) + ".db")).string(); }
  vbx_fixtures::TempDir dir{"vbx_lists_bench"};
  fs::path small, large;
  runner::Instance runner;
};

// A request with its reply given, not fetched.
template <class Request>
class Loaded : public Request {
 public:
  explicit Loaded(const std::string& text) : Request("http://127.0.0.1/") { this->response = text; }
};

std::string Elements(int n, const std::function<std::string(const std::string&)>& element) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += ",";
    text += element(std::to_string(i));
  }
  return text;
}

std::string ClipPage(int n) {
  return R"({"code":0,"result":true,"data":{"totalPage":1,"dataList":[)" + Elements(n, [](const std::string& i) {
           return R"({"id":)" + i + R"(,"gradeId":3,"priority":)" + i + R"(,"difficulty":2,"name":"Clip )" + i +
                  R"(","video":"v.mp4","bgMusic":"b.mp3","previewImg":"p.png","content":"c","datFile":"d.dat",)"
                  R"("zipUrl":"http://127.0.0.1/z.zip","enable":1,"isDel":0,"isNew":1})";
         }) + "]}}";
}

std::string DubPage(int n) {
  return R"({"code":0,"result":true,"data":{"totalPage":1,"dataList":[)" + Elements(n, [](const std::string& i) {
           return R"({"id":)" + i + R"(,"userId":4545,"cartoonId":)" + i +
                  R"(,"score":88.5,"videoUrl":"http://127.0.0.1/v.mp4","resultUUID":"u)" + i +
                  R"(","createTime":1700000000000,"paramData":"p","eventData":"e",)"
                  R"("cartoon":{"name":"Clip","previewImg":"p.png","zipUrl":"http://127.0.0.1/z.zip"}})";
         }) + "]}}";
}

std::string RecordPage(int n) {
  return R"({"code":0,"result":true,"data":{"totalPage":1,"dataList":[)" + Elements(n, [](const std::string& i) {
           return R"({"id":)" + i + R"(,"bookId":7,"userId":4545,"score":91.5,"detailData":"d","comeFrom":1,)"
                  R"("createTime":1700000000000,"level":2,"paramData":"p","recordType":1,"relationId":)" + i +
                  R"(,"bookInfo":{"name":"Book","imageUrl":"i.png","level":2,"gradeTermId":10031}})";
         }) + "]}}";
}

std::string ResultPage(int n) {
  return R"({"result":true,"totalPage":1,"resultList":[)" + Elements(n, [](const std::string& i) {
           return R"({"paperId":)" + i + R"(,"testId":)" + i +
                  R"(,"paperScore":77.5,"partScore":"1,2","reportContent":"r","createTime":"20261219080000",)"
                  R"("resultContent":"c"})";
         }) + "]}";
}

std::string NoticePage(int n) {
  return R"({"code":200,"data":{"noticeList":[)" + Elements(n, [](const std::string& i) {
           return R"({"msgId":)" + i + R"(,"title":"Notice )" + i +
                  R"(","content":"Some text","type":1,"sendTime":"2026-12-19 08:00:00"})";
         }) + "]}}";
}

std::string PointsPage(int n) {
  return R"({"code":0,"result":true,"data":[)" + Elements(n, [](const std::string& i) {
           return R"({"actionType":"3","relationId":")" + i + R"(","actionValue":2.5})";
         }) + "]}";
}

template <class Request>
bool SaveData(const std::string& page) {
  return Loaded<Request>(page).saveData(false);
}

// Each item's points also count its local awards that wait for their upload.
bool SavePoints(const std::string& page) {
  std::string result;
  return Loaded<httpclient_getIntegrationValue>(page).saveData(result) && !result.empty();
}

bool SaveNotices(const std::string& page) {
  std::string json;
  Loaded<httpclient_getNoticeList>(page).saveNoticeList(json);
  return !json.empty();
}

// A save of a list of 8,000 against the same save of 1,000, each into its folder's table that
// holds the list already.
void BM_SaveGrowth(benchmark::State& state, std::string (*page)(int), bool (*save)(const std::string&)) {
  Folders f("save");
  const std::string small_page = page(kSmall), large_page = page(kLarge);
  for (const auto& [folder, n, text] : {std::tuple{f.small, kSmall, &small_page}, {f.large, kLarge, &large_page}}) {
    f.Use(folder);
    if (!save(*text)) state.SkipWithError("not saved");
    // Awards of the year, uploaded, one for each element's item.
    std::string awards = "BEGIN;";
    for (int i = 1; i <= n; ++i)
      awards += "INSERT INTO vbx_integrationvaluerecord (actionType, relationId, level, fraction, isUploaded, isDel) "
                "VALUES (3, " + std::to_string(i) + ", 1, 80, 1, 0);";
    Exec(f.UserFile(folder), awards + "COMMIT;");
  }
  bench::RunPairedScenes(
      state, [&] { benchmark::DoNotOptimize(save(large_page)); }, [&] { benchmark::DoNotOptimize(save(small_page)); },
      [] {}, [&] { f.Use(f.large); }, [&] { f.Use(f.small); });
  Growth(state);
}
BENCHMARK_CAPTURE(BM_SaveGrowth, clips, ClipPage, SaveData<httpclient_getCartoonList>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveGrowth, dubbing_results, DubPage, SaveData<httpclient_getMyCartoonDubResultList>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveGrowth, picture_book_records, RecordPage, SaveData<httpclient_getPictureBookRecord>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveGrowth, exam_results, ResultPage, SaveData<httpclient_getPaperResultList>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveGrowth, notices, NoticePage, SaveNotices)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveGrowth, points, PointsPage, SavePoints)->Unit(benchmark::kMillisecond)->UseManualTime();

// Per folder: the user's file with `n` exam results of distinct tests, and the companion's
// examination.db (made by the score role) that holds a copy of each.
struct ScoreFolder {
  ScoreFolder(Folders& f, const fs::path& folder, int n)
      : dir(folder), role(path::FsPath::FromSystem(folder.string())) {
    f.Use(folder);
    runner::SetCurrentUserId(-1);
    std::string sql = "BEGIN;";
    for (int i = 1; i <= n; ++i) {
      const std::string k = std::to_string(i);
      sql += "INSERT INTO vbx_evaluationScore (paperId, paperScore, evalScore, evalScoreDetail, reportContent, "
             "evalTime, testId, answer, resultContent, isUploaded, isDel) VALUES (" + k + ", 100, 80.5, 'd', 'r', "
             "'20261219080000', " + k + ", '', 'res', 0, 0);";
    }
    Exec(f.UserFile(folder), sql + "COMMIT;");
    role.InitDB();
    NoFlush(role.GetDatabase().getHandle());
    role.worker().DetectTestScore(path::FsPath::FromSystem(folder.string()));
  }
  std::string ExamFile() const { return (dir / "examination.db").string(); }
  fs::path dir;
  CExamProtectScore role;
};

// The companion's scan of the client's pending results, each already in examination.db.
void BM_CompanionCopyGrowth(benchmark::State& state) {
  Folders f("copy");
  ScoreFolder small(f, f.small, kSmall), large(f, f.large, kLarge);
  auto scan = [&](ScoreFolder& s) {
    if (!s.role.worker().DetectTestScore(path::FsPath::FromSystem(s.dir.string()))) state.SkipWithError("scan failed");
  };
  bench::RunPaired(state, [&] { scan(large); }, [&] { scan(small); });
  Growth(state);
}
BENCHMARK(BM_CompanionCopyGrowth)->Unit(benchmark::kMillisecond)->UseManualTime();

// The companion's delivery of its pending results, each of which the client delivered meanwhile
// (so none is sent).
void BM_CompanionDeliverGrowth(benchmark::State& state) {
  Folders f("deliver");
  ScoreFolder small(f, f.small, kSmall), large(f, f.large, kLarge);
  for (ScoreFolder* s : {&small, &large}) Exec(f.UserFile(s->dir), "UPDATE vbx_evaluationScore SET isUploaded = 1");
  auto deliver = [&](ScoreFolder& s) {
    if (s.role.worker().DeliverPending(path::FsPath::FromSystem(s.dir.string())) != 0)
      state.SkipWithError("left pending");
  };
  bench::RunPaired(
      state, [&] { deliver(large); }, [&] { deliver(small); },
      [&] {
        for (ScoreFolder* s : {&small, &large}) Exec(s->ExamFile(), "UPDATE exam_evaluationscore SET isUploaded = 0");
      });
  Growth(state);
}
BENCHMARK(BM_CompanionDeliverGrowth)->Unit(benchmark::kMillisecond)->UseManualTime();

// The client's pass over its pending exam results, each of which the companion delivered (so
// none is sent).
void BM_ScoreUploadGrowth(benchmark::State& state) {
  Folders f("upload");
  ScoreFolder small(f, f.small, kSmall), large(f, f.large, kLarge);
  for (ScoreFolder* s : {&small, &large}) Exec(s->ExamFile(), "UPDATE exam_evaluationscore SET isUploaded = 2");
  auto browser = embed::MakeRef<FakeBrowser>();
  dispatch::MessageHandler handler = nullptr;
  for (const dispatch::MessageBinding& b : binding_resultlist::Messages())
    if (b.name == "SyncResultList") handler = b.handler;
  if (handler == nullptr) {
    state.SkipWithError("no SyncResultList");
    return;
  }
  auto pass = [&] {
    browser->ClearSent();
    handler(browser, embed::ProcessMessage::Create("JsExt.SyncResultList"));
    if (browser->sent().size() != 1) state.SkipWithError("no reply");
  };
  bench::RunPairedScenes(
      state, pass, pass,
      [&] {
        for (ScoreFolder* s : {&small, &large})
          Exec(f.UserFile(s->dir), "UPDATE vbx_evaluationScore SET isUploaded = 0");
      },
      [&] { f.Use(f.large); }, [&] { f.Use(f.small); });
  f.Use(f.large);
  if (sql::Database* db = runner::UserDatabase(); db != nullptr) {
    sql::Table left(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
    if (left.open(" isUploaded == 0 ") && left.recordCount() != 0) state.SkipWithError("scores left");
  }
  Growth(state);
}
BENCHMARK(BM_ScoreUploadGrowth)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

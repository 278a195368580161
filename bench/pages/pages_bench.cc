// The finished-homework grid over 200 and 2,000 tasks of 6 units with 18 results each, against the
// same work done bare: the same selects as prepared sqlite3 statements, RapidJSON writing the same
// grid and the template engine on the same template. Each iteration renders both, in turns
// ("median_pair_ratio" is the page's overhead); the page's times at the two sizes give its growth.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/page_bench_app.h"
#include "bench/paired.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

// Unit ids are built as task * 10 + unit, so they stay distinct across tasks only while this is at
// most 10: with 11 units, task 1's last would be 20, the same as task 2's first.
constexpr int kUnits = 6;
// GRID_DATAS receives the name under which the grid's JSON is stored, not the JSON itself; the
// bare side stores its grid as "bare" and puts that word here.
constexpr char kTemplate[] = "<html><body><div id=\"grid\" data-key=\"<TMPL_VAR GRID_DATAS>\"></div></body></html>";

struct Fixture : PageBenchApp {
  Fixture() : PageBenchApp("vbx_pages_bench", "historyhomework_list.tpl", kTemplate) {
    runner::SetCurUserOrderType(1);
    // Fill creates no tables, so they have to exist in the user's database before it runs. The
    // file name below carries the base class's default user id, 7.
    runner::UserDatabase();
    db_path = dir + "/7.db";
  }
  // The user's history: `tasks` finished tasks in place of those before.
  void Fill(int tasks) {
    // The library may call a benchmark several times at one size while it settles the iteration
    // count, and the fixture outlives those calls, so an unchanged size skips the refill.
    if (tasks == filled) return;
    filled = tasks;
    sqlite3* db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    // One transaction spares a commit per insert: each task makes 18 results, a task row and a
    // remark, so 2,000 tasks are 40,000 inserts.
    std::string sql = "BEGIN; DELETE FROM vbx_resultlist; DELETE FROM vbx_tasklist; DELETE FROM vbx_taskremark;";
    for (int t = 1; t <= tasks; ++t) {
      std::string units = "[";
      for (int u = 0; u < kUnits; ++u) {
        if (u) units += ",";
        // Even units get type 0 and odd ones 21. The same id and type go into the result rows
        // below, which is how a unit finds its score: task 3, unit 1 is "31_21" on both sides.
        units += "{\"unitId\":" + std::to_string(t * 10 + u) + ",\"unitType\":" + std::to_string(u % 2 ? 21 : 0) +
                 ",\"actionType\":0,\"unitName\":\"单元" + std::to_string(u) + "\",\"content\":\"内容\"}";
        // The three results of a unit differ in actionType, 0 to 2; the bare grid shows the score
        // of type 1.
        for (int part = 0; part < 3; ++part)
          sql += "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,"
                 "isReady,state,fileNo,isUploaded) VALUES('r'," + std::to_string(t) + "," +
                 std::to_string(t * 10 + u) + "," + std::to_string(u % 2 ? 21 : 0) + "," + std::to_string(part) +
                 ",80.5,'20240101000000',0,1,0,0,1);";
      }
      units += "]";
      sql += "INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,allowShowScore,unitList) VALUES(" +
             std::to_string(t) + ",'20240101000000','20240102000000',1,1,1,'" + units + "');";
      sql += "INSERT INTO vbx_taskremark(taskId,content) VALUES(" + std::to_string(t) + ",'好');";
    }
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::string db_path;
  int filled = 0;
};

// A NULL column becomes an empty string, since building a std::string from a null pointer is
// undefined. The pointer belongs to the statement and holds only until its next step, reset or
// finalize.
const char* Text(sqlite3_stmt* s, int column) {
  const unsigned char* t = sqlite3_column_text(s, column);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// The page, and the same selects, the same grid written by RapidJSON and the same template without it.
void BM_FinishedHomeworkPage(benchmark::State& state) {
  Fixture& f = SharedFixture<Fixture>();
  f.Fill(int(state.range(0)));
  sqlite3* db = nullptr;
  sqlite3_open_v2(f.db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // The statements are prepared once and reset after use, so the bare time holds their execution
  // but not their compilation.
  sqlite3_stmt *tasks = nullptr, *remark = nullptr, *results = nullptr;
  sqlite3_prepare_v2(db, "SELECT taskId,ftime,etime,isSubmit,allowShowScore,unitList FROM vbx_tasklist ORDER BY taskId DESC",
                     -1, &tasks, nullptr);
  sqlite3_prepare_v2(db, "SELECT content FROM vbx_taskremark WHERE taskId == ?", -1, &remark, nullptr);
  sqlite3_prepare_v2(db, "SELECT unitId,type,actionType,fraction FROM vbx_resultlist WHERE objId == ?", -1, &results,
                     nullptr);
  auto bare = [&] {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    int row = 0;
    while (sqlite3_step(tasks) == SQLITE_ROW) {
      const int task = sqlite3_column_int(tasks, 0);
      sqlite3_bind_int(remark, 1, task);
      // The remark is copied into a string because the reset on the next line ends the life of the
      // column's text.
      std::string text = sqlite3_step(remark) == SQLITE_ROW ? Text(remark, 0) : "";
      sqlite3_reset(remark);
      std::map<std::pair<std::string, int>, double> scores;
      sqlite3_bind_int(results, 1, task);
      // emplace keeps the first row for a key, so a later result with the same unit, type and
      // action would not replace it.
      while (sqlite3_step(results) == SQLITE_ROW)
        scores.emplace(std::make_pair(std::string(Text(results, 0)) + "_" + Text(results, 1),
                                      sqlite3_column_int(results, 2)),
                       sqlite3_column_double(results, 3));
      sqlite3_reset(results);
      rapidjson::Document units;
      // Parse copies what it needs, and the column text stays valid because tasks is not stepped
      // again until the next turn of the outer loop.
      units.Parse(Text(tasks, 5));
      // Taken before the increment, this is the task row's zero-based index, while "id" counts
      // from one. The first task has position 0 and id "1", its units ids "2" to "7" with parent
      // 0; the second task has position 7 and id "8".
      const int position = row;
      w.StartObject();
      w.Key("id"), w.String(std::to_string(++row).c_str()), w.Key("taskId"), w.Int(task);
      w.Key("indent"), w.Int(0), w.Key("parent"), w.Null(), w.Key("rowNo"), w.String(std::to_string(row).c_str());
      w.Key("ftime"), w.String(Text(tasks, 1)), w.Key("etime"), w.String(Text(tasks, 2));
      w.Key("content"), w.String(""), w.Key("unitName"), w.String(""), w.Key("unitScore"), w.String("");
      w.Key("taskRemark"), w.String(text.c_str()), w.Key("taskScore"), w.String("80.5");
      w.EndObject();
      if (units.IsArray())
        for (const auto& u : units.GetArray()) {
          const std::string key = std::to_string(u["unitId"].GetInt()) + "_" + std::to_string(u["unitType"].GetInt());
          // A unit without a result of action type 1 is shown as "0.0" rather than left out.
          auto it = scores.find({key, 1});
          char score[32];
          std::snprintf(score, sizeof score, "%.1f", it == scores.end() ? 0.0 : it->second);
          w.StartObject();
          w.Key("id"), w.String(std::to_string(++row).c_str()), w.Key("taskId"), w.Int(task);
          w.Key("indent"), w.Int(1), w.Key("parent"), w.Int(position), w.Key("rowNo"), w.String("");
          w.Key("ftime"), w.String(""), w.Key("etime"), w.String("");
          w.Key("content"), w.String(u["content"].GetString()), w.Key("unitName"), w.String(u["unitName"].GetString());
          w.Key("unitScore"), w.String(score), w.Key("taskScore"), w.String(""), w.Key("taskRemark"), w.String("");
          w.EndObject();
        }
    }
    // Without this reset the next iteration would not start cleanly from the first task.
    sqlite3_reset(tasks);
    w.EndArray();
    runner::SetHtmlTemplateData("bare", std::string(buffer.GetString(), buffer.GetSize()));
    tmpl::html_template page(f.tpl);
    page["GRID_DATAS"] << "bare";
    benchmark::DoNotOptimize(page.process());
  };
  bench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(RenderPageHandler(path::FsPath::FromSystem(f.tpl), "")); }, bare);
  // Statements must be finalized first: sqlite3_close refuses to close a connection that still has
  // any.
  sqlite3_finalize(tasks);
  sqlite3_finalize(remark);
  sqlite3_finalize(results);
  sqlite3_close(db);
}
// Manual time makes the library report the time handed to it for each iteration instead of timing
// the whole loop, which here runs both sides.
BENCHMARK(BM_FinishedHomeworkPage)
    ->ArgName("tasks")
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

// The runner's writes whose COMMIT fails after every statement succeeded: a reader holding the file
// past the busy timeout, and a full disk when the file must grow. The call answers failure, keeps
// nothing, and the connection's last error says why.
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

class CommitTest : public UserDbTest {
 protected:
  void SetUp() override {
    UserDbTest::SetUp();
    for (sql::Database* db : {runner_.GetUserDatabase(), runner_.GetSysDatabase()}) {
      ASSERT_TRUE(db->isOpen());
      auto lock = db->getHandle()->lock();
      sqlite3_busy_timeout(db->getHandle()->raw(), 100);
    }
  }
  int CountOf(const std::string& file, const std::string& sql) { return std::stoi(Rows(file, sql)[0][0]); }
};

struct Writer {
  const char* name;
  bool sys;  // the system database, else the user's
  bool big;  // takes a text large enough that the file must grow
  // The call with the value; its answer, or none when it answers nothing.
  std::function<std::optional<bool>(VbxRunner&, const std::string&)> save;
  // Rows holding the value.
  std::string table, column;
};

TEST_F(CommitTest, WriteWhoseCommitFailsAnswersFailureAndKeepsNothing) {
  // What some writers find first: a result row for the record id, sounds of a unit, a play list.
  ASSERT_EQ(runner_.SaveZyRoktScore("", 1, 2, 3, 1, 50, 0, 0).size(), 36u);
  fs::create_directories(dir_ / "unit_zip_dl" / "0" / "1");
  for (int n = 0; n < 64; ++n) vbx_fixtures::WriteFile((dir_ / "unit_zip_dl" / "0" / "1" / std::to_string(n)).string(), "mp3");
  ASSERT_TRUE(runner_.NewPlayList("list", "list", ""));
  const Writer writers[] = {
      {"result", false, true,
       [](VbxRunner& r, const std::string& v) { return !r.SaveEvalScoreEx("", 0, 1, 2, 3, 50, 0, 0, v).empty(); },
       "vbx_resultlist", "sendData"},
      {"result rewritten", false, true,
       [](VbxRunner& r, const std::string& v) {
         return r.SaveEvalScoreEx("kept", 0, 1, 2, 3, 50, 0, 0, v) == "kept";
       },
       "vbx_resultlist", "sendData"},
      {"record id", false, false,
       [](VbxRunner& r, const std::string& v) { return r.SaveZyRoktRecordId(1, 2, 3, 1, std::stoi(v)); },
       "vbx_resultlist", "recordId"},
      {"composition", false, true,
       [](VbxRunner& r, const std::string& v) { return r.SaveCompositionCorrectionRecord(5, 6, v); },
       "vbx_resultlist", "sendData"},
      {"task answer", false, true,
       [](VbxRunner& r, const std::string& v) { return r.AddTaskAnswerStr(7, 8, 1, 0, 1, 1, v); },
       "vbx_taskAnswerInfo", "answer"},
      {"dubbing progress", false, true,
       [](VbxRunner& r, const std::string& v) { return r.DubSaveTempData(9, "u", "t", 1, 0, v, "p", "r"); },
       "vbx_cartoonTempData", "detailList"},
      {"picture book", false, false,
       [](VbxRunner& r, const std::string& v) { return r.SaveTupaScoreTmpData(1, 2, 3, 50, v); },
       "vbx_pictureBookLocalRecord", "recordFile"},
      {"play list", false, false,
       [](VbxRunner& r, const std::string& v) { return r.AddWavToPlayList("list", 1, 0, v); }, "vbx_playwavlist",
       "wavUrl"},
      {"init item", false, true,
       [](VbxRunner& r, const std::string& v) {
         r.SetMenuString(v);
         return std::nullopt;
       },
       "vbx_initializeInfo", "initValue"},
      {"system", true, false,
       [](VbxRunner& r, const std::string& v) {
         r.SetLastLoginUserId(std::stoi(v));
         return std::nullopt;
       },
       "vbx_system", "lastLoginUserId"},
  };
  enum class Cause { kLongReader, kFullDisk };
  for (Cause cause : {Cause::kLongReader, Cause::kFullDisk}) {
    for (size_t i = 0; i < std::size(writers); ++i) {
      const Writer& w = writers[i];
      if (cause == Cause::kFullDisk && !w.big) continue;
      SCOPED_TRACE(std::string(w.name) + (cause == Cause::kLongReader ? ", long reader" : ", full disk"));
      const std::string file = w.sys ? SysDbPath() : db_;
      sql::Database* db = w.sys ? runner_.GetSysDatabase() : runner_.GetUserDatabase();
      // A value of its own for each writer, cause and round; a large one larger in the second round
      // (a rewrite of the same size reuses the pages it frees).
      auto value = [&](int round) {
        const int n = static_cast<int>(i) * 4 + (cause == Cause::kFullDisk ? 2 : 0) + round;
        return w.big ? std::string(20000 * (round + 1), static_cast<char>('A' + n)) : std::to_string(n);
      };
      auto holding = [&](int round) {
        return CountOf(file, "SELECT count(*) FROM " + w.table + " WHERE " + w.column + " = '" + value(round) + "'");
      };
      // Saved when nothing is in the way.
      EXPECT_NE(w.save(runner_, value(0)), std::optional<bool>(false));
      EXPECT_EQ(holding(0), 1);

      sqlite3* reader = nullptr;
      std::optional<vbx_fixtures::FileSizeLimit> full;
      if (cause == Cause::kLongReader) {
        ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, ("BEGIN; SELECT count(*) FROM " + w.table).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
      } else {
        // No free pages left: the large value needs new ones at the file's end.
        sqlite3* vacuum = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &vacuum), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(vacuum, "VACUUM", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(vacuum);
        full.emplace(static_cast<long long>(fs::file_size(file)));
      }
      db->getHandle()->noteError("");
      EXPECT_NE(w.save(runner_, value(1)), std::optional<bool>(true));
      EXPECT_EQ(db->getLastError(), cause == Cause::kLongReader ? "database is locked" : "disk I/O error");
      full.reset();
      if (reader != nullptr) sqlite3_close(reader);
      EXPECT_EQ(holding(1), 0);
      EXPECT_EQ(holding(0), 1);
    }
  }
}

}  // namespace
}  // namespace runner_test

// Handing in tasks and saving test scores: the rows (sqlite3 program), the points they earn and
// the submission of a finished test through the installed submitter.
#include <string>
#include <vector>

#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

using vbx_fixtures::ProgramOutput;

class HandInTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(kUser);
    runner_.SetLoginUuid("uuid-9");
    runner_.SetVbxAccessToken("token-9");
  }
  // The sqlite3 program reads the database file from a process of its own, so it sees only what
  // the runner has committed.
  std::string Cli(const std::string& sql) { return ProgramOutput({"sqlite3", UserDbPath(kUser), sql}); }
  // unit_list goes into the statement as it stands: callers bring their own SQL quotes, or pass
  // NULL.
  void AddTask(int id, const std::string& unit_list, int submitted = 0) {
    User("INSERT INTO vbx_tasklist (taskId, ftime, etime, unitList, isSubmit, taskType) VALUES (" +
         std::to_string(id) + ", '', '', " + unit_list + ", " + std::to_string(submitted) + ", 1)");
  }
  // Rows start with isReady 0, so a 1 seen later was set by the hand-in.
  void AddResult(int obj_id, int unit_id, int type = 0) {
    User("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, state, fileNo, "
         "isLocalOnly, isReady, isUploaded, isUploadedWav) VALUES ('r', " +
         std::to_string(obj_id) + ", " + std::to_string(unit_id) + ", " + std::to_string(type) +
         ", 0, 80, '', 0, 0, 1, 0, 0, 0)");
  }
  static constexpr int kUser = 5120;
};

TEST_F(HandInTest, ATaskIsHandedInWhenEachUnitHasAResult) {
  AddTask(31, "'[{\"unitId\":1},{\"unitId\":2},{\"unitId\":3}]'");
  AddResult(31, 1);
  AddResult(31, 2);
  AddResult(32, 3);  // another task's
  std::string message = "kept";
  // Two rows for three units are too few, and task 32's row does not help. A refusal sets the
  // message and leaves both tables as they were.
  EXPECT_FALSE(runner_.SubmitTask(31, message));
  EXPECT_EQ(message, Gbk(L"请完成任务再提交！"));
  EXPECT_EQ(Cli("SELECT isSubmit FROM vbx_tasklist; SELECT sum(isReady) FROM vbx_resultlist;"), "0\n0\n");

  // The number of the task's result rows is compared with the number of units: three rows now meet
  // three units, though unit 3 has none.
  AddResult(31, 2);  // two rows of one unit count as well
  message = "kept";
  EXPECT_TRUE(runner_.SubmitTask(31, message));
  EXPECT_EQ(message, "kept");
  // Only task 31's rows become ready; the 0 in third place is task 32's.
  EXPECT_EQ(Cli("SELECT isSubmit FROM vbx_tasklist; SELECT group_concat(objId || ':' || isReady) FROM vbx_resultlist;"),
            "1\n31:1,31:1,32:0,31:1\n");
  // A hand-in earns one record of type 3 with 5 points. It carries objId 0, not the task's id, and
  // its remark is stored as GBK bytes.
  EXPECT_EQ(Cli("SELECT type, objId, fraction, integral, remark = '" + Gbk(L"完成任务") + "' FROM vbx_integalRecord;"),
            "3|0|0.0|5.0|1\n");
  // Handed in again: the results are ready again, no second award.
  EXPECT_TRUE(runner_.SubmitTask(31, message));
  EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord;"), "1\n");
}

TEST_F(HandInTest, UnitListsThatNameNoUnitNeverBlock) {
  // The last list is valid JSON but an object, not an array, so it counts as naming no unit. All
  // four tasks pass without a single result and earn their award.
  for (const char* list : {"'[]'", "NULL", "'not json'", "'{\"unitId\":1}'"}) {
    static int id = 40;
    ++id;
    AddTask(id, list);
    std::string message;
    EXPECT_TRUE(runner_.SubmitTask(id, message)) << list;
    EXPECT_EQ(message, "") << list;
  }
  EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord WHERE type = 3;"), "4\n");
  std::string message = "kept";
  EXPECT_FALSE(runner_.SubmitTask(99, message));  // no such task
  EXPECT_EQ(message, "kept");
  // Task 41 exists and was handed in above, so this refusal comes from the missing user alone.
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.SubmitTask(41, message));
}

TEST_F(HandInTest, ScoreRowsOfTests) {
  // Only test 5 has a paper, which separates a looked-up paperId (905) from the fallback to the
  // test's own id (6 and 7).
  User("INSERT INTO vbx_evaluation (testId, paperId, unitType, paperName) VALUES (5, 905, 1, 'p')");
  struct Case {
    // The two top bits are flags and are not stored: 0x80000005 and 0x40000005 both give testId 5.
    // With the first the paper is still looked up, with the second paperId is 0.
    int flagged;
    double score;
    const char* row;  // testId|paperId|evalScore|isUploaded|isDel|answer
    int awards;       // exam awards after the call
  } cases[] = {
      {5, 80, "5|905|80.0|1|0|NULL", 1},
      {static_cast<int>(0x80000005u), 80, "5|905|80.0|1|0|NULL", 2},
      {0x40000005, 80, "5|0|80.0|1|0|NULL", 3},
      {6, 0, "6|6|0.0|1|0|NULL", 4},  // no paper for test 6: its own id, an award at score 0
      {static_cast<int>(0x80000006u), 70, "6|6|70.0|1|0|NULL", 5},
      {0, 70, "0|0|70.0|0|0|NULL", 6},  // no test id: at once for the companion
      {7, -1, "7|7|-1.0|1|1|NULL", 6},  // discarded: no award
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(runner_.SendEvaluationScore(c.flagged, 100, c.score, "d", "rep")) << c.flagged;
    // The highest _ID is the row this call has just added.
    EXPECT_EQ(Cli("SELECT testId, paperId, evalScore, isUploaded, isDel, ifnull(answer, 'NULL') FROM "
                  "vbx_evaluationScore ORDER BY _ID DESC LIMIT 1;"),
              std::string(c.row) + "\n")
        << c.flagged;
    EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord WHERE type = 4 AND integral = 10;"),
              std::to_string(c.awards) + "\n")
        << c.flagged;
  }
  // Awards carry the test id without its flag bits. 7 is absent because a score of -1 earned
  // nothing.
  EXPECT_EQ(Cli("SELECT DISTINCT objId FROM vbx_integalRecord ORDER BY objId;"), "0\n5\n6\n");
  // All seven calls added a row, the discarded one included.
  EXPECT_EQ(Cli("SELECT count(*) FROM vbx_evaluationScore WHERE length(evalTime) = 14 AND paperScore = 100 AND "
                "evalScoreDetail = 'd' AND reportContent = 'rep' AND uuid IS NULL;"),
            "7\n");

  // A failed insert earns nothing.
  User("CREATE TRIGGER refuse BEFORE INSERT ON vbx_evaluationScore BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_FALSE(runner_.SendEvaluationScore(8, 100, 90, "d", "rep"));
  EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord WHERE type = 4;"), "6\n");
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.SendEvaluationScore(5, 100, 90, "d", "rep"));
}

}  // namespace
}  // namespace runner_test

/*
 * Checks the runner's task counters, its daily practice average and its upload status report
 * against rows written straight into the user's SQLite file. The fixture selects a user, which
 * opens the database, and the helpers then insert through the same file's path, so the runner must
 * read what another connection wrote. Tests also drop tables or deselect the user to tell three
 * outcomes apart: no data, no table and no database. Output arguments are preset to other values
 * where a test must prove that a failing call resets them.
 */
#include <ctime>
#include <string>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

// The local time shifted by some seconds, as 14 digits.
std::string Stamp(long offset_seconds) {
  // The offset is added before the conversion to local time, so day and month ends come out right:
  // 3600 at 23:30 gives 00:30 of the next day.
  time_t t = time(nullptr) + offset_seconds;
  struct tm local;
  localtime_r(&t, &local);
  // The 14 digits and the terminating zero take 15 of these 16 bytes.
  char buf[16];
  strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
  return buf;
}

class ResultListTest : public RunnerTest {
 protected:
  // The user must be selected before any helper runs, because the inserts expect the tables to be
  // there already.
  void SetUp() override {
    RunnerTest::SetUp();
    runner_.SetCurUserId(kUser);
    ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
    db_ = UserDbPath(kUser);
  }

  // The start time is fixed in the past, so only the end time and the submitted flag decide how a
  // task is counted.
  void AddTask(int id, const std::string& etime, int submitted) {
    Exec(db_, "insert into vbx_tasklist (taskId, ftime, etime, isSubmit, taskType) values (" +
                  std::to_string(id) + ", '20190101000000', '" + etime + "', " + std::to_string(submitted) + ", 1)");
  }

  // All rows share one resultUuid and unit; the tests vary only the object, type, score and time.
  void AddResult(int obj_id, int type, double fraction, const std::string& task_time) {
    Exec(db_,
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, "
         "isLocalOnly, isReady, state, fileNo, isUploaded) values ('u', " +
             std::to_string(obj_id) + ", 1, " + std::to_string(type) + ", 0, " + std::to_string(fraction) + ", '" +
             task_time + "', 1, 1, 0, 0, 0)");
  }

  static constexpr int kUser = 10256;
  std::string db_;
};

TEST_F(ResultListTest, TaskCounters) {
  // Offsets of an hour or more keep the current and ended tasks on their side of the clock however
  // slowly the test runs.
  AddTask(1, Stamp(3600), 0);     // current
  AddTask(2, Stamp(7200), 0);     // current
  AddTask(3, Stamp(-3600), 0);    // ended
  AddTask(4, Stamp(3600), 1);     // submitted: neither
  // As text this sorts before the present time and would look ended; its length of 10 keeps it out
  // of both counts.
  AddTask(5, "2019010100", 0);    // not 14 bytes: neither
  AddTask(6, "", 0);              // neither
  EXPECT_EQ(runner_.GetTaskListNum(), 2);
  EXPECT_EQ(runner_.GetTaskHistoryListNum(), 1);
  int current = -1, ended = -1;
  EXPECT_TRUE(runner_.GetTaskListNum(current, ended));
  EXPECT_EQ(current, 2);
  EXPECT_EQ(ended, 1);

  runner_.SetCurUserId(-1);
  // With no user the single counters answer -1, while the two-value form answers false and sets
  // both outputs to 0.
  EXPECT_EQ(runner_.GetTaskListNum(), -1);
  EXPECT_EQ(runner_.GetTaskHistoryListNum(), -1);
  EXPECT_FALSE(runner_.GetTaskListNum(current, ended));
  EXPECT_EQ(current, 0);
  EXPECT_EQ(ended, 0);
}

TEST_F(ResultListTest, TaskCountersWithoutTable) {
  Exec(db_, "DROP TABLE vbx_tasklist");
  // A missing table gives 0 here, not the -1 of a missing user, so only the two-value form reports
  // the failure.
  EXPECT_EQ(runner_.GetTaskListNum(), 0);
  EXPECT_EQ(runner_.GetTaskHistoryListNum(), 0);
  int current = -1, ended = -1;
  EXPECT_FALSE(runner_.GetTaskListNum(current, ended));
  EXPECT_EQ(current, 0);
  EXPECT_EQ(ended, 0);
  // Tables without rows count nothing and succeed.
  Exec(db_, "CREATE TABLE vbx_tasklist (_ID INTEGER PRIMARY KEY, taskId INTEGER, ftime TEXT, etime TEXT, "
            "remark TEXT, sendDat TEXT, unitList TEXT, isSubmit INTEGER, taskType INTEGER)");
  // Success with an empty table is what separates "no tasks" from the dropped table above.
  EXPECT_TRUE(runner_.GetTaskListNum(current, ended));
}

TEST_F(ResultListTest, DayPracticeScore) {
  // Two rows count, so the average is (80 + 90) / 2 = 85. Letting in the zero score would give
  // about 56.7, and letting in type 91 would give 90.
  AddResult(0, 11, 80, "20190305080000");
  AddResult(0, 91, 100, "20190305090000");  // excluded type
  AddResult(0, 12, 90, "20190305235959");
  AddResult(0, 12, 0, "20190305100000");    // no score
  AddResult(7, 12, 50, "20190305100000");   // a task's result
  AddResult(0, 12, 10, "20190306000000");   // another day
  int count = -1;
  double average = -1;
  ASSERT_TRUE(runner_.GetDayPracticeScore(count, average, "20190305"));
  EXPECT_EQ(count, 2);
  EXPECT_DOUBLE_EQ(average, 85);
  // A day without results is a success with count 0 and average 0, not a failure.
  ASSERT_TRUE(runner_.GetDayPracticeScore(count, average, "20190307"));
  EXPECT_EQ(count, 0);
  EXPECT_DOUBLE_EQ(average, 0);
  // Quotes in the prefix are matched literally.
  ASSERT_TRUE(runner_.GetDayPracticeScore(count, average, "2019'; DROP TABLE vbx_resultlist; --"));
  EXPECT_EQ(count, 0);
  // The same answer as before shows that the DROP TABLE text in the prefix was not executed.
  ASSERT_TRUE(runner_.GetDayPracticeScore(count, average, "20190305"));
  EXPECT_EQ(count, 2);

  Exec(db_, "DROP TABLE vbx_resultlist");
  count = 5;
  average = 5;
  EXPECT_FALSE(runner_.GetDayPracticeScore(count, average, "20190305"));
  EXPECT_EQ(count, 0);
  EXPECT_DOUBLE_EQ(average, 0);
}

TEST_F(ResultListTest, UploadStatusOfAnUpgradedTable) {
  // A table of an older file: isUploaded and isUploadedWav were appended and may be NULL.
  runner_.SetCurUserId(-1);
  // The user is deselected before the file is removed, so that selecting the user again opens the
  // older table made here.
  fs::remove(db_);
  Exec(db_,
       "CREATE TABLE vbx_resultlist (_ID INTEGER PRIMARY KEY, resultUuid TEXT NOT NULL, objId INTEGER NOT NULL,"
       " unitId INTEGER NOT NULL, type INTEGER NOT NULL, actionType INTEGER NOT NULL, fraction REAL NOT NULL,"
       " taskTime TEXT NOT NULL, isLocalOnly INTEGER NOT NULL, isReady INTEGER NOT NULL, sendData TEXT,"
       " state INTEGER NOT NULL, fileNo INTEGER NOT NULL);"
       "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly,"
       " isReady, state, fileNo) values ('a', 7, 1, 2, 0, 1, '20190305080000', 1, 0, 0, 0);");
  // Opening the file has to add the two upload columns, or the inserts below that name them would
  // fail.
  runner_.SetCurUserId(kUser);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  Exec(db_,
       "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly,"
       " isReady, state, fileNo, isUploaded, isUploadedWav) values ('b', 7, 1, 2, 0, 1, '20190305080000', 1, 0,"
       " 0, 0, 0, 2);"
       "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly,"
       " isReady, state, fileNo, isUploaded, isUploadedWav) values ('c', 8, 1, 2, 0, 1, '20190305080000', 1, 0,"
       " 0, 0, 1, 3);");
  // Row 'a' was stored before the upload columns existed and is reported as 1 and 0. The ids are
  // the _ID keys in order of insertion, and the row for object 8 is left out.
  EXPECT_EQ(runner_.GetTaskUploadStatus(7),
            "[{\"id\":1,\"isUploaded\":1,\"isUploadedWav\":0},{\"id\":2,\"isUploaded\":0,\"isUploadedWav\":2}]");
  EXPECT_EQ(runner_.GetTaskUploadStatus(8), "[{\"id\":3,\"isUploaded\":1,\"isUploadedWav\":3}]");
  EXPECT_EQ(runner_.GetTaskUploadStatus(9), "[]");
  Exec(db_, "DROP TABLE vbx_resultlist");
  // A missing table gives the same empty array as an object without results, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(runner_.GetTaskUploadStatus(7), "[]");
}

}  // namespace
}  // namespace runner_test

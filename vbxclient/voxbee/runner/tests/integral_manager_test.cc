/*
 * Exercises the award points of a logged-in user through a runner on a temporary application
 * folder. Awards are checked on two sides: the points and success handed back to the caller, and
 * the rows that the separate sqlite3 program then reads from the user's database file. The score
 * series are counters inside the manager, so the order of calls within a test decides which call
 * pays, and loading the stored info replaces their state. The clock matters only for the login
 * point, so the midnight test runs a probe program under faketime instead of calling the manager
 * directly.
 */
#include "vbxclient/voxbee/runner/integral_manager.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"
#include "vbxclient/voxbee/util/machine_id.h"

namespace runner_test {
namespace {

using vbx_fixtures::ProgramOutput;
using vbx_fixtures::RunOptions;
using vbx_fixtures::RunProgram;

// The uuid and token are set before any award because the manager copies both into each record,
// where the tests look for "uuid-1" and "token-1".
class IntegralTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(kUser);
    runner_.SetLoginUuid("uuid-1");
    runner_.SetVbxAccessToken("token-1");
  }
  // The sqlite3 program's view of the user's database.
  std::string Cli(const std::string& sql) { return ProgramOutput({"sqlite3", UserDbPath(kUser), sql}); }
  IntegralManager& points() { return runner_.integral(); }
  static constexpr int kUser = 4411;
};

// Get() follows the most recently built runner. Once that one is destroyed it gives null and does
// not fall back to runner_, which is still alive, so the other tests reach their manager through
// points().
TEST_F(IntegralTest, TheRunnersManagerIsTheProcesssInstance) {
  EXPECT_EQ(IntegralManager::Get(), &runner_.integral());
  {
    VbxRunner second;
    EXPECT_EQ(IntegralManager::Get(), &second.integral());
  }
  EXPECT_EQ(IntegralManager::Get(), nullptr);  // the newest one went
}

// Pins the score bands and the stored type, which often differs from the requested one. For type 5
// exactly 100 gives 4 points, while 100.5 drops to the band from 80 up and gives 3; 60 gives 2, 20
// gives 1 and 19.9 nothing. Types 4 and 14 pay a fixed-looking 10 and 1 even at 37 and 0. An award
// of 0 points can still succeed, but it leaves no row.
TEST_F(IntegralTest, AwardsByTypeAndScoreBand) {
  struct Case {
    int type;
    double score;
    bool ok;
    double points;
    int stored_type;  // -1: no row
  } cases[] = {
      {5, 100, true, 4, 5},   {5, 100.5, true, 3, 5}, {5, 80, true, 3, 5},   {5, 79.9, true, 2, 5},
      {6, 60, true, 2, 5},    {5, 20, true, 1, 5},    {5, 19.9, true, 0, -1}, {7, 85, true, 3, 61},
      {8, 85, true, 3, 62},   {9, 61, true, 2, 6},    {10, 61, true, 2, 6},  {11, 90, true, 3, 7},
      {12, 90, true, 3, 8},   {13, 90, true, 3, 9},   {14, 0, true, 1, 9},   {4, 37, true, 10, 4},
      {15, 100, true, 0, -1}, {16, 100, true, 0, -1}, {17, 100, false, 0, -1}, {0, 100, false, 0, -1},
      {-3, 100, false, 0, -1},
  };
  for (const Case& c : cases) {
    const std::string before = Cli("SELECT count(*) FROM vbx_integalRecord;");
    // Starting at -1 shows that the points are written on refusal too: type 17 returns false and
    // still has to set 0.
    double got = -1;
    EXPECT_EQ(points().AddIntegration(c.type, 900 + c.type, c.score, got), c.ok) << c.type << " " << c.score;
    EXPECT_DOUBLE_EQ(got, c.points) << c.type << " " << c.score;
    if (c.stored_type < 0) {
      EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord;"), before) << c.type << " " << c.score;
      continue;
    }
    char expected[128];
    // The remark and machine id are compared inside the SQL and come back as 1, which keeps GBK
    // bytes out of the expected text. Type 7 at 85 gives
    // "61|907|85.00|3.0|1|0|0|uuid-1|token-1|1": the stored type changes, the object id does not.
    // Rows pile up over the cases, hence the query for the newest _ID.
    std::snprintf(expected, sizeof expected, "%d|%d|%.2f|%.1f|1|0|0|uuid-1|token-1|1\n", c.stored_type, 900 + c.type,
                  c.score, c.points);
    EXPECT_EQ(Cli("SELECT type, objId, printf('%.2f', fraction), printf('%.1f', integral), remark = '" +
                  IntegralManager::GetActionName(c.type) +
                  "', isUploaded, isDel, uuid, vbxAccessToken, machineId = '" + GetMachineId() +
                  "' FROM vbx_integalRecord ORDER BY _ID DESC LIMIT 1;"),
              expected)
        << c.type << " " << c.score;
  }
  EXPECT_EQ(IntegralManager::GetActionName(4), Gbk(L"完成考试"));
  EXPECT_EQ(IntegralManager::GetActionName(17), Gbk(L"连续3次得分≥90"));
  // An unknown type gets an empty name and record type 0, whereas 17 has a name although
  // AddIntegration refuses it.
  EXPECT_EQ(IntegralManager::GetActionName(19), "");
  EXPECT_EQ(IntegralManager::GetRecordType(19), 0);
}

TEST_F(IntegralTest, ActionsWithoutObjectOrScore) {
  double got = -1;
  EXPECT_TRUE(points().AddIntegralByType(5, got));  // a score band at score 0
  EXPECT_EQ(got, 0);
  EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord;"), "0\n");
  EXPECT_TRUE(points().AddIntegralByType(3, got));
  EXPECT_EQ(got, 5);
  EXPECT_FALSE(points().AddIntegralByType(18, got));
  EXPECT_EQ(Cli("SELECT type, objId, fraction, integral, remark = '" + Gbk(L"完成任务") +
                "' FROM vbx_integalRecord;"),
            "3|0|0.0|5.0|1\n");

  runner_.SetCurUserId(-1);  // no database: nothing can be written
  // The points are set to 5 although the write fails, so a caller has to go by the return value
  // and not by the points.
  EXPECT_FALSE(points().AddIntegralByType(3, got));
  EXPECT_EQ(got, 5);
  EXPECT_TRUE(points().AddIntegralByType(15, got));  // nothing to write
}

// Type 17 pays on the third score in a row of at least 90: 95, 95 count to two, 89 starts over,
// then 95, 90, 100 reach three and pay 6. Type 18 needs ten nonzero scores in a row.
TEST_F(IntegralTest, SeriesCountTheirThirdAndTenthScore) {
  struct Step {
    int type;
    double score;
    double points;
  } steps[] = {
      {17, 95, 0}, {17, 95, 0}, {17, 89, 0}, {17, 95, 0}, {17, 90, 0}, {17, 100, 6}, {17, 95, 0},
      {18, 1, 0},  {18, 1, 0},  {18, 0, 0},
  };
  for (const Step& s : steps) EXPECT_EQ(points().ComputeIntegral(s.type, s.score), s.points) << s.score;
  // The 0 that ended the steps cleared the two earlier scores; had they counted, i = 8 would pay
  // instead of 10. Paying starts the series again, so 20 pays as well.
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(points().ComputeIntegral(18, 50), i % 10 == 0 ? 6 : 0) << i;
}

// The login (FILE thread) and the page queries (UI thread) meet on one lock.
TEST_F(IntegralTest, CallersOnSeveralThreadsShareTheCounters) {
  constexpr int kCalls = 3000;
  std::vector<double> sums(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        if (t == 3) {
          double p;
          if (i % 10 == 0) points().AddIntegration(3, i, 0, p);
          if (i % 500 == 0) points().ComputeIntegral(17, 10);
        } else {
          // Each thread adds to its own element, so the test needs no lock and only the manager's
          // counter is shared.
          sums[t] += points().ComputeIntegral(18, 70);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Three threads make 9000 calls and every tenth pays 6, which is 5400 in whichever order they
  // interleave; a lost count would lower the sum. The fourth thread's type 17 calls must not
  // disturb this series.
  EXPECT_EQ(sums[0] + sums[1] + sums[2], 6.0 * (3 * kCalls / 10));
  EXPECT_EQ(Cli("SELECT count(*), sum(integral) FROM vbx_integalRecord;"),
            std::to_string(kCalls / 10) + "|" + std::to_string(5 * kCalls / 10) + ".0\n");
}

TEST_F(IntegralTest, TheLoginPointOnceADay) {
  EXPECT_TRUE(points().LoadIntegralInfo());  // first login ever
  const std::string now = std::to_string(time(nullptr));
  // The first load creates the info row with one shared time in three columns and leaves the
  // sign-in and high-score times empty. The clock is read after the load, hence the tolerance of 2
  // seconds.
  EXPECT_EQ(Cli("SELECT count(*), signInGainTime, highScoreGainTime, seriesHighScoreCount, seriesNonZeroCount, "
                "todayIntegralGained, isDel, loginGainTime = seriesHighScoreTime AND loginGainTime = "
                "seriesNonZeroTime, abs(loginGainTime - " + now + ") <= 2 FROM vbx_integralInfo;"),
            "1|||0|0|0|0|1|1\n");
  EXPECT_EQ(Cli("SELECT type, objId, fraction, integral, remark = '" + Gbk(L"登陆") +
                "', length(createTime), isUploaded, isDel, uuid, vbxAccessToken FROM vbx_integalRecord;"),
            "1|0|0.0|1.0|1|14|0|0|uuid-1|token-1\n");
  EXPECT_TRUE(points().LoadIntegralInfo());  // the same day: no second point
  EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord;"), "1\n");

  // A stored day before today, an empty and a broken time count as not today; today's series
  // and high score are taken over.
  const std::string yesterday = std::to_string(time(nullptr) - 86400);
  // Each stored value must lead to exactly one more record. The update also sets up one series
  // from today and one from yesterday, to show that they are judged by their own times and not by
  // the login time.
  for (const std::string& stored : {yesterday, std::string(), std::string("12ab")}) {
    User("UPDATE vbx_integralInfo SET loginGainTime = '" + stored + "', todayIntegralGained = 9, "
         "highScoreGainTime = '" + now + "', seriesHighScoreCount = 2, seriesHighScoreTime = '" + now +
         "', seriesNonZeroCount = 9, seriesNonZeroTime = '" + yesterday + "'");
    const std::string before = Cli("SELECT count(*) FROM vbx_integalRecord;");
    EXPECT_TRUE(points().LoadIntegralInfo());
    EXPECT_EQ(std::stoi(Cli("SELECT count(*) FROM vbx_integalRecord;")), std::stoi(before) + 1) << stored;
    // The day's 9 points go back to 0, the count of 2 from today stays, and the count of 9 from
    // yesterday becomes 0 with a fresh time.
    EXPECT_EQ(Cli("SELECT todayIntegralGained, seriesHighScoreCount, seriesNonZeroCount, "
                  "abs(seriesNonZeroTime - " + now + ") <= 2 FROM vbx_integralInfo;"),
              "0|2|0|1\n")
        << stored;
    // The high score was gained today: the type 17 series is closed; the loaded type 18 series restarts.
    EXPECT_EQ(points().ComputeIntegral(17, 95), 0);
    // Nine scores pay nothing and the tenth pays, which proves the stored 9 was dropped; had it
    // been kept, the first score would have paid.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(points().ComputeIntegral(18, 1), 0);
    EXPECT_EQ(points().ComputeIntegral(18, 1), 6);
  }

  runner_.SetCurUserId(-1);
  EXPECT_FALSE(points().LoadIntegralInfo());
}

// With a login time of today no point is added and the day's 4 points stay. The high-score time is
// empty, so the type 17 series is still open: 2 stored plus one score is the third, and 9 plus one
// the tenth, each paying 6.
TEST_F(IntegralTest, LoadedSeriesContinue) {
  const std::string now = std::to_string(time(nullptr));
  User("INSERT INTO vbx_integralInfo (loginGainTime, signInGainTime, highScoreGainTime, seriesHighScoreCount, "
       "seriesHighScoreTime, seriesNonZeroCount, seriesNonZeroTime, todayIntegralGained, isDel) VALUES ('" + now +
       "', '', '', 2, '" + now + "', 9, '" + now + "', 4, 0)");
  EXPECT_TRUE(points().LoadIntegralInfo());
  EXPECT_EQ(Cli("SELECT count(*) FROM vbx_integalRecord;"), "0\n");
  EXPECT_EQ(Cli("SELECT todayIntegralGained FROM vbx_integralInfo;"), "4\n");
  EXPECT_EQ(points().ComputeIntegral(17, 91), 6);
  EXPECT_EQ(points().ComputeIntegral(18, 1), 6);
}

// Logins of separate processes at faked instants: the day is the local calendar day.
TEST_F(IntegralTest, TheDayBoundaryIsLocalMidnight) {
  runner_.SetCurUserId(-1);
  struct Login {
    const char* tz;
    const char* local_time;
    int records;  // after this login
  };
  // 15:59:50 and 16:00:10 UTC are 23:59:50 and 00:00:10 of the next day in Shanghai.
  const std::vector<std::vector<Login>> runs = {
      {{"Asia/Shanghai", "2026-12-19 23:59:50", 1}, {"Asia/Shanghai", "2026-12-20 00:00:10", 2},
       {"Asia/Shanghai", "2026-12-20 23:59:00", 2}},
      {{"UTC", "2026-12-19 15:59:50", 1}, {"UTC", "2026-12-19 16:00:10", 1}, {"UTC", "2026-12-20 00:00:05", 2}},
  };
  int user = 600;
  for (const auto& run : runs) {
    // A new user for each run gives it a database of its own, so the first run's login times and
    // records cannot affect the second.
    ++user;
    AddLoginRows(user);
    for (const Login& login : run) {
      std::string out;
      RunOptions options;
      options.env = {std::string("TZ=") + login.tz};
      options.output = &out;
      // The exit code only tells that the probe ran through; whether the load succeeded is in the
      // "1" it prints.
      ASSERT_EQ(RunProgram({"faketime", login.local_time, VBX_INTEGRAL_PROBE, dir_.string(), std::to_string(user)},
                           options),
                0);
      EXPECT_EQ(out, "1\n") << login.local_time;
      const std::string db = UserDbPath(user);
      EXPECT_EQ(ProgramOutput({"sqlite3", db, "SELECT count(*) FROM vbx_integalRecord;"}),
                std::to_string(login.records) + "\n")
          << login.tz << " " << login.local_time;
    }
    // Each award's stamp is the local time of its login.
    const std::string db = UserDbPath(user);
    const std::string first = ProgramOutput({"sqlite3", db, "SELECT substr(createTime, 1, 12) FROM vbx_integalRecord "
                                                            "ORDER BY _ID;"});
    // Twelve characters reach to the minute. Two rows after three logins confirm that the login
    // without a new day added none.
    EXPECT_EQ(first, run[0].tz == std::string("UTC") ? "202612191559\n202612200000\n" : "202612192359\n202612200000\n");
  }
}

}  // namespace
}  // namespace runner_test

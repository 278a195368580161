// A paper's hand-in ("Score.SaveTingShuoTestData") and a contest stage's post killed, or failed, at
// every write and sync of the user's database and while the service holds its reply; then a
// restart's result synchronisation against the same double. What the service may have seen is
// in its row, ready to be sent, or marked sent; the synchronisation sends what is ready.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures/crash_steps.h"
#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/dispatch/query_params.h"
#include "vbxclient/voxbee/dispatch/query_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/result_submitter.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

using school_service::Failure;

constexpr char kPaperPath[] = "vbxGate/api/data/listenSpeakExam/savePaperResult";
constexpr char kContent[] = "%257B%2522a%2522%253A1%257D";

// One hand-in as the page makes it, the row it names (none for a stage, which makes its own) and
// how its row reads before, once it is kept ready to send and once it is marked sent.
struct Road {
  const char* name;
  const char* path;  // where the service takes it
  const char* seed;
  std::function<void(VbxRunner&)> run;
  const char* marks;  // one text per row of the hand-in ("none" without a row)
  std::string before, ready, sent;
};

void HandIn(VbxRunner& runner, const std::string& uuid) {
  const std::string params = "{\"resultUuid\":\"" + uuid + "\",\"unitId\":11,\"unitType\":5,\"myhtml\":\"" +
                             std::string(kContent) + "\",\"paramData\":\"12\"}";
  for (const query::Row& row : query::PaperRows()) {
    if (row.name != "Score.SaveTingShuoTestData") continue;
    query::Params p;
    query::Args a;
    if (p.Parse(params) && a.Read(p, row.members, row.checked)) row.call(runner, a);
  }
}

constexpr char kResultRow[] = "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
                              "taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) VALUES ";
constexpr char kResultMarks[] =
    "SELECT isReady || '|' || isUploaded || '|' || ifnull(sendData, 'NULL') FROM vbx_resultlist WHERE resultUuid = 'P'";
const std::string kPaperReady = std::string("1|0|") + kContent, kPaperSent = std::string("0|1|") + kContent;

const Road kRoads[] = {
    {"final paper", kPaperPath, "('P', 0, 11, 5, 99999, 80, '20261219080000', 1, 0, 0, 1, 0)",
     [](VbxRunner& r) { HandIn(r, "P"); }, kResultMarks, "0|0|NULL", kPaperReady, kPaperSent},
    {"exam paper", kPaperPath, "('P', 0, 11, 90, 77777, 80, '20261219080000', 1, 0, 0, 1, 0)",
     [](VbxRunner& r) { HandIn(r, "P"); }, kResultMarks, "0|0|NULL", kPaperReady, kPaperSent},
    {"stage cache", "act/stageCache", nullptr, [](VbxRunner& r) { r.SendKydsStageCacheEx(77, 211, "P", 85.5, "D1"); },
     kResultMarks, "none", "1|0|D1", "0|1|D1"},
    {"stage result", "act/result", nullptr, [](VbxRunner& r) { r.SendKydsResultEx(77, 212, "P", 60, "D2"); },
     kResultMarks, "none", "1|0|D2", "0|1|D2"},
    // A test score already sent, handed in again with its answer sheet.
    {"answer sheet", "vbxGate/api/data/test/submitTestResult", nullptr,
     [](VbxRunner& r) { r.UpdateAnswerStr(12, 11, "a1", "r1"); },
     "SELECT isUploaded || '|' || ifnull(answer, 'NULL') FROM vbx_evaluationScore", "1|NULL", "0|a1", "1|a1"},
    // The same score sent again without a sheet.
    {"test score", "vbxGate/api/data/test/submitTestResult", nullptr, [](VbxRunner& r) { r.UpdateAnswerStr(12, 11, "", ""); },
     "SELECT isUploaded || '|' || ifnull(answer, 'NULL') FROM vbx_evaluationScore", "1|NULL", "0|NULL",
     "1|NULL"},
};

class HandInCrashTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    SetStageAddresses(*runner_);
    // The killed processes' requests reach the double out of the order of their keys.
    expect_no_problems_ = false;
  }
  void SetStageAddresses(VbxRunner& r) {
    r.SetActivityStageCacheUrl(Base() + "act/stageCache");
    r.SetActivityResultUrl(Base() + "act/result");
  }
  std::vector<std::string> Sql(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
  void Seed(const Road& road) {
    runner_test::Exec(UserDbFile(), "DELETE FROM vbx_resultlist; DELETE FROM vbx_evaluationScore");
    if (road.seed != nullptr) runner_test::Exec(UserDbFile(), kResultRow + std::string(road.seed));
    runner_test::Exec(UserDbFile(),
                      "INSERT INTO vbx_evaluationScore (testId, paperId, paperScore, evalScore, evalScoreDetail, "
                      "reportContent, evalTime, isUploaded, isDel) VALUES (12, 11, 100, 77, 'd', 'rep', "
                      "'20261219080000', 1, 0)");
    service_.ClearRequests();
  }
  // The road in a process of its own, a client as the login leaves it.
  std::function<void()> Client(const Road& road) {
    return [this, &road] {
      VbxRunner runner;
      runner.SetAppDir(app_dir_);
      runner.StartMainCurlPool();
      runner.SetServerUrl(Base());
      runner.SetApiUrl(Base());
      runner.SetActUrl(Base());
      runner.SetVbxAccessToken("VBXTOKEN123");
      runner.SetAccessToken("ACCESS456");
      runner.SetLoginUuid(kLoginUuid);
      runner.SetCurUserId(10086);
      runner.SetSessionKey(4242);
      SetStageAddresses(runner);
      InstallResultSubmitter();
      road.run(runner);
      runner.SetCurUserId(-1);
    };
  }

  // After the road ended: what the service saw is ready or marked sent; then a restart's
  // synchronisation sends what is ready. "" when all holds.
  std::string Check(const Road& road, bool held, bool failed) {
    const std::string &ready = road.ready, &sent = road.sent;
    const std::vector<std::string> marks = Sql(road.marks);
    const size_t posted = service_.RequestsTo(road.path).size();
    if (marks.size() > 1) return "more than one row";
    const std::string mark = marks.empty() ? "none" : marks[0];
    if (held && mark != ready) return "held post, row " + mark;
    // A score sent before reads as sent while it is untouched.
    if (mark == sent && posted == 0 && mark != road.before) return "marked sent, never posted";
    // Neither kept nor taken: allowed only before the post, or for a stage whose row failed (the
    // page hears whether the post was taken).
    if (mark != ready && mark != sent && posted != 0 && !(failed && mark == "none")) return "posted, row " + mark;
    const bool was_ready = mark == ready;
    service_.ClearRequests();
    // The restart: the first synchronisation after a login.
    Pass();
    const std::vector<std::string> after = Sql(road.marks);
    if (was_ready && service_.RequestsTo(road.path).size() != 1) return "ready row not sent again";
    if (!after.empty() && after[0] == ready) return "still ready after the pass";
    return "";
  }
  bool Pass() { return SendBool(binding_resultlist::Messages(), "JsExt.SyncResultList#t"); }
};

TEST_F(HandInCrashTest, KilledOrFailedAtEveryStepOfTheCommitsTheHandInIsKeptOrSent) {
  for (const Road& road : kRoads) {
    for (bool fail : {false, true}) {
      bool finished = false;
      for (long n = 1; n <= 80 && !finished; ++n) {
        SCOPED_TRACE(std::string(road.name) + (fail ? " failed" : " killed") + " at step " + std::to_string(n));
        Seed(road);
        const int status = crash_steps::InChild(n, fail, Client(road));
        finished = status == crash_steps::kFinished;
        ASSERT_TRUE(finished || status == (fail ? crash_steps::kFailed : crash_steps::kKilled)) << status;
        EXPECT_EQ(Check(road, false, fail), "");
      }
      EXPECT_TRUE(finished) << road.name;
    }
  }
}

// The service holds the post (or refuses it) until the client is killed: the row is ready and the
// restart sends it.
TEST_F(HandInCrashTest, KilledWhileTheServiceHoldsThePostTheHandInIsSentAgain) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    Seed(road);
    service_.SetSlowMs(30000);
    service_.SetFailure(road.path, Failure::kSlow);
    // The posts held for the roads before are still in flight.
    const int held_before = service_.InFlight();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      Client(road)();
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 2000 && service_.InFlight() == held_before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(service_.InFlight(), held_before);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    service_.SetFailure(road.path, Failure::kNone);
    EXPECT_EQ(Check(road, true, false), "");
  }
}

// A post the service refused, or one that found no service, stays ready and is sent by the pass.
TEST_F(HandInCrashTest, ARefusedOrUnsentHandInStaysReady) {
  for (const Road& road : kRoads) {
    for (Failure failure : {Failure::kRefuse, Failure::kHttp500Html}) {
      SCOPED_TRACE(road.name);
      Seed(road);
      service_.SetFailure(road.path, failure);
      ASSERT_EQ(crash_steps::InChild(0, false, Client(road)), crash_steps::kFinished);
      service_.SetFailure(road.path, Failure::kNone);
      EXPECT_EQ(Check(road, true, false), "");
    }
  }
}

}  // namespace

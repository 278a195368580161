// A finished test stored and submitted at once through the installed submitter, against the
// double: the posted parameters, the score row and the exam points (sqlite3).
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/result_submitter.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;

constexpr char kSubmit[] = "vbxGate/api/data/test/submitTestResult";

class TestScoreTest : public ServiceRequestTest {
 protected:
  void SetUp() override {
    ServiceRequestTest::SetUp();
    ASSERT_TRUE(runner::UserDatabase()->isOpen());
    runner::SetSessionKey(4242);
    InstallResultSubmitter();
  }
  std::vector<std::string> Sql(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
};

TEST_F(TestScoreTest, ACompleteScoreIsStoredAndSubmitted) {
  EXPECT_TRUE(runner_->SendEvaluationScoreEx(61, 9, 100, 85.5, "d1", "rep1", "res1", "ans1"));
  const auto sent = service_.RequestsTo(kSubmit);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("paperId"), "9");
  EXPECT_EQ(sent[0].Param("paperScore"), "85.5");
  EXPECT_EQ(sent[0].Param("partScore"), "d1");
  EXPECT_EQ(sent[0].Param("reportContent"), "rep1");
  EXPECT_EQ(sent[0].Param("resultContent"), "res1");
  EXPECT_EQ(sent[0].Param("testId"), "61");
  EXPECT_TRUE(runner::IsUploadTestScore());
  EXPECT_THAT(Sql("SELECT testId, paperId, paperScore, evalScore, answer, resultContent, isUploaded, isDel, uuid, "
                  "vbxAccessToken, machineId = '" + GetMachineId() + "', length(evalTime) FROM vbx_evaluationScore"),
              ElementsAre(std::string("61|9|100.0|85.5|ans1|res1|1|0|") + kLoginUuid + "|VBXTOKEN123|1|14"));
  EXPECT_THAT(Sql("SELECT type, objId, fraction, integral, uuid FROM vbx_integalRecord"),
              ElementsAre(std::string("4|61|85.5|10.0|") + kLoginUuid));
}

// Refusals, error pages and an unreachable service answer false; the row stays for the
// companion (isUploaded 0) and the points stay earned.
TEST_F(TestScoreTest, AScoreTheServiceDidNotTakeIsLeftForTheCompanion) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"refused", [&] { service_.SetFailure(kSubmit, Failure::kRefuse); }},
      {"html 500", [&] { service_.SetFailure(kSubmit, Failure::kHttp500Html); }},
      {"unreachable", [&] { runner::SetServerUrl("http://127.0.0.1:1/"); }},
  };
  int test = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    runner::SetUploadTestScore(false);
    EXPECT_FALSE(runner_->SendEvaluationScoreEx(++test, 9, 100, 60, "d", "rep", "res", "ans"));
    EXPECT_FALSE(runner::IsUploadTestScore());
    EXPECT_THAT(Sql("SELECT isUploaded, isDel FROM vbx_evaluationScore WHERE testId = " + std::to_string(test)),
                ElementsAre("0|0"));
  }
  EXPECT_THAT(Sql("SELECT count(*) FROM vbx_integalRecord WHERE type = 4"), ElementsAre("3"));
  // A discarded attempt is stored deleted and uploaded, and earns nothing.
  runner::SetServerUrl(Base());
  service_.SetFailure(kSubmit, Failure::kNone);
  EXPECT_TRUE(runner_->SendEvaluationScoreEx(80, 9, 100, -1, "d", "rep", "res", "ans"));
  EXPECT_THAT(Sql("SELECT isUploaded, isDel FROM vbx_evaluationScore WHERE testId = 80"), ElementsAre("1|1"));
  EXPECT_THAT(Sql("SELECT count(*) FROM vbx_integalRecord WHERE type = 4"), ElementsAre("3"));
  // Without a submitter nothing leaves and the row waits.
  runner_->SetSubmitter(nullptr);
  const size_t before = service_.Requests().size();
  EXPECT_FALSE(runner_->SendEvaluationScoreEx(81, 9, 100, 50, "d", "rep", "res", "ans"));
  EXPECT_EQ(service_.Requests().size(), before);
  runner::SetCurrentUserId(-1);
  EXPECT_FALSE(runner_->SendEvaluationScoreEx(82, 9, 100, 50, "d", "rep", "res", "ans"));
}

}  // namespace

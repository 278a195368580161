// The question-bank count against the double, through the runner's installed counter; every
// failure gives 0.
#include "vbxclient/voxbee/web/qytk_count.h"

#include "vbxclient/voxbee/runner/task_counts.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

namespace {

using school_service::Failure;

constexpr char kPath[] = "vbxGate/api/data/test/getNewTestCount";

TEST_F(WebTest, QytkCountIsTheServicesNewTestCount) {
  runner::SetSessionKey(9007199254740993LL);
  EXPECT_EQ(runner::QytkListNum(), 0) << "no counter installed";
  EXPECT_TRUE(service_.RequestsTo(kPath).empty());
  InstallNewTestCounter(*runner_);
  EXPECT_EQ(runner::QytkListNum(), 4);
  ASSERT_EQ(service_.RequestsTo(kPath).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kPath)[0].method, "POST");
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();  // the signed body

  expect_no_problems_ = false;
  struct Case {
    const char* body;
    Failure failure;
  } cases[] = {
      {R"({"code":1,"data":{"newTestCount":4}})", Failure::kNone},
      {R"({"code":0,"data":{}})", Failure::kNone},
      {nullptr, Failure::kMalformedJson},
      {nullptr, Failure::kHttp500Html},
  };
  for (const Case& c : cases) {
    if (c.body) service_.SetReplyBody(kPath, c.body);
    service_.SetFailure(kPath, c.failure);
    EXPECT_EQ(runner::QytkListNum(), 0) << (c.body ? c.body : "failure");
  }
  service_.Stop();
  EXPECT_EQ(runner::QytkListNum(), 0);
}

}  // namespace

// The road below the contest and paper queries in the headless twin's browser process: the
// page logs in against the double, then the runner's submissions run on the UI thread as the
// queries call them, through the submitter the web layer installs. The double checks every
// signature and the login's uuid; sqlite3 reads the rows that wait for the synchronisation.
#include "vbxclient/voxbee/dispatch/tests/login_page_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;

class SubmissionsPageTest : public LoginPageTest {
 protected:
  // Runs the call on the UI thread, as a page query does, and lets everything settle.
  template <typename F>
  auto OnUi(F call) {
    decltype(call()) result{};
    bool ran = false;
    EXPECT_TRUE(embed::PostTask(embed::ThreadId::kUI, [&] {
      result = call();
      ran = true;
    }));
    EXPECT_TRUE(embed::headless::RunUntil([&] { return ran; }, 15000));
    return result;
  }
  std::vector<std::string> Rows() {
    return outside::Sqlite(app_dir_ + "/10086.db",
                           "SELECT resultUuid, objId, unitId, sendData, isLocalOnly, isReady, isUploaded, state "
                           "FROM vbx_resultlist ORDER BY _ID");
  }
};

TEST_F(SubmissionsPageTest, ContestAndPaperSubmissionsAfterAPageLogin) {
  ASSERT_EQ(Send("['student', 'secret1', true, 2]").size(), 2u);
  ASSERT_TRUE(runner_->IsLoggedIn());
  const std::string act = service_.BaseUrl() + "act/";
  runner_->SetActivityStageCacheUrl(act + "stageCache");
  runner_->SetActivityResultUrl(act + "result");
  runner_->SetActivityResultUpdateUrl(act + "resultUpdate");

  EXPECT_EQ(OnUi([&] { return runner_->SendKydsStageCacheEx(77, 211, "u-1", 90, "CACHE"); }), "");
  EXPECT_EQ(OnUi([&] { return runner_->SendKydsResultEx(77, 211, "u-1", 90, "RESULT"); }), "");
  EXPECT_EQ(OnUi([&] { return runner_->SendTaotiHandInPaper("P9", "a1"); }), "QC-88");
  EXPECT_TRUE(OnUi([&] { return runner_->SendKydsResultUpdateEx("upd"); }));
  std::string message;
  EXPECT_EQ(OnUi([&] { return runner_->SavePaperResult(1, "c", 11, 91, message, 1); }), "9001");
  EXPECT_TRUE(runner_->IsUploadTestScore());
  // The signed posts carry the session of the login the double served.
  for (const char* path : {"act/stageCache", "act/result", "act/resultUpdate",
                           "vbxGate/api/data/listenSpeakExam/savePaperResult"}) {
    const auto sent = service_.RequestsTo(path);
    ASSERT_EQ(sent.size(), 1u) << path;
    EXPECT_EQ(sent[0].Param("vbxAccessToken"), "VBXTOKEN123") << path;
    EXPECT_EQ(sent[0].Param("uuid"), runner_->GetLoginUuid()) << path;
  }
  EXPECT_EQ(service_.RequestsTo("act/result")[0].body, "postData=RESULT");

  // A refusing, an HTML-answering and an unreachable service lose nothing: the rows stay local
  // and ready for the synchronisation.
  service_.SetReplyBody("act/result", R"({"success":false,"msg":"closed"})");
  EXPECT_EQ(OnUi([&] { return runner_->SendKydsResultEx(77, 212, "u-2", 80, "R2"); }), "closed");
  service_.SetFailure("act/stageCache", Failure::kHttp500Html);
  EXPECT_EQ(OnUi([&] { return runner_->SendKydsStageCacheEx(77, 213, "u-3", 70, "C3"); }), "");
  runner_->SetActivityResultUrl("http://127.0.0.1:1/act/result");
  EXPECT_EQ(OnUi([&] { return runner_->SendKydsResultEx(77, 214, "u-4", 60, "R4"); }), "");
  EXPECT_THAT(Rows(), ElementsAre("u-1|-211|77|CACHE|0|0|1|0", "u-1|-211|77|RESULT|0|0|1|0",
                                  "u-2|-212|77|R2|1|1|0|1098", "u-3|-213|77|C3|1|1|0|1097",
                                  "u-4|-214|77|R4|1|1|0|1098"));
}

}  // namespace

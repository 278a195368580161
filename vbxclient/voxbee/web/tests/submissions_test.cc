// The runner's contest posts and paper results through the installed submitter against the
// double: what was posted where, the contest rows (sqlite3) and the paper texts and flags.
#include <sqlite3.h>

#include <functional>

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/result_submitter.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

using school_service::Failure;
using school_service::RecordedRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SubmissionTest : public ServiceRequestTest {
 protected:
  void SetUp() override {
    ServiceRequestTest::SetUp();
    ASSERT_TRUE(runner_->GetUserDatabase()->isOpen());
    runner_->SetSessionKey(4242);
    runner_->SetActivityStageCacheUrl(Base() + "act/stageCache");
    runner_->SetActivityResultUrl(Base() + "act/result");
    runner_->SetActivityResultUpdateUrl(Base() + "act/resultUpdate");
    InstallResultSubmitter();
  }
  std::vector<std::string> ContestRows() {
    return outside::Sqlite(UserDbFile(),
                           "SELECT resultUuid, objId, unitId, type, actionType, length(taskTime), sendData, fraction, "
                           "replace(serviceUrl, '" + Base() + "', ''), fileNo, isLocalOnly, isReady, isUploaded, "
                           "state, isUploadedWav FROM vbx_resultlist ORDER BY _ID");
  }
};

TEST_F(SubmissionTest, ContestPostsLeaveARowPostedOrReadyToPostAgain) {
  expect_no_problems_ = true;
  EXPECT_EQ(runner_->SendKydsStageCacheEx(77, 211, "u-1", 85.5, "D1"), "");
  const auto cache = service_.RequestsTo("act/stageCache");
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache[0].body, "eventId=77&stageId=211&stageData=D1");
  EXPECT_EQ(cache[0].Param("uuid"), kLoginUuid);
  // Refused: the service's message, and the row waits with the stage result's state.
  service_.SetReplyBody("act/result", R"({"success":false,"msg":"closed"})");
  EXPECT_EQ(runner_->SendKydsResultEx(77, 212, "u-2", 60, "D2"), "closed");
  // An HTML error page and an unreachable service: "" and a waiting row; posting again adds one.
  service_.SetFailure("act/result", Failure::kHttp500Html);
  EXPECT_EQ(runner_->SendKydsResultEx(77, 212, "u-2", 60, "D2"), "");
  runner_->SetActivityResultUrl("http://127.0.0.1:1/act/result");
  EXPECT_EQ(runner_->SendKydsResultEx(77, 212, "u-2", 60, "D2"), "");
  runner_->SetActivityStageCacheUrl("http://127.0.0.1:1/act/stageCache");
  EXPECT_EQ(runner_->SendKydsStageCacheEx(77, 213, "u-3", 1, "D3"), "");
  // No uuid: posted, no row.
  runner_->SetActivityStageCacheUrl(Base() + "act/stageCache");
  EXPECT_EQ(runner_->SendKydsStageCacheEx(77, 214, "", 1, "D4"), "");
  EXPECT_EQ(service_.RequestsTo("act/stageCache").size(), 2u);
  EXPECT_THAT(ContestRows(), ElementsAre("u-1|-211|77|0|0|14|D1|85.5|act/stageCache|0|0|0|1|0|0",
                                         "u-2|-212|77|0|0|14|D2|60.0|act/result|0|1|1|0|1098|0",
                                         "u-2|-212|77|0|0|14|D2|60.0|act/result|0|1|1|0|1098|0",
                                         "u-2|-212|77|0|0|14|D2|60.0|http://127.0.0.1:1/act/result|0|1|1|0|1098|0",
                                         "u-3|-213|77|0|0|14|D3|1.0|http://127.0.0.1:1/act/stageCache|0|1|1|0|1097|0"));
}

// A stage that could not be sent is kept only by its row: when the row cannot be written either (a
// reader holds the file past the busy time-out), the page hears that nothing was saved. A post the
// service took is saved there, whatever the row.
TEST_F(SubmissionTest, AStageNeitherSentNorKeptIsAFailure) {
  {
    auto lock = runner_->GetUserDatabase()->getHandle()->lock();
    sqlite3_busy_timeout(runner_->GetUserDatabase()->getHandle()->raw(), 100);
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(UserDbFile().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vbx_resultlist", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(runner_->SendKydsStageCacheEx(77, 211, "u-1", 85.5, "D1"), "");
  runner_->SetActivityResultUrl("http://127.0.0.1:1/act/result");
  EXPECT_EQ(runner_->SendKydsResultEx(77, 212, "u-2", 60, "D2"), "成绩写入失败");
  sqlite3_close(reader);
  EXPECT_THAT(outside::Sqlite(UserDbFile(), "SELECT count(*) FROM vbx_resultlist"), ElementsAre("0"));
  EXPECT_EQ(runner_->SendKydsResultEx(77, 212, "u-2", 60, "D2"), "");
  EXPECT_THAT(outside::Sqlite(UserDbFile(), "SELECT resultUuid, state FROM vbx_resultlist"), ElementsAre("u-2|1098"));
}

TEST_F(SubmissionTest, HandInAndResultUpdate) {
  EXPECT_EQ(runner_->SendTaotiHandInPaper("P9", "a1"), "QC-88");
  const auto sent = service_.RequestsTo("vbx-web/paper/handInPaper");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("paperId"), "P9");
  EXPECT_EQ(sent[0].Param("answer"), "a1");
  service_.SetReplyBody("vbx-web/paper/handInPaper", R"({"success":true})");
  EXPECT_EQ(runner_->SendTaotiHandInPaper("P9", "a1"), "");
  service_.SetReplyBody("vbx-web/paper/handInPaper", R"({"success":false,"queryCode":"Q"})");
  EXPECT_EQ(runner_->SendTaotiHandInPaper("P9", "a1"), "");
  EXPECT_TRUE(runner_->SendKydsResultUpdateEx("upd"));
  EXPECT_EQ(service_.RequestsTo("act/resultUpdate").back().body, "postData=upd");
  service_.SetFailure("act/resultUpdate", Failure::kRefuse);
  EXPECT_FALSE(runner_->SendKydsResultUpdateEx("upd"));
  EXPECT_THAT(outside::Sqlite(UserDbFile(), "SELECT count(*) FROM vbx_resultlist"), ElementsAre("0"));
  // Without a submitter nothing is sent.
  runner_->SetSubmitter(nullptr);
  const size_t before = service_.Requests().size();
  EXPECT_EQ(runner_->SendTaotiHandInPaper("P9", "a1"), "");
  EXPECT_EQ(service_.Requests().size(), before);
}

TEST_F(SubmissionTest, PaperResultsAnswerTheServiceNumberForTheirTypes) {
  expect_no_problems_ = true;
  const std::string exam = "vbxGate/api/data/listenSpeakExam/";
  const std::string event = DesEncryptToHex(Base() + "act/result");
  service_.SetReplyBody("act/result", R"({"code":0,"data":55})");
  struct Case {
    const char* name;
    std::function<std::string(std::string&, bool*)> call;
    const char* text;
    bool flag;
    std::string path;
  };
  const Case cases[] = {
      {"task final", [&](std::string& m, bool* a) { return runner_->SaveTaskPaperResult(Base(), 1, "c", 11, 21, m, 1, "pd", a); },
       "9001", true, exam + "savePaperResult"},
      {"task unlisted", [&](std::string& m, bool* a) { return runner_->SaveTaskPaperResult(Base(), 1, "c", 11, 4, m, 1, "", a); },
       "-1", false, exam + "savePaperResult"},
      {"event", [&](std::string& m, bool* a) { return runner_->SaveEventPaperResult(event, 7, "c", 11, 5, m, 2, "pd", a); },
       "55", true, "act/result"},
      {"exam", [&](std::string& m, bool* a) { return runner_->SaveExamPaperResult(3, "c", 11, 90, m, 1, "pd", a); },
       "9001", false, exam + "savePaperResult"},
      {"general final", [&](std::string& m, bool* a) { return runner_->SavePaperResult(1, "c", 11, 91, m, 1, a); },
       "9001", true, exam + "savePaperResult"},
      {"general temporary", [&](std::string& m, bool* a) { return runner_->SavePaperResult(3, "c", 11, 5, m, 1, a); },
       "3", true, exam + "saveTempPaperResult"},
      {"temporary unlisted", [&](std::string& m, bool* a) { return runner_->SavePaperResult(3, "c", 11, 90, m, 1, a); },
       "-1", false, exam + "saveTempPaperResult"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner_->SetUploadTestScore(false);
    service_.ClearRequests();
    std::string message = "untouched";
    bool accepted = false;
    EXPECT_EQ(c.call(message, &accepted), c.text);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(runner_->IsUploadTestScore(), c.flag);
    ASSERT_EQ(service_.Requests().size(), 1u);
    EXPECT_EQ(service_.Requests()[0].path, c.path);
  }
  const RecordedRequest temp = service_.Requests()[0];
  EXPECT_EQ(temp.Param("actionId"), "3");
  // The final task paper only; a refusal passes its message on.
  service_.ClearRequests();
  std::string message;
  bool accepted = true;
  EXPECT_EQ(runner_->SaveTaskPaperResult(Base(), 2, "c", 11, 21, message, 1, "", &accepted), "0");
  EXPECT_FALSE(accepted);
  EXPECT_THAT(service_.Requests(), IsEmpty());
  service_.SetFailure(exam + "savePaperResult", Failure::kRefuse);
  EXPECT_EQ(runner_->SavePaperResult(1, "c", 11, 91, message, 1, &accepted), "-1");
  EXPECT_FALSE(accepted);
  EXPECT_EQ(message, "refused");
  // The task form's address and the decrypted event address are used only as http(s) addresses.
  service_.ClearRequests();
  const std::string file = "file://" + app_dir_ + "/10086.db";
  EXPECT_EQ(runner_->SaveEventPaperResult(DesEncryptToHex(file), 1, "c", 11, 5, message, 1, "", &accepted), "-1");
  EXPECT_FALSE(accepted);
  EXPECT_EQ(runner_->SaveEventPaperResult("not-hex", 1, "c", 11, 5, message, 1, "", &accepted), "-1");
  EXPECT_EQ(runner_->SaveTaskPaperResult(file, 1, "c", 11, 21, message, 1, "", &accepted), "-1");
  EXPECT_FALSE(accepted);
  EXPECT_THAT(service_.Requests(), IsEmpty());
  runner_->SetServerUrl("http://127.0.0.1:1/");
  message.clear();
  EXPECT_EQ(runner_->SavePaperResult(1, "c", 11, 91, message, 1, &accepted), "-1");
  EXPECT_EQ(message, "");
}

TEST_F(SubmissionTest, PaperContentIsDecodedTwiceBeforeEncryption) {
  std::string message;
  // "100% 苹" encoded twice by the page: a plain percent sign and the word reach the encryption.
  const std::string content = "100%2525%2520%25E8%258B%25B9";
  runner_->SavePaperResult(1, content, 11, 4, message, 1);
  EXPECT_EQ(outside::DesDecrypt(service_.Requests().back().Param("questionContent")), "100% \xE8\x8B\xB9");
  // The temporary form keeps the code page's bytes.
  runner_->SavePaperResult(2, content, 11, 4, message, 1);
  EXPECT_EQ(outside::DesDecrypt(service_.Requests().back().Param("questionContent")), "100% \xC6\xBB");
}

}  // namespace

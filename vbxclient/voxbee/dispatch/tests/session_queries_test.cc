// Session, settings and evaluation-configuration queries from a page of ours, against the
// school-service double.
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "vbxclient/voxbee/dispatch/tests/login_page_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/updates.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/request_sign.h"
#include "vbxclient/voxbee/web/tests/companion.h"

namespace {

using page_fixture::LoggedQuery;
using Lines = std::vector<std::string>;
using school_service::Failure;

class SessionQueriesTest : public LoginPageTest {
 protected:
  Lines Query(const std::string& name, const std::string& parameters_js = "") {
    return Run(LoggedQuery(name, parameters_js));
  }
};

TEST_F(SessionQueriesTest, SessionValues) {
  EXPECT_EQ(Query("Setting.GetDebugStatus"), Lines{"ok:{\"debug\":false}"});
  runner::SetDebugMode(true);
  EXPECT_EQ(Query("Setting.GetDebugStatus"), Lines{"ok:{\"debug\":true}"});
  runner::SetArgToken("TOKEN-1");
  EXPECT_EQ(Query("Login.GetAppToken"), Lines{"ok:TOKEN-1"});
  EXPECT_EQ(Query("Safety.GetDesDecode", "'" + DesEncryptToHex("plain text") + "'"), Lines{"ok:plain text"});
  EXPECT_EQ(Query("Safety.GetDesDecode", "'not hex'"), Lines{"ok:"});
  EXPECT_EQ(Query("Eval.GetCurUserId"), Lines{"ok:{\"userId\":-1}"});
  EXPECT_EQ(Query("Version.HasNewVersion"), Lines{"ok:{\"hasNewVersion\":false}"});
  EXPECT_EQ(Query("Version.CheckUpdateWithoutUi"), Lines{"ok:"}) << "no known version, nothing started";
  runner::SetUpdateInfo(true, "9.9.3", "fixes");
  EXPECT_EQ(Query("Version.HasNewVersion"), Lines{"ok:{\"hasNewVersion\":true}"});

  // Before a login the signed fragment carries an empty token and uuid.
  const Lines fragment = Query("Eval.GetVbxAccessTokenAndOther");
  ASSERT_EQ(fragment.size(), 1u);
  const std::string prefix = "ok:&userId=-1&vbxAccessToken=&machineId=" + GetMachineId() +
                             "&terminalType=3&terminalVersion=9.9.2&timestamp=";
  ASSERT_EQ(fragment[0].rfind(prefix, 0), 0u) << fragment[0];
  const std::string time = fragment[0].substr(prefix.size(), 14);
  EXPECT_EQ(fragment[0].substr(prefix.size() + 14), "&uuid=&sign=" + MakeRequestSign("", time, ""));
  EXPECT_EQ(DesDecryptFromHex(MakeRequestSign("", time, "")).rfind("@3@", 0), 0u);
}

TEST_F(SessionQueriesTest, NetOnlineAsksTheService) {
  EXPECT_EQ(Query("Check.NetOnline"), Lines{"ok:{\"result\": true}"});
  service_.SetFailure("voxbeeweb/index/ping.do", Failure::kMalformedJson);
  EXPECT_EQ(Query("Check.NetOnline"), Lines{"ok:{\"result\": false}"});
}

// The queries that wait on the service answer from FILE: while the service is slow, the UI
// thread answers the page's next query first.
TEST_F(SessionQueriesTest, QueriesThatWaitOnTheServiceLeaveTheUiThreadFree) {
  service_.SetSlowMs(400);
  const std::pair<const char*, const char*> cases[] = {
      {"Check.NetOnline", "voxbeeweb/index/ping.do"},
      {"Eval.GetConfig", "vbxInterface/config/getConfig.do"},
      {"Eval.GetConfigNew", "vbxInterface/config/getConfig.do"},
      {"Server.GetServerTimestamp", "vbxGate/gate/data/getServerInfo"},
  };
  for (const auto& [name, path] : cases) {
    service_.SetFailure(path, Failure::kSlow);
    const Lines log = Run(LoggedQuery(name, "") + LoggedQuery("Setting.GetDebugStatus", ""));
    ASSERT_EQ(log.size(), 2u) << name;
    EXPECT_EQ(log[0], "ok:{\"debug\":false}") << name;
    EXPECT_EQ(log[1].rfind("ok:{", 0), 0u) << name << ": " << log[1];
    service_.SetFailure(path, Failure::kNone);
  }
}

// The clearing answers success only when it completed: without a user's database it stops at
// the first step.
TEST_F(SessionQueriesTest, ClearResourceAndRecordAnswersWhetherTheClearingCompleted) {
  runner::SetCurrentUserId(-1);
  EXPECT_EQ(Query("Setting.ClearResourceAndRecord"), Lines{"fail:-1:\u6e05\u9664\u6570\u636e\u5931\u8d25"});
  runner::SetCurrentUserId(10086);
  EXPECT_EQ(Query("Setting.ClearResourceAndRecord"), Lines{"ok:"});
}

// The queries that encode recordings or delete packages answer from FILE too: while FILE is
// busy, the UI thread answers the page's next query first.
TEST_F(SessionQueriesTest, QueriesWithLongFileWorkLeaveTheUiThreadFree) {
  runner::SetCurrentUserId(10086);
  const char* kNames[] = {"Setting.ClearResourceAndRecord", "Exam.SaveQytkScore",       "Score.SaveKaTongScore",
                          "Score.SaveTingLiTaotiRecord",    "Score.SaveTingShuoTestScore", "Score.SaveTingShuoScore",
                          "Score.PublishDubbingData",       "Score.ZuoyeDubbingData",   "Score.SaveNewKydsMyDubbingData",
                          "Update.TupaScoreRecord"};
  for (const char* name : kNames) {
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE,
                                [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }));
    const Lines log = Run(LoggedQuery(name, "'{}'") + LoggedQuery("Setting.GetDebugStatus", ""));
    ASSERT_EQ(log.size(), 2u) << name;
    EXPECT_EQ(log[0], "ok:{\"debug\":false}") << name;
    EXPECT_TRUE(log[1].rfind("ok:", 0) == 0 || log[1].rfind("fail:-1:", 0) == 0) << name << ": " << log[1];
  }
}

TEST_F(SessionQueriesTest, MultiLoginStatusReportsATakeOverOnce) {
  service_.SetFailure("vbxGate/gate/data/getServerInfo", Failure::kUnauthorized);
  EXPECT_EQ(Query("Server.GetServerTimestamp"), Lines{"fail:-1:请求校验服务端时间失败"});
  EXPECT_EQ(Query("Login.GetMultiLoginStatus"), Lines{"ok:{\"code\":401}"});
  EXPECT_EQ(Query("Login.GetMultiLoginStatus"), Lines{"ok:{\"code\":0}"});
  runner::SetServerCode(1001);
  EXPECT_EQ(Query("Login.GetMultiLoginStatus"), Lines{"ok:{\"code\":1001}"});
  EXPECT_EQ(Query("Login.GetMultiLoginStatus"), Lines{"ok:{\"code\":1001}"});
}

TEST_F(SessionQueriesTest, EvaluationConfiguration) {
  EXPECT_EQ(Query("Eval.GetConfig"),
            Lines{"ok:{\"isSuccess\": true, \"taskEnable\": true, \"activityEnable\": false, \"trainingEnable\": false}"});
  EXPECT_EQ(runner::XfSpeechEvaluationAppId(), "xfapp01");
  EXPECT_TRUE(runner::AppEvaluationDebug());
  EXPECT_EQ(Query("Eval.GetConfigNew"),
            Lines{"ok:{\"isSuccess\": true, \"taskEnable\": true, \"activityEnable\": false, \"trainingEnable\": false, "
                  "\"evalTypeForCartoon\": 1, \"evalTypeForActivity\": 2, \"evalTypeForTask\": 3, "
                  "\"evalTypeForTraining\": 4, \"evalTypeForSpecialEvent\": 5, \"evalTypeForPcExam\": 6}"});
  ASSERT_FALSE(service_.RequestsTo("vbxInterface/config/getConfig.do").empty());
  EXPECT_EQ(service_.RequestsTo("vbxInterface/config/getConfig.do")[0].Param("userId"), "-1");

  // A reply without the engine choices: the newer query fails and nothing is stored.
  service_.SetReplyBody("vbxInterface/config/getConfig.do",
                        R"({"xfSpeechEvaluationWindowsAppId":"","xfSpeechEvaluationForTaskEnable":false,)"
                        R"("xfSpeechEvaluationForActivityEnable":true,"xfSpeechEvaluationForTrainingEnable":true,)"
                        R"("appEvaluationDebug":false,"trelvSecretKey":"s","trelvAppKey":"a"})");
  EXPECT_EQ(Query("Eval.GetConfigNew"), Lines{"fail:-1:请求配置接口失败"});
  EXPECT_TRUE(runner::XfSpeechEvaluationForTaskEnable());
  service_.Stop();
  EXPECT_EQ(Query("Eval.GetConfig"), Lines{"fail:-1:请求配置接口失败"});
}

TEST_F(SessionQueriesTest, ServerTimestampWithTheZoneBias) {
  struct Case {
    const char* tz;
    const char* zone_and_bias;
  } cases[] = {{"CST-8", "\"zone\":8,\"Bias\":-480"}, {"NST3:30", "\"zone\":-3.5,\"Bias\":210"}};
  const char* old_tz = getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(Query("Server.GetServerTimestamp"),
              Lines{"ok:{\"serverTimestamp\":1767225600000," + std::string(c.zone_and_bias) + "}"});
  }
  service_.SetReplyBody("vbxGate/gate/data/getServerInfo", R"({"code":0,"data":{}})");
  const Lines missing = Query("Server.GetServerTimestamp");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].rfind("ok:{\"serverTimestamp\":0,", 0), 0u) << missing[0];
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(SessionQueriesTest, LogoutTellsTheCompanionAndEndsTheSession) {
  Companion companion;
  ASSERT_TRUE(companion.listening());
  ASSERT_EQ(Send("['student', 'secret1', true, 2]").size(), 2u);
  uint64_t code = 0;
  std::string record;
  ASSERT_TRUE(companion.WaitFirst(code, record));  // message 1 of the login
  runner::SetXxtToken("SSO");
  EXPECT_EQ(Query("User.LoginOut"), Lines{"ok:"});
  EXPECT_FALSE(runner::IsLoggedIn());
  EXPECT_EQ(runner::XxtToken(), "");
  EXPECT_EQ(runner::CurrentUserId(), 10086) << "the user stays until the next login";
  ASSERT_TRUE(companion.WaitRecord(1, code, record));
  int32_t msg_id = 0;
  std::memcpy(&msg_id, record.data() + 4, 4);
  EXPECT_EQ(msg_id, 2);
  EXPECT_EQ(record.substr(12), std::string("{\"userId\": 10086}") + '\0');
  EXPECT_EQ(Query("Login.GetLoginInfo").size(), 1u);
}

}  // namespace

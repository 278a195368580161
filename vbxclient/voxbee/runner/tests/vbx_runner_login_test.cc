// The web session state of the runner: tokens, reply codes, the service time, ids and rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

TEST(RunnerWebSessionTest, TokensReplaceEachOther) {
  VbxRunner runner;
  runner.SetXxtToken("sso");
  runner.SetArgToken("start");
  EXPECT_EQ(runner.GetXxtToken(), "");
  EXPECT_EQ(runner.GetArgToken(), "start");
  runner.SetXxtToken("sso");
  EXPECT_EQ(runner.GetArgToken(), "");
  runner.ClearXxtToken();
  EXPECT_EQ(runner.GetXxtToken(), "");
}

TEST(RunnerWebSessionTest, SessionKeyIsRenewedOnlyFromZero) {
  VbxRunner runner;
  int calls = 0;
  runner.SetLoginCredentials("u", "p", true);
  runner.SetSessionKeyRenewer([&](const std::string& name, const std::string& pwd, bool remember) -> int64_t {
    ++calls;
    EXPECT_EQ(name + pwd, "up");
    EXPECT_TRUE(remember);
    return calls == 1 ? 0 : 77;
  });
  EXPECT_EQ(runner.GetSessionKey(), -1) << "before any login nothing is asked";
  runner.SetSessionKey(0);
  EXPECT_EQ(runner.GetSessionKey(), 0) << "a failed renewal stores nothing";
  EXPECT_EQ(runner.GetSessionKey(), 77);
  EXPECT_EQ(runner.GetSessionKey(), 77);
  EXPECT_EQ(calls, 2);
}

TEST(RunnerWebSessionTest, ServerCodeFromIntegerCodesOnly) {
  VbxRunner runner;
  struct Case {
    const char* reply;
    int want;
  } cases[] = {{R"({"code":3})", 3},      {R"({"code":"0"})", 3}, {"[1]", 3},
               {R"({"code":2.5})", 3},    {"{", 3},               {R"({"code":4294967296})", 3},
               {R"({"code":-401})", -401}};
  for (const Case& c : cases) {
    runner.CheckServerResponse(c.reply);
    EXPECT_EQ(runner.GetServerCode(), c.want) << c.reply;
  }
}

TEST(RunnerWebSessionTest, FirstPositiveServiceTimeWins) {
  VbxRunner runner;
  const int64_t now = time(nullptr);
  EXPECT_NEAR(static_cast<double>(runner.GetServerTime()), static_cast<double>(now), 2.0);
  runner.SetServerTime(0);
  runner.SetServerTime(-5);
  runner.SetServerTime(now + 1000);
  runner.SetServerTime(now + 5000);
  EXPECT_NEAR(static_cast<double>(runner.GetServerTime()), static_cast<double>(now + 1000), 2.0);
}

TEST(RunnerWebSessionTest, UniqueTimeIdsRiseWithinTheProcess) {
  std::string a = "20990101000000", b = "20990101000000", c = "20980101000000";
  EXPECT_EQ(VbxRunner::MakeUniqueTimeId(a), "20990101000000");
  EXPECT_EQ(VbxRunner::MakeUniqueTimeId(b), "20990101000001");
  EXPECT_EQ(b, "20990101000001") << "the text is changed in place";
  EXPECT_EQ(VbxRunner::MakeUniqueTimeId(c), "20990101000002") << "never going back";
  std::vector<std::thread> threads;
  std::vector<std::string> ids(8, "1");
  for (auto& id : ids) threads.emplace_back([&id] { VbxRunner::MakeUniqueTimeId(id); });
  for (auto& t : threads) t.join();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  const int first = VbxRunner::NextRequestSerial();
  EXPECT_EQ(VbxRunner::NextRequestSerial(), first + 1);
}

TEST(RunnerWebSessionTest, ScoreRulesByNormalisedWordAndPositiveType) {
  VbxRunner runner;
  runner.SetWordScoreFormula("  Hello World \t", ScoreFormula{1, 2, 3, "f"});
  runner.SetWordScoreFormula("   ", ScoreFormula{9, 9, 9, "ignored"});
  runner.SetTypeScoreFormula(0, ScoreFormula{9, 9, 9, "ignored"});
  runner.SetTypeScoreFormula(12, ScoreFormula{4, 5, 6, "g"});
  EXPECT_EQ(runner.GetWordScoreFormula("hello WORLD").formula, "f");
  EXPECT_TRUE(IsDefaultScoreFormula(runner.GetWordScoreFormula("")));
  EXPECT_TRUE(IsDefaultScoreFormula(runner.GetTypeScoreFormula(0)));
  EXPECT_EQ(runner.GetTypeScoreFormula(12).formula, "g");
  EXPECT_TRUE(IsDefaultScoreFormula(ScoreFormula{0, 0, -1.0f, ""}));
  EXPECT_FALSE(IsDefaultScoreFormula(ScoreFormula{0, 0, -1.0f, "x"}));
  runner.ClearScoreRules();
  EXPECT_TRUE(IsDefaultScoreFormula(runner.GetTypeScoreFormula(12)));
  runner.SetCurUserGradeId(1203);
  EXPECT_EQ(runner.GetCurUserGradeId(), 203);
  runner.SetCurUserGradeId(-1203);
  EXPECT_EQ(runner.GetCurUserGradeId(), -203);
}

TEST(RunnerWebSessionTest, MainCurlPoolHoldsFourHandles) {
  VbxRunner runner;
  EXPECT_EQ(runner.GetCurlHandle(), nullptr) << "not started";
  runner.StartMainCurlPool();
  std::vector<CURL*> held;
  for (int i = 0; i < 4; ++i) held.push_back(runner.GetCurlHandle());
  for (CURL* h : held) EXPECT_NE(h, nullptr);
  EXPECT_EQ(runner.GetCurlHandle(), nullptr);
  EXPECT_TRUE(runner.ReleaseCurlHandle(held.back()));
  EXPECT_NE(runner.GetCurlHandle(), nullptr);
}

}  // namespace

namespace {

// The first key in text order, "0" for an empty map.
TEST(RunnerWebSessionTest, FirstCartoonKeys) {
  VbxRunner runner;
  EXPECT_EQ(runner.GetFirstCartoonDifficulty(), "0");
  EXPECT_EQ(runner.GetFirstCartoonVoiceType(), "0");
  EXPECT_EQ(runner.GetFirstCartoonFilmType(), "0");
  runner.WithSharedCaches([](VbxRunner::SharedCaches& caches) {
    caches.cartoonDifficulties = {{"3", "hard"}, {"1", "easy"}};
    caches.cartoonVoiceTypes = {{"2", "girl"}, {"10", "boy"}};
    caches.cartoonFilmTypes = {{"b", "film"}};
  });
  EXPECT_EQ(runner.GetFirstCartoonDifficulty(), "1");
  EXPECT_EQ(runner.GetFirstCartoonVoiceType(), "10");
  EXPECT_EQ(runner.GetFirstCartoonFilmType(), "b");
}

LoginInfo SampleLoginInfo() {
  LoginInfo info;
  info.userId = 10086;
  info.sessionKey = 9007199254740993LL;
  info.vbxAccessToken = "tok";
  info.gradeName = codepage::WideToAnsi(L"三年级");
  info.userName = "a \"quoted\" \\ name";
  info.userArea = " north ";
  info.userCityId = "0571";
  info.moduleList = "M_02@1,,M_09@4";
  info.orderType = 2;
  info.userMsg = codepage::WideToAnsi(L"你好");
  info.ossInfo = "id@key@bucket@host";
  return info;
}

bool SameLoginInfo(const LoginInfo& a, const LoginInfo& b) {
  return a.userId == b.userId && a.sessionKey == b.sessionKey && a.vbxAccessToken == b.vbxAccessToken &&
         a.gradeName == b.gradeName && a.userName == b.userName && a.userArea == b.userArea &&
         a.userCityId == b.userCityId && a.moduleList == b.moduleList && a.orderType == b.orderType &&
         a.userMsg == b.userMsg && a.ossInfo == b.ossInfo;
}

TEST(LoginInfoTest, WrittenAsUtf8JsonAndReadBackAsAnsi) {
  const LoginInfo info = SampleLoginInfo();
  const std::string json = WriteLoginInfo(info);
  EXPECT_EQ(json,
            "{\"userId\":10086,\"sessionKey\":9007199254740993,\"vbxAccessToken\":\"tok\","
            "\"gradeName\":\"\xE4\xB8\x89\xE5\xB9\xB4\xE7\xBA\xA7\",\"userName\":\"a \\\"quoted\\\" \\\\ name\","
            "\"userArea\":\" north \",\"userCityId\":\"0571\",\"mm\":\"M_02@1,,M_09@4\",\"orderType\":2,"
            "\"userMsg\":\"\xE4\xBD\xA0\xE5\xA5\xBD\",\"ossInfoStr\":\"id@key@bucket@host\"}");
  LoginInfo read;
  ASSERT_TRUE(ReadLoginInfo(json, read));
  EXPECT_TRUE(SameLoginInfo(read, info));
}

TEST(LoginInfoTest, MissingOrMistypedMembersReadAsEmptyAndNoObjectChangesNothing) {
  LoginInfo read = SampleLoginInfo();
  ASSERT_TRUE(ReadLoginInfo(R"({"userId": "5", "sessionKey": 1.5, "gradeName": 3, "orderType": 7, "x": 1})", read));
  EXPECT_TRUE(SameLoginInfo(read, [] {
    LoginInfo expected;
    expected.orderType = 7;
    return expected;
  }()));
  for (const char* bad : {"not json", "[1]", "\"text\"", "", "{\"userId\": 5"}) {
    LoginInfo kept = SampleLoginInfo();
    EXPECT_FALSE(ReadLoginInfo(bad, kept)) << bad;
    EXPECT_TRUE(SameLoginInfo(kept, SampleLoginInfo())) << bad;
  }
}

TEST(LoginInfoTest, ApplyingTheRecordLogsTheUserIn) {
  vbx_fixtures::TempDir dir("login-apply");  // the login opens the system file there
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir.path()));
  runner.ApplyLoginInfo(SampleLoginInfo());
  EXPECT_TRUE(runner.IsLoggedIn());
  EXPECT_EQ(runner.GetUserId(), 10086);
  EXPECT_EQ(runner.GetSessionKey(), 9007199254740993LL);
  EXPECT_EQ(runner.GetVbxAccessToken(), "tok");
  EXPECT_EQ(runner.GetCurUserGradeName(), codepage::WideToAnsi(L"三年级"));
  EXPECT_EQ(runner.GetCurUserName(), "a \"quoted\" \\ name");
  EXPECT_EQ(runner.GetCurUserArea(), " north ");
  EXPECT_EQ(runner.GetCurUserCityId(), "0571");
  EXPECT_EQ(runner.GetCurUserOrderType(), 2);
  EXPECT_EQ(runner.GetCurUserMsg(), codepage::WideToAnsi(L"你好"));
  EXPECT_EQ(runner.GetUserModuleMaskByMId("M_02"), 1);
  EXPECT_EQ(runner.GetUserModuleMaskByMId("M_09"), 4);
  EXPECT_EQ(runner.GetOssInfo().bucketName, "bucket");
  EXPECT_EQ(runner.GetOssInfo().host, "host");
  // An account text of another shape keeps the stored account.
  LoginInfo next = SampleLoginInfo();
  next.ossInfo = "x@y";
  runner.ApplyLoginInfo(next);
  EXPECT_EQ(runner.GetOssInfo().bucketName, "bucket");
}

}  // namespace

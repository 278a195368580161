// The small request classes against the double: URLs as sent, reply readers, failures.
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/score_formulas.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/httpclient_getConfig.h"
#include "vbxclient/voxbee/web/httpclient_getKeyWord.h"
#include "vbxclient/voxbee/web/httpclient_getServerInfo.h"
#include "vbxclient/voxbee/web/httpclient_getVersion.h"
#include "vbxclient/voxbee/web/httpclient_modifyUnitList.h"
#include "vbxclient/voxbee/web/httpclient_ping.h"
#include "vbxclient/voxbee/web/httpclient_readNotice.h"
#include "vbxclient/voxbee/web/request_sign.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class RequestsTest : public WebTest {
 protected:
  std::string LastTarget() { return service_.Requests().back().target; }
};

TEST_F(RequestsTest, UnitList) {
  httpclient_modifyUnitList request(runner::ApiUrl());
  ASSERT_TRUE(request.excuteRequest());
  EXPECT_EQ(LastTarget(), "/voxbeeweb/index/modifyUnitList.do?timestamp=&machineId=" + GetMachineId());
  EXPECT_TRUE(request.getResult());
  EXPECT_THAT(request.getUpdateList(), ElementsAre(101, 102));
  EXPECT_EQ(request.getTimestamp(), "20260101080000");

  const std::string path = "voxbeeweb/index/modifyUnitList.do";
  for (const char* body : {R"({"code":200,"data":{"result":false,"timestamp":"1","updateList":[{"unitId":5}]}})",
                           R"({"code":0,"data":{"result":true,"timestamp":"1","updateList":[{"unitId":5}]}})",
                           R"({"code":200,"data":{"timestamp":"1"}})", "[]", "<html>"}) {
    service_.SetReplyBody(path, body);
    httpclient_modifyUnitList failed(runner::ApiUrl());
    failed.setTimestamp("20250101000000");
    ASSERT_TRUE(failed.excuteRequest());
    EXPECT_FALSE(failed.getResult()) << body;
    EXPECT_TRUE(failed.getUpdateList().empty()) << body;
    EXPECT_EQ(failed.getTimestamp(), "") << body;
  }
  EXPECT_EQ(LastTarget(), "/voxbeeweb/index/modifyUnitList.do?timestamp=20250101000000&machineId=" + GetMachineId());
  service_.SetReplyBody(path, R"({"code":200,"data":{"result":true,"updateList":[{"unitId":"7"},{"unitId":8}]}})");
  httpclient_modifyUnitList partial(runner::ApiUrl());
  ASSERT_TRUE(partial.excuteRequest());
  EXPECT_THAT(partial.getUpdateList(), ElementsAre(8));
}

TEST_F(RequestsTest, ModifiedUnitsAtStartUp) {
  std::vector<int> units;
  std::string stamp;
  ASSERT_TRUE(FetchModifiedUnits("20250101000000", units, stamp));
  EXPECT_THAT(units, ElementsAre(101, 102));
  EXPECT_EQ(stamp, "20260101080000");
  EXPECT_EQ(service_.Requests().back().Param("timestamp"), "20250101000000");
  service_.SetFailure("voxbeeweb/index/modifyUnitList.do", Failure::kWrongCode);
  units = {7};
  stamp = "kept";
  EXPECT_FALSE(FetchModifiedUnits("", units, stamp));
  EXPECT_THAT(units, ElementsAre(7));
  EXPECT_EQ(stamp, "kept");
}

TEST_F(RequestsTest, ConfigReadingsAndTheirRequiredKeys) {
  httpclient_getConfig config(runner::ServerUrl());
  config.setUserId(1234);
  ASSERT_TRUE(config.excuteRequest());
  EXPECT_EQ(LastTarget(), "/vbxInterface/config/getConfig.do?os=windows&userId=1234&terminalType=3&machineId=" +
                              GetMachineId());
  ASSERT_TRUE(config.parseResponse());
  std::string appId;
  bool task = false, activity = true, training = true, debug = false;
  int c = 0, a = 0, t = 0, r = 0, s = 0, e = 0;
  ASSERT_TRUE(config.readConfigNew(appId, task, activity, training, debug, c, a, t, r, s, e));
  EXPECT_EQ(appId, "xfapp01");
  EXPECT_TRUE(task);
  EXPECT_FALSE(activity);
  EXPECT_FALSE(training);
  EXPECT_TRUE(debug);
  EXPECT_EQ(std::vector<int>({c, a, t, r, s, e}), std::vector<int>({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(runner::TrelvAppKey(), "tak");
  // The engine-B keys the trelv cloud double accepts, as DES hex.
  EXPECT_EQ(DesDecryptFromHex(runner::TrelvAppKeyOpen()), "test-app");
  EXPECT_EQ(DesDecryptFromHex(runner::TrelvSecretKeyOpen()), "test-secret");

  // Without the engine choices the older reading still works, the newer fails; a switch given
  // as a number fails both and changes no key; an appId that is not hex reads as "".
  const std::string path = "vbxInterface/config/getConfig.do";
  const std::string old_reply =
      R"({"xfSpeechEvaluationWindowsAppId":"XYZ","xfSpeechEvaluationForTaskEnable":false,)"
      R"("xfSpeechEvaluationForActivityEnable":true,"xfSpeechEvaluationForTrainingEnable":true,)"
      R"("appEvaluationDebug":false,"trelvSecretKey":"s2","trelvAppKey":"a2"})";
  service_.SetReplyBody(path, old_reply);
  httpclient_getConfig older(runner::ServerUrl());
  ASSERT_TRUE(older.excuteRequest());
  EXPECT_FALSE(older.readConfigNew(appId, task, activity, training, debug, c, a, t, r, s, e));
  EXPECT_EQ(runner::TrelvAppKey(), "tak");
  appId = "before";
  ASSERT_TRUE(older.readConfig(appId, task, activity, training, debug));
  EXPECT_EQ(appId, "");
  EXPECT_FALSE(task);
  EXPECT_EQ(runner::TrelvAppKey(), "a2");

  std::string numbered = old_reply;
  numbered.replace(numbered.find("\"xfSpeechEvaluationForTaskEnable\":false"), 39,
                   "\"xfSpeechEvaluationForTaskEnable\":1");
  service_.SetReplyBody(path, numbered);
  runner::SetTrelvAppKey("kept");
  httpclient_getConfig wrong_type(runner::ServerUrl());
  ASSERT_TRUE(wrong_type.excuteRequest());
  EXPECT_FALSE(wrong_type.readConfig(appId, task, activity, training, debug));
  EXPECT_EQ(runner::TrelvAppKey(), "kept");

  service_.SetReplyBody(path, "[1]");
  httpclient_getConfig array(runner::ServerUrl());
  ASSERT_TRUE(array.excuteRequest());
  EXPECT_FALSE(array.parseResponse());
}

TEST_F(RequestsTest, ScoreRulesReplaceTheRunnersRules) {
  runner::SetTypeScoreFormula(9, ScoreFormula{1, 1, 1, "old"});
  httpclient_getKeyWord keyWord(runner::ApiUrl());
  keyWord.setUserId(10086);
  ASSERT_TRUE(keyWord.excuteRequest());
  EXPECT_EQ(LastTarget(), "/voxbeeweb/index/getKeyWord.do?userId=10086&machineId=" + GetMachineId());
  ASSERT_TRUE(keyWord.getResult());
  ASSERT_TRUE(keyWord.saveRules());
  EXPECT_TRUE(IsDefaultScoreFormula(runner::TypeScoreFormula(9))) << "the old rules are gone";
  ScoreFormula apple = runner::WordScoreFormula("APPLE");
  EXPECT_FLOAT_EQ(apple.pvValue, 60);
  EXPECT_FLOAT_EQ(apple.wvValue, 55.5f);
  EXPECT_FLOAT_EQ(apple.wcValue, 0.8f);
  EXPECT_EQ(apple.formula, "x*1.1");
  EXPECT_EQ(runner::TypeScoreFormula(7).formula, "x");
  for (const char* word : {"pear", "plum", "abc"}) EXPECT_TRUE(IsDefaultScoreFormula(runner::WordScoreFormula(word)));

  const std::string path = "voxbeeweb/index/getKeyWord.do";
  struct Case {
    const char* body;
    bool result;
    bool saved;
  } cases[] = {
      {R"({"code":200,"data":{"result":true,"resultList":[]}})", true, true},
      {R"({"code":0,"data":{"result":true,"resultList":[]}})", false, false},
      {R"({"code":200,"data":{"result":false,"resultList":[]}})", false, false},
      {R"({"code":200,"data":{"result":true}})", true, false},
      {R"({"code":200,"data":{"result":true,"resultList":[{"keyType":1,"word":[],"pvValue":"x"}]}})", true, true},
  };
  for (const Case& c : cases) {
    runner::SetTypeScoreFormula(3, ScoreFormula{2, 2, 2, "keep"});
    service_.SetReplyBody(path, c.body);
    httpclient_getKeyWord again(runner::ApiUrl());
    ASSERT_TRUE(again.excuteRequest());
    EXPECT_EQ(again.getResult(), c.result) << c.body;
    EXPECT_EQ(again.saveRules(), c.saved) << c.body;
    EXPECT_EQ(runner::TypeScoreFormula(3).formula, c.saved ? "" : "keep") << c.body;
  }
  // A rule whose values no float holds is skipped; the others are kept.
  service_.SetReplyBody(path, R"({"code":200,"data":{"result":true,"resultList":[)"
                              R"({"keyType":"V","word":"BIG","pvValue":1e39,"wvValue":1,"wcValue":1,"formula":"b"},)"
                              R"({"keyType":"V","word":"WIDE","pvValue":1,"wvValue":1,"wcValue":-1e300,"formula":"w"},)"
                              R"({"keyType":"V","word":"FIG","pvValue":1,"wvValue":2,"wcValue":3,"formula":"f"}]}})");
  httpclient_getKeyWord huge(runner::ApiUrl());
  ASSERT_TRUE(huge.excuteRequest());
  ASSERT_TRUE(huge.getResult());
  ASSERT_TRUE(huge.saveRules());
  EXPECT_TRUE(IsDefaultScoreFormula(runner::WordScoreFormula("BIG")));
  EXPECT_TRUE(IsDefaultScoreFormula(runner::WordScoreFormula("WIDE")));
  EXPECT_EQ(runner::WordScoreFormula("FIG").formula, "f");
}

TEST_F(RequestsTest, ServerTimeAndVersion) {
  httpclient_getServerInfo info(runner::ServerUrl());
  ASSERT_TRUE(info.excuteRequest());
  EXPECT_EQ(LastTarget(), "/vbxGate/gate/data/getServerInfo?machineId=" + GetMachineId());
  EXPECT_TRUE(info.isSuccess());
  EXPECT_EQ(info.getServerTime(), "1767225600000") << "beyond 32 bits in full";

  const std::string info_path = "vbxGate/gate/data/getServerInfo";
  for (auto [body, want] : {std::pair{R"({"code":200,"data":{"serverTime":5}})", ""},
                            std::pair{R"({"code":0,"data":{}})", "0"}, std::pair{R"({"code":0,"data":{"serverTime":"5"}})", "0"}}) {
    service_.SetReplyBody(info_path, body);
    httpclient_getServerInfo r(runner::ServerUrl());
    ASSERT_TRUE(r.excuteRequest());
    EXPECT_EQ(r.getServerTime(), want) << body;
  }

  // Before a login the version query ends with its uuid; after it, it is signed.
  httpclient_getVersion before(runner::ServerUrl());
  ASSERT_TRUE(before.excuteRequest());
  const auto first = service_.Requests().back();
  EXPECT_THAT(first.target, StartsWith("/vbxGate/gate/pc/getVersion?machineId=" + GetMachineId() +
                                       "&terminalType=3&terminalVersion=9.9.2&timestamp="));
  EXPECT_FALSE(first.HasParam("sign"));
  EXPECT_EQ(first.params.back().first, "uuid");
  std::string remark, url;
  int forced = 0;
  EXPECT_EQ(before.getVersionInfo(remark, url, forced), "9.9.3");
  EXPECT_EQ(remark, "fixes");
  EXPECT_EQ(forced, 1);

  runner::SetVbxAccessToken("TOKEN");
  httpclient_getVersion after(runner::ServerUrl());
  ASSERT_TRUE(after.excuteRequest());
  const auto second = service_.Requests().back();
  EXPECT_EQ(second.params[5].first, "vbxAccessToken");
  EXPECT_EQ(second.Param("sign"), MakeRequestSign("TOKEN", second.Param("timestamp"), second.Param("uuid")));
  EXPECT_GT(std::stoll(second.Param("timestamp")), std::stoll(first.Param("timestamp")));
  EXPECT_NE(second.Param("uuid"), first.Param("uuid"));

  const std::string version_path = "vbxGate/gate/pc/getVersion";
  service_.SetReplyBody(version_path, R"({"code":200,"data":{"versionNo":1,"remark":"r","updateUrl":"u","isForcibly":true}})");
  httpclient_getVersion numeric(runner::ServerUrl());
  ASSERT_TRUE(numeric.excuteRequest());
  remark = url = "unset";
  forced = 0;
  EXPECT_EQ(numeric.getVersionInfo(remark, url, forced), "");
  EXPECT_EQ(remark, "r");
  EXPECT_EQ(url, "u");
  EXPECT_EQ(forced, 0);
  service_.SetFailure(version_path, Failure::kWrongCode);
  httpclient_getVersion wrong(runner::ServerUrl());
  ASSERT_TRUE(wrong.excuteRequest());
  EXPECT_FALSE(wrong.isSuccess());
  remark = "unset";
  EXPECT_EQ(wrong.getVersionInfo(remark, url, forced), "");
  EXPECT_EQ(remark, "unset");
}

// The ping's digest checks, on replies made from the request's own hash code.
TEST_F(RequestsTest, PingVerifiesTheDigestAndSetsTheServiceTimeOnce) {
  httpclient_ping ping(runner::ApiUrl());
  ASSERT_TRUE(ping.excuteRequest());
  const auto sent = service_.Requests().back();
  const std::string hashcode = sent.Param("hashcode");
  EXPECT_EQ(sent.target, "/voxbeeweb/index/ping.do?hashcode=" + hashcode + "&machineId=" + GetMachineId());
  EXPECT_EQ(hashcode.size(), 36u);
  ASSERT_TRUE(ping.verifyReply());
  const int64_t service_now = service_.fixture().serverTimeMs / 1000;
  EXPECT_NEAR(static_cast<double>(runner::ServerTime()), static_cast<double>(service_now), 5.0);

  // Fixed bodies in which the double puts the digest of each request's own hash code.
  struct Case {
    const char* data;
    bool ok;
  } cases[] = {
      {"$HASHCODE_MD5$", true},
      {"$HASHCODE_MD5$@", true},
      {"$HASHCODE_MD5$@1700000000000@x", true},
      {"$HASHCODE_MD5$@abc", true},
      {"@$HASHCODE_MD5$", true},
      {"$HASHCODE_MD5_UPPER$", false},
      {"00$HASHCODE_MD5$@1700000000000", false},
      {"@", false},
      {"", false},
  };
  for (const Case& c : cases) {
    service_.SetReplyBody("voxbeeweb/index/ping.do", std::string("{\"data\":\"") + c.data + "\"}");
    httpclient_ping p(runner::ApiUrl());
    ASSERT_TRUE(p.excuteRequest());
    EXPECT_EQ(p.verifyReply(), c.ok) << c.data;
  }
  service_.SetReplyBody("voxbeeweb/index/ping.do", R"({"code":200,"data":1})");
  httpclient_ping number(runner::ApiUrl());
  ASSERT_TRUE(number.excuteRequest());
  EXPECT_FALSE(number.verifyReply());
  EXPECT_NEAR(static_cast<double>(runner::ServerTime()), static_cast<double>(service_now), 5.0)
      << "the first service time stays";
}

TEST_F(RequestsTest, ReadNotice) {
  runner::SetVbxAccessToken("TK");
  httpclient_readNotice notice(runner::ApiUrl());
  notice.setParams(99, -3);
  ASSERT_TRUE(notice.excuteRequest());
  EXPECT_EQ(LastTarget(), "/voxbeeweb/index/readNotice.do?vbxAccessToken=TK&msgId=-3&machineId=" + GetMachineId());
  EXPECT_TRUE(notice.isSuccess());
  service_.SetFailure("voxbeeweb/index/readNotice.do", Failure::kWrongCode);
  httpclient_readNotice wrong(runner::ApiUrl());
  ASSERT_TRUE(wrong.excuteRequest());
  EXPECT_FALSE(wrong.isSuccess());
}

}  // namespace

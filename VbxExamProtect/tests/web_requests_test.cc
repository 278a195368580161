#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VbxExamProtect/exam_protect.h"
#include "VbxExamProtect/web_requests.h"
#include "testing/fixtures/process.h"
#include "testing/fixtures/loopback.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

using school_service::Failure;
using school_service::SchoolService;

class CompanionRequests : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.Start()); }
  void TearDown() override { EXPECT_TRUE(service_.Problems().empty()) << testing::PrintToString(service_.Problems()); }

  SchoolService service_;
};

TEST_F(CompanionRequests, TestResultIsPostedWithItsSignedFields) {
  companion::httpclient_sendEvaluationScore request(service_.BaseUrl());
  const std::string detail = R"({"a":"x&y=z","b":[1,2]})";
  request.setParams(12, 95.5, detail, "result text", "report+more", 33, "uuid-1", "MACHINE-ID", "token-7");
  ASSERT_TRUE(request.excutePost());
  EXPECT_TRUE(request.isSuccess());
  auto got = service_.RequestsTo("vbxGate/api/data/test/submitTestResult");
  ASSERT_EQ(got.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [name, value] : got[0].params) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"sign", "vbxAccessToken", "machineId", "terminalType",
                                             "terminalVersion", "timestamp", "uuid", "paperId", "paperScore",
                                             "partScore", "reportContent", "resultContent", "testId",
                                             "submitEvalMode"}));
  EXPECT_EQ(got[0].Param("paperScore"), "95.5");
  EXPECT_EQ(got[0].Param("partScore"), detail);
  EXPECT_EQ(got[0].Param("reportContent"), "report+more");
  EXPECT_EQ(got[0].Param("machineId"), "MACHINE-ID");
  EXPECT_EQ(got[0].Param("terminalVersion"), "9.92");
  EXPECT_EQ(got[0].Param("submitEvalMode"), "1");
  EXPECT_EQ(got[0].Header("vbx_os"), "pc");
}

// The points request is signed with the uuid of the login that earned them (the service double
// flags any other uuid).
TEST_F(CompanionRequests, PointsRecordIsAJsonRecordInItsOrder) {
  service_.ExpectLoginUuid("0f3c2a1e-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
  companion::httpclient_sendIntegration request(service_.BaseUrl());
  request.setParams("token-7", "a \"quoted\" remark", 42, 95.5, "20261219080000", 2, 3,
                    "0f3c2a1e-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
  ASSERT_TRUE(request.excuteRequest());
  EXPECT_TRUE(request.isSuccess());
  auto got = service_.RequestsTo("vbxGate/api/web/h5/store/sendIntegration");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Param("uuid"), "0f3c2a1e-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
  // An independent reader of the decrypted record.
  std::string out = vbx_fixtures::ProgramOutput(
      {"python3", "-c",
       "import json,sys; d=json.loads(sys.argv[1]); print(list(d.keys())); print([d[k] for k in d])",
       got[0].decrypted});
  EXPECT_EQ(out,
            "['vbxAccessToken', 'remark', 'objId', 'fraction', 'action_value', 'createTime', 'type']\n"
            "['token-7', 'a \"quoted\" remark', '42', '95.5', '2', '20261219080000', '3']\n");
}

TEST_F(CompanionRequests, EvaluationLogReportsCarryTheirQueries) {
  companion::httpclient_addEvaluationDebugData debug(service_.BaseUrl());
  debug.setParams(7, "debugData/a@1.mp3", "debugData/", "Windows%2010%20", "ABCDEF", "rec-1");
  ASSERT_TRUE(debug.excuteRequest());
  EXPECT_TRUE(debug.isSuccess());
  companion::httpclient_addevaluationlog log(service_.BaseUrl());
  log.setParams(7, 85.25, 2, 4300);
  ASSERT_TRUE(log.excuteRequest());  // gzip-encoded reply
  EXPECT_TRUE(log.isSuccess());

  auto d = service_.RequestsTo("vbxInterface/action/addEvaluationDebugData.do");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Param("url"), "debugData/a@1.mp3");
  EXPECT_EQ(d[0].Param("urlDat"), "debugData/");
  EXPECT_EQ(d[0].Param("phoneModel"), "Windows 10 ");
  EXPECT_EQ(d[0].Param("version"), "9.92");
  EXPECT_FALSE(d[0].Param("machineId").empty());
  auto l = service_.RequestsTo("vbxInterface/action/addEvaluationLog.do");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(l[0].gzipped);
  std::vector<std::pair<std::string, std::string>> want = {
      {"os", "windows"}, {"userId", "7"}, {"score", "85.25"}, {"evalType", "2"}, {"spendTime", "4300"},
      {"version", "9.92"}, {"machineId", l[0].Param("machineId")}};
  EXPECT_EQ(l[0].params, want);
  // The request keys count up within the process.
  const std::string first = DesDecryptFromHex(d[0].Header("vbx_key"));
  const std::string second = DesDecryptFromHex(l[0].Header("vbx_key"));
  EXPECT_EQ(std::stoll(second.substr(second.find('@') + 1)), std::stoll(first.substr(first.find('@') + 1)) + 1);
}

TEST_F(CompanionRequests, SuccessTestsOfEachRequest) {
  const struct {
    const char* body;
    bool score;
    bool points;
  } cases[] = {
      {R"({"code":0})", true, false},
      {R"({"code":"0","result":true})", false, false},
      {R"({"code":0,"result":true})", true, true},
      {R"({"code":0,"result":"true"})", true, false},
      {"not json", false, false},
  };
  for (const auto& c : cases) {
    service_.SetReplyBody("vbxGate/api/data/test/submitTestResult", c.body);
    service_.SetReplyBody("vbxGate/api/web/h5/store/sendIntegration", c.body);
    companion::httpclient_sendEvaluationScore score(service_.BaseUrl());
    score.setParams(1, 80, "", "", "", 2, "u", "m", "t");
    ASSERT_TRUE(score.excutePost());
    EXPECT_EQ(score.isSuccess(), c.score) << c.body;
    companion::httpclient_sendIntegration points(service_.BaseUrl());
    points.setParams("t", "r", 1, 80, "now", 1, 1, "u");
    ASSERT_TRUE(points.excuteRequest());
    EXPECT_EQ(points.isSuccess(), c.points) << c.body;
  }
}

// The signed time is the local time the request is made at, also for several in one second.
TEST_F(CompanionRequests, SignedTimesAreTheLocalTime) {
  for (int i = 0; i < 3; ++i) {
    const std::string before = LocalTimestamp14();
    companion::httpclient_sendEvaluationScore score(service_.BaseUrl());
    score.setParams(1, 80, "", "", "", 2, "u", "m", "t");
    ASSERT_TRUE(score.excutePost());
    companion::httpclient_sendIntegration points(service_.BaseUrl());
    points.setParams("t", "r", 1, 80, "now", 1, 1, "u");
    ASSERT_TRUE(points.excuteRequest());
    const std::string after = LocalTimestamp14();
    for (const char* path : {"vbxGate/api/data/test/submitTestResult", "vbxGate/api/web/h5/store/sendIntegration"}) {
      const std::string stamp = service_.RequestsTo(path).back().Param("timestamp");
      EXPECT_GE(stamp, before) << path;
      EXPECT_LE(stamp, after) << path;
    }
  }
}

TEST_F(CompanionRequests, TransportOutcomes) {
  // A 500 is a failure.
  service_.SetFailure("vbxInterface/action/addEvaluationLog.do", Failure::kHttp500Empty);
  companion::httpclient_addevaluationlog log(service_.BaseUrl());
  log.setParams(1, 1, 1, 1);
  EXPECT_FALSE(log.excuteRequest());
  EXPECT_EQ(log.getResponse(), "");
  EXPECT_FALSE(log.isSuccess());
  // Redirects are followed.
  service_.SetFailure("vbxInterface/action/addEvaluationDebugData.do", Failure::kHttpRedirect);
  companion::httpclient_addEvaluationDebugData debug(service_.BaseUrl());
  debug.setParams(1, "u", "d", "m", "p", "r");
  EXPECT_TRUE(debug.excuteRequest());
  EXPECT_TRUE(debug.isSuccess());
  // The points request gives up after its 4 s.
  service_.SetFailure("vbxGate/api/web/h5/store/sendIntegration", Failure::kSlow);
  service_.SetSlowMs(8000);
  companion::httpclient_sendIntegration points(service_.BaseUrl());
  points.setParams("t", "r", 1, 1, "now", 1, 1, "u");
  EXPECT_FALSE(points.excuteRequest());
  EXPECT_EQ(points.getResponse(), "");
  // Nobody listening.
  companion::httpclient_addevaluationlog refused("http://127.0.0.1:" + std::to_string(vbx_fixtures::RefusedPort()) + "/");
  refused.setParams(1, 1, 1, 1);
  EXPECT_FALSE(refused.excuteRequest());
}

// With logging off, a failed request and an HTTP error of the service reach stderr: the address
// without its query (which holds the machine id and the token), curl's error or the status.
TEST_F(CompanionRequests, ServiceFailuresReachStderr) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(vbx_fixtures::RefusedPort()) + "/";
  const std::string log_path = "vbxInterface/action/addEvaluationLog.do";
  struct Case {
    const char* name;
    std::string base;
    Failure failure;  // of the evaluation log's path
    bool post;        // the test result, else the evaluation log
    std::string line;  // "" for none
  } cases[] = {
      {"HTTP 500", service_.BaseUrl(), Failure::kHttp500Empty, false, "服务对 " + service_.BaseUrl() + log_path + " 的回答是 HTTP 500\n"},
      {"redirected", service_.BaseUrl(), Failure::kHttpRedirect, false, ""},
      {"answered", service_.BaseUrl(), Failure::kNone, false, ""},
      {"refused get", refused, Failure::kNone, false,
       "服务的 get 请求失败（curl 错误 7）：" + refused + log_path + "，Couldn't connect to server\n"},
      {"refused post", refused, Failure::kNone, true,
       "服务的 post 请求失败（curl 错误 7）：" + refused + "vbxGate/api/data/test/submitTestResult，Couldn't connect to server\n"},
  };
  for (const Case& c : cases) {
    service_.SetFailure(log_path, c.failure);
    testing::internal::CaptureStderr();
    if (c.post) {
      companion::httpclient_sendEvaluationScore score(c.base);
      score.setParams(1, 80, "", "", "", 2, "u", "m", "SECRET-TOKEN");
      score.excutePost();
    } else {
      companion::httpclient_addevaluationlog log(c.base);
      log.setParams(1, 1, 1, 1);
      log.excuteRequest();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.line) << c.name;
    EXPECT_EQ(err.find("machineId"), std::string::npos) << c.name;
  }
}

// A service that answers each request with a status and a body, and a host of its own that a
// redirect may point to; each request it got, by listener.
class AnsweringService {
 public:
  AnsweringService() {
    service_port_ = listeners_.Add();
    other_port_ = listeners_.Add();
  }
  void Answer(int status, std::string extra_head, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    extra_head_ = std::move(extra_head);
    body_ = std::move(body);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(service_port_) + "/"; }
  std::string OtherBase() const { return "http://127.0.0.1:" + std::to_string(other_port_) + "/"; }
  std::vector<std::string> Got(int listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_[listener];
  }

 private:
  void Serve(const vbx_fixtures::LoopbackListeners::Accepted& a) {
    vbx_fixtures::Conn c{a.fd};
    std::string head, body;
    vbx_fixtures::HttpHead h;
    if (!vbx_fixtures::ReadHead(&c, &head) || !vbx_fixtures::ParseHead(head, &h)) return;
    auto length = h.headers.find("content-length");
    if (length != h.headers.end() && !c.ReadString(&body, std::stoul(length->second))) return;
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      got_[a.listener].push_back(h.method + " " + h.target + " " + body);
      reply = a.listener == 0 ? "HTTP/1.1 " + std::to_string(status_) + " Answer\r\n" + extra_head_ +
                                    "Content-Length: " + std::to_string(body_.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body_
                              : vbx_fixtures::HttpReply(200, "OK", R"({"code":0})", "application/json");
    }
    c.Write(reply);
  }

  std::mutex mutex_;
  int status_ = 200;
  std::string extra_head_, body_;
  std::map<int, std::vector<std::string>> got_;
  vbx_fixtures::LoopbackListeners listeners_{[this](const vbx_fixtures::LoopbackListeners::Accepted& a) { Serve(a); }};
  int service_port_ = 0, other_port_ = 0;
};

// A failure status is a failure whatever its body says; a POST, whose body carries the access
// token, follows no redirect (a 307 or 308 would resend the body to the other host).
TEST(CompanionRequestFailures, FailureStatusesAndRedirectsOfPostsAreFailures) {
  AnsweringService service;
  const std::string moved = "Location: " + service.OtherBase() + "vbxGate/api/data/test/submitTestResult\r\n";
  const struct {
    const char* name;
    int status;
    std::string head;
    bool answered;
  } cases[] = {
      {"200", 200, "", true},
      {"400", 400, "", false},
      {"403", 403, "", false},
      {"500", 500, "", false},
      {"307 elsewhere", 307, moved, false},
      {"308 elsewhere", 308, moved, false},
      {"302 elsewhere", 302, moved, false},
  };
  for (const auto& c : cases) {
    service.Answer(c.status, c.head, R"({"code":0,"result":true})");
    companion::httpclient_sendEvaluationScore score(service.Base());
    score.setParams(1, 80, "", "", "", 2, "u", "m", "SECRET-TOKEN");
    EXPECT_EQ(score.excutePost(), c.answered) << c.name;
    EXPECT_EQ(score.isSuccess(), c.answered) << c.name;
    companion::httpclient_addevaluationlog log(service.Base());
    log.setParams(1, 1, 1, 1);
    if (c.head.empty()) {
      EXPECT_EQ(log.excuteRequest(), c.answered) << c.name;
      EXPECT_EQ(log.isSuccess(), c.answered) << c.name;
    }
  }
  // The token reached the service and nothing else.
  EXPECT_TRUE(service.Got(1).empty()) << testing::PrintToString(service.Got(1));
  ASSERT_EQ(service.Got(0).size(), 11u);
  EXPECT_NE(service.Got(0)[0].find("vbxAccessToken=SECRET-TOKEN"), std::string::npos) << service.Got(0)[0];
}

TEST(CompanionQueryValues, EncodeWhatWouldBreakAQuery) {
  EXPECT_EQ(companion::QueryValue("a-b_c.d~/@():,"), "a-b_c.d~/@():,");
  EXPECT_EQ(companion::QueryValue("a&b=c d+e#"), "a%26b%3Dc%20d%2Be%23");
  EXPECT_EQ(companion::QueryValue("Windows%2010%20"), "Windows%2010%20");
  EXPECT_EQ(companion::QueryValue("100%"), "100%25");
  EXPECT_EQ(companion::QueryValue("\xC4\xE3"), "%C4%E3");
}

}  // namespace

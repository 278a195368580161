#include "vbxclient/voxbee/web/httpclient_abstract.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

namespace {

using school_service::Failure;
using ::testing::HasSubstr;
using ::testing::Not;

// A request of the double's server-time path with chosen time-outs, plain flag and query.
class TestRequest : public httpclient_abstract {
 public:
  TestRequest(const std::string& base, int connect, int total, bool plain, std::string query = "?machineId=M")
      : httpclient_abstract(base, connect, total, plain), query_(std::move(query)) {}
  std::string getUrl() override { return baseUrl + "vbxGate/gate/data/getServerInfo" + query_; }
  std::string getPostData() override { return "a=1&b=2"; }

 private:
  std::string query_;
};

class RequestBaseTest : public WebTest {};

TEST_F(RequestBaseTest, TimeOutsDefaultWhenNotPositive) {
  struct Case {
    int connect, total, want_connect, want_total;
  } cases[] = {{0, 0, 6, 20}, {-1, 5, 6, 5}, {2, 4, 2, 4}, {3, -7, 3, 20}};
  for (const Case& c : cases) {
    TestRequest r("http://x/", c.connect, c.total, false);
    EXPECT_EQ(r.getConnectTimeout(), c.want_connect);
    EXPECT_EQ(r.getTimeout(), c.want_total);
  }
}

TEST_F(RequestBaseTest, HeadersCounterPlainModeAndPost) {
  TestRequest get(service_.BaseUrl(), 2, 4, false);
  TestRequest plain(service_.BaseUrl(), 2, 4, true);
  TestRequest post(service_.BaseUrl(), 2, 4, true);
  ASSERT_TRUE(get.excuteRequest());
  ASSERT_TRUE(plain.excuteRequest());
  ASSERT_TRUE(post.excutePost());
  expect_no_problems_ = false;  // the plain GET sends no client headers by design

  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Non-plain GET: both headers, no Referer, the reply kept twice.
  EXPECT_EQ(requests[0].Header("vbx_os"), "pc");
  EXPECT_FALSE(requests[0].HasHeader("Referer"));
  EXPECT_EQ(get.getRawResponse(), get.getResponse());
  EXPECT_THAT(get.getResponse(), HasSubstr("\"serverTime\""));
  // Plain GET: a Referer and no client headers; the raw copy stays empty.
  EXPECT_FALSE(requests[1].HasHeader("vbx_key"));
  EXPECT_FALSE(requests[1].HasHeader("vbx_os"));
  EXPECT_EQ(requests[1].Header("Referer"), VbxRunner::GetWebSiteUrl());
  EXPECT_EQ(plain.getRawResponse(), "");
  EXPECT_NE(plain.getResponse(), "");
  // A POST sends both headers whatever its plain flag, never a Referer, and its form body.
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, "a=1&b=2");
  EXPECT_EQ(requests[2].Header("vbx_os"), "pc");
  EXPECT_FALSE(requests[2].HasHeader("Referer"));
  EXPECT_EQ(post.getRawResponse(), post.getResponse());

  // The counter: the plain GET consumed a value, so the POST carries the GET's value + 2, and
  // the time part is whole seconds in milliseconds.
  auto key = [](const school_service::RecordedRequest& r) { return DesDecryptFromHex(r.Header("vbx_key")); };
  const std::string first = key(requests[0]), third = key(requests[2]);
  const int n1 = std::stoi(first.substr(first.find('@') + 1));
  const int n3 = std::stoi(third.substr(third.find('@') + 1));
  EXPECT_EQ(n3, n1 + 2);
  EXPECT_EQ(first.substr(first.find('@') - 3, 3), "000");
  EXPECT_THAT(service_.Problems(), ::testing::ElementsAre(HasSubstr("vbx_os"), HasSubstr("no vbx_key")));
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(RequestBaseTest, DebugFlagAddsParameter) {
  runner_->SetDebugMode(true);
  TestRequest with_query(service_.BaseUrl(), 2, 4, false, "?machineId=M");
  TestRequest without_query(service_.BaseUrl(), 2, 4, false, "");
  ASSERT_TRUE(with_query.excuteRequest());
  ASSERT_TRUE(without_query.excuteRequest());
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/vbxGate/gate/data/getServerInfo?machineId=M&debug=true");
  EXPECT_EQ(requests[1].target, "/vbxGate/gate/data/getServerInfo?debug=true");
}

TEST_F(RequestBaseTest, GzipRedirectsAndHttpErrorsAreTransfers) {
  const std::string path = "vbxGate/gate/data/getServerInfo";
  service_.SetFailure(path, Failure::kHttpRedirect);
  TestRequest redirected(service_.BaseUrl(), 2, 4, false);
  ASSERT_TRUE(redirected.excuteRequest());
  EXPECT_THAT(redirected.getResponse(), HasSubstr("\"serverTime\""));
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/moved/" + path + "?machineId=M");

  // HTTP 401 with code 401: a completed transfer whose code the runner keeps.
  service_.SetFailure(path, Failure::kUnauthorized);
  TestRequest unauthorized(service_.BaseUrl(), 2, 4, false);
  EXPECT_TRUE(unauthorized.excuteRequest());
  EXPECT_EQ(runner_->GetServerCode(), 401);

  // Replies without an integer "code" leave the stored code alone.
  for (const char* body : {"[1,2]", R"({"code":"0"})", R"({"code":1.5})", "not json"}) {
    service_.SetFailure(path, Failure::kNone);
    service_.SetReplyBody(path, body);
    TestRequest r(service_.BaseUrl(), 2, 4, false);
    EXPECT_TRUE(r.excuteRequest());
    EXPECT_EQ(r.getResponse(), body);
    EXPECT_EQ(runner_->GetServerCode(), 401) << body;
  }
  EXPECT_EQ(TempFileCount(), 0);
}

// An error page of the service completes the transfer (its reader refuses it) and leaves one line
// with the address, without its query, and the status, also with logging off; a good reply or a
// redirect followed leaves none.
TEST_F(RequestBaseTest, AnErrorPageLogsItsAddressAndStatus) {
  class PathRequest : public httpclient_abstract {
   public:
    PathRequest(const std::string& base, std::string path) : httpclient_abstract(base, 2, 4, false), path_(path) {}
    std::string getUrl() override { return baseUrl + path_ + "?pwd=SECRETHEX"; }

   private:
    std::string path_;
  };
  const std::string known = "vbxGate/gate/data/getServerInfo";
  struct Case {
    std::string path;
    Failure failure;
    std::string line;  // "" for none
  } cases[] = {
      {"vbxGate/nowhere", Failure::kNone, "服务对 " + service_.BaseUrl() + "vbxGate/nowhere 的回答是 HTTP 404\n"},
      {known, Failure::kHttp500Html, "服务对 " + service_.BaseUrl() + known + " 的回答是 HTTP 500\n"},
      {known, Failure::kHttpRedirect, ""},
      {known, Failure::kNone, ""},
  };
  for (const Case& c : cases) {
    service_.SetFailure(known, c.failure);
    PathRequest request(service_.BaseUrl(), c.path);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(request.excuteRequest()) << c.path;
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.line.empty()) EXPECT_EQ(log, "") << c.path;
    else EXPECT_THAT(log, ::testing::EndsWith(c.line)) << c.path;
    EXPECT_THAT(log, Not(HasSubstr("SECRETHEX")));
  }
}

// The reply folder cannot be written: the failure names the folder and its reason (a failure of
// this machine, not of the network); only an empty body, which needs no write, arrives.
TEST_F(RequestBaseTest, WithoutTheReplyFileOnlyAnEmptyBodyArrives) {
  const std::string folder = path::Join(runner_->GetAppDir(), "temp");
  std::filesystem::remove_all(app_dir_ + "/temp");
  TestRequest with_body(service_.BaseUrl(), 2, 4, false);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(with_body.excuteRequest());
  const std::string cannot = "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB " + folder + ": No such file or directory";
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("服务的 get 请求失败（curl 错误 23）："));
  // The log names the folder as the system does.
  EXPECT_THAT(log, HasSubstr(" " + app_dir_ + "/temp: No such file or directory"));
  EXPECT_EQ(with_body.getLocalFailure(), cannot);
  service_.SetReplyBody("vbxGate/gate/data/getServerInfo", "");
  TestRequest empty(service_.BaseUrl(), 2, 4, false);
  EXPECT_TRUE(empty.excuteRequest());
  EXPECT_EQ(empty.getResponse(), "");
  EXPECT_EQ(empty.getLocalFailure(), "");
}

// A folder the system names with characters GBK lacks and, beside it, the folder its GBK text
// would name: the runner of the second keeps its reply file in its own "temp", the first one
// having none.
TEST_F(RequestBaseTest, TheReplyFileOfTheLookalikeFolderStaysInItsFolder) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_dir_);
  std::filesystem::create_directories(folders[0]);
  std::filesystem::create_directories(folders[1] / "temp");
  ASSERT_FALSE(path::FromSystemFolder(folders[0].string()).empty());  // the folder another runner holds
  runner_->SetAppFolder(path::FsPath::FromSystem(folders[1].string()));
  TestRequest request(service_.BaseUrl(), 2, 4, false);
  EXPECT_TRUE(request.excuteRequest());
  EXPECT_EQ(request.getLocalFailure(), "");
  EXPECT_THAT(request.getResponse(), HasSubstr("serverTime"));
  EXPECT_TRUE(std::filesystem::is_empty(folders[1] / "temp"));
  EXPECT_FALSE(std::filesystem::exists(folders[0] / "temp"));
}

// A small reply sits in the file's buffer until the close; on a full disk the close fails and the
// transfer with it, the log naming the file and the reason.
TEST_F(RequestBaseTest, AReplyLostAtTheCloseOfAFullDiskFails) {
  service_.SetReplyBody("vbxGate/gate/data/getServerInfo", std::string(3000, 'x'));
  TestRequest request(service_.BaseUrl(), 2, 4, false);
  std::string log;
  {
    vbx_fixtures::FileSizeLimit full(1000);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(request.excuteRequest());
    log = ::testing::internal::GetCapturedStderr();
  }
  const std::string file = path::Join(runner_->GetAppDir(), "temp") + "/";
  EXPECT_THAT(log, HasSubstr("服务的 get 请求失败（curl 错误 0）："));
  // The log names the file as the system does, the failure as GBK text.
  EXPECT_THAT(log, HasSubstr(" " + app_dir_ + "/temp/"));
  EXPECT_THAT(log, HasSubstr(".gz: File too large"));
  EXPECT_THAT(request.getLocalFailure(), HasSubstr("\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB " + file));
  EXPECT_EQ(request.getResponse(), "");
  EXPECT_EQ(TempFileCount(), 0);
}

// A reply may have kMaxServiceReply bytes; one more ends the transfer as failed.
TEST_F(RequestBaseTest, AReplyPastTheBoundFails) {
  for (size_t size : {kMaxServiceReply, kMaxServiceReply + 1}) {
    service_.SetReplyBody("vbxGate/gate/data/getServerInfo", std::string(size, 'x'));
    TestRequest request(service_.BaseUrl(), 2, 20, false);
    ::testing::internal::CaptureStderr();
    const bool ok = request.excuteRequest();
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (size == kMaxServiceReply) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(request.getResponse().size(), size);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(request.getResponse(), "");
      EXPECT_THAT(log, HasSubstr("服务的 get 请求失败（curl 错误 23）："));
      EXPECT_THAT(log, HasSubstr("回答超过 " + std::to_string(kMaxServiceReply) + " 字节"));
      EXPECT_EQ(request.getLocalFailure(), "");
    }
  }
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(RequestBaseTest, GzipEncodedReplyIsDecoded) {
  class UnitList : public httpclient_abstract {
   public:
    using httpclient_abstract::httpclient_abstract;
    std::string getUrl() override { return baseUrl + "voxbeeweb/index/modifyUnitList.do?timestamp=&machineId=M"; }
  } request(service_.BaseUrl(), 2, 4, false);
  ASSERT_TRUE(request.excuteRequest());
  EXPECT_THAT(request.getResponse(), HasSubstr("\"updateList\""));
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].gzipped);
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip");
}

TEST_F(RequestBaseTest, SlowReplyPastTheTimeOutFailsAndLogsNoQuery) {
  service_.SetFailure("vbxGate/gate/data/getServerInfo", Failure::kSlow);
  service_.SetSlowMs(3000);
  TestRequest request(service_.BaseUrl(), 1, 1, false, "?pwd=SECRETHEX&machineId=M");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(request.excuteRequest());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(request.getResponse(), "");
  EXPECT_THAT(log, HasSubstr("服务的 get 请求失败（curl 错误 28）：" + service_.BaseUrl() +
                             "vbxGate/gate/data/getServerInfo"));
  EXPECT_THAT(log, Not(HasSubstr("SECRETHEX")));
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(RequestBaseTest, FifthConcurrentTransferFailsAtOnce) {
  service_.SetFailure("vbxGate/gate/data/getServerInfo", Failure::kSlow);
  service_.SetSlowMs(1500);
  std::atomic<int> completed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      TestRequest r(service_.BaseUrl(), 2, 4, false);
      if (r.excuteRequest()) ++completed;
    });
  }
  // Each slow request holds its handle until the double answers.
  for (int i = 0; i < 400 && service_.InFlight() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(service_.InFlight(), 4);
  TestRequest fifth(service_.BaseUrl(), 2, 4, false);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(fifth.excuteRequest());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no log line for a missing handle";
  EXPECT_EQ(fifth.getResponse(), "");
  for (auto& t : threads) t.join();
  EXPECT_EQ(completed.load(), 4);
  EXPECT_EQ(service_.Requests().size(), 4u);
}

}  // namespace

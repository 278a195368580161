#include "vbxclient/voxbee/web/net_login.h"

#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/httpclient_abstract.h"
#include "vbxclient/voxbee/web/tests/companion.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

namespace {

using school_service::Failure;
using ::testing::HasSubstr;

constexpr char kLoginPath[] = "vbxGate/api/checkUserLogin";

class NetLoginTest : public WebTest {
 protected:
  NetLoginReply Login(const NetLoginArgs& args) {
    login_infos_.clear();
    return RunNetLogin(args, [this](const std::string& text) { login_infos_.push_back(text); });
  }
  std::vector<std::string> login_infos_;
};

TEST_F(NetLoginTest, PasswordLoginSpreadsTheSession) {
  Companion companion;
  ASSERT_TRUE(companion.listening());
  service_.fixture().users[0].gradeName = "Grade \"3\" \\ A";
  service_.fixture().users[0].userMsg = "say \"hi\"\\n";

  NetLoginReply reply = Login({"student", "secret1", true, 7});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.msg, "");
  EXPECT_EQ(reply.code, -1);
  EXPECT_EQ(reply.redirect, "");
  EXPECT_FALSE(reply.carrierToken);

  // The runner holds the user and the session.
  EXPECT_TRUE(runner_->IsLoggedIn());
  EXPECT_EQ(runner_->GetUserId(), 10086);
  EXPECT_EQ(runner_->GetSessionKey(), 9007199254740993LL);
  EXPECT_EQ(runner_->GetCurUserGradeId(), 203);
  EXPECT_EQ(runner_->GetCurUserOrderType(), 2);
  EXPECT_EQ(runner_->GetCurUserArea(), " north ");
  EXPECT_EQ(runner_->GetUserModuleMaskByMId("M_01"), 1);
  EXPECT_EQ(runner_->GetOssInfo().bucketName, "bucket");
  EXPECT_EQ(runner_->GetOssInfo().host, "oss-host");
  EXPECT_EQ(runner_->GetWordScoreFormula("apple").formula, "x*1.1") << "the rules were loaded";
  ASSERT_EQ(service_.RequestsTo("voxbeeweb/index/getKeyWord.do").size(), 1u);
  EXPECT_EQ(service_.RequestsTo("voxbeeweb/index/getKeyWord.do")[0].Param("userId"), "10086");

  // The user's rows are in sys.db.
  sql::Database* db = runner_->GetSysDatabase();
  sql::Table users(db->getHandle(), "vbx_user", vbx_user_fields);
  ASSERT_TRUE(users.open("userId == 10086"));
  EXPECT_EQ(users.recordCount(), 1);
  sql::Table system(db->getHandle(), "vbx_system", vbx_system_fields);
  ASSERT_TRUE(system.open());
  ASSERT_GE(system.recordCount(), 1);
  EXPECT_EQ(system.getTopRecord()->getValue("lastLoginUserId")->asInteger(), 10086);
  // The day's login point, once.
  const std::string user_db = app_dir_ + "/10086.db";
  EXPECT_EQ(outside::Sqlite(user_db, "SELECT type, integral FROM vbx_integalRecord"),
            std::vector<std::string>{"1|1.0"});
  EXPECT_EQ(outside::Sqlite(user_db, "SELECT count(*) FROM vbx_integralInfo"), std::vector<std::string>{"1"});

  // "Process.LoginInfo" stays valid JSON whatever the texts hold.
  ASSERT_EQ(login_infos_.size(), 1u);
  rapidjson::Document info;
  info.Parse(login_infos_[0].c_str());
  ASSERT_FALSE(info.HasParseError()) << login_infos_[0];
  const char* order[] = {"userId", "sessionKey", "vbxAccessToken", "gradeName", "userName", "userArea",
                         "userCityId", "mm", "orderType", "userMsg", "ossInfoStr"};
  ASSERT_EQ(info.MemberCount(), std::size(order));
  int i = 0;
  for (auto it = info.MemberBegin(); it != info.MemberEnd(); ++it, ++i) EXPECT_STREQ(it->name.GetString(), order[i]);
  EXPECT_EQ(info["sessionKey"].GetInt64(), 9007199254740993LL);
  EXPECT_STREQ(info["gradeName"].GetString(), "Grade \"3\" \\ A");
  EXPECT_STREQ(info["userMsg"].GetString(), "say \"hi\"\\n");
  EXPECT_STREQ(info["mm"].GetString(), "M_01@1,M_02@0");
  EXPECT_STREQ(info["ossInfoStr"].GetString(), "AKID@AKSECRET@bucket@oss-host");

  // Message 1 reaches the companion.
  uint64_t code = 0;
  std::string record;
  ASSERT_TRUE(companion.WaitFirst(code, record));
  EXPECT_EQ(code, 2024u);
  ASSERT_GT(record.size(), 12u);
  int32_t role = -1, msg_id = 0, length = 0;
  std::memcpy(&role, record.data(), 4);
  std::memcpy(&msg_id, record.data() + 4, 4);
  std::memcpy(&length, record.data() + 8, 4);
  EXPECT_EQ(role, 0);
  EXPECT_EQ(msg_id, 1);
  const std::string text(record.data() + 12, static_cast<size_t>(length) - 1);
  rapidjson::Document oss;
  oss.Parse(text.c_str());
  ASSERT_FALSE(oss.HasParseError()) << text;
  EXPECT_EQ(oss["userId"].GetInt(), 10086);
  EXPECT_STREQ(oss["accessKey"].GetString(), "AKSECRET");
  EXPECT_STREQ(oss["host"].GetString(), "oss.voxbee.example");
  EXPECT_EQ(oss["workDir"].GetString(), path::FromFs(path::FsPath::FromSystem(app_dir_)));  // GBK text
  EXPECT_STREQ(oss["timestamp"].GetString(), "9007199254740993");
}

// The service's UTF-8 texts are ANSI in the runner, as the renderers hold them, and UTF-8
// again in "Process.LoginInfo".
TEST_F(NetLoginTest, ServiceTextsAreAnsiInTheRunnerAndUtf8ForThePages) {
  service_.fixture().users[0].gradeName = "\xE4\xB8\x89\xE5\xB9\xB4\xE7\xBA\xA7";
  ASSERT_TRUE(Login({"student", "secret1", true, 7}).ok);
  EXPECT_EQ(runner_->GetCurUserGradeName(), codepage::WideToAnsi(L"\u4e09\u5e74\u7ea7"));
  ASSERT_EQ(login_infos_.size(), 1u);
  LoginInfo info;
  ASSERT_TRUE(ReadLoginInfo(login_infos_[0], info));
  EXPECT_EQ(info.gradeName, runner_->GetCurUserGradeName());
  EXPECT_NE(login_infos_[0].find("\"gradeName\":\"\xE4\xB8\x89\xE5\xB9\xB4\xE7\xBA\xA7\""), std::string::npos)
      << login_infos_[0];
}

// What an earlier run's kill left in the upload folder of the user is put right at the login,
// before the companion hears of it: scratch files and files no row lists go, another user's stay.
TEST_F(NetLoginTest, LoginPutsRightTheUsersUploadFolder) {
  namespace fs = std::filesystem;
  const fs::path up = fs::path(path::ToFs(runner_->GetAppDir()).str()) / "task_wav_up" / "q9";
  fs::create_directories(up);
  const fs::path orphan = up / "q9@10086@a@s1@1@0@0.mp3";
  const fs::path scratch = up / "q9@10086@a@s2@1@0@0.mp3.999999999-0.part";
  const fs::path other = up / "q9@10087@a@s1@1@0@0.mp3";
  // Written by the earlier run: older than this runner's start.
  for (const fs::path& file : {orphan, scratch, other}) {
    vbx_fixtures::WriteFile(file.string(), "mp3");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ASSERT_TRUE(Login({"student", "secret1", true, 7}).ok);
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_TRUE(fs::exists(other));
}

// The service answered but its reply cannot be kept: the page is told which folder cannot be
// written, not that the network failed.
TEST_F(NetLoginTest, AReplyFolderThatCannotBeWrittenIsNamedNotTheNetwork) {
  const std::string folder = path::Join(runner_->GetAppDir(), "temp");
  std::filesystem::remove_all(path::ToFs(folder).str());
  NetLoginReply reply = Login({"student", "secret1", false, 2});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.msg, "\xE6\x97\xA0\xE6\xB3\x95\xE5\x86\x99\xE5\x85\xA5 " + codepage::AnsiToUtf8(folder) +
                           ": No such file or directory");
}

TEST_F(NetLoginTest, FailuresAnswerTheirTextCodeAndAddress) {
  const std::string kNet = kNetworkFailureText;
  struct Case {
    Failure failure;
    const char* pwd;
    bool msg_from_reply;
    int code;
    bool redirect;
  } cases[] = {
      {Failure::kBadCheckCode, "secret1", false, 0, false},
      {Failure::kNone, "wrong", true, 1001, false},
      {Failure::kLoginRedirect, "secret1", true, 301, true},
      {Failure::kMalformedJson, "secret1", false, -1, false},
      {Failure::kWrongCode, "secret1", false, 200, false},
  };
  for (const Case& c : cases) {
    service_.SetFailure(kLoginPath, c.failure);
    NetLoginReply reply = Login({"student", c.pwd, false, 2});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.code, c.code);
    if (c.msg_from_reply) {
      EXPECT_NE(reply.msg, kNet) << c.code;
      EXPECT_FALSE(reply.msg.empty());
    } else {
      EXPECT_EQ(reply.msg, kNet) << c.code;
    }
    EXPECT_EQ(reply.redirect.empty(), !c.redirect);
    EXPECT_TRUE(login_infos_.empty());
    EXPECT_FALSE(runner_->IsLoggedIn());
    EXPECT_EQ(runner_->GetUserId(), -1);
  }
  // A transfer that fails: nothing listens on the port any more.
  service_.Stop();
  NetLoginReply offline = Login({"student", "secret1", false, 2});
  EXPECT_FALSE(offline.ok);
  EXPECT_EQ(offline.msg, kNet);
  EXPECT_EQ(offline.code, -1);
}

TEST_F(NetLoginTest, FailedLoginKeepsTheSessionOfTheValidOne) {
  ASSERT_TRUE(Login({"student", "secret1", false, 2}).ok);
  const std::string uuid = runner_->GetLoginUuid();
  const std::string token = runner_->GetVbxAccessToken();
  service_.fixture().users[0].vbxAccessToken = "OTHER";
  service_.SetFailure(kLoginPath, Failure::kBadCheckCode);
  EXPECT_FALSE(Login({"student", "secret1", false, 2}).ok);
  EXPECT_EQ(runner_->GetLoginUuid(), uuid);
  EXPECT_EQ(runner_->GetVbxAccessToken(), token);
  EXPECT_EQ(runner_->GetSessionKey(), 9007199254740993LL);
}

TEST_F(NetLoginTest, StartUpTokenWinsAndIsConsumed) {
  runner_->SetArgToken("START-TOKEN");
  EXPECT_TRUE(Login({"nobody", "typed", false, 2}).ok);
  auto sent = service_.RequestsTo(kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("userName"), "") << "the typed name is not sent";
  EXPECT_EQ(sent[0].Param("token"), "START-TOKEN");
  EXPECT_EQ(runner_->GetArgToken(), "");

  runner_->SetArgToken("UNKNOWN");
  EXPECT_FALSE(Login({"student", "secret1", false, 2}).ok);
  EXPECT_EQ(runner_->GetArgToken(), "") << "cleared also when the login fails";
}

TEST_F(NetLoginTest, CarrierLogins) {
  // A carrier token answers the user and password and logs nobody in; kind 7 counts as 2.
  runner_->SetXxtToken("CARRIER-TOKEN");
  NetLoginReply carrier = Login({"", "", false, 7});
  EXPECT_TRUE(carrier.carrierToken);
  EXPECT_EQ(carrier.carrierUser, "student@secret1");
  EXPECT_FALSE(runner_->IsLoggedIn());
  EXPECT_TRUE(login_infos_.empty());
  EXPECT_EQ(runner_->GetXxtToken(), "");

  // A carrier code lists the user, whose name and password then log in.
  runner_->SetXxtToken("CARRIER-CODE");
  NetLoginReply code = Login({"", "", true, 100});
  EXPECT_TRUE(code.ok);
  EXPECT_TRUE(runner_->IsLoggedIn());
  ASSERT_EQ(service_.RequestsTo("vbxGate/api/checkCmccLoginsFromZq").size(), 1u);
  auto logins = service_.RequestsTo(kLoginPath);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Param("userName"), "student");
}

TEST_F(NetLoginTest, WithoutOssInfoTheEarlierAccountStays) {
  runner_->SetOssInfo("A", "B", "C", "D");
  service_.fixture().users[0].ossInfo = "";
  ASSERT_TRUE(Login({"student", "secret1", false, 2}).ok);
  EXPECT_EQ(runner_->GetOssInfo().accessId, "A");
  ASSERT_EQ(login_infos_.size(), 1u);
  EXPECT_THAT(login_infos_[0], HasSubstr("\"ossInfoStr\":\"\""));
}

TEST_F(NetLoginTest, FifthConcurrentTransferReportsTheNetworkFailure) {
  service_.SetFailure("vbxGate/gate/data/getServerInfo", Failure::kSlow);
  service_.SetSlowMs(1500);
  std::vector<std::thread> holders;
  for (int i = 0; i < 4; ++i) {
    holders.emplace_back([this] {
      class Slow : public httpclient_abstract {
       public:
        using httpclient_abstract::httpclient_abstract;
        std::string getUrl() override { return baseUrl + "vbxGate/gate/data/getServerInfo?machineId=M"; }
      } slow(service_.BaseUrl(), 2, 4, false);
      EXPECT_TRUE(slow.excuteRequest());
    });
  }
  for (int i = 0; i < 400 && service_.InFlight() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(service_.InFlight(), 4);
  NetLoginReply reply = Login({"student", "secret1", false, 2});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.msg, kNetworkFailureText);
  EXPECT_EQ(reply.code, -1);
  for (auto& t : holders) t.join();
  EXPECT_TRUE(service_.RequestsTo(kLoginPath).empty());
}

}  // namespace

namespace {

TEST_F(NetLoginTest, SessionKeyOfZeroIsRenewedWithTheSavedCredentials) {
  InstallSessionKeyRenewer();
  EXPECT_EQ(runner_->GetSessionKey(), -1) << "before any login no request is made";
  EXPECT_TRUE(service_.Requests().empty());
  ASSERT_TRUE(Login({"student", "secret1", false, 2}).ok);
  service_.ClearRequests();
  runner_->SetSessionKey(0);
  service_.fixture().users[0].sessionKey = 424242;
  EXPECT_EQ(runner_->GetSessionKey(), 424242);
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "voxbeeweb/index/ping.do");
  EXPECT_EQ(requests[1].Param("userName"), "student");
  EXPECT_EQ(DesDecryptFromHex(requests[1].Param("pwd")), "secret1");

  // With the service refusing the ping's digest, the key stays 0 and no login is sent.
  runner_->SetSessionKey(0);
  service_.ClearRequests();
  service_.SetReplyBody("voxbeeweb/index/ping.do", R"({"code":200,"data":"0123"})");
  EXPECT_EQ(runner_->GetSessionKey(), 0);
  EXPECT_EQ(service_.Requests().size(), 1u);
}

// The dubbing results the runner posts reach the service through the installed poster.
TEST_F(NetLoginTest, DubbingResultsArePostedThroughTheInstalledPoster) {
  InstallSessionKeyRenewer();
  ASSERT_TRUE(Login({"student", "secret1", false, 2}).ok);
  service_.ClearRequests();
  VbxRunner::DubResult result;
  result.serverUrl = runner_->GetServerUrl();
  result.sessionKey = std::to_string(runner_->GetSessionKey());
  result.cartoonId = 601;
  result.resultUUID = "r-1";
  result.publicType = 99;
  result.score = 85.5f;
  result.videoUrl = "https://res/v.mp4";
  result.paramData = "pd";
  std::string data;
  ASSERT_TRUE(runner_->PostDubResult(result, data));
  EXPECT_EQ(data, "share-601");
  const auto requests = service_.RequestsTo("vbxGate/api/data/cartoon/saveMyCartoonDubResult");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Param("cartoonId"), "601");
  EXPECT_EQ(requests[0].Param("videoUrl"), "https://res/v.mp4");
  // A reply that is not a success: false, data untouched.
  service_.SetReplyBody("vbxGate/api/data/cartoon/saveMyCartoonDubResult", R"({"code":1,"data":"no"})");
  data = "kept";
  EXPECT_FALSE(runner_->PostDubResult(result, data));
  EXPECT_EQ(data, "kept");
  // A type the service does not know is not sent.
  result.publicType = 5;
  EXPECT_FALSE(runner_->PostDubResult(result, data));
  EXPECT_EQ(service_.RequestsTo("vbxGate/api/data/cartoon/saveMyCartoonDubResult").size(), 2u);
}

}  // namespace

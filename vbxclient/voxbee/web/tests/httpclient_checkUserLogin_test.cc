#include "vbxclient/voxbee/web/httpclient_checkUserLogin.h"

#include "platform/secret/secret.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/request_sign.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

namespace {

using school_service::Failure;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kLoginPath[] = "vbxGate/api/checkUserLogin";

class LoginRequestTest : public WebTest {
 protected:
  // A login of the demo user (or the given name and password) that has run.
  std::unique_ptr<httpclient_checkUserLogin> Login(const std::string& name = "student",
                                                   const std::string& pwd = "secret1") {
    auto login = std::make_unique<httpclient_checkUserLogin>(runner::ServerUrl());
    login->setParams(name, pwd, true, "", httpclient_checkUserLogin::kByPassword);
    EXPECT_TRUE(login->excuteRequest());
    return login;
  }
  // The query pairs after the path, as sent.
  static std::string Query(const std::string& url) { return url.substr(url.find('?')); }
};

TEST_F(LoginRequestTest, UrlsOfTheVariants) {
  httpclient_checkUserLogin login("http://h/");
  const std::string machine = GetMachineId();
  const std::string os = UrlEncodeNonAscii(runner::OsVersionName());
  const std::string version = runner::ClientVersion();

  login.setParams("li ming\xE6\x98\x8E", "p\"w", false, "", httpclient_checkUserLogin::kByPassword);
  const std::string url0 = login.getUrl();
  ASSERT_THAT(url0, StartsWith("http://h/vbxGate/api/checkUserLogin?userName=li%20ming%E6%98%8E&pwd="));
  const std::string pwd_hex = DesEncryptToHex("p\"w");
  EXPECT_THAT(url0, HasSubstr("&pwd=" + pwd_hex + "&vbxAccessToken=&machineId=" + machine + "&systemVersion=" + os +
                              "&terminalType=3&terminalVersion=" + version + "&timestamp="));
  const size_t uuid_at = url0.find("&uuid=") + 6;
  const std::string uuid = url0.substr(uuid_at, 36);
  const std::string stamp = url0.substr(url0.find("&timestamp=") + 11, 14);
  EXPECT_EQ(url0.substr(uuid_at + 36), "&sign=" + MakeRequestSign("", stamp, uuid));

  // A start-up token with no token is the password login; with one it follows it.
  login.setParams("li ming\xE6\x98\x8E", "p\"w", false, "", httpclient_checkUserLogin::kByToken);
  EXPECT_EQ(login.getUrl(), url0);
  login.setParams("", "", false, "TOK", httpclient_checkUserLogin::kByToken);
  EXPECT_THAT(login.getUrl(), ::testing::EndsWith("&token=TOK"));

  login.setParams("", "", false, "CT", httpclient_checkUserLogin::kByCarrierToken);
  EXPECT_EQ(login.getUrl(), "http://h/vbxGate/api/checkCmccLogins?1=1&token=CT&vbxAccessToken=&terminalVersion=" +
                                version + "&sign=" + MakeRequestSign("", stamp, uuid) + "&uuid=" + uuid +
                                "&terminalType=3&timestamp=" + stamp + "&systemVersion=" + os);
  login.setParams("", "", false, "CC", httpclient_checkUserLogin::kByCarrierCode);
  EXPECT_EQ(login.getUrl(), "http://h/vbxGate/api/checkCmccLoginsFromZq?1=1&code=CC&vbxAccessToken=&terminalVersion=" +
                                version + "&sign=" + MakeRequestSign("", stamp, uuid) + "&uuid=" + uuid +
                                "&terminalType=3&timestamp=" + stamp + "&os=" + os);
  // An empty password gives an empty hex text.
  login.setParams("a", "", false, "", 0);
  EXPECT_THAT(login.getUrl(), HasSubstr("&pwd=&vbxAccessToken="));
}

TEST_F(LoginRequestTest, AcceptedReplyInstallsTheSession) {
  auto login = Login();
  ASSERT_TRUE(login->verifyReply());
  EXPECT_TRUE(login->verifyReply()) << "the same outcome again";
  auto sent = service_.RequestsTo(kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].gzipped);
  EXPECT_EQ(runner::LoginUuid(), sent[0].Param("uuid"));
  EXPECT_EQ(runner::VbxAccessToken(), "VBXTOKEN123");
  EXPECT_EQ(runner::AccessToken(), "ACCESS456");
  EXPECT_EQ(runner::SessionKey(), 9007199254740993LL);
  EXPECT_EQ(login->getSessionKey(), 9007199254740993LL);
  EXPECT_EQ(login->getUserId(), 10086);
  EXPECT_EQ(login->getUserName(), "student");
  EXPECT_EQ(login->getPwd(), "secret1");
  EXPECT_EQ(login->getOssInfo(), "AKID@AKSECRET@bucket@oss-host");
  EXPECT_EQ(login->getGradeId(), 1203);
  EXPECT_EQ(login->getArea(), " north ");
  EXPECT_EQ(login->getOrderType(), 2);
  EXPECT_EQ(login->getUserMsg(), "welcome");
  EXPECT_EQ(login->getModuleListText(), "M_01@1,M_02@0");
  EXPECT_THAT(login->getModuleList(), ::testing::ElementsAre("M_01@1", "M_02@0"));
  int code = 0;
  EXPECT_EQ(login->getRedirect(code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(login->getMsg(), "");
}

TEST_F(LoginRequestTest, FailedRepliesInstallNothingAndKeepTheValidSession) {
  auto valid = Login();
  ASSERT_TRUE(valid->verifyReply());
  const std::string session_uuid = runner::LoginUuid();

  struct Case {
    Failure failure;
    const char* name;
    const char* pwd;
    int code;
    bool has_msg;
  } cases[] = {
      {Failure::kBadCheckCode, "student", "secret1", 0, false},
      {Failure::kNone, "student", "wrong", 1001, true},
      {Failure::kLoginRedirect, "student", "secret1", 301, true},
      {Failure::kMalformedJson, "student", "secret1", -1, false},
  };
  for (const Case& c : cases) {
    service_.SetFailure(kLoginPath, c.failure);
    runner::SetVbxAccessToken("KEEP");
    runner::SetSessionKey(5);
    auto login = Login(c.name, c.pwd);
    EXPECT_FALSE(login->verifyReply()) << c.code;
    int code = 7;
    const std::string redirect = login->getRedirect(code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(redirect, c.code == 301 ? service_.fixture().redirectPageUrl : "");
    EXPECT_EQ(!login->getMsg().empty(), c.has_msg) << c.code;
    EXPECT_EQ(login->getUserName(), "") << "readers answer empty values";
    EXPECT_FALSE(login->saveUser());
    // Nothing of the failed reply reaches the runner.
    EXPECT_EQ(runner::LoginUuid(), session_uuid) << c.code;
    EXPECT_EQ(runner::VbxAccessToken(), "KEEP") << c.code;
    EXPECT_EQ(runner::SessionKey(), 5) << c.code;
  }
}

TEST_F(LoginRequestTest, ReplyWithoutUserInfoIsAcceptedButNotStored) {
  service_.fixture().users[0].withUserInfo = false;
  auto login = Login();
  EXPECT_TRUE(login->verifyReply());
  EXPECT_FALSE(login->saveUser());
  EXPECT_EQ(login->getGradeName(), "");
}

// A user id past the int range would have been cut to another user's (2^32 + 10086 to 10086):
// the user is not stored and has no id.
TEST_F(LoginRequestTest, AUserIdPastTheIntRangeIsNotStored) {
  service_.fixture().users[0].userId = (int64_t{1} << 32) + 10086;
  auto login = Login();
  EXPECT_TRUE(login->verifyReply());
  EXPECT_EQ(login->getUserId(), 0);
  EXPECT_FALSE(login->saveUser());
  sql::Table users(runner::SysDatabase()->getHandle(), "vbx_user", vbx_user_fields);
  ASSERT_TRUE(users.open("1"));
  EXPECT_EQ(users.recordCount(), 0);
}

TEST_F(LoginRequestTest, SaveUserInsertsThenUpdatesTheRows) {
  auto first = Login();
  ASSERT_TRUE(first->verifyReply());
  ASSERT_TRUE(first->saveUser());
  sql::Database* db = runner::SysDatabase();
  ASSERT_TRUE(db->isOpen());
  {
    sql::Table users(db->getHandle(), "vbx_user", vbx_user_fields);
    ASSERT_TRUE(users.open("userId == 10086"));
    ASSERT_EQ(users.recordCount(), 1);
    sql::Record* row = users.getTopRecord();
    EXPECT_EQ(row->getValue("area")->asString(), "north");
    const std::string pwd = row->getValue("pwd")->asString();
    EXPECT_TRUE(secret::IsProtected(pwd));
    EXPECT_EQ(secret::Unprotect(pwd).value_or(""), "secret1");
    row->setString("taskListTimeStamp", "20250101000000");
    row->setInteger("curBookId", 77);
    ASSERT_TRUE(users.updateRecord(row));
  }
  service_.fixture().users[0].gradeName = "G4";
  auto second = Login();
  ASSERT_TRUE(second->verifyReply());
  ASSERT_TRUE(second->saveUser());
  sql::Table users(db->getHandle(), "vbx_user", vbx_user_fields);
  ASSERT_TRUE(users.open("userId == 10086"));
  ASSERT_EQ(users.recordCount(), 1);
  EXPECT_EQ(users.getTopRecord()->getValue("gradeName")->asString(), "G4");
  EXPECT_EQ(users.getTopRecord()->getValue("taskListTimeStamp")->asString(), "20250101000000");
  EXPECT_EQ(users.getTopRecord()->getValue("curBookId")->asInteger(), 77);
  sql::Table ext(db->getHandle(), "vbx_user_ext", vbx_user_ext_fields);
  ASSERT_TRUE(ext.open("userId == 10086"));
  EXPECT_EQ(ext.recordCount(), 1);
}

TEST_F(LoginRequestTest, CarrierTokenAndCarrierCodeReplies) {
  httpclient_checkUserLogin carrier(runner::ServerUrl());
  carrier.setParams("", "", false, "CARRIER-TOKEN", httpclient_checkUserLogin::kByCarrierToken);
  ASSERT_TRUE(carrier.excuteRequest());
  ASSERT_TRUE(carrier.verifyReply());
  EXPECT_EQ(carrier.getUserName(), "student");
  EXPECT_EQ(carrier.getPwd(), "secret1");
  EXPECT_EQ(carrier.getUserId(), 10086);
  EXPECT_EQ(runner::LoginUuid(), "") << "a carrier token login leaves the session uuid";

  httpclient_checkUserLogin code(runner::ServerUrl());
  code.setParams("", "", false, "CARRIER-CODE", httpclient_checkUserLogin::kByCarrierCode);
  ASSERT_TRUE(code.excuteRequest());
  std::string name, pwd, listed_code;
  ASSERT_TRUE(code.readUserList(name, pwd, listed_code));
  EXPECT_EQ(name, "student");
  EXPECT_EQ(DesDecryptFromHex(pwd), "secret1");
  EXPECT_EQ(listed_code, "CARRIER-CODE");
}

}  // namespace

// The login end to end: a page of the headless twin sends "JsExt.NetLogin", the client
// handler's message road takes it to the binding on FILE, the school-service double answers,
// and the page, the system database and the companion receive what the login spreads.
#include <cerrno>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/dispatch/tests/login_page_fixture.h"
#include "vbxclient/voxbee/web/tests/companion.h"

namespace {

TEST_F(LoginPageTest, LoginReachesPageDatabaseAndCompanion) {
  Companion companion;
  ASSERT_TRUE(companion.listening());
  service_.fixture().users[0].gradeName = "\xE4\xB8\x89\"A\"";
  service_.fixture().users[0].userMsg = "a \"quoted\" \\ note";

  const auto log = Send("['student', 'secret1', true, 2]");
  ASSERT_EQ(log.size(), 2u);
  // "Process.LoginInfo" first, as JSON the page can parse.
  ASSERT_EQ(log[0].rfind("Process.LoginInfo ", 0), 0u) << log[0];
  rapidjson::Document args;
  args.Parse(log[0].substr(18).c_str());
  ASSERT_TRUE(args.IsArray() && args.Size() == 1 && args[0].IsString());
  rapidjson::Document info;
  info.Parse(args[0].GetString());
  ASSERT_TRUE(info.IsObject()) << args[0].GetString();
  EXPECT_EQ(info["userId"].GetInt(), 10086);
  EXPECT_STREQ(info["gradeName"].GetString(), "\xE4\xB8\x89\"A\"");
  EXPECT_STREQ(info["userMsg"].GetString(), "a \"quoted\" \\ note");
  EXPECT_STREQ(info["vbxAccessToken"].GetString(), "VBXTOKEN123");
  // Then the reply under the full name, with its five values.
  EXPECT_EQ(log[1], "JsExt.NetLogin#page [true,\"\",\"\",-1,\"\"]");

  sql::Database* db = runner_->GetSysDatabase();
  sql::Table users(db->getHandle(), "vbx_user", vbx_user_fields);
  ASSERT_TRUE(users.open("userId == 10086"));
  EXPECT_EQ(users.recordCount(), 1);
  sql::Table ext(db->getHandle(), "vbx_user_ext", vbx_user_ext_fields);
  ASSERT_TRUE(ext.open("userId == 10086"));
  EXPECT_EQ(ext.recordCount(), 1);

  uint64_t code = 0;
  std::string record;
  ASSERT_TRUE(companion.WaitFirst(code, record));
  EXPECT_EQ(code, 2024u);
  int32_t msg_id = 0;
  std::memcpy(&msg_id, record.data() + 4, 4);
  EXPECT_EQ(msg_id, 1);
  EXPECT_NE(record.find("\"accessId\":\"AKID\""), std::string::npos);
  // The uuid the login was signed with, so that the companion signs what it sends for the user so.
  ASSERT_FALSE(runner_->GetLoginUuid().empty());
  EXPECT_NE(record.find("\"uuid\":\"" + runner_->GetLoginUuid() + "\""), std::string::npos) << record;
}

// A user file the disk has no room for: the login fails naming the file and the reason, no
// session starts and the page hears of no login; with room the next login makes the file whole.
TEST_F(LoginPageTest, ALoginWhoseUserFileCannotBeMadeFailsNamingIt) {
  ASSERT_TRUE(runner_->GetSysDatabase()->isOpen());
  const std::string file = app_dir_ + "/10086.db";
  std::vector<std::string> log;
  {
    vbx_fixtures::FileSizeLimit full(65536);
    log = Send("['student', 'secret1', true, 2]");
  }
  EXPECT_EQ(log, std::vector<std::string>{"JsExt.NetLogin#page [false,\"" +
                                          codepage::AnsiToUtf8(CannotWriteText(file, EFBIG)) + "\",\"\",-1,\"\"]"});
  EXPECT_FALSE(runner_->IsLoggedIn());
  EXPECT_EQ(runner_->GetUserId(), -1);

  log = Send("['student', 'secret1', true, 2]");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "JsExt.NetLogin#page [true,\"\",\"\",-1,\"\"]");
  EXPECT_TRUE(runner_->GetUserDatabase()->isOpen());
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"sqlite3", file, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"}),
            "37\n");
}

TEST_F(LoginPageTest, RefusalsAndMalformedMessages) {
  EXPECT_EQ(Send("['student', 'wrong', false, 2]"),
            std::vector<std::string>{"JsExt.NetLogin#page [false,\"\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE6\x88\x96"
                                     "\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF\",\"\",1001,\"\"]"});
  // Another argument count or type: no work and no reply.
  for (const char* args : {"['student', 'secret1', true]", "['student', 'secret1', 1, 2]",
                           "['student', 'secret1', true, 2, 5]"})
    EXPECT_TRUE(Send(args).empty()) << args;
  EXPECT_EQ(service_.Requests().size(), 1u);
  service_.SetFailure("vbxGate/api/checkUserLogin", school_service::Failure::kLoginRedirect);
  const auto redirect = Send("['student', 'secret1', true, 2]");
  ASSERT_EQ(redirect.size(), 1u);
  EXPECT_NE(redirect[0].find(",301,\"" + service_.fixture().redirectPageUrl + "\"]"), std::string::npos)
      << redirect[0];
}

// A login reply nested 200,000 deep (past the stack of a recursive parse) answers the page's
// failure; the client goes on and the next login is served.
TEST_F(LoginPageTest, ALoginReplyNestedTooDeepAnswersThePagesFailure) {
  service_.SetFailure("vbxGate/api/checkUserLogin", school_service::Failure::kDeepNesting);
  const auto deep = Send("['student', 'secret1', true, 2]");
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].rfind("JsExt.NetLogin#page [false,", 0), 0u) << deep[0];
  EXPECT_FALSE(runner_->IsLoggedIn());
  service_.SetFailure("vbxGate/api/checkUserLogin", school_service::Failure::kNone);
  const auto log = Send("['student', 'secret1', true, 2]");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "JsExt.NetLogin#page [true,\"\",\"\",-1,\"\"]");
}

// A successful login makes the local engine ready for the user, once; a refused one does not.
TEST_F(LoginPageTest, LoginMakesTheLocalEngineReadyOnce) {
  int starts = 0;
  VbxRunner::StartupServices services;
  services.ensure_local_engine = [&] {
    ++starts;
    runner_->SetLocalEngineReady(true);
    return true;
  };
  runner_->SetStartupServices(services);
  Send("['student', 'wrong', false, 2]");
  EXPECT_EQ(starts, 0);
  EXPECT_FALSE(runner_->IsLocalEngineReady());
  Send("['student', 'secret1', true, 2]");
  Send("['student', 'secret1', true, 2]");
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(runner_->IsLocalEngineReady());
}

}  // namespace

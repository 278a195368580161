#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/window_messages/window_messages.h"
#include "vbxclient/browser/arg_params.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TokenTest, OnlyTheFirstTokenPairOfExactlyOneArgument) {
  struct Case {
    std::vector<std::string> args;
    std::wstring token;
  } cases[] = {
      {{"token=abc"}, L"abc"},
      {{"x=1&token=abc&y=2"}, L"abc"},
      {{"a=1&token=xyz&token=abc"}, L"xyz"},
      {{"usertoken=5"}, L""},
      {{"token="}, L""},
      {{"token=abc", "second"}, L""},
      {{}, L""},
      {{"token=with spaces in it&z=1"}, L"with spaces in it"},
      {{"TOKEN=abc"}, L""},
      {{"token=%41+b"}, L"%41+b"},  // taken as it stands
      {{"token=\xe4\xbd\xa0\xe5\xa5\xbd"}, L"\u4f60\u597d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseStartupToken(c.args), c.token) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(TokenTest, HolderPublishesItsTokenWhileItLives) {
  EXPECT_EQ(ArgParams::GetToken(), L"");
  {
    ArgParams params({"token=t1"});
    EXPECT_EQ(ArgParams::GetToken(), L"t1");
  }
  EXPECT_EQ(ArgParams::GetToken(), L"");
}

TEST(TokenTest, RecordIsUtf16WithNulAndIsReadUpToItsSize) {
  std::string record = EncodeTokenRecord(L"ab\u4f60");
  EXPECT_EQ(record, std::string("a\0b\0\x60\x4f\0\0", 8));
  EXPECT_EQ(DecodeTokenRecord(record), L"ab\u4f60");
  EXPECT_EQ(DecodeTokenRecord(std::string("a\0b\0c", 5)), L"ab");  // no NUL, odd byte left out
  EXPECT_EQ(DecodeTokenRecord(std::string("a\0\0\0b\0", 6)), L"a");
  EXPECT_EQ(DecodeTokenRecord({}), L"");
}

class HandOverTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime_ = temp_.path();
    fs::permissions(runtime_, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  vbx_fixtures::TempDir temp_{"vbx_tok"};
  fs::path runtime_;
};

TEST_F(HandOverTest, SecondInstanceSendsItsTokenToTheMainWindow) {
  ArgParams second({"a=1&token=T-42"});
  EXPECT_FALSE(second.ForwardTokenToFirstInstance());  // no first instance: the token is lost
  std::wstring got;
  uint64_t code = 0;
  auto receiver = window_messages::Receiver::Listen(kMainWindowClass, kMainWindowTitle, {},
                                                    [&](uint64_t c, std::string_view record) -> int64_t {
                                                      code = c;
                                                      got = DecodeTokenRecord(record);
                                                      return 0;
                                                    });
  ASSERT_TRUE(receiver);
  EXPECT_TRUE(second.ForwardTokenToFirstInstance());
  EXPECT_EQ(code, kCopyDataToken);
  EXPECT_EQ(got, L"T-42");
  ArgParams empty({"a=1"});
  got = L"unchanged";
  EXPECT_FALSE(empty.ForwardTokenToFirstInstance());  // an empty token is not sent
  EXPECT_EQ(got, L"unchanged");
}

}  // namespace

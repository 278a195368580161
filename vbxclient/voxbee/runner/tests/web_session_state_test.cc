// The web session's own state: its texts, the session key's renewal and its lock.
#include "vbxclient/voxbee/runner/web_session_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using runner::WebSessionState;

// Pairs a setter with its getter through member pointers, so one loop can run the same check on
// every text. The name labels failures and also makes each test value unique.
struct TextMember {
  const char* name;
  void (WebSessionState::*set)(const std::string&);
  std::string (WebSessionState::*get)() const;
};

// Tests pick entries 0, 1, 4 and 9 by position, and one expects entry 1 to be "access token", so
// reordering the table changes what they cover.
const TextMember kTexts[] = {
    {"vbx access token", &WebSessionState::SetVbxAccessToken, &WebSessionState::GetVbxAccessToken},
    {"access token", &WebSessionState::SetAccessToken, &WebSessionState::GetAccessToken},
    {"login uuid", &WebSessionState::SetLoginUuid, &WebSessionState::GetLoginUuid},
    {"login sign", &WebSessionState::SetLoginSign, &WebSessionState::GetLoginSign},
    {"class name", &WebSessionState::SetCurUserClassName, &WebSessionState::GetCurUserClassName},
    {"user name", &WebSessionState::SetCurUserName, &WebSessionState::GetCurUserName},
    {"area", &WebSessionState::SetCurUserArea, &WebSessionState::GetCurUserArea},
    {"city id", &WebSessionState::SetCurUserCityId, &WebSessionState::GetCurUserCityId},
    {"user message", &WebSessionState::SetCurUserMsg, &WebSessionState::GetCurUserMsg},
    {"trelv app key", &WebSessionState::SetTrelvAppKey, &WebSessionState::GetTrelvAppKey},
    {"trelv secret key", &WebSessionState::SetTrelvSecretKey, &WebSessionState::GetTrelvSecretKey},
    {"trelv open app key", &WebSessionState::SetTrelvAppKeyOpen, &WebSessionState::GetTrelvAppKeyOpen},
    {"trelv open secret key", &WebSessionState::SetTrelvSecretKeyOpen, &WebSessionState::GetTrelvSecretKeyOpen},
    {"xf app id", &WebSessionState::SetXfSpeechEvaluationAppId, &WebSessionState::GetXfSpeechEvaluationAppId},
    {"start-up token", &WebSessionState::SetArgToken, &WebSessionState::GetArgToken},
};

TEST(WebSessionStateTest, EachTextIsKeptApartFromTheOthers) {
  WebSessionState state;
  for (const TextMember& text : kTexts) EXPECT_EQ((state.*text.get)(), "") << text.name;
  // All texts are written before any is read back. If two setters shared a field, the later value
  // would replace the earlier one and the next loop would name the entry.
  for (const TextMember& text : kTexts) (state.*text.set)(std::string("value of ") + text.name);
  for (const TextMember& text : kTexts) EXPECT_EQ((state.*text.get)(), std::string("value of ") + text.name);
  (state.*kTexts[0].set)("");
  EXPECT_EQ((state.*kTexts[0].get)(), "") << "an empty text replaces the last one";
  EXPECT_EQ((state.*kTexts[1].get)(), "value of access token");
}

TEST(WebSessionStateTest, NumbersStartAsBeforeAnyLogin) {
  WebSessionState state;
  // The key starts at -1, not 0, because a key of 0 is what triggers a renewal.
  EXPECT_EQ(state.GetSessionKey(), -1);
  EXPECT_FALSE(state.IsLoggedIn());
  EXPECT_EQ(state.GetCurUserGradeId(), 0);
  EXPECT_EQ(state.GetCurUserOrderType(), -1);
  EXPECT_EQ(state.GetServerCode(), 0);
  EXPECT_FALSE(state.IsDebugMode());
  state.SetCurUserGradeId(2007);
  // The grade id does not come back as it was set: 2007 reads as 7.
  EXPECT_EQ(state.GetCurUserGradeId(), 7);
}

// want is the key expected from both reads, and want_calls is the number of renewer calls after
// the first read. A renewer that returns 0 has failed, and that 0 leaves the key open to another
// attempt.
TEST(WebSessionStateTest, OnlyAKeyOfZeroIsRenewedAndOnlyANonZeroKeyIsStored) {
  struct Case {
    const char* what;
    int64_t key;
    bool renewer;
    int64_t renewed;
    int64_t want;
    int want_calls;
  } cases[] = {
      {"before any login", -1, true, 77, -1, 0}, {"a live key", 5, true, 77, 5, 0}, {"no renewer", 0, false, 77, 0, 0},
      {"a failed renewal", 0, true, 0, 0, 1},    {"a renewal", 0, true, 77, 77, 1},
  };
  for (const Case& c : cases) {
    WebSessionState state;
    state.SetLoginCredentials("old", "old", false);
    // The second call replaces the first set of credentials, so the renewer must receive "user",
    // "secret" and true, with nothing left from "old".
    state.SetLoginCredentials("user", "secret", true);
    int calls = 0;
    if (c.renewer) {
      state.SetSessionKeyRenewer([&](const std::string& name, const std::string& password, bool remember) {
        ++calls;
        EXPECT_EQ(name, "user") << c.what;
        EXPECT_EQ(password, "secret") << c.what;
        EXPECT_TRUE(remember) << c.what;
        return c.renewed;
      });
    }
    state.SetSessionKey(c.key);
    EXPECT_EQ(state.GetSessionKey(), c.want) << c.what;
    EXPECT_EQ(calls, c.want_calls) << c.what;
    EXPECT_EQ(state.GetSessionKey(), c.want) << c.what;
    // The second read shows whether the result was stored. After a failed renewal the key is still
    // 0, so the count goes from 1 to 2; after a successful one the key is 77 and the count stays
    // at 1.
    EXPECT_EQ(calls, c.want == 0 ? 2 * c.want_calls : c.want_calls) << c.what << ": asked again only while 0";
  }
}

TEST(WebSessionStateTest, TheRenewerMayUseTheSession) {
  WebSessionState state;
  state.SetLoginUuid("uuid-1");
  // A renewer that logs in again reads and writes the session's texts: no lock is held around it.
  state.SetSessionKeyRenewer([&state](const std::string&, const std::string&, bool) -> int64_t {
    state.SetAccessToken("renewed for " + state.GetLoginUuid());
    // The renewer is replaced while it is still running, so the session has to keep the running
    // callable alive until it returns. Its 9 is still stored.
    state.SetSessionKeyRenewer(nullptr);
    return 9;
  });
  state.SetSessionKey(0);
  EXPECT_EQ(state.GetSessionKey(), 9);
  EXPECT_EQ(state.GetAccessToken(), "renewed for uuid-1");
  state.SetSessionKey(0);
  EXPECT_EQ(state.GetSessionKey(), 0) << "the renewer took itself out";
  // A login that ends while a renewal fails keeps its key.
  state.SetSessionKeyRenewer([&state](const std::string&, const std::string&, bool) -> int64_t {
    // The key is set from inside the renewer, which then reports failure. The read must answer
    // with the 42 now stored, not with the 0 returned or the 0 it saw at the start.
    state.SetSessionKey(42);
    return 0;
  });
  EXPECT_EQ(state.GetSessionKey(), 42);
}

TEST(WebSessionStateTest, TextsWrittenAndReadAtOnceAreWhole) {
  WebSessionState state;
  // Longer than any short-string buffer, so that a torn copy would show.
  const std::string first(200, 'a'), second(300, 'b');
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  // One writer thread per chosen text. The entry is captured by value because the loop variable is
  // gone before the thread ends.
  for (const TextMember& text : {kTexts[0], kTexts[4], kTexts[9]}) {
    writers.emplace_back([&, text] {
      // Neighbouring writes differ in both length and letter, so a mix of the two equals neither
      // string.
      for (int i = 0; i < 2000; ++i) (state.*text.set)(i % 2 ? first : second);
    });
  }
  // Only the reader thread touches this list until it is joined, so it needs no lock.
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (!done.load()) {
      for (const TextMember& text : {kTexts[0], kTexts[4], kTexts[9]}) {
        const std::string value = (state.*text.get)();
        // An empty value is allowed because the reader may arrive before the first write.
        if (!value.empty() && value != first && value != second) torn.push_back(text.name);
      }
    }
  });
  // The writers are joined before done is set, so the reader keeps reading through all the writes.
  // It is joined in turn before its list is examined.
  for (auto& writer : writers) writer.join();
  done.store(true);
  reader.join();
  EXPECT_EQ(torn, std::vector<std::string>{}) << "texts read half written";
}

}  // namespace

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embed/api/threads.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"

namespace {

// Records which handler got which message, and on which thread.
class DispatchTest : public FileThreadTest {
 public:
  void SetUp() override {
    FileThreadTest::SetUp();
    calls_.clear();
  }

  struct Call {
    std::string handler, name;
    bool on_file;
  };
  static std::mutex mu_;
  static std::vector<Call> calls_;

  template <const char* kHandler>
  static void Record(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
    {
      std::lock_guard lock(mu_);
      calls_.push_back({kHandler, message->GetName(), embed::CurrentlyOn(embed::ThreadId::kFILE)});
    }
    auto reply = dispatch::CreateReply(*message);
    reply->GetArgumentList()->SetString(0, kHandler);
    dispatch::SendReply(browser, reply);
  }
};
std::mutex DispatchTest::mu_;
std::vector<DispatchTest::Call> DispatchTest::calls_;

constexpr char kEval[] = "SpeechEval";
constexpr char kPlus[] = "SpeechEvalPlus";
constexpr char kExact[] = "IfcDownload";
constexpr dispatch::MessageBinding kTestMessages[] = {
    {"SpeechEval", &DispatchTest::Record<kEval>},
    {"SpeechEvalPlus", &DispatchTest::Record<kPlus>},
    {"IfcDownload", &DispatchTest::Record<kExact>, true},
};

TEST(MatchesMessage, AcceptsTheNameAloneOrFollowedByHashAndATag) {
  struct Case {
    const char* full_name;
    bool matches;
  } cases[] = {
      {"JsExt.GetVersion", true},
      {"JsExt.GetVersion#", true},
      {"JsExt.GetVersion#7", true},
      {"JsExt.GetVersion#a#b c", true},
      {"JsExt.GetVersionX", false},
      {"JsExt.GetVersion ", false},
      {"JsExt.GetVersio", false},
      {"JsExt.getversion", false},
      {"jsext.GetVersion", false},
      {"JsExtGetVersion", false},
      {"GetVersion", false},
      {"JsExt.", false},
      {"", false},
      {" JsExt.GetVersion", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch::MatchesMessage(c.full_name, "GetVersion"), c.matches) << c.full_name;
}

TEST_F(DispatchTest, TakenMessagesRunOnFileAndAreAnsweredUnderTheFullName) {
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(kTestMessages);
  auto browser = embed::MakeRef<FakeBrowser>();
  struct Case {
    const char* name;
    bool taken;
    const char* handler;
  } cases[] = {
      {"JsExt.SpeechEval", true, kEval},
      {"JsExt.SpeechEval#", true, kEval},
      {"JsExt.SpeechEval#tag 1", true, kEval},
      {"JsExt.SpeechEvalPlus", true, kPlus},
      {"JsExt.SpeechEvalPlus#x", true, kPlus},
      {"JsExt.SpeechEvalPlusX", false, ""},
      {"JsExt.SpeechEvalX", false, ""},
      {"JsExt.speechEval", false, ""},
      {"JsExt.IfcDownload", true, kExact},
      {"JsExt.IfcDownload#", false, ""},
      {"JsExt.IfcDownload#1", false, ""},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                 embed::ProcessMessage::Create(c.name)),
              c.taken)
        << c.name;
    if (c.taken) expected.push_back(c.name);
  }
  Flush();
  ASSERT_EQ(calls_.size(), expected.size());
  auto sent = browser->sent();
  ASSERT_EQ(sent.size(), expected.size());
  size_t k = 0;
  for (const Case& c : cases) {
    if (!c.taken) continue;
    EXPECT_EQ(calls_[k].handler, c.handler) << c.name;
    EXPECT_EQ(calls_[k].name, c.name);
    EXPECT_TRUE(calls_[k].on_file);
    EXPECT_EQ(sent[k]->GetName(), c.name);
    EXPECT_EQ(sent[k]->GetArgumentList()->GetString(0), c.handler);
    ++k;
  }
}

TEST_F(DispatchTest, AHandlerCalledOnFileRunsAtOnce) {
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(kTestMessages);
  auto browser = embed::MakeRef<FakeBrowser>();
  std::promise<size_t> calls_after;
  ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [&] {
    delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                       embed::ProcessMessage::Create("JsExt.SpeechEval#1"));
    std::lock_guard lock(mu_);
    calls_after.set_value(calls_.size());
  }));
  EXPECT_EQ(calls_after.get_future().get(), 1u);
}

TEST_F(DispatchTest, WithoutFileTheMessageIsTakenAndDropped) {
  embed::SetTaskRunner(embed::ThreadId::kFILE, nullptr);
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(kTestMessages);
  auto browser = embed::MakeRef<FakeBrowser>();
  EXPECT_TRUE(delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                 embed::ProcessMessage::Create("JsExt.SpeechEval")));
  EXPECT_TRUE(browser->sent().empty());
  embed::SetTaskRunner(embed::ThreadId::kFILE, file_);
}

}  // namespace

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embed/api/threads.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/vbx_message_router.h"

namespace {

// A FILE thread for the test's lifetime.
class DispatchTest : public ::testing::Test {
 public:
  void SetUp() override {
    file_ = embed::TaskThread::Start("FILE");
    embed::SetTaskRunner(embed::ThreadId::kFILE, file_);
    calls_.clear();
  }
  void TearDown() override {
    embed::SetTaskRunner(embed::ThreadId::kFILE, nullptr);
    file_->Stop();
  }
  // Waits until the tasks already posted to FILE have run.
  void Flush() {
    std::promise<void> done;
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [&] { done.set_value(); }));
    done.get_future().wait();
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

  embed::RefPtr<embed::TaskThread> file_;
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

// The registry's module list and the message names each module takes.
const std::vector<std::pair<std::string, std::vector<std::string>>>& ModuleTable() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
#include "vbxclient/voxbee/dispatch/tests/module_table.inc"
  };
  return table;
}

TEST(VbxMessageRouter, RegistersTheModulesInOrder) {
  auto modules = AllBindingModules();
  ASSERT_EQ(modules.size(), 48u);
  for (size_t i = 0; i < modules.size(); ++i) EXPECT_EQ(modules[i].name, ModuleTable()[i].first) << i;
  VbxMessageRouter router;
  EXPECT_EQ(router.delegates().size(), 48u);
}

TEST_F(DispatchTest, EachNameIsTakenByExactlyOneDelegate) {
  VbxMessageRouter router;
  auto browser = embed::MakeRef<FakeBrowser>();
  std::set<std::string> names;
  for (const auto& [module, messages] : ModuleTable()) {
    for (const std::string& message : messages) {
      names.insert(message);
      // The two download messages are asked for under their exact names only.
      const bool exact_only = message == "IfcDownload" || message == "UzfDownload";
      for (const std::string& full : {"JsExt." + message, "JsExt." + message + "#", "JsExt." + message + "#t"}) {
        const bool taken = !exact_only || full == "JsExt." + message;
        int takers = 0;
        for (const auto& delegate : router.delegates())
          takers += delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                       embed::ProcessMessage::Create(full));
        EXPECT_EQ(takers, taken ? 1 : 0) << full;
        EXPECT_EQ(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                  embed::ProcessMessage::Create(full)),
                  taken)
            << full;
      }
      for (const std::string& other : {"JsExt." + message + " ", "JsExt." + message + "_", message}) {
        // A longer real name may begin with this one ("SpeechEvalPlus" and "SpeechEval").
        if (names.count(other.substr(6)) == 0) {
          EXPECT_FALSE(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                       embed::ProcessMessage::Create(other)))
              << other;
        }
      }
    }
  }
  EXPECT_EQ(names.size(), 122u);
  EXPECT_FALSE(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                               embed::ProcessMessage::Create("ClientRenderer.FocusedNodeChanged")));
  EXPECT_FALSE(router.OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                               embed::ProcessMessage::Create("JsExt.GETVERSION")));
  Flush();
  EXPECT_TRUE(browser->sent().empty());
}

}  // namespace

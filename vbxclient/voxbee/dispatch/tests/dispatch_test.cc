/*
 * Tests how messages from the page are matched to handlers, moved to the FILE thread and answered.
 * The handlers are instances of one recording template that log their calls in shared static state
 * and reply with their own name, so a test can compare what ran, where it ran and what was sent.
 * Tests call the delegate directly with a fake browser and use Flush before they look at work done
 * on FILE.
 */
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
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
  // The call log is static and outlives each fixture object, so it has to be emptied before every
  // test.
  void SetUp() override {
    FileThreadTest::SetUp();
    calls_.clear();
  }

  struct Call {
    std::string handler, name;
    bool on_file;
  };
  // Static because the binding tables hold plain function pointers, which carry no fixture object.
  // The mutex is needed because handlers append on FILE while the test thread reads.
  static std::mutex mu_;
  static std::vector<Call> calls_;

  // The name is a template argument, so each handler is a distinct function that knows its own
  // name. The argument must be an array with static storage, not a string literal.
  template <const char* kHandler>
  static void Record(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
    {
      // The lock covers only the log entry and is released before the reply is sent.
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
// One name is the beginning of another on purpose: a plain prefix match would give SpeechEvalPlus
// to SpeechEval. The true on IfcDownload turns off the "#tag" form, so only the bare name is
// taken.
constexpr dispatch::MessageBinding kTestMessages[] = {
    {"SpeechEval", &DispatchTest::Record<kEval>},
    {"SpeechEvalPlus", &DispatchTest::Record<kPlus>},
    {"IfcDownload", &DispatchTest::Record<kExact>, true},
};

// The name is case-sensitive and tolerates no extra characters around it, not even a space. Only a
// '#' may follow it, and whatever comes after that, further '#' characters included, is the tag.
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
  // Only taken messages are expected in the log and among the replies; a message that is refused
  // must leave no trace in either.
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
  // Counts taken cases only, since the log and the replies have no entry for the others. The first
  // five cases use 0 to 4, three are skipped, and the plain IfcDownload is checked at index 5.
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
  // Carries the log size read on FILE directly after the delegate returns. Had the handler been
  // posted as a new task instead of run in place, it would still be waiting behind this one and
  // the size would be 0.
  std::promise<size_t> calls_after;
  ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [&] {
    delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                       embed::ProcessMessage::Create("JsExt.SpeechEval#1"));
    std::lock_guard lock(mu_);
    calls_after.set_value(calls_.size());
  }));
  EXPECT_EQ(calls_after.get_future().get(), 1u);
}

// With no FILE runner the message still counts as taken, so it is not offered elsewhere, but no
// handler runs and no reply is sent.
TEST_F(DispatchTest, WithoutFileTheMessageIsTakenAndDropped) {
  embed::SetTaskRunner(embed::ThreadId::kFILE, nullptr);
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(kTestMessages);
  auto browser = embed::MakeRef<FakeBrowser>();
  EXPECT_TRUE(delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer,
                                                 embed::ProcessMessage::Create("JsExt.SpeechEval")));
  EXPECT_TRUE(browser->sent().empty());
  // Puts the fixture's own FILE runner back, since the registration is not local to this test.
  embed::SetTaskRunner(embed::ThreadId::kFILE, file_);
}


constexpr char kForm[] = "Form";
constexpr char kAny[] = "Any";
constexpr char kEmpty[] = "Empty";
constexpr char kSilent[] = "Silent";
constexpr char kDelayed[] = "NetOnline";
// A form gives one letter per argument, with '?' for any type. Defaults describe the reply to
// arguments that don't fit: "bsia" stands for false, an empty text, 0 and the text "[]". Silent
// has a form but no defaults, so a misfit there is taken without an answer.
constexpr dispatch::MessageBinding kFormMessages[] = {
    {.name = "Form", .handler = &DispatchTest::Record<kForm>, .form = "sib", .defaults = "bsia"},
    {.name = "Any", .handler = &DispatchTest::Record<kAny>, .form = "??i"},
    {.name = "Empty", .handler = &DispatchTest::Record<kEmpty>, .form = dispatch::kNoArguments, .defaults = "b"},
    {.name = "Silent", .handler = &DispatchTest::Record<kSilent>, .form = "b"},
    {.name = "NetOnline", .handler = &DispatchTest::Record<kDelayed>, .delayed = true},
};

// Argument lists by a short form: 's' text, 'i' the int 7, 'b' true, 'd' the double 1.5.
embed::RefPtr<embed::ProcessMessage> WithArgs(const std::string& name, std::string_view args) {
  auto m = embed::ProcessMessage::Create(name);
  auto list = m->GetArgumentList();
  // The position of a letter is the index of its argument, so "sib" fills 0, 1 and 2, and an empty
  // string leaves the list empty.
  for (size_t i = 0; i < args.size(); ++i) {
    switch (args[i]) {
      case 's': list->SetString(i, "t"); break;
      case 'i': list->SetInt(i, 7); break;
      case 'b': list->SetBool(i, true); break;
      case 'd': list->SetDouble(i, 1.5); break;
    }
  }
  return m;
}

// Covers a wrong type, too few and too many arguments, and none at all. A misfit must never reach
// the handler, and its default reply must carry the full name, including a tag with non-ASCII
// bytes.
TEST_F(DispatchTest, ArgumentFormsReachTheHandlerOrAreAnsweredWithDefaultsWhereReceived) {
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(kFormMessages);
  auto browser = embed::MakeRef<FakeBrowser>();
  struct Case {
    const char* name;
    const char* args;
    const char* handler;  // "" when the handler must not run
    const char* reply;    // the default reply's types, "" for none
  } cases[] = {
      {"JsExt.Form#a", "sib", kForm, ""},
      {"JsExt.Form#\xc3\xa9t\xc3\xa9", "sis", "", "bsia"},
      {"JsExt.Form", "si", "", "bsia"},
      {"JsExt.Form", "sibs", "", "bsia"},
      {"JsExt.Form", "", "", "bsia"},
      {"JsExt.Any", "sbi", kAny, ""},
      {"JsExt.Any", "bdi", kAny, ""},
      {"JsExt.Any", "ss", "", ""},
      {"JsExt.Any#x", "ssd", "", ""},
      {"JsExt.Empty", "", kEmpty, ""},
      {"JsExt.Empty#e", "s", "", "b"},
      {"JsExt.Silent", "b", kSilent, ""},
      {"JsExt.Silent", "s", "", ""},
      {"JsExt.Silent", "", "", ""},
  };
  for (const Case& c : cases) {
    calls_.clear();
    // The fake browser keeps its replies across cases, so each case is judged by the growth from
    // here.
    const size_t before = browser->sent().size();
    EXPECT_TRUE(delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer, WithArgs(c.name, c.args)));
    // A default reply is sent before the call returns, from this thread.
    auto sent = browser->sent();
    // Checked before Flush on purpose: the default reply has to be there already, without any help
    // from FILE.
    if (*c.reply) {
      ASSERT_EQ(sent.size(), before + 1) << c.name << " " << c.args;
      EXPECT_EQ(sent.back()->GetName(), c.name);
      auto a = sent.back()->GetArgumentList();
      ASSERT_EQ(a->GetSize(), strlen(c.reply));
      for (size_t i = 0; i < a->GetSize(); ++i) {
        switch (c.reply[i]) {
          case 'b': EXPECT_EQ(a->GetType(i), embed::ValueType::kBool); EXPECT_FALSE(a->GetBool(i)); break;
          case 'i': EXPECT_EQ(a->GetInt(i), 0); break;
          case 's': EXPECT_EQ(a->GetString(i), ""); break;
          case 'a': EXPECT_EQ(a->GetString(i), "[]"); break;
        }
      }
    }
    Flush();
    // Otherwise only a handler that ran answers.
    if (!*c.reply) {
      EXPECT_EQ(browser->sent().size(), before + (*c.handler ? 1 : 0)) << c.name << " " << c.args;
    }
    std::lock_guard lock(mu_);
    if (*c.handler) {
      ASSERT_EQ(calls_.size(), 1u) << c.name << " " << c.args;
      EXPECT_EQ(calls_[0].handler, c.handler);
      EXPECT_TRUE(calls_[0].on_file);
    } else {
      EXPECT_TRUE(calls_.empty()) << c.name << " " << c.args;
    }
  }
}

// The first message fits its form and runs its handler, whose reply has nowhere to go. The second
// lacks two arguments and would get a default reply. Neither may fail on the null browser, and
// only the first adds a call.
TEST_F(DispatchTest, AMessageWithoutBrowserDoesItsWorkAndSendsNothing) {
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(kFormMessages);
  EXPECT_TRUE(delegate->OnProcessMessageReceived(nullptr, embed::ProcessId::kRenderer, WithArgs("JsExt.Form", "sib")));
  EXPECT_TRUE(delegate->OnProcessMessageReceived(nullptr, embed::ProcessId::kRenderer, WithArgs("JsExt.Form", "s")));
  Flush();
  std::lock_guard lock(mu_);
  ASSERT_EQ(calls_.size(), 1u);
}

// Only a positive int delays the handler. Zero, a negative int, the text "1500", a double and a
// missing argument all run at once, so the argument's type counts as well as its value.
TEST_F(DispatchTest, NetOnlineWithAPositiveIntRunsThatManyMillisecondsLater) {
  auto ui = embed::TaskThread::Start("UI");
  embed::SetTaskRunner(embed::ThreadId::kUI, ui);
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(kFormMessages);
  auto browser = embed::MakeRef<FakeBrowser>();
  struct Case {
    std::function<void(embed::ListValue&)> fill;
    bool later;
  } cases[] = {
      {[](embed::ListValue& a) { a.SetInt(0, 1500); }, true},
      {[](embed::ListValue& a) { a.SetInt(0, 0); }, false},
      {[](embed::ListValue& a) { a.SetInt(0, -5); }, false},
      {[](embed::ListValue& a) { a.SetString(0, "1500"); }, false},
      {[](embed::ListValue& a) { a.SetDouble(0, 1.5); }, false},
      {[](embed::ListValue&) {}, false},
  };
  for (const Case& c : cases) {
    calls_.clear();
    auto m = embed::ProcessMessage::Create("JsExt.NetOnline#n");
    c.fill(*m->GetArgumentList());
    const auto start = std::chrono::steady_clock::now();
    std::promise<bool> taken;
    // The task captures locals by reference; waiting on the future below keeps them alive until it
    // has used them.
    ASSERT_TRUE(ui->PostTask(
        [&] { taken.set_value(delegate->OnProcessMessageReceived(browser, embed::ProcessId::kRenderer, m)); }));
    EXPECT_TRUE(taken.get_future().get());
    // Polls up to 400 times with 10 ms pauses, at least 4 seconds in all, which leaves ample room
    // for the 1.5 second delay. A handler that never runs fails the size check below instead of
    // hanging the test.
    for (int i = 0; i < 400; ++i) {
      Flush();
      std::lock_guard lock(mu_);
      if (!calls_.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard lock(mu_);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].name, "JsExt.NetOnline#n");
    EXPECT_TRUE(calls_[0].on_file);
    if (c.later) {
      // The clock starts before the message is posted, so a delay of 1500 ms can't measure less
      // than 1.5 seconds. The limit of 1.0 for the others leaves slack for a slow machine yet
      // stays below the delay.
      EXPECT_GE(waited, 1.5);
    } else {
      EXPECT_LT(waited, 1.0);
    }
  }
  // The UI runner is unregistered before its thread stops, so nothing can be posted to a stopped
  // thread.
  embed::SetTaskRunner(embed::ThreadId::kUI, nullptr);
  ui->Stop();
}

}  // namespace

// The engine-B binding from a page's side: requests in, the trelv cloud double scoring through
// libtrelv.so, replies and evaluation logs out.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/codepage/codepage.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "vbxclient/voxbee/bindings/tests/companion_logs.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/tests/eval_fixture.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using embed::ProcessMessage;
using embed::RefPtr;

using eval_test::Shell;

// The core type a start frame asks for.
// Lesson texts from (evalContent, customizedPron) pairs.
std::vector<LessonUnitText> Texts(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  // Fields other than evalContent and customizedPron keep the values LessonUnitText gives them by
  // default. The order of the pairs matters, since the tests address a text by its index in this
  // list.
  std::vector<LessonUnitText> list;
  for (const auto& [eval, pron] : pairs) {
    LessonUnitText t;
    t.evalContent = eval;
    t.customizedPron = pron;
    list.push_back(t);
  }
  return list;
}

// Reads the core type out of the start frame's raw JSON, so it shows what really went over the
// wire. A frame without a match gives "", which the result script then scores like a paragraph,
// with 60.
std::string CoreOf(const trelv_cloud::Evaluation& e) {
  // The match holds iterators into e.start_json, not copies. That is sound here because the
  // evaluation outlives the call and m[1] is copied out by str() before the return.
  const std::smatch m = [&] {
    std::smatch out;
    std::regex_search(e.start_json, out, std::regex("\"coreType\":\"([a-z.]+)\""));
    return out;
  }();
  return m.size() > 1 ? m[1].str() : "";
}

// Fixture for a whole round trip. Ask hands a request to the router and polls the fake browser for
// the reply, the cloud double records what engine B was sent, and the companion collects the
// evaluation logs. A test therefore checks one call from three sides: the reply, the requests
// (Cores, RefTexts, Requests) and the logs (Logs, Parsed).
class TrelvBindingTest : public FileThreadTest {
 protected:
  // The companion must be listening before the runner exists, and the environment must name the
  // double before the first evaluation. Nothing here starts an evaluation, so the variables may
  // still be set after Init.
  void SetUp() override {
    FileThreadTest::SetUp();
    companion_ = std::make_unique<eval_test::CompanionLogs>("vbx_tb_");
    ASSERT_TRUE(companion_->listening());
    app_ = std::make_unique<eval_test::EvalApp>();
    app_->runner().Init("");
    // The setters take the keys as DES-encrypted hex, so the plain test values are encrypted
    // first. An empty key counts as not configured, which a test further down uses.
    app_->runner().SetTrelvAppKeyOpen(DesEncryptToHex("test-app"));
    app_->runner().SetTrelvSecretKeyOpen(DesEncryptToHex("test-secret"));
    fs::create_directories(app_->dir() / "trelv");
    // The environment belongs to the process, while the folder and the server belong to one test.
    // The last argument 1 makes each setenv replace what the preceding test left behind; without
    // it, engine B would be pointed at a server that has already stopped.
    setenv("TRELV_APPDATA_DIR", app_->dir().c_str(), 1);
    setenv("TRELV_SERVER", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SERVER_LIST", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SDK_CFG_ADDR", (server_.HttpUrl() + "/sdk.cfg").c_str(), 1);
    setenv("TRELV_LOG_SERVER", (server_.HttpUrl() + "/bus").c_str(), 1);
    // Scores by core type: words 70, sentences 80 (with sub-scores), paragraphs and open answers 60.
    server_.SetResultScript([](const trelv_cloud::Evaluation& e) {
      // The three distinct scores let a reply tell which request won: 70 is a word, 80 a sentence,
      // 60 anything else. The record id repeats the core type, for example "rid-sent.eval.pro", so
      // a log can be traced to its request. The word's 85 reappears as "0.85" in the Plus and Tupa
      // replies and its 66 as "s":66 in the new part reply.
      const std::string core = CoreOf(e);
      const int overall = core == "word.eval.pro" ? 70 : core == "sent.eval.pro" ? 80 : 60;
      return R"({"recordId":"rid-)" + core + R"(","params":{"request":{"coreType":")" + core +
             R"("}},"result":{"overall":)" + std::to_string(overall) +
             (core == "sent.eval.pro" ? R"(,"pronunciation":81,"fluency":82,"rhythm":84)" : "") +
             R"(,"words":[{"word":"w","scores":{"overall":66,"pronunciation":85}}]}})";
    });
    browser_ = embed::MakeRef<FakeBrowser>();
  }
  // The runner is shut down and released first, while the companion and the cloud double it talks
  // to are still there. The base class comes last because its set-up ran first.
  void TearDown() override {
    app_->runner().Shutdown();
    app_.reset();
    companion_.reset();
    server_.Stop();
    FileThreadTest::TearDown();
  }

  // The reply's entries (a list shows as "<list>"); empty when no reply came in 30 s.
  std::vector<std::string> Ask(const std::string& name, const std::function<void(embed::ListValue&)>& fill,
                               std::chrono::milliseconds wait = 30s) {
    // Sends one request and waits for its reply by polling. The browser keeps the messages of
    // earlier calls, so the reply is the entry at the count noted before sending, not simply the
    // first one. A time-out gives an empty list, which differs from a reply holding empty strings.
    auto request = ProcessMessage::Create(name);
    fill(*request->GetArgumentList());
    // Must be read before the router gets the message: a malformed call can be answered at once,
    // and a count taken later would already include that reply.
    const size_t before = browser_->sent().size();
    EXPECT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, request)) << name;
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      Flush();
      if (browser_->sent().size() > before) {
        auto m = browser_->sent()[before];
        EXPECT_EQ(m->GetName(), name);
        std::vector<std::string> out;
        const auto& a = *m->GetArgumentList();
        for (size_t i = 0; i < a.GetSize(); ++i) {
          // Flattens the entries to text so that a whole reply can be compared in one line. The
          // type is lost on the way: a string "0" and an integer 0 look the same in the
          // expectations.
          switch (a.GetType(i)) {
            case embed::ValueType::kString: out.push_back(a.GetString(i)); break;
            case embed::ValueType::kInt: out.push_back(std::to_string(a.GetInt(i))); break;
            case embed::ValueType::kDouble: out.push_back(eval::OneDecimal(a.GetDouble(i))); break;
            default: out.push_back("<list>");
          }
        }
        return out;
      }
      std::this_thread::sleep_for(5ms);
    }
    return {};
  }
  // Logs travel apart from the reply, so a reply may be here before its log. This waits up to 500
  // times 5 ms, 2.5 seconds, for the runner's pending count to reach zero and then takes what the
  // companion holds. Taking also empties it, so the next call counts from zero again.
  std::vector<std::string> Logs() {
    for (int i = 0; i < 500 && app_->runner().PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    return companion_->Take();
  }
  // Covers the evaluations since the start of the test, not since the last call; expectations
  // therefore grow from step to step. Requests is the variant that reports just the new ones.
  std::vector<std::string> Cores() {
    std::vector<std::string> out;
    for (const auto& e : server_.Evaluations()) out.push_back(CoreOf(e));
    return out;
  }
  std::vector<std::string> RefTexts() {
    std::vector<std::string> out;
    for (const auto& e : server_.Evaluations()) {
      std::smatch m;
      // The pattern steps over backslash escapes, so a quote inside the text does not end the
      // match. The result stays in its JSON form: a text with "old" in quotes comes back with the
      // backslashes. "?" marks a frame with no refText, to keep it apart from an empty one.
      out.push_back(std::regex_search(e.start_json, m, std::regex(R"re("refText":"((?:[^"\\]|\\.)*)")re")) ? m[1].str() : "?");
    }
    return out;
  }
  std::string Wav(const std::string& name, const std::string& seconds = "2") {
    // Writes a 16 kHz, mono, 16-bit sine tone into the application's temp folder. The content does
    // not matter to the cloud double, whose scores are scripted; the length does, because several
    // calls choose their core type by seconds.
    Shell("sox -n -r 16000 -c 1 -b 16 " + (app_->dir() / "temp" / (name + ".wav")).string() + " synth " + seconds +
          " sine 300");
    return name;
  }
  // Each evaluation's "coreType/qType" since the last call.
  std::vector<std::string> Requests() {
    // Moves a cursor, seen_, over the server's growing list. A call whose result is ignored still
    // has an effect: it skips the evaluations so far. The number after the slash is the frame's
    // qType, or "?" when the frame has none.
    std::vector<std::string> out;
    const auto all = server_.Evaluations();
    for (size_t i = seen_; i < all.size(); ++i) {
      std::smatch m;
      std::regex_search(all[i].start_json, m, std::regex("\"qType\":([0-9]+)"));
      out.push_back(CoreOf(all[i]) + "/" + (m.size() > 1 ? m[1].str() : "?"));
    }
    seen_ = all.size();
    return out;
  }
  // Same wait as in Logs, but the entries come as "name=value;" text that the Count patterns are
  // written for. Both draw on the same companion, so a test that wants a log in one form must not
  // have taken it in the other.
  std::vector<std::string> Parsed() {
    for (int i = 0; i < 500 && app_->runner().PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    return companion_->TakeParsed();
  }
  void Json(const fs::path& relative, const std::string& text) {
    fs::create_directories((app_->dir() / relative).parent_path());
    // The stream is a temporary, so the file is closed at the end of this statement and complete
    // before the next request can read it.
    std::ofstream(app_->dir() / relative) << text;
  }
  // Index of the first evaluation that Requests has not reported yet; it never exceeds the size of
  // the server's list.
  size_t seen_ = 0;

  std::unique_ptr<eval_test::CompanionLogs> companion_;
  trelv_cloud::Server server_;
  std::unique_ptr<eval_test::EvalApp> app_;
  RefPtr<FakeBrowser> browser_;
  VbxMessageRouter router_;
};

// Fills the eight arguments of the long form. The lambda captures by value, so it owns copies of
// the strings and stays valid after the parameters are gone; the tables of cases below keep such
// lambdas for later use.
auto Long(const std::string& rec, int unitId, int unitType, const std::string& file, int index) {
  return [=](embed::ListValue& a) {
    a.SetString(0, rec), a.SetInt(1, unitId), a.SetInt(2, unitType), a.SetString(3, file), a.SetInt(4, index);
    a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
  };
}
// The same first five arguments without the last three. The number of arguments alone tells the
// binding which form it has, and the two forms are evaluated differently: the short one may send
// two requests where the long one sends one.
auto Short(const std::string& rec, int unitId, int unitType, const std::string& file, int index) {
  return [=](embed::ListValue& a) {
    a.SetString(0, rec), a.SetInt(1, unitId), a.SetInt(2, unitType), a.SetString(3, file), a.SetInt(4, index);
  };
}

TEST_F(TrelvBindingTest, SpeechEvalChoosesTextAndCoreType) {
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {"good morning teacher", "hello"});
  const std::string rec = Wav("r1");
  using V = std::vector<std::string>;

  // A sentence from the sentence file, scored once as a sentence; the open log of the task.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval#p", Long(rec, 7, 2, "sents.dat", 0)), (V{"80.0", "<list>", ""}));
  EXPECT_EQ(Cores(), V{"sent.eval.pro"});
  // The blank at the end belongs to the text the long form sends. The sentence file holds the line
  // without it.
  EXPECT_EQ(RefTexts(), V{"good morning teacher "});
  auto logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("\"score\": 80, "), std::string::npos) << logs[0];
  // evalType 3 marks an evaluation logged for engine B; the local engine's own logs carry 1.
  EXPECT_NE(logs[0].find("\"evalType\": 3, "), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find("rid-sent.eval.pro"), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find("sents.dat"), std::string::npos) << logs[0];

  // One word, short form: word and sentence; the sentence's higher score wins.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Short(rec, 7, 2, "sents.dat", 1)), (V{"80.0", "<list>", ""}));
  // The first entry is left from the call before. The short form added the other two, a word with
  // 70 and a sentence with 80, and the reply shows 80.
  EXPECT_EQ(Cores(), (V{"sent.eval.pro", "word.eval.pro", "sent.eval.pro"}));
  // Two requests went out but one log came in: the log belongs to the call, not to each request.
  EXPECT_EQ(Logs().size(), 1u);

  // The runner's lesson texts of a unit of type 0: a word, scored once as a word.
  app_->runner().SetUnitContentList(5, 0, Texts({{"apple", ""}, {"an \"old\" tree", ""}}));
  // No file "none.dat" is ever written, so a score of 70 can only come from the list given to the
  // runner. "apple" is one word and goes out as a word, while the next text has three words and
  // goes out as a sentence.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 5, 0, "none.dat", 0)), (V{"70.0", "<list>", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 5, 0, "none.dat", 1)), (V{"80.0", "<list>", ""}));
  // An index outside the list: an empty text, a space sent.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 5, 0, "none.dat", 7)), (V{"80.0", "<list>", ""}));
  EXPECT_EQ(RefTexts().back(), " ");
  // Index 4 counts from the start of the test: one request for the first call, two for the short
  // form, then "apple" at 3 and this text at 4. The out-of-range call follows at 5.
  EXPECT_EQ(RefTexts()[4], "an \\\"old\\\" tree ");
  logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_NE(logs[0].find("\"openEvalType\": 1,"), std::string::npos) << logs[0];
}

TEST_F(TrelvBindingTest, RemoteUnitsAreParagraphsAndErrorsReachThePage) {
  // A unit of type 131 has its texts in "data.json", and the whole list is read as one passage.
  // The index and the file name in the call do not pick a single line here.
  fs::create_directories(app_->dir() / "unit_zip_dl" / "131" / "3");
  std::ofstream(app_->dir() / "unit_zip_dl" / "131" / "3" / "data.json")
      << R"({"detailList":[{"content":"It is (very) hot."},{"content":"Drink water. "}]})";
  const std::string rec = Wav("r2");
  using V = std::vector<std::string>;
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 3, 131, "x", 0)), (V{"60.0", "<list>", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Short(rec, 3, 131, "x", 0)), (V{"80.0", "<list>", ""}));
  // The long form sends one paragraph and gets 60. The short form sends a paragraph and a
  // sentence, 60 and 80, and replies with the higher.
  EXPECT_EQ(Cores(), (V{"para.eval", "para.eval", "sent.eval.pro"}));
  // For the paragraph the brackets go and the full stops stay. For the sentence each full stop
  // turns into a blank as well, which is why two blanks follow "hot" and "water".
  EXPECT_EQ(RefTexts(), (V{"It is very hot. Drink water. ", "It is very hot. Drink water. ",
                           "It is very hot  Drink water  "}));

  // The failure applies to the next evaluation alone. Such an evaluation still counts as received,
  // so it is the fourth in the count at the end of this test.
  server_.FailNext(1, 20001, "Engine busy.");
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 3, 131, "x", 0)),
            (V{"0.0", "<list>", codepage::AnsiToUtf8(codepage::WideToAnsi(L"测评异常:错误码 20001,错误信息 Engine busy."))}));
  // Neither form: the defaults.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", [](embed::ListValue& a) { a.SetString(0, "r2"); }), (V{"0", "<list>", ""}));
  EXPECT_EQ(server_.Evaluations().size(), 4u);
}

// Before "Eval.GetConfigNew" has given engine B its application: no session is opened and the
// page hears that the engine could not start, not a bare score.
TEST_F(TrelvBindingTest, WithoutItsConfigurationEngineBDoesNotStart) {
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {"good morning teacher"});
  const std::string rec = Wav("r1");
  // Clearing the application key is enough to stop the engine; the secret key from the set-up
  // stays in place.
  app_->runner().SetTrelvAppKeyOpen("");
  using V = std::vector<std::string>;
  const std::string not_started = codepage::AnsiToUtf8(codepage::WideToAnsi(L"测评引擎初始化失败"));
  // The two messages differ in their second entry even when they fail: the plain call keeps its
  // list, the Plus call has an empty string there. Both carry the error text third.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 7, 2, "sents.dat", 0)), (V{"0.0", "<list>", not_started}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlus", Long(rec, 7, 2, "sents.dat", 0)), (V{"0.0", "", not_started}));
  EXPECT_TRUE(server_.Evaluations().empty());
  // Configured: the same call is scored.
  app_->runner().SetTrelvAppKeyOpen(DesEncryptToHex("test-app"));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 7, 2, "sents.dat", 0)), (V{"80.0", "<list>", ""}));
}

// A call in neither form is answered at once, also while FILE is busy with an evaluation; the
// local binding's test questions too.
TEST_F(TrelvBindingTest, MalformedCallsAreAnsweredBeforeQueueing) {
  // The part after "#" travels with the message name. The router has to find the handler in spite
  // of it and reply under the full name, which is checked below.
  for (const char* name : {"JsExt.TrelvSpeechEval#m", "JsExt.TaotiSpeechEvalPlus#t"}) {
    // The waits below end as soon as anything has been sent, so the reply of the preceding round
    // has to go first.
    browser_->ClearSent();
    std::promise<void> release;
    // The task takes its own copy of the shared future, which a plain future would not allow. The
    // copy also keeps the shared state alive independently of this scope.
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [released] { released.wait(); }));
    auto request = ProcessMessage::Create(name);
    request->GetArgumentList()->SetString(0, "r2");
    ASSERT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, request));
    for (int i = 0; i < 200 && browser_->sent().empty(); ++i) std::this_thread::sleep_for(5ms);
    // The count has to be read before the FILE thread is released. Read afterwards, it could
    // include a reply that had been waiting in the queue, and the test could no longer tell the
    // two apart.
    const size_t before_release = browser_->sent().size();
    release.set_value();
    EXPECT_EQ(before_release, 1u) << name;
    // A second wait, for a reply that did come through the queue. It keeps the final count
    // meaningful when the check above has failed, and the count of exactly one also rules out a
    // second answer.
    for (int i = 0; i < 200 && browser_->sent().empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(browser_->sent().size(), 1u) << name;
    EXPECT_EQ(browser_->sent()[0]->GetName(), name);
    EXPECT_EQ(browser_->sent()[0]->GetArgumentList()->GetSize(), 3u) << name;
  }
  EXPECT_TRUE(server_.Evaluations().empty());
}

TEST_F(TrelvBindingTest, TrelvSaveAudioIsTheSharedSaveAudio) {
  // Makes 32000 random bytes and stores them as base64 in "key.data", the form in which the page
  // leaves its audio. The call names the file without its extension.
  Shell("head -c 32000 /dev/urandom | base64 -w0 > " + (app_->dir() / "temp" / "key.data").string());
  const auto reply = Ask("JsExt.TrelvSaveAudio", [](embed::ListValue& a) { a.SetString(0, "key"); });
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_TRUE(fs::exists(app_->dir() / "temp" / (reply[0] + ".wav")));
  // 32000 bytes of sound and the 44-byte WAV header.
  EXPECT_EQ(fs::file_size(app_->dir() / "temp" / (reply[0] + ".wav")), 32044u);
  // Data that is not there gives a reply with one empty name. A reply does come, so the page is
  // not left waiting.
  EXPECT_EQ(Ask("JsExt.TrelvSaveAudio", [](embed::ListValue& a) { a.SetString(0, "none"); }),
            std::vector<std::string>{""});
}

// Builds a text with an exact number of words, for the limits that depend on it: Words(3) is "go
// go go". The blank is put before each word but the first, so none is left at the end, and
// Words(0) is empty.
std::string Words(int n, const std::string& w = "go") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + w;
  return out;
}
bool Has(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }
// The logs matching the pattern (the companion's logs arrive in any order).
int Count(const std::vector<std::string>& logs, const std::string& pattern) {
  // Counts logs, not matches: a log with two matching places still adds one. The pattern is a
  // regular expression, so a dot stands for any character, and the fields must appear in the order
  // the log writes them.
  int n = 0;
  for (const std::string& log : logs) n += std::regex_search(log, std::regex(pattern)) ? 1 : 0;
  return n;
}
using V = std::vector<std::string>;

TEST_F(TrelvBindingTest, PlusChoosesByWordsAndSecondsAndJoinsTheLessonsPron) {
  // The two lengths lie on either side of 90 seconds, so the same ten-word text goes out once as a
  // paragraph and once as a sentence.
  const std::string lon = Wav("long", "95"), shrt = Wav("short", "30");
  app_->runner().SetUnitContentList(8, 2, Texts({{Words(10), ""}, {"hello", ""}, {Words(200), ""}}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlus", Long(lon, 8, 2, "s.dat", 0)), (V{"60.0", "", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlus", Long(shrt, 8, 2, "s.dat", 0)), (V{"80.0", "0.85", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlus", Long(lon, 8, 2, "s.dat", 1)), (V{"70.0", "0.85", ""}));
  // The last index: the whole passage, 211 words.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlus", Long(shrt, 8, 2, "s.dat", 2)), (V{"60.0", "", ""}));
  // Ten words at 95 seconds become a paragraph and at 30 seconds a sentence. "hello" stays a word
  // even at 95 seconds. The last call is a paragraph although it lasts 30 seconds, because its
  // text is 10 + 1 + 200 = 211 words long.
  EXPECT_EQ(Requests(), (V{"para.eval/0", "sent.eval.pro/0", "word.eval.pro/0", "para.eval/0"}));
  // Drops the four logs of the calls above; the count of two further down depends on it.
  Parsed();

  app_->runner().SetUnitContentList(1, 1, Texts({{"one", ""}, {"two", R"({"a": "x"})"}, {"three", ""},
                                                 {"four", R"({ "b":"y" })"}, {"five six", "{}"}}));
  // Index 4 is the last of five, so the passage of all five texts goes out. Its pronunciations are
  // merged into one object, where the empty "{}" adds nothing. The next call, at index 3, takes
  // just its own text and its own entry "b".
  Ask("JsExt.TrelvSpeechEvalPlus", Long(shrt, 1, 1, "s.dat", 4));
  Ask("JsExt.TrelvSpeechEvalPlus", Long(shrt, 1, 1, "s.dat", 3));
  const auto all = server_.Evaluations();
  ASSERT_GE(all.size(), 2u);
  // The call for the whole passage came first, so its request is the last but one.
  EXPECT_TRUE(Has(all[all.size() - 2].start_json, R"("pron":{"a":"x","b":"y"})")) << all[all.size() - 2].start_json;
  EXPECT_TRUE(Has(all[all.size() - 2].start_json, R"("refText":" one two three four five six ")"));
  EXPECT_TRUE(Has(all.back().start_json, R"("pron":{"b":"y"})")) << all.back().start_json;
  const auto logs = Parsed();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(Count(logs, "s.dat;.*questionType=10;openEvalType=3;"), 1) << logs[0];
  EXPECT_EQ(Count(logs, "s.dat;.*questionType=10;openEvalType=2;"), 1) << logs[1];
}

TEST_F(TrelvBindingTest, TestQuestionsOfBothBindingsChooseTheirRequests) {
  const std::string lon = Wav("long", "95"), shrt = Wav("short");
  struct Case {
    std::string text;
    int type;
    std::string rec;
    std::string engineB;  // "JsExt.TrelvTaotiSpeechEvalPlus": request, "" for none
    std::string local;    // "JsExt.TaotiSpeechEvalPlus"
  };
  // Each row gives the request each binding should make for the same text and type. Type 10 looks
  // at the words and the seconds: 199 words stay a sentence and 200 become a paragraph. Twenty
  // words before the bar ask for qType 6, twenty-one or more for 4. A bar in a type 10 text makes
  // engine B use an open answer, while the local binding's message still sends a sentence.
  const Case cases[] = {
      {Words(25) + "|yes", 10, shrt, "open.eval/4", "sent.eval.pro/0"},
      {Words(20) + "|yes", 10, shrt, "open.eval/6", "sent.eval.pro/0"},
      {"hello", 10, lon, "word.eval.pro/0", "word.eval.pro/0"},
      {"", 10, shrt, "sent.eval.pro/0", "word.eval.pro/0"},
      {"good morning", 10, shrt, "sent.eval.pro/0", "sent.eval.pro/0"},
      {"good morning", 10, lon, "para.eval/0", "para.eval/0"},
      {Words(200), 10, shrt, "para.eval/0", "para.eval/0"},
      {Words(199), 10, shrt, "sent.eval.pro/0", "sent.eval.pro/0"},
      {"yes|no", 11, shrt, "open.eval/6", "open.eval/6"},
      {Words(21) + "|no", 11, shrt, "open.eval/4", "open.eval/4"},
      {"fine thanks", 11, shrt, "open.eval/0", "open.eval/0"},
      {"fine thanks", 12, shrt, "", ""},
  };
  for (const Case& c : cases) {
    // The two messages take different argument lists, thirteen entries here and eight for the
    // local one. The unit id is "u9" here and 44 there, which lets the checks below tell the two
    // logs apart although they may arrive in either order.
    const auto b = Ask("JsExt.TrelvTaotiSpeechEvalPlus", [&](embed::ListValue& a) {
      a.SetString(0, c.rec), a.SetString(1, c.text), a.SetInt(2, c.type), a.SetString(3, "u9"), a.SetInt(4, 1);
      a.SetInt(5, 0), a.SetInt(6, 3), a.SetInt(7, 9);
      for (int i = 8; i < 13; ++i) a.SetString(i, "");
    });
    // Taking the requests between the two calls keeps them separate: the first check sees what
    // engine B's message sent, the second what the local one sent.
    EXPECT_EQ(Requests(), c.engineB.empty() ? V{} : V{c.engineB}) << c.text << " " << c.type;
    const auto l = Ask("JsExt.TaotiSpeechEvalPlus", [&](embed::ListValue& a) {
      a.SetString(0, c.rec), a.SetString(1, c.text), a.SetInt(2, c.type), a.SetString(3, "s3"), a.SetInt(4, 1);
      a.SetInt(5, 9), a.SetInt(6, 3), a.SetInt(7, 44);
    });
    EXPECT_EQ(Requests(), c.local.empty() ? V{} : V{c.local}) << c.text << " " << c.type;
    if (c.engineB.empty()) {
      EXPECT_EQ(b, (V{"0", "", ""}));
      EXPECT_EQ(l, (V{"0", "", ""}));
    }
    const auto logs = Parsed();
    // Type 12 sends no request, yet both calls still write a log.
    ASSERT_EQ(logs.size(), 2u) << c.text;
    // "open.eval/" is ten characters long, so substr(10) of "open.eval/4" leaves "4". For words,
    // sentences, paragraphs and the unsupported type the log shows 0.
    const std::string kind = c.engineB.rfind("open.eval", 0) == 0 ? c.engineB.substr(10) : "0";
    EXPECT_EQ(Count(logs, "unitType=0;unitId=u9;senId=0;.*actionType=3;taskId=9;evalModel=1;.*evalType=3;"
                          "questionType=" + std::to_string(c.type) + ";openEvalType=" + kind + ";"),
              1)
        << logs[0] << "\n" << logs[1];
    // These questions are scored through the cloud, so the local binding's message is logged with
    // evalType 3 as well.
    EXPECT_EQ(Count(logs, "unitType=0;unitId=44;senId=s3;.*evalType=3;"), 1) << logs[0] << "\n" << logs[1];
  }
  // The word is sent as the page wrote it, an empty pronunciation as {}.
  Ask("JsExt.TrelvTaotiSpeechEvalPlus", [&](embed::ListValue& a) {
    a.SetString(0, shrt), a.SetString(1, "Hello!"), a.SetInt(2, 10), a.SetString(3, "u9");
    for (int i = 4; i < 8; ++i) a.SetInt(i, 0);
    for (int i = 8; i < 13; ++i) a.SetString(i, "");
  });
  EXPECT_EQ(RefTexts().back(), "Hello!");
  EXPECT_TRUE(Has(server_.Evaluations().back().start_json, R"("pron":{})"));
}

// The local binding's test questions normalise their texts (a comma stays, a hyphen becomes a
// blank); a one-word text reaches the engine in UTF-8 straight from the page,
// also where the ANSI code page lacks a character.
TEST_F(TrelvBindingTest, TestQuestionTextsAsTheEngineReceivesThem) {
  const std::string rec = Wav("n1");
  // Sends one text and returns what the server received last. It relies on the call making a
  // request; otherwise the text of an earlier call would come back.
  auto local = [&](const std::string& text, int type) {
    Ask("JsExt.TaotiSpeechEvalPlus", [&](embed::ListValue& a) {
      a.SetString(0, rec), a.SetString(1, text), a.SetInt(2, type), a.SetString(3, "s");
      for (int i = 4; i < 8; ++i) a.SetInt(i, 1);
    });
    return RefTexts().back();
  };
  EXPECT_EQ(local("Yes, I do", 10), "Yes, I do");
  EXPECT_EQ(local("well-known dog", 10), "well known dog");
  EXPECT_EQ(local("well-known dog", 11), "well known dog");
  // A single word with a character outside ASCII has to survive unchanged. A detour through the
  // ANSI code page would lose it where that page has no such character.
  EXPECT_EQ(local("na\u00efve", 10), "na\u00efve");
  Ask("JsExt.TrelvTaotiSpeechEvalPlus", [&](embed::ListValue& a) {
    a.SetString(0, rec), a.SetString(1, "na\u00efve"), a.SetInt(2, 10), a.SetString(3, "u9");
    for (int i = 4; i < 8; ++i) a.SetInt(i, 0);
    for (int i = 8; i < 13; ++i) a.SetString(i, "");
  });
  EXPECT_EQ(RefTexts().back(), "na\u00efve");
  Ask("JsExt.TrelvTupaSpeechEval", [&](embed::ListValue& a) {
    a.SetString(0, rec), a.SetString(1, "caf\u00e9"), a.SetInt(2, 9), a.SetInt(3, 1), a.SetInt(4, 5), a.SetString(5, "");
  });
  EXPECT_EQ(RefTexts().back(), "caf\u00e9");
}

TEST_F(TrelvBindingTest, TupaRepliesNineValuesWithSubScores) {
  const std::string rec = Wav("t1");
  auto tupa = [&](const std::string& text) {
    return Ask("JsExt.TrelvTupaSpeechEval", [&](embed::ListValue& a) {
      a.SetString(0, rec), a.SetString(1, text), a.SetInt(2, 9), a.SetInt(3, 1), a.SetInt(4, 5), a.SetString(5, "");
    });
  };
  // The nine entries are the score twice, the error, the text, the word's pronunciation, then the
  // sentence's sub-scores: 81 for pronunciation, 82 for fluency, a zero, and 84 for rhythm. A word
  // or an open answer has no such sub-scores in the script, so zeros stand there.
  EXPECT_EQ(tupa("Hello, Tom."), (V{"80.0", "80.0", "", "Hello Tom ", "0.85", "81", "82", "0", "84"}));
  EXPECT_EQ(tupa("Apple."), (V{"70.0", "70.0", "", "Apple ", "0.85", "0", "0", "0", "0"}));
  EXPECT_EQ(tupa("how are you|fine"), (V{"60.0", "60.0", "", "how are you|fine", "", "0", "0", "0", "0"}));
  EXPECT_EQ(Requests(), (V{"sent.eval.pro/0", "word.eval.pro/0", "open.eval/6"}));
  // The reply shows the text with its punctuation replaced, "Apple ", but the engine was sent the
  // word as the page wrote it.
  EXPECT_EQ(RefTexts()[1], "Apple.");
  const auto logs = Parsed();
  EXPECT_EQ(Count(logs, "unitType=0;unitId=5;senId=0;.*taskId=9;evalModel=1;"), 3) << logs.size();
  EXPECT_EQ(Ask("JsExt.TrelvTupaSpeechEval", [](embed::ListValue& a) { a.SetString(0, "x"); }),
            (V{"0", "0.0", "", "", "", "0", "0", "0", "0"}));
}

TEST_F(TrelvBindingTest, CustomIsTheLocalEvaluationLoggedAsEngineB) {
  app_->SentenceFile("custom/c.dat", {"good morning teacher"});
  app_->Recording("c1", "good morning teacher");
  auto fill = [](embed::ListValue& a) {
    a.SetString(0, "c1"), a.SetInt(1, 0), a.SetInt(2, 0), a.SetString(3, "custom/c.dat"), a.SetInt(4, 0);
  };
  const auto local = Ask("JsExt.SpeechEvalCustom", fill);
  ASSERT_EQ(local.size(), 3u);
  // Without this check the comparison below could pass on two replies that both failed.
  EXPECT_GT(eval::ParseScore(local[0]), 0);
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalCustom#c", fill), local);
  EXPECT_TRUE(server_.Evaluations().empty());
  const auto logs = Parsed();
  ASSERT_EQ(logs.size(), 2u);
  // Same scoring, same reply, but two different marks: the plain message logs evalType 1 and the
  // other one 3.
  EXPECT_EQ(Count(logs, ";evalType=1;"), 1) << logs[0];
  EXPECT_EQ(Count(logs, ";evalType=3;"), 1) << logs[1];
}

TEST_F(TrelvBindingTest, ListenTestCountsCloudFailuresAndFallsBackToTheLocalEngine) {
  app_->SentenceFile("unit_zip_dl/2/7/lt.dat", {"good morning teacher", "hello"});
  app_->Recording("lt", "good morning teacher");
  VbxRunner& runner = app_->runner();
  // The local engine's answer is taken first as the reference. Falling back later must give
  // exactly this reply.
  const auto local = Ask("JsExt.SpeechEvalListenTest", Long("lt", 7, 2, "lt.dat", 0));
  ASSERT_EQ(local.size(), 3u);
  EXPECT_GT(eval::ParseScore(local[0]), 0);
  Parsed();

  // Three engine errors: three open answers, three cloud logs, then the local score.
  server_.FailNext(3, 20001, "Engine busy.");
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalListenTest#a", Long("lt", 7, 2, "lt.dat", 0)), local);
  EXPECT_EQ(Requests(), (V{"open.eval/6", "open.eval/6", "open.eval/6"}));
  EXPECT_EQ(RefTexts().back(), "good morning teacher ");
  auto logs = Parsed();
  // One log for each failed attempt and one for the local score. With the fallback the failure
  // count has gone back to 0, so the next call tries the cloud again.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(Count(logs, "lt.dat;.*evalType=3;questionType=11;openEvalType=6;"), 3);
  EXPECT_EQ(Count(logs, "lt.dat;.*;evalType=1;appEvaluationDebug"), 1);
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 0);

  // One error: the second attempt's score with its own (empty) error; the count stays 1.
  server_.FailNext(1, 20001, "Engine busy.");
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalListenTest", Long("lt", 7, 2, "lt.dat", 0)), (V{"60.0", "", ""}));
  EXPECT_EQ(Requests().size(), 2u);
  // The success after one failure does not clear the count. Failures therefore add up over several
  // calls until the limit of three is reached.
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 1);

  // The count already at 3: straight to the local engine, which resets it.
  runner.SetCloudEvalFailCount(3);
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalListenTest", Long("lt", 7, 2, "lt.dat", 0)), local);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 0);
  Parsed();

  // A word: an engine error is tried once as an open answer and never counted.
  server_.FailNext(1, 20001, "Engine busy.");
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalListenTest", Long("lt", 7, 2, "lt.dat", 1)), (V{"60.0", "", ""}));
  // The word request fails and an open answer with qType 0 follows, which gives the 60. The
  // failure count stays at 0 as the check below shows, and the two attempts share one log.
  EXPECT_EQ(Requests(), (V{"word.eval.pro/0", "open.eval/0"}));
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 0);
  logs = Parsed();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(Has(logs[0], "questionType=10;openEvalType=0;")) << logs[0];

  // The short form: a sentence as read, no counting.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalListenTest", Short("lt", 7, 2, "lt.dat", 0)), (V{"80.0", "", ""}));
  EXPECT_EQ(Requests(), (V{"sent.eval.pro/0"}));
  // The short form sends the line just as the file has it; the long form above added a blank at
  // the end.
  EXPECT_EQ(RefTexts().back(), "good morning teacher");
  logs = Parsed();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(Has(logs[0], "unitType=2;unitId=7;senId=0;")) << logs[0];
}

TEST_F(TrelvBindingTest, ActivityPassagesAndItems) {
  // The empty entry in the middle must leave no trace, not even an extra blank in the joined
  // passage.
  Json("unit_zip_dl/AcitivityRes/act2/data.json",
       R"({"detailList":[{"content":"It is hot."},{"content":""},{"content":"Drink water. "}]})");
  app_->SentenceFile("unit_zip_dl/AcitivityRes/act2/s.dat", {"good morning teacher", "hello"});
  // 90 seconds and 89.9 seconds test the limit itself: the first is already a paragraph, the
  // second still a sentence.
  const std::string rec = Wav("a1"), ninety = Wav("a90", "90"), almost = Wav("a89", "89.9");
  auto passage = [&](bool longForm, const std::string& folder) {
    return [=](embed::ListValue& a) {
      a.SetString(0, rec), a.SetInt(1, 4), a.SetString(2, folder), a.SetString(3, ""), a.SetInt(4, 1);
      if (longForm) a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
    };
  };
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalActivity", passage(true, "act2")), (V{"60.0", "", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalActivity", passage(false, "act2")), (V{"80.0", "", ""}));
  EXPECT_EQ(Requests(), (V{"para.eval/0", "para.eval/0", "sent.eval.pro/0"}));
  EXPECT_EQ(RefTexts(), (V{"It is hot. Drink water. ", "It is hot. Drink water. ", "It is hot  Drink water  "}));
  // A folder leaving "AcitivityRes": no text.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalActivity", passage(true, "../2")), (V{"60.0", "", ""}));
  // An empty text is still sent and scored, which is why the reply shows 60. The empty string
  // means the field was there; a frame without it would show "?".
  EXPECT_EQ(RefTexts().back(), "");
  auto logs = Parsed();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(Count(logs, "unitType=131;unitId=4;senId=1;.*allSen.dat"), 1);
  EXPECT_EQ(Count(logs, "unitType=131;unitId=4;senId=1;.*datFileName=;"), 1);
  EXPECT_EQ(Count(logs, "unitType=act2;unitId=1;.*allSen.dat"), 1);
  // Skips the request of the call with the outside folder, which the next comparison does not
  // list.
  Requests();

  auto item = [&](const std::string& r, int index, bool longForm) {
    return [=](embed::ListValue& a) {
      a.SetString(0, r), a.SetString(1, "act2"), a.SetString(2, "s.dat"), a.SetInt(3, index);
      if (longForm) a.SetInt(4, 4), a.SetInt(5, 131), a.SetInt(6, 1), a.SetInt(7, 9), a.SetInt(8, 3);
    };
  };
  // The four calls show that one word stays a word even at 90 seconds, and that the short form
  // sends it as a word and as a sentence and keeps the 80.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivity", item(ninety, 0, true)), (V{"60.0", "", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivity", item(almost, 0, true)), (V{"80.0", "0.85", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivity", item(ninety, 1, true)), (V{"70.0", "0.85", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivity", item(ninety, 1, false)), (V{"80.0", "0.85", ""}));
  EXPECT_EQ(Requests(),
            (V{"para.eval/0", "sent.eval.pro/0", "word.eval.pro/0", "word.eval.pro/0", "sent.eval.pro/0"}));
  // Three passage requests and the one with the empty text come before it, so the first item's
  // request has index 4.
  EXPECT_EQ(RefTexts()[4], "good morning teacher ");
  logs = Parsed();
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(Count(logs, "unitType=131;unitId=4;senId=0;.*s.dat"), 2);
  EXPECT_EQ(Count(logs, "unitType=131;unitId=4;senId=1;.*s.dat"), 1);
  // The short form has no unit to name, so its log carries the activity folder as the unit type.
  EXPECT_EQ(Count(logs, "unitType=act2;unitId=1;.*s.dat"), 1);
}

TEST_F(TrelvBindingTest, CartoonLinesAndTheirMp3Copies) {
  Json("unit_zip_dl/2/9/data.json",
       R"({"detailList":[{"senId":5,"evalContent":"Apple."},{"senId":6,"evalContent":"A big (red) apple"}]})");
  app_->SentenceFile("unit_zip_dl/AcitivityRes/act3/s.dat", {"good morning teacher"});
  const std::string rec = Wav("c1");
  auto unit = [&](const std::string& r, int line) {
    return [=](embed::ListValue& a) {
      a.SetString(0, r), a.SetInt(1, 9), a.SetInt(2, 2), a.SetString(3, ""), a.SetInt(4, line);
      a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3), a.SetInt(8, 0), a.SetString(9, "");
    };
  };
  // The last number is looked up as a senId, not as a position: 5 finds "Apple.", one word, and
  // gives 70. The line with senId 6 has four words and gives 80.
  auto reply = Ask("JsExt.TrelvCartoonSpeechEval", unit(rec, 5));
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_EQ(V(reply.begin(), reply.begin() + 3), (V{"70.0", "<list>", ""}));
  // The fourth entry is a file name relative to "film_wav_dl". The page gets no full path.
  const fs::path mp3 = app_->dir() / "film_wav_dl" / reply[3];
  ASSERT_TRUE(fs::is_regular_file(mp3)) << reply[3];
  EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 " +
                  mp3.string()),
            "mp3,16000,1,32000\n");
  EXPECT_EQ(Ask("JsExt.TrelvCartoonSpeechEval", unit(rec, 6))[0], "80.0");
  EXPECT_EQ(Requests(), (V{"word.eval.pro/0", "sent.eval.pro/0"}));
  EXPECT_EQ(RefTexts().back(), "A big red apple");
  // A recording that is not there: scored, logged, no copy named.
  reply = Ask("JsExt.TrelvCartoonSpeechEval", unit("none", 6));
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_EQ(reply[3], "");
  // The nine-argument activity form: the line of the sentence file.
  reply = Ask("JsExt.TrelvCartoonSpeechEval", [&](embed::ListValue& a) {
    // The third argument decides the form: a string names an activity folder, an integer a unit
    // type. With a string, the number in the fifth place is a line of the sentence file.
    a.SetString(0, rec), a.SetInt(1, 9), a.SetString(2, "act3"), a.SetString(3, "s.dat"), a.SetInt(4, 0);
    a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3), a.SetInt(8, 0);
  });
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_EQ(reply[0], "80.0");
  EXPECT_NE(reply[3], "");
  EXPECT_EQ(RefTexts().back(), "good morning teacher");
  const auto logs = Parsed();
  // Four scored calls, four logs; the one whose recording is missing has its own too.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(Count(logs, "unitType=2;unitId=9;senId=5;wavFileName=c1;datFileName=;"), 1);
  EXPECT_EQ(Count(logs, "unitType=131;unitId=9;senId=0;.*s.dat"), 1);
  // Neither form: the defaults and no name.
  EXPECT_EQ(Ask("JsExt.TrelvCartoonSpeechEval", [](embed::ListValue& a) { a.SetString(0, "c1"); }),
            (V{"0", "<list>", "", ""}));
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner's MP3 copy is made from its own recording (two seconds in the
// first, one in the second) and lands in its own "film_wav_dl".
TEST_F(TrelvBindingTest, CartoonMp3CopiesLandInTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_->dir());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    fs::create_directories(folders[i] / "temp");
    // Two seconds in the first folder and one in the second, since the length is 2 - i. The path
    // is quoted because the folder names contain characters outside ASCII.
    Shell("sox -n -r 16000 -c 1 -b 16 '" + (folders[i] / "temp" / "c.wav").string() + "' synth " +
          std::to_string(2 - i) + " sine 300");
    // Moves the same runner to the other folder. Recordings and copies have to follow at the next
    // call, without a restart.
    app_->runner().SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    const auto reply = Ask("JsExt.TrelvCartoonSpeechEval", [](embed::ListValue& a) {
      a.SetString(0, "c"), a.SetInt(1, 9), a.SetInt(2, 2), a.SetString(3, ""), a.SetInt(4, 5);
      a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3), a.SetInt(8, 0), a.SetString(9, "");
    });
    ASSERT_EQ(reply.size(), 4u);
    const fs::path mp3 = folders[i] / "film_wav_dl" / reply[3];
    ASSERT_TRUE(!reply[3].empty() && fs::is_regular_file(mp3)) << reply[3];
    // Looks for the file in the other folder under the same name. In the second round this also
    // requires a name that the first round did not use.
    EXPECT_FALSE(fs::exists(folders[1 - i] / "film_wav_dl" / reply[3]));
    const double seconds =
        std::stod(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + mp3.string() + "'"));
    // The tolerance of 0.2 seconds allows for the padding of the MP3 encoder and is still far
    // below the one second between the two recordings.
    EXPECT_NEAR(seconds, 2 - i, 0.2);
  }
}

// An application folder the system names with characters GBK lacks, whose GBK text stands for
// another folder already, and beside it the folder that text would name: every evaluation reads
// its recording and its texts (a unit's or an activity's "data.json", a package's "list.xml")
// in the runner's folder and none in the look-alike, which holds other files of the same names.
TEST_F(TrelvBindingTest, EvaluationsReadTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_->dir());
  const fs::path other = runner_test::FolderThatTakesTheirText(app_->dir());
  ASSERT_FALSE(other.empty());
  const char* owner[] = {"real", "lookalike"};
  for (int i = 0; i < 2; ++i) {
    const fs::path& f = folders[i];
    const std::string who = owner[i];
    fs::create_directories(f / "temp");
    // The recordings differ in length and the texts in their first word, so either one shows which
    // folder was read.
    Shell("sox -n -r 16000 -c 1 -b 16 '" + (f / "temp" / "r.wav").string() + "' synth " + std::to_string(2 - i) +
          " sine 300");
    auto write = [&](const fs::path& relative, const std::string& text) {
      fs::create_directories((f / relative).parent_path());
      std::ofstream(f / relative) << text;
    };
    write("unit_zip_dl/131/3/data.json", R"({"detailList":[{"content":")" + who + R"( passage"}]})");
    write("unit_zip_dl/2/9/data.json", R"({"detailList":[{"senId":5,"evalContent":")" + who + R"( line"}]})");
    write("unit_zip_dl/2/11/data.json",
          R"({"partIds":"5","partList":[{"actionList":[{"priority":1,"questionList":[{"id":8,"score":10,)"
          R"("openEvalType":4,"questionType":11,"evalContent":")" +
              who + R"( question"}]}]}]})");
    write("unit_zip_dl/AcitivityRes/act/data.json", R"({"detailList":[{"content":")" + who + R"( activity"}]})");
    // The three ids in the list form the key the calls use: section 1, item 2, recording 3 make
    // "1.2.3".
    const std::string list =
        "<xml><dicUrl>dict.txt</dicUrl><sections><section><secId>1</secId><items><item>"
        "<itemId>2</itemId><mp3Recs><mp3Rec><recId>3</recId><evalType>PC</evalType>"
        "<recScore>5</recScore><evalTxts><evalTxt>" +
        who +
        " part</evalTxt></evalTxts>"
        "</mp3Rec></mp3Recs></item></items></section></sections></xml>";
    write("unit_zip_dl/AcitivityRes/act/list.xml", list);
    write("unit_zip_dl/3/12/list.xml", list);
  }
  app_->runner().SetAppFolder(path::FsPath::FromSystem(folders[0].string()));

  struct Case {
    const char* message;
    std::function<void(embed::ListValue&)> fill;
    const char* refText;
  };
  // The cases cover the different ways to a text: a passage, a cartoon line, an activity, a
  // package's list read from an activity and from a unit, and a question. Each must begin with
  // "real", and the blank at the end of the passages is part of what is sent.
  const Case cases[] = {
      {"JsExt.TrelvSpeechEval", Long("r", 3, 131, "", 0), "real passage "},
      {"JsExt.TrelvCartoonSpeechEval",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 9), a.SetInt(2, 2), a.SetString(3, ""), a.SetInt(4, 5);
         a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3), a.SetInt(8, 0), a.SetString(9, "");
       },
       "real line"},
      {"JsExt.TrelvSpeechEvalActivity",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 1), a.SetString(2, "act"), a.SetString(3, ""), a.SetInt(4, 0);
         a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
       },
       "real activity "},
      {"JsExt.TrelvSpeechEvalPlusActivityABC",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 0), a.SetInt(2, 0), a.SetInt(3, 0), a.SetInt(4, 12);
         a.SetString(5, "act"), a.SetString(6, "1.2.3");
       },
       "real part"},
      {"JsExt.TrelvSpeechEvalPartAbc",
       [](embed::ListValue& a) { a.SetString(0, "r"), a.SetInt(1, 12), a.SetInt(2, 3), a.SetString(3, "1.2.3"); },
       "real part"},
      {"JsExt.TrelvNewSpeechEvalPartAbc",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 11), a.SetInt(2, 2), a.SetString(3, "s1"), a.SetInt(4, 1);
         a.SetInt(5, 8), a.SetInt(6, 5), a.SetInt(7, 1), a.SetInt(8, 9), a.SetInt(9, 3);
         a.SetString(10, ""), a.SetString(11, ""), a.SetString(12, ""), a.SetString(13, ""), a.SetInt(14, 0);
       },
       "real question"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const size_t before = server_.Evaluations().size();
    ASSERT_FALSE(Ask(c.message, c.fill).empty());
    const auto evaluations = server_.Evaluations();
    // Exactly one request for each message. Otherwise the last text and the last recording checked
    // below might belong to different requests.
    ASSERT_EQ(evaluations.size(), before + 1);
    EXPECT_EQ(RefTexts().back(), c.refText);
    // Two seconds: the runner's recording, not the look-alike's one.
    EXPECT_NEAR(evaluations.back().audio_check.Seconds(), 2.0, 0.1);
  }
  // The result is not needed. The call waits for the outstanding logs, so that the runner is not
  // shut down while they are still on their way.
  Logs();
}

class TrelvExamTest : public TrelvBindingTest {
 protected:
  // The key selects the recording as well: part "1.1.1" uses "exam1", other keys use "exam2".
  // Seven arguments make the short form and eleven the long one, which adds the unit type and the
  // task data. Unit below does the same with four and seven.
  static std::function<void(embed::ListValue&)> Activity(const std::string& key, bool longForm) {
    return [=](embed::ListValue& a) {
      a.SetString(0, key == "1.1.1" ? "exam1" : "exam2"), a.SetInt(1, 0), a.SetInt(2, 0), a.SetInt(3, 0);
      a.SetInt(4, 12), a.SetString(5, "act1"), a.SetString(6, key);
      if (longForm) a.SetInt(7, 131), a.SetInt(8, 1), a.SetInt(9, 9), a.SetInt(10, 3);
    };
  }
  static std::function<void(embed::ListValue&)> Unit(const std::string& key, bool longForm) {
    return [=](embed::ListValue& a) {
      a.SetString(0, key == "1.1.1" ? "exam1" : "exam2"), a.SetInt(1, 1207), a.SetInt(2, 3), a.SetString(3, key);
      if (longForm) a.SetInt(4, 1), a.SetInt(5, 9), a.SetInt(6, 3);
    };
  }
};

TEST_F(TrelvExamTest, EngineBAloneScoresBySentenceOrDictionary) {
  app_->ExamUnit("AcitivityRes/act1");
  app_->ExamUnit("3/1207");
  // Part A by its sentence: 80 of 4 marks; part C by its two texts as information points: 60 of 5.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivityABC#a", Activity("1.1.1", false)), (V{"3.2", "PA", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivityABC", Activity("1.2.2", false)), (V{"3.0", "PC", ""}));
  // Part A sends one sentence and part C two open answers in the short form. The marks are the
  // score's share of the full mark: 80 of 100 times 4 is 3.2, and 60 of 100 times 5 is 3.0.
  EXPECT_EQ(Requests(), (V{"sent.eval.pro/0", "open.eval/4", "open.eval/4"}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPartAbc#j", Unit("1.1.1", false)), (V{"3.2", "PA", ""}));
  EXPECT_EQ(Requests(), (V{"sent.eval.pro/0"}));
  auto logs = Parsed();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(Count(logs, "unitType=act1;unitId=1.1.1;.*sents.dat;.*score=3.2;evalType=3"), 1);
  EXPECT_EQ(Count(logs, "unitType=act1;unitId=1.2.2;.*dict.txt;.*score=3;evalType=3"), 1);
  EXPECT_EQ(Count(logs, "unitType=3;unitId=1207;senId=1.1.1;.*sents.dat;.*score=3.2;evalType=3"), 1);
  // No entry with the key: nothing scored or logged; a bad form: no reply.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivityABC", Activity("9.9.9", false)), (V{"0.0", "", ""}));
  // No reply is the expected outcome, so the wait is cut to 300 ms instead of the usual 30
  // seconds.
  EXPECT_TRUE(Ask("JsExt.TrelvSpeechEvalPlusActivityABC", [](embed::ListValue& a) { a.SetString(0, "x"); }, 300ms)
                  .empty());
  EXPECT_TRUE(Ask("JsExt.TrelvSpeechEvalPartAbc", [](embed::ListValue& a) { a.SetString(0, "x"); }, 300ms).empty());
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(Parsed().empty());
}

TEST_F(TrelvExamTest, ThreeCloudFailuresHandTheExamPartToTheLocalScorers) {
  app_->ExamUnit("AcitivityRes/act1");
  app_->ExamUnit("3/1207");
  VbxRunner& runner = app_->runner();
  // Both references are taken before any failure is set up. They are asked in the short form,
  // while the fallback below comes from the long form, and the replies must still be equal.
  const auto localA = Ask("JsExt.SpeechEvalPlusActivityABC", Activity("1.1.1", false));
  const auto localC = Ask("JsExt.SpeechEvalPartAbc", Unit("1.2.2", false));
  ASSERT_EQ(localA.size(), 3u);
  EXPECT_GT(eval::ParseScore(localA[0]), 0);
  ASSERT_EQ(localC.size(), 3u);
  Parsed();

  // Part A on the activity: three failing open answers, then the local engine.
  server_.FailNext(3, 20001, "Engine busy.");
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPlusActivityABC", Activity("1.1.1", true)), localA);
  EXPECT_EQ(Requests(), (V{"open.eval/0", "open.eval/0", "open.eval/0"}));
  auto logs = Parsed();
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(Count(logs, "unitType=131;unitId=12;senId=1.1.1;wavFileName=exam1;datFileName=;.*evalType=3;"
                        "questionType=10;openEvalType=0;"),
            3);
  // The log writes the score as a plain number, without the fixed decimal place of the reply. The
  // expected text is therefore built from the parsed value and not copied from the reply.
  EXPECT_EQ(Count(logs, "sents.dat;.*score=" + eval::StreamNumber(eval::ParseScore(localA[0])) + ";evalType=1;"), 1);
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 0);

  // Part C of the unit as the task job: two counted before, one more, then VbxEvalCOT ("%.1f").
  runner.SetCloudEvalFailCount(2);
  server_.FailNext(1, 20001, "Engine busy.");
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPartAbc#t", Unit("1.2.2", true)), localC);
  EXPECT_EQ(Requests(), (V{"open.eval/4"}));
  // In the long form the two texts of part C go out together, joined by a bar, as a single open
  // answer.
  EXPECT_EQ(RefTexts().back(), "good morning teacher|the sun is red");
  logs = Parsed();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(Count(logs, "dict.txt;.*score=0;.*evalType=3;"), 1);
  EXPECT_EQ(Count(logs, "dict.txt;.*score=" + eval::StreamNumber(eval::ParseScore(localC[0])) + ";evalType=1;"), 1);
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 0);

  // One count and a success: one log, the count stays.
  runner.SetCloudEvalFailCount(1);
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEvalPartAbc", Unit("1.2.2", true)), (V{"3.0", "PC", ""}));
  EXPECT_EQ(Parsed().size(), 1u);
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 1);
}

TEST_F(TrelvExamTest, NewPartAbcFindsTheQuestionAndRetriesOnlyAfterErrors) {
  // The part ids match the part list by position, and the empty id between the commas takes a
  // position too: "5" is the third id and finds the third part. Question 7 occurs twice with
  // different texts and full scores, so the result shows which one was used.
  Json("unit_zip_dl/2/11/data.json", R"({"partIds":"3,,5","partList":[{"actionList":[]},{"actionList":[]},
      {"actionList":[{"priority":1,"questionList":[{"id":8,"evalContent":"good morning teacher","score":2.5,
         "openEvalType":0,"questionType":10},{"id":7,"evalContent":"first","score":1,"openEvalType":0,
         "questionType":10}]},
       {"priority":1,"questionList":[{"id":7,"evalContent":"see you","score":2.5,"openEvalType":6,
         "questionType":11}]}]}]})");
  const std::string rec = Wav("n1");
  auto ask = [&](int question, int part, std::chrono::milliseconds wait = 30s) {
    return Ask("JsExt.TrelvNewSpeechEvalPartAbc#n", [=](embed::ListValue& a) {
      a.SetString(0, rec), a.SetInt(1, 11), a.SetInt(2, 2), a.SetString(3, "s1"), a.SetInt(4, 1);
      a.SetInt(5, question), a.SetInt(6, part), a.SetInt(7, 1), a.SetInt(8, 9), a.SetInt(9, 3);
      a.SetString(10, R"(["see"])"), a.SetString(11, "[1]"), a.SetString(12, ""), a.SetString(13, "");
      a.SetInt(14, 0);
    }, wait);
  };
  // The entries are the score, the part id, the full score as a whole number, the error, the
  // record id, the core type and the words. 80 of 100 times 2.5 gives 2.0, while the full score
  // 2.5 itself shows as "2".
  EXPECT_EQ(ask(8, 5), (V{"2.0", "5", "2", "", "rid-sent.eval.pro", "sent.eval.pro", R"([{"s":66,"w":"w"}])"}));
  // The later action's question 7: an open answer with the page's keypoints.
  EXPECT_EQ(ask(7, 5), (V{"1.5", "5", "2", "", "rid-open.eval", "open.eval", "[]"}));
  EXPECT_EQ(Requests(), (V{"sent.eval.pro/0", "open.eval/6"}));
  EXPECT_TRUE(Has(server_.Evaluations().back().start_json, R"("keypoints":["see"])"));
  auto logs = Parsed();
  ASSERT_EQ(logs.size(), 2u);
  // The log keeps the engine's 80, not the 2.0 marks of the reply.
  EXPECT_EQ(Count(logs, "unitType=2;unitId=11;senId=s1;wavFileName=n1;datFileName=;.*score=80;.*evalType=3;"
                        "questionType=10;openEvalType=0;"),
            1);
  EXPECT_EQ(Count(logs, "questionType=11;openEvalType=6;"), 1);

  // An error, then a success: two attempts, the success's texts.
  server_.FailNext(1, 20001, "Engine busy.");
  EXPECT_EQ(ask(7, 5)[3], "");
  EXPECT_EQ(Requests().size(), 2u);
  // Errors throughout: three attempts, the last error.
  server_.FailNext(3, 20002, "Still busy.");
  const auto failed = ask(7, 5);
  ASSERT_EQ(failed.size(), 7u);
  EXPECT_EQ(failed[0], "0.0");
  EXPECT_EQ(failed[3], codepage::AnsiToUtf8(codepage::WideToAnsi(L"测评异常:错误码 20002,错误信息 Still busy.")));
  EXPECT_EQ(Requests().size(), 3u);
  // One log for each attempt: two from the call that succeeded on its second try and three from
  // the one that failed throughout.
  EXPECT_EQ(Parsed().size(), 5u);
  // A part id not listed: the first part, which has no question.
  EXPECT_EQ(ask(8, 4), (V{"0.0", "", "0", "", "", "", ""}));
  EXPECT_TRUE(Requests().empty());
  // Although no request went out, the call is logged once.
  EXPECT_EQ(Parsed().size(), 1u);
  // A bad form: no reply.
  EXPECT_TRUE(Ask("JsExt.TrelvNewSpeechEvalPartAbc", [](embed::ListValue& a) { a.SetString(0, "x"); }, 300ms).empty());
}

// A question's full score out of range (too large for any exam, beyond the int range, negative)
// refuses the question: no engine request, no wrapped marks, no infinite or negative score.
TEST_F(TrelvExamTest, NewPartAbcRefusesFullScoresOutOfRange) {
  const std::string rec = Wav("n1");
  struct Case {
    const char* score;
    V reply;
  };
  // The reply for a question that was not found has the same shape, so the page cannot tell a
  // refused full score from a missing question.
  const V refused{"0.0", "", "0", "", "", "", ""};
  const Case cases[] = {
      {"1e308", refused}, {"1e10", refused}, {"2147483648", refused}, {"-1", refused}, {"1000.5", refused},
      {"1000", {"800.0", "5", "1000", "", "rid-sent.eval.pro", "sent.eval.pro", R"([{"s":66,"w":"w"}])"}},
      {"0", {"0.0", "5", "0", "", "rid-sent.eval.pro", "sent.eval.pro", R"([{"s":66,"w":"w"}])"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    // The file is written anew in each round, so each call has to read the current content. The
    // limit lies at 1000: 80 of 100 times 1000 gives 800.0, while 1000.5 is refused. 2147483648 is
    // one more than a 32-bit integer can hold.
    Json("unit_zip_dl/2/11/data.json", std::string(R"({"partIds":"5","partList":[{"actionList":[{"priority":1,)"
                                                   R"("questionList":[{"id":8,"evalContent":"good morning teacher",)"
                                                   R"("openEvalType":0,"questionType":10,"score":)") +
                                           c.score + "}]}]}]}");
    EXPECT_EQ(Ask("JsExt.TrelvNewSpeechEvalPartAbc#n", [=](embed::ListValue& a) {
                a.SetString(0, rec), a.SetInt(1, 11), a.SetInt(2, 2), a.SetString(3, "s1"), a.SetInt(4, 1);
                a.SetInt(5, 8), a.SetInt(6, 5), a.SetInt(7, 1), a.SetInt(8, 9), a.SetInt(9, 3);
                a.SetString(10, ""), a.SetString(11, ""), a.SetString(12, ""), a.SetString(13, ""), a.SetInt(14, 0);
              }),
              c.reply);
    // A full score of 0 is within the range: the request is made and scored, and the marks come to
    // 0.0. A refused one must not reach the engine at all.
    EXPECT_EQ(Requests().size(), c.reply == refused ? 0u : 1u);
    Parsed();
  }
}

}  // namespace

// The engine-A binding from a page's side: requests through the message router, libsonalo.so
// against the wss:// double, replies and the evaluation logs at the companion's receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "testing/fixtures/audio.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"
#include "vbxclient/voxbee/bindings/tests/companion_logs.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/tests/deep_answer.h"
#include "vbxclient/voxbee/eval/tests/eval_fixture.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using embed::ProcessMessage;
using embed::RefPtr;
using V = std::vector<std::string>;

using eval_test::Shell;

// The text passes through the ANSI code page on its way to UTF-8, so an expected string can hold
// just what that page can express.
std::string Utf8(const wchar_t* text) { return codepage::AnsiToUtf8(codepage::WideToAnsi(text)); }

// n words of a sentence the generated model knows.
std::string Words(int n) {
  // The four words repeat with single spaces and no trailing one: Words(5) is "the cat is big
  // the". Tests pick n to land on either side of a word-count limit.
  static const char* kWords[] = {"the", "cat", "is", "big"};
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + kWords[i % 4];
  return out;
}

// Ask hands a message to the router, the evaluation talks to the server double, and the reply is
// picked up from the fake browser's list of sent messages. What was asked for comes from Requests,
// what was reported from Logs. The first is a running total while the second empties as it is
// read, and tests rely on that difference.
class SonaloBindingTest : public FileThreadTest {
 protected:
  // The order matters. The certificates must exist before the server loads them, the listener must
  // be open before its port can be written to the settings, and settings and environment must
  // stand before a test sends its first request, when the engine handle opens its connection.
  void SetUp() override {
    FileThreadTest::SetUp();
    companion_ = std::make_unique<eval_test::CompanionLogs>("vbx_sb_");
    ASSERT_TRUE(companion_->listening());
    app_ = std::make_unique<eval_test::EvalApp>();
    app_->runner().Init("");
    const std::string dir = app_->dir().string();
    ASSERT_TRUE(sonalo_cloud::MakeTestPki(dir));
    // The double's certificate is signed by the authority generated here, so the client has to be
    // pointed at that ca.pem for the wss handshake with localhost to succeed.
    setenv("ENGINENET_CA_FILE", (dir + "/ca.pem").c_str(), 1);
    // With the configuration home set to the test's own folder, VbxTest/settings.conf below lands
    // inside it and no settings of the machine's user come into play.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    sonalo_cloud::Options o;
    o.cert_file = dir + "/server.pem";
    o.key_file = dir + "/server-key.pem";
    server_ = std::make_unique<sonalo_cloud::Server>(o);
    // The listener chooses the port and returns it; the server address in the settings is built
    // from it.
    const int port = server_->AddListener(true);
    fs::create_directories(app_->dir() / "VbxTest");
    std::ofstream(app_->dir() / "VbxTest" / "settings.conf")
        << "SonaloAppKey=test-app\nSonaloSecretKey=test-secret\nSonaloServer=wss://localhost:" << port << "\n";
    // Scores by core type.
    for (const auto& [core, overall] : std::vector<std::pair<std::string, int>>{
             {"en.word.score", 70}, {"en.sent.score", 80}, {"en.pred.score", 60}, {"en.retell.score", 50},
             {"en.pcha.score", 85}})
      Result(core, overall);
    browser_ = embed::MakeRef<FakeBrowser>();
  }
  // The runner shuts down first, while the server and the companion's receiver it talks to still
  // exist. The base class goes last, the reverse of SetUp.
  void TearDown() override {
    app_->runner().Shutdown();
    server_->Stop();
    app_.reset();
    companion_.reset();
    unsetenv("ENGINENET_CA_FILE");
    FileThreadTest::TearDown();
  }

  // The score appears as "overall" and as the first detail's score, while the sentence detail
  // stays at 50. That lets a test see which one fills the second reply entry: a sentence of 80
  // replies "80.0" and "0.8", a paragraph of 60 replies "60.0" and "0.5". The record id carries
  // the core type, so a log shows which evaluation it belongs to. A later call for the same core
  // replaces the earlier answer.
  void Result(const std::string& core, int overall) {
    server_->SetResult(core, R"({"recordId":"rid-)" + core + R"(","result":{"overall":)" + std::to_string(overall) +
                                 R"(,"details":[{"score":)" + std::to_string(overall) +
                                 R"(,"snt_details":[{"score":50}]}]}})");
  }
  // The error stays in force for this core until Result sets a score for it again.
  void Fail(const std::string& core) { server_->SetResult(core, R"({"errId":52000,"error":"server busy"})"); }

  // Sends the request; the reply's entries (a list shows as "<list>"), empty when none came.
  V Ask(const std::string& name, const std::function<void(embed::ListValue&)>& fill, std::chrono::seconds wait = 60s) {
    auto request = ProcessMessage::Create(name);
    fill(*request->GetArgumentList());
    // The count is taken before the message goes out, so a reply sent from within the router call
    // is found too.
    const size_t before = browser_->sent().size();
    EXPECT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, request)) << name;
    return Reply(before, name, wait);
  }
  // Polls for the message at index "before", the first one sent after the caller took its count.
  // Running out of time gives an empty vector, which differs from a reply with empty strings;
  // tests that expect silence compare with V{} and pass a short wait.
  V Reply(size_t before, const std::string& name, std::chrono::seconds wait = 60s) {
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      if (browser_->sent().size() > before) {
        auto m = browser_->sent()[before];
        // The reply has to repeat the request's name in full, including a suffix such as "#t",
        // since that is how a page tells several pending requests apart.
        EXPECT_EQ(m->GetName(), name);
        V out;
        for (size_t i = 0; i < m->GetArgumentList()->GetSize(); ++i)
          out.push_back(m->GetArgumentList()->GetType(i) == embed::ValueType::kString
                            ? m->GetArgumentList()->GetString(i)
                            : "<list>");
        return out;
      }
      std::this_thread::sleep_for(5ms);
    }
    return {};
  }
  // The logs so far, as the companion's fields.
  V Logs() {
    // Waits up to 2.5 seconds (500 times 5 ms) for the runner's queue to drain, then a little
    // longer for the receiver to take in what was just sent. The fields are taken out, so the next
    // call returns newer logs alone. Tests also call this just to clear the list before the next
    // step.
    for (int i = 0; i < 500 && app_->runner().PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
    return companion_->TakeFields();
  }
  // What each evaluation asked for: "core|refText" or "core|lm1/lm2".
  V Requests() {
    // The list covers everything since the server started and is never cleared, so callers compare
    // totals or skip the entries they have seen. Reading it also checks that the double found no
    // problem with any evaluation.
    V out;
    for (const auto& e : server_->Evaluations()) {
      std::string texts = e.ref_text;
      // An evaluation with several accepted answers lists them in lm: two answers "a" and "b" show
      // as "en.retell.score|a/b".
      for (size_t i = 0; i < e.lm.size(); ++i) texts += (i ? "/" : "") + e.lm[i];
      out.push_back(e.core_type + "|" + texts);
      EXPECT_TRUE(e.problems.empty()) << e.problems.front();
    }
    return out;
  }
  // Writes a 16 kHz, mono, 16-bit tone into the temp folder. The name comes back without folder or
  // extension because that is the form the messages carry. The tone's content does not matter to
  // the cloud double, but its length does to the choice of core type.
  std::string Wav(const std::string& name, double seconds) {
    Shell("sox -n -r 16000 -c 1 -b 16 " + (app_->dir() / "temp" / (name + ".wav")).string() + " synth " +
          std::to_string(seconds) + " sine 300");
    return name;
  }

  std::unique_ptr<eval_test::CompanionLogs> companion_;
  std::unique_ptr<eval_test::EvalApp> app_;
  std::unique_ptr<sonalo_cloud::Server> server_;
  // Replies pile up here for the whole test, which is why Ask and Reply work with an index into
  // the list.
  RefPtr<FakeBrowser> browser_;
  VbxMessageRouter router_;
};

// Fills the eight-entry list shared by several messages. The last three entries come back in the
// logs as evalModel=1, taskId=9 and actionType=3. The unit id precedes the unit type in the list,
// but the folder is named the other way round: id 7 and type 2 read unit_zip_dl/2/7.
auto Unit8(const std::string& rec, int unitId, int unitType, const std::string& file, int senId) {
  return [=](embed::ListValue& a) {
    a.SetString(0, rec), a.SetInt(1, unitId), a.SetInt(2, unitType), a.SetString(3, file), a.SetInt(4, senId);
    a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
  };
}

// Runs a table of requests and checks for each the reply, the core type and text sent to the
// cloud, and a piece of the log.
TEST_F(SonaloBindingTest, SentenceMessagesChooseTextAndCoreType) {
  // Sentence indexes 0 to 3 have three words, one word, five words and twenty words.
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {"good morning teacher", "hello", Words(5), Words(20)});
  fs::create_directories(app_->dir() / "unit_zip_dl" / "131" / "3");
  // The expected text is "It is very hot! Drink water. ": the brackets go but their word stays,
  // the empty entry adds nothing, and the rest is joined with single spaces.
  std::ofstream(app_->dir() / "unit_zip_dl" / "131" / "3" / "data.json")
      << R"({"detailList":[{"content":"It is (very) hot!"},{"content":""},{"content":"Drink water. "}]})";
  // The last two recordings sit just under and exactly on the 90-second limit of the Plus message.
  const std::string r2 = Wav("r2", 2), r899 = Wav("r899", 89.9), r90 = Wav("r90", 90);
  // The ninth entry is a text given by the page. It takes the place of sentence 0 of the file, so
  // "good morning teacher" must not show up in the request.
  auto plus9 = [](const std::string& rec, const std::string& text) {
    return [=](embed::ListValue& a) { Unit8(rec, 7, 2, "sents.dat", 0)(a), a.SetString(8, text); };
  };
  // This list names no sentence file: the text itself is entry 1 and the question type is entry 2.
  // Type 10 leads to a retelling, type 11 to a sentence or picture-talk request depending on the
  // text, and type 12 to no request.
  auto taoti = [](const std::string& rec, const std::string& text, int type) {
    return [=](embed::ListValue& a) {
      a.SetString(0, rec), a.SetString(1, text), a.SetInt(2, type), a.SetString(3, "u9");
      a.SetInt(4, 1), a.SetInt(5, 0), a.SetInt(6, 3), a.SetInt(7, 9);
    };
  };
  // A bar separates alternative answers, and the two texts differ by a single word in the first
  // one, 21 against 20.
  const std::string long21 = Words(21) + "|" + Words(3), long20 = Words(20) + "|" + Words(3);
  struct Case {
    const char* what;
    std::string name;
    std::function<void(embed::ListValue&)> fill;
    V reply;
    V requests;           // core|text
    std::string logPart;  // a piece of the one log
  };
  // The rows stand in pairs around the limits. With Plus, five words are a sentence at 89.9 s and
  // a paragraph at 90 s, and twenty words are a paragraph even at 2 s. One word stays a word
  // request at 90 s. Plain SpeechEval knows no such limit, so twenty words at 90 s remain a
  // sentence. The taoti message sends even the single word "Hello" as a sentence.
  const std::vector<Case> cases = {
      {"sentence file", "JsExt.SonaloSpeechEval#t", Unit8(r2, 7, 2, "sents.dat", 0), {"80.0", "<list>", ""},
       {"en.sent.score|good morning teacher "}, "senId=0;wavFileName=r2;datFileName="},
      {"one word", "JsExt.SonaloSpeechEval", Unit8(r2, 7, 2, "sents.dat", 1), {"70.0", "<list>", ""},
       {"en.word.score|hello "}, "evalType=4;"},
      {"no length rule", "JsExt.SonaloSpeechEval", Unit8(r90, 7, 2, "sents.dat", 3), {"80.0", "<list>", ""},
       {"en.sent.score|" + Words(20) + " "}, "questionType=10;openEvalType=0;recordId=rid-en.sent.score"},
      {"paragraph of a remote unit", "JsExt.SonaloSpeechEval", Unit8(r2, 3, 131, "x", 0), {"60.0", "<list>", ""},
       {"en.pred.score|It is very hot! Drink water. "}, "unitType=131;unitId=3;"},
      {"89.9 s", "JsExt.SonaloSpeechEvalPlus", Unit8(r899, 7, 2, "sents.dat", 2), {"80.0", "0.8", ""},
       {"en.sent.score|" + Words(5) + " "}, "actionType=3;"},
      {"90 s", "JsExt.SonaloSpeechEvalPlus", Unit8(r90, 7, 2, "sents.dat", 2), {"60.0", "0.5", ""},
       {"en.pred.score|" + Words(5) + " "}, "sents.dat;"},
      {"20 words", "JsExt.SonaloSpeechEvalPlus", Unit8(r2, 7, 2, "sents.dat", 3), {"60.0", "0.5", ""},
       {"en.pred.score|" + Words(20) + " "}, "evalModel=1;"},
      {"one word, 90 s", "JsExt.SonaloSpeechEvalPlus", Unit8(r90, 7, 2, "sents.dat", 1), {"70.0", "0.7", ""},
       {"en.word.score|hello "}, "taskId=9;"},
      {"page text", "JsExt.SonaloSpeechEvalPlus", plus9(r2, Utf8(L"Say \"hi\"…")), {"80.0", "0.8", ""},
       {"en.sent.score|Say \"hi\"... "}, "senId=0;"},
      {"type 11, one word", "JsExt.SonaloTaotiSpeechEvalPlus", taoti(r2, "Hello.", 11), {"80.0", "0.8", ""},
       {"en.sent.score|Hello "}, "unitType=0;unitId=u9;senId=0;"},
      {"type 10, long first answer", "JsExt.SonaloTaotiSpeechEvalPlus", taoti(r2, long21, 10), {"50.0", "", ""},
       {"en.retell.score|" + Words(21) + "/" + Words(3) + " "}, "questionType=10;openEvalType=4;"},
      {"type 11, 20-word first answer", "JsExt.SonaloTaotiSpeechEvalPlus", taoti(r2, long20, 11),
       {"85.0", "0.85", ""}, {"en.pcha.score|" + Words(20) + "/" + Words(3)}, "questionType=11;openEvalType=6;"},
      {"type 12", "JsExt.SonaloTaotiSpeechEvalPlus", taoti(r2, "Hello.", 12), {"0", "", ""}, {},
       "actionType=3;taskId=9;evalModel=1;score=0;evalType=4;questionType=12;openEvalType=0;recordId="},
  };
  // Evaluations accumulate over the table, so this marks where the current row's own requests
  // begin.
  size_t seen = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Ask(k.name, k.fill), k.reply);
    const V all = Requests();
    // The start is capped at the list's size, which keeps the iterator range valid should the list
    // ever be shorter than expected.
    EXPECT_EQ(V(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end()), k.requests);
    seen = all.size();
    const V logs = Logs();
    // One log is due per row, also for type 12, which reports a score of 0 without having asked
    // the cloud.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find(k.logPart), std::string::npos) << logs[0];
  }
  // Every start frame was JSON the double could read.
  for (const auto& e : server_->Evaluations()) {
    // An independent parser reads the frame here, so an escaping mistake, for instance around the
    // quotes of the page text, cannot be hidden by a lenient reader in the double. The temporary
    // stream closes at the end of its statement, so the file is complete before python opens it.
    const fs::path p = companion_->run() / "start.json";
    std::ofstream(p, std::ios::binary) << e.start_json;
    EXPECT_EQ(Shell("python3 -c \"import json,sys;json.load(open(sys.argv[1]));print('ok',end='')\" " + p.string()),
              "ok");
  }

  // A wrong list: the defaults, nothing asked or logged.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEval", [](embed::ListValue& a) { a.SetString(0, "r2"); }), (V{"0", "<list>", ""}));
  // Entry 0 is a number instead of a string, and the list is too short as well. Plus has a string
  // in second place where SpeechEval has a list, so its defaults differ.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlus", [](embed::ListValue& a) { a.SetInt(0, 1); }), (V{"0", "", ""}));
  // An engine error reaches the page.
  Fail("en.sent.score");
  // A failed evaluation replies "0.0", while a wrong list leaves the default "0"; the two zeros
  // tell the cases apart.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEval", Unit8(r2, 7, 2, "sents.dat", 0)),
            (V{"0.0", "<list>", Utf8(L"测评异常:错误码 52000,错误信息 server busy")}));
  // The library replays a failed evaluation once.
  EXPECT_EQ(Requests().size(), seen + 2);
  // The replay happens inside the library, so two evaluations on the server still make one log.
  // The two wrong lists above would also show up here had they logged anything.
  EXPECT_EQ(Logs().size(), 1u);
}

// An answer of the service that holds no score is a failure with a text for the page, never a
// score of 0 it would keep; the log still goes, with the score 0.
class SonaloBrokenAnswerTest : public SonaloBindingTest {
 protected:
  // The base SetUp has to come first because it creates the application folder that the sentence
  // file and the recording go into.
  void SetUp() override {
    SonaloBindingTest::SetUp();
    app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {"good morning teacher"});
    Wav("r2", 2);
  }
  // The scenario holds for the connection the runner's engine handle opens at its first request.
  void ExpectFailure(const std::string& what, const std::string& answer) {
    // Callers set the server's scenario before the first call. The answer is stored both as error
    // text and as result, so the helper works whichever of the two the scenario sends.
    SCOPED_TRACE(what);
    server_->SetErrorText(answer);
    server_->SetResult("en.sent.score", answer);
    EXPECT_EQ(Ask("JsExt.SonaloSpeechEval", Unit8("r2", 7, 2, "sents.dat", 0)),
              (V{"0.0", "<list>", Utf8(L"测评异常:测评结果无法识别")}));
    const V logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    // The semicolons on both sides make the match exact; a score such as 0.5 would not pass for 0.
    EXPECT_NE(logs[0].find(";score=0;"), std::string::npos) << logs[0];
  }
};

// The answers fail in different ways: some are not JSON at all, others parse but hold the score
// with a wrong type or in a wrong place. 1e308 is a valid JSON number that no int can hold, NaN is
// no JSON, and the last nests deep enough to exhaust the stack of a parser that recurses without a
// limit.
TEST_F(SonaloBrokenAnswerTest, AnswersWithoutAScore) {
  const std::string deep = eval_test::DeepAnswer();
  const struct {
    const char* what;
    std::string answer;  // the whole text frame
  } cases[] = {
      {"empty", ""},
      {"not JSON", "502 Bad Gateway"},
      {"a result array", R"({"tokenId":"t","eof":1,"result":[{"overall":80}]})"},
      {"a text score", R"({"tokenId":"t","eof":1,"result":{"overall":"eighty"}})"},
      {"beyond int", R"({"tokenId":"t","eof":1,"result":{"overall":1e308}})"},
      {"NaN", R"({"tokenId":"t","eof":1,"result":{"overall":NaN}})"},
      {"100,000 levels", deep},
  };
  // Set once, ahead of the loop, because the scenario is fixed when the connection opens; between
  // the cases just the answer text changes.
  server_->SetScenario(sonalo_cloud::Scenario::kErrorText);
  for (const auto& k : cases) ExpectFailure(k.what, k.answer);
}

// A fragmented answer, dripped a byte at a time or never ending, is cut where the library hands
// it over: a failure too.
TEST_F(SonaloBrokenAnswerTest, AnswerDrippedAByteAtATime) {
  // The answer holds a proper score of 80, so the failure expected here comes from how the frame
  // arrives and not from what it says.
  server_->SetScenario(sonalo_cloud::Scenario::kDrip);
  server_->SetResultDelayMs(20);
  ExpectFailure("drip", R"({"result":{"overall":80}})");
}

// The reply must still come within the 60 seconds Ask waits by default, though the server never
// finishes its message.
TEST_F(SonaloBrokenAnswerTest, AnswerThatNeverEnds) {
  server_->SetScenario(sonalo_cloud::Scenario::kEndless);
  ExpectFailure("endless", R"({"result":{"overall":80}})");
}

// No sentence file exists for this unit, so the texts come from the items of list.xml, and the
// cloud evaluates them although the local engine is not ready.
TEST_F(SonaloBindingTest, ItemTextsWithoutTheLocalEngine) {
  fs::remove(app_->dir() / "zefhmms.dll");
  app_->runner().SetLocalEngineReady(false);
  fs::create_directories(app_->dir() / "unit_zip_dl" / "2" / "7");
  // Item 1 has an empty tpl_dat and falls back to its content. Item 2 has both, and tpl_dat wins.
  // Item 3 starts with two labels followed by colons, and neither is dropped as a speaker's name.
  std::ofstream(app_->dir() / "unit_zip_dl" / "2" / "7" / "list.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><items>"
         "<item><itemId>1</itemId><tpl_dat></tpl_dat><content>Tom: Look, it's 9:30.</content></item>"
         "<item><itemId>2</itemId><tpl_dat>Mr Smith: Hi!</tpl_dat><content>unused</content></item>"
         "<item><itemId>3</itemId><content>Subject: Tom: hello</content></item>"
         "</items></xml>";
  const std::string r = Wav("r", 2);
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlus", Unit8(r, 7, 2, "none.dat", 1)), (V{"80.0", "0.8", ""}));
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlus", Unit8(r, 7, 2, "none.dat", 2)), (V{"70.0", "0.7", ""}));
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlus", Unit8(r, 7, 2, "none.dat", 3)), (V{"80.0", "0.8", ""}));
  // SpeechEval reads "content" and cleans it only.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEval", Unit8(r, 7, 2, "none.dat", 1)), (V{"80.0", "<list>", ""}));
  // Punctuation turns into spaces, and one more space ends the text, hence the doubled ones. For
  // item 1 Plus drops "Tom:" and splits "9:30" into "9 30", while SpeechEval keeps both. Item 2
  // becomes a word request because "Hi" is all that remains once the speaker is gone.
  EXPECT_EQ(Requests(), (V{"en.sent.score|Look  it's 9 30  ", "en.word.score|Hi  ", "en.sent.score|Subject  Tom  hello ",
                           "en.sent.score|Tom: Look  it's 9:30  "}));
  // The engine failure text shows only with a wrong list.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEval", [](embed::ListValue& a) { a.SetString(0, "r"); }),
            (V{"0", "<list>", Utf8(L"测评引擎初始化失败")}));
  // The custom message reports the same text but has a string, not a list, as its second entry.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalCustom", [](embed::ListValue& a) { a.SetString(0, "r"); }),
            (V{"0", "", Utf8(L"测评引擎初始化失败")}));
  // The list is well formed here, so the defaults come back without the engine text.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalListenTest", Unit8(r, 7, 2, "none.dat", 1)), (V{"0", "", ""}));
  Logs();
}

// Engine B's failure while an engine-A attempt is under way counts with engine A's: the shared
// count reaches three after two engine-A failures, and goes back to 0 after the fallback.
TEST_F(SonaloBindingTest, FailuresOfBothEnginesAddUp) {
  // Twelve words in the eight-entry form lead to a picture-talk request, the kind whose failures
  // are counted.
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {Words(12)});
  const std::string r = Wav("r", 2);
  Fail("en.pcha.score");
  // The delay holds the first attempt open long enough for the test to add the other engine's
  // failure in the middle of it.
  server_->SetResultDelayMs(300);
  // The message is sent by hand because Ask would block until the reply, and the test has to act
  // before that.
  const size_t before = browser_->sent().size();
  auto request = ProcessMessage::Create("JsExt.SonaloSpeechEvalListenTest");
  Unit8(r, 7, 2, "sents.dat", 0)(*request->GetArgumentList());
  ASSERT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, request));
  // The request's arrival at the server, awaited for up to ten seconds, proves that the attempt
  // has begun.
  for (int i = 0; i < 2000 && server_->Evaluations().empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server_->Evaluations().size(), 1u);
  EXPECT_EQ(app_->runner().AddCloudEvalFailure(), 1);  // engine B's, during the first attempt
  const V reply = Reply(before, "JsExt.SonaloSpeechEvalListenTest");
  ASSERT_EQ(reply.size(), 3u);
  // Two attempts (the library replays each failed evaluation once), then the local engine.
  EXPECT_EQ(Requests().size(), 4u);
  // The count went 1 for engine B, then 2 and 3 for the two engine-A attempts; reaching 3 brought
  // in the local engine, and that put it back to 0.
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 0);
  Logs();
}

TEST_F(SonaloBindingTest, ListeningTestFallsBackAfterThreeCloudFailures) {
  // Index 0 serves the fallback, index 1 the one-word case, and indexes 2 and 3 stand on either
  // side of the 40-word band limit.
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {Words(12), "hello", Words(39), Words(40)});
  const std::string r = Wav("r", 2);
  Fail("en.pcha.score");
  // Three picture-talk attempts, then the local engine; the count back to 0.
  const V reply = Ask("JsExt.SonaloSpeechEvalListenTest", Unit8(r, 7, 2, "sents.dat", 0));
  // The score itself depends on the local engine's models, so the test checks the form of the
  // reply and reuses the value below instead of fixing it.
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[1], "");
  EXPECT_EQ(reply[2], "");
  // (The library replays each failed evaluation once.)
  EXPECT_EQ(Requests(), V(6, "en.pcha.score|" + Words(12) + " "));
  // The companion's logs arrive in any order (two pool threads send them): three cloud failures
  // and one local result.
  V logs = Logs();
  ASSERT_EQ(logs.size(), 4u);
  // The log writes the number in stream form, without the padded decimal of the reply: a reply of
  // "80.0" would be logged as score=80. The value is therefore parsed and printed again before the
  // comparison.
  const std::string local = "actionType=3;taskId=9;evalModel=1;score=" +
                            eval::StreamNumber(eval::ParseScore(reply[0])) + ";evalType=1";
  // Counting the matches instead of reading fixed positions keeps the check independent of the
  // order of arrival.
  int failures = 0, locals = 0;
  for (const std::string& log : logs) {
    if (log.find("score=0;scoreType=0;evalType=4;questionType=11;openEvalType=6;") != std::string::npos) ++failures;
    if (log.find(local) != std::string::npos) ++locals;
  }
  EXPECT_EQ(failures, 3) << testing::PrintToString(logs);
  EXPECT_EQ(locals, 1) << testing::PrintToString(logs);
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 0);

  // From 2: one failure, then the local engine; from 3: no cloud at all.
  app_->runner().SetCloudEvalFailCount(2);
  // The same recording and sentence must get the same offline score whether the cloud was tried
  // first or skipped.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalListenTest", Unit8(r, 7, 2, "sents.dat", 0)), reply);
  // Six requests from before plus one failed attempt with its replay make eight. The next call
  // starts with the count at 3 and leaves the total there.
  EXPECT_EQ(Requests().size(), 8u);
  app_->runner().SetCloudEvalFailCount(3);
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalListenTest", Unit8(r, 7, 2, "sents.dat", 0)), reply);
  EXPECT_EQ(Requests().size(), 8u);
  // The call from 2 logs its failure and its local result, the call from 3 just its local result.
  EXPECT_EQ(Logs().size(), 3u);
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 0);

  // One word: a word request, on its error one paragraph request, never counted.
  Fail("en.word.score");
  // 60.0 is the paragraph score, so the reply comes from the second request and not from the local
  // engine.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalListenTest", Unit8(r, 7, 2, "sents.dat", 1)), (V{"60.0", "", ""}));
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 0);
  // The picture-talk bands of the task form: 39 words 6, 40 words 7.
  Result("en.pcha.score", 85);
  // The core type is the same for both lengths; the band shows in the log's openEvalType alone.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalListenTest", Unit8(r, 7, 2, "sents.dat", 2)), (V{"85.0", "", ""}));
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalListenTest", Unit8(r, 7, 2, "sents.dat", 3)), (V{"85.0", "", ""}));
  logs = Logs();
  // Three calls give three logs: the failed word request leaves none of its own, and the first log
  // already belongs to the paragraph request.
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_NE(logs[0].find("questionType=10;openEvalType=0;recordId=rid-en.pred.score"), std::string::npos) << logs[0];
  EXPECT_NE(logs[1].find("openEvalType=6;"), std::string::npos) << logs[1];
  EXPECT_NE(logs[2].find("openEvalType=7;"), std::string::npos) << logs[2];
  const V all = Requests();
  // The word request appears twice because of the library's replay. Offset 8 skips the requests
  // checked above.
  EXPECT_EQ(V(all.begin() + 8, all.end()),
            (V{"en.word.score|hello ", "en.word.score|hello ", "en.pred.score|hello ", "en.pcha.score|" + Words(39) + " ",
               "en.pcha.score|" + Words(40) + " "}));
}

// With a five-entry list the message uses other limits and leaves the failure count alone.
TEST_F(SonaloBindingTest, ListeningTestShortFormBands) {
  // The lengths sit on the limits: 49 words are a sentence, 50 picture talk, 51 and 249 a
  // paragraph, 250 picture talk again.
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {Words(49), Words(50), Words(51), Words(249), Words(250)});
  const std::string r = Wav("r", 2);
  auto five = [&](int index) {
    return [=](embed::ListValue& a) {
      a.SetString(0, r), a.SetInt(1, 7), a.SetInt(2, 2), a.SetString(3, "sents.dat"), a.SetInt(4, index);
    };
  };
  const V expected[] = {{"80.0", "", ""}, {"85.0", "", ""}, {"60.0", "", ""}, {"60.0", "", ""}, {"85.0", "", ""}};
  // In the eight-entry form a count of 3 would skip the cloud. Here all five requests still go
  // out, and the count is still 3 at the end.
  app_->runner().SetCloudEvalFailCount(3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalListenTest", five(i)), expected[i]) << i;
  V cores;
  for (const auto& e : server_->Evaluations()) cores.push_back(e.core_type);
  EXPECT_EQ(cores, (V{"en.sent.score", "en.pcha.score", "en.pred.score", "en.pred.score", "en.pcha.score"}));
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 3);
  const V logs = Logs();
  ASSERT_EQ(logs.size(), 5u);
  EXPECT_NE(logs[0].find("unitType=2;unitId=7;senId=0;wavFileName=r;"), std::string::npos) << logs[0];
  // In this form evalType follows the score directly, with no scoreType in between as in the
  // longer log.
  EXPECT_NE(logs[0].find("score=80;evalType=3"), std::string::npos) << logs[0];
}

// An exam unit of the generated models: "list.xml" with dictionary and sentence file.
void ExamUnit(const fs::path& folder) {
  // Item 1 is part PA worth 4 marks with one text, item 2 is part PC worth 5 marks with two. The
  // unit also holds 1.wav and 2.wav, which tests copy into temp as the pupil's recordings. Tests
  // address the items by keys like "1.2.2", whose middle number is the item.
  fs::create_directories(folder);
  ASSERT_TRUE(scorer_models::WriteExamUnit(folder.string(),
                                           {{"1", "PA", 4, {"the cat is big"}, "the cat is big"},
                                            {"2", "PC", 5, {"good morning teacher", "the sun is red"}, "the sun is red"}},
                                           eval_test::EvalApp::Model(), localengine::SentenceFileKeySetting()));
}

// Follows one activity through the cloud, through retries that end offline, and through purely
// local scoring, with the failure count set by hand in between.
TEST_F(SonaloBindingTest, ActivityExamPartsRetryThenScoreOffline) {
  ExamUnit(app_->dir() / "unit_zip_dl" / "AcitivityRes" / "act1");
  fs::copy_file(app_->dir() / "unit_zip_dl" / "AcitivityRes" / "act1" / "1.wav", app_->dir() / "temp" / "e1.wav");
  fs::copy_file(app_->dir() / "unit_zip_dl" / "AcitivityRes" / "act1" / "2.wav", app_->dir() / "temp" / "e2.wav");
  auto abc = [](const std::string& rec, const std::string& key) {
    return [=](embed::ListValue& a) {
      a.SetString(0, rec), a.SetInt(1, 0), a.SetInt(2, 0), a.SetInt(3, 0), a.SetInt(4, 12), a.SetString(5, "act1");
      a.SetString(6, key), a.SetInt(7, 131), a.SetInt(8, 1), a.SetInt(9, 9), a.SetInt(10, 3);
    };
  };
  // The cloud: part A by the sentence path (80 of 4 marks), part C retold (50 of 5).
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlusActivityABC#a", abc("e1", "1.1.1")), (V{"3.2", "PA", ""}));
  // The cloud's percentage is turned into marks: 50 of 100 on a 5-mark item gives 2.5, as 80 on
  // the 4-mark item above gives 3.2.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlusActivityABC", abc("e2", "1.2.2")), (V{"2.5", "PC", ""}));
  // Exam texts go out as they are stored, without the trailing space that sentence texts get;
  // several texts travel as separate answers.
  EXPECT_EQ(Requests(), (V{"en.sent.score|the cat is big", "en.retell.score|good morning teacher/the sun is red"}));
  V logs = Logs();
  ASSERT_EQ(logs.size(), 2u);
  // The whole line is compared, which fixes the order of the fields. The log carries the marks,
  // 3.2, and not the cloud's 80, and datFileName is empty for this cloud result.
  EXPECT_EQ(logs[0],
            "unitType=131;unitId=12;senId=1.1.1;wavFileName=e1;datFileName=;actionType=3;taskId=9;evalModel=1;"
            "score=3.2;scoreType=0;evalType=3;questionType=10;openEvalType=0;recordId=rid-en.sent.score");
  EXPECT_NE(logs[1].find("evalType=4;questionType=11;openEvalType=4;"), std::string::npos) << logs[1];

  // From 1, every attempt failing: two attempts, then the local engine, the count back to 0.
  Fail("en.sent.score");
  // Starting from 1, two failed attempts bring the count to 3.
  app_->runner().SetCloudEvalFailCount(1);
  const V offline = Ask("JsExt.SonaloSpeechEvalPlusActivityABC", abc("e1", "1.1.1"));
  ASSERT_EQ(offline.size(), 3u);
  EXPECT_GT(eval::ParseScore(offline[0]), 0);
  EXPECT_EQ(offline[2], "");
  // Two requests from the first half plus two attempts, each replayed once, make six.
  EXPECT_EQ(Requests().size(), 6u);
  // Two failures and the local result, in any order.
  logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  // The offline result names the sentence file it was scored with, in contrast to the empty
  // datFileName of the cloud log above.
  const std::string sentences =
      "datFileName=" + (app_->dir() / "unit_zip_dl" / "AcitivityRes" / "act1" / "sents.dat").string();
  // Both pieces must be found in the same log, so a path in one and an evalType in another would
  // not do.
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [&](const std::string& log) {
                            return log.find(sentences) != std::string::npos &&
                                   log.find(";evalType=1") != std::string::npos;
                          }),
            1)
      << testing::PrintToString(logs);
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 0);

  // From 3: VbxEvalCOT for part C, in the stream form; no request.
  app_->runner().SetCloudEvalFailCount(3);
  const V scorer = Ask("JsExt.SonaloSpeechEvalPlusActivityABC", abc("e2", "1.2.2"));
  ASSERT_EQ(scorer.size(), 3u);
  EXPECT_EQ(scorer[1], "PC");
  // Stream form means that printing the parsed value again gives the same text, so a padded "3.0"
  // would fail here.
  EXPECT_EQ(scorer[0], eval::StreamNumber(eval::ParseScore(scorer[0])));
  EXPECT_EQ(Requests().size(), 6u);
  logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  // Part C is scored with the dictionary, where the part A result above named sents.dat.
  EXPECT_NE(logs[0].find("dict.txt;actionType=3;taskId=9;evalModel=1;"), std::string::npos) << logs[0];
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 0);

  // No slot, a wrong list: ("0.0", "", "") and no reply.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlusActivityABC", abc("e1", "1.1")), (V{"0.0", "", ""}));
  // No reply is the expected outcome, so the wait is cut to two seconds instead of the usual
  // minute.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPlusActivityABC", [](embed::ListValue& a) { a.SetString(0, "e1"); }, 2s), V{});
  // Covers both calls above: neither the missing slot nor the wrong list is reported to the
  // companion.
  EXPECT_TRUE(Logs().empty());
}

// Shows that these jobs do not depend on the FILE thread, and that action 19 stays silent when it
// is scored offline.
TEST_F(SonaloBindingTest, PartJobsRunOnThePoolWhileFileIsBusy) {
  ExamUnit(app_->dir() / "unit_zip_dl" / "3" / "25");
  fs::copy_file(app_->dir() / "unit_zip_dl" / "3" / "25" / "2.wav", app_->dir() / "temp" / "e2.wav");
  auto job = [](const std::string& key, int action) {
    return [=](embed::ListValue& a) {
      a.SetString(0, "e2"), a.SetInt(1, 25), a.SetInt(2, 3), a.SetString(3, key), a.SetInt(4, 1), a.SetInt(5, 9);
      a.SetInt(6, action);
    };
  };
  // FILE held by a task: the job still answers from the pool.
  std::promise<void> release;
  // A shared future can be copied into the posted task, which a plain future cannot.
  std::shared_future<void> hold = release.get_future().share();
  ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [hold] { hold.wait(); }));
  // Were the job queued on FILE, it would sit behind the waiting task and Ask would run out of
  // time.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPartAbc#j", job("1.2.2", 3)), (V{"2.5", "PC", ""}));
  // The task has to be let go before the fixture is torn down, or the FILE thread would stay
  // blocked.
  release.set_value();
  V logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("unitType=3;unitId=25;senId=1.2.2;wavFileName=e2;datFileName=" +
                         (app_->dir() / "unit_zip_dl" / "3" / "25" / "dict.txt").string()),
            std::string::npos)
      << logs[0];

  // Action 19 with the count at 3: scored offline and logged, no reply, the count 0.
  app_->runner().SetCloudEvalFailCount(3);
  // The five seconds bound the wait for a reply that must not come; the log read next proves that
  // the job did run.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPartAbc", job("1.2.2", 19), 5s), V{});
  logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("dict.txt;actionType=19;taskId=9;evalModel=1;"), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find(";evalType=1"), std::string::npos) << logs[0];
  EXPECT_EQ(app_->runner().GetCloudEvalFailCount(), 0);
  // With the count at 0 and a good cloud the reply comes.
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEvalPartAbc", job("1.2.2", 19)), (V{"2.5", "PC", ""}));
  // The first and the last job asked the cloud; the offline one between them added nothing.
  EXPECT_EQ(Requests().size(), 2u);
  Logs();
}

// The first half switches one unit between its two text sources, the second runs three evaluations
// side by side.
TEST_F(SonaloBindingTest, RemoteUnitsAndEvaluationsAtOnce) {
  app_->SentenceFile("unit_zip_dl/41/5/sents.dat", {"good morning teacher"});
  // The unit has both a sentence file and a data.json with different texts, so the request reveals
  // which one was read.
  std::ofstream(app_->dir() / "unit_zip_dl" / "41" / "5" / "data.json") << R"({"detailList":[{"content":"Long text."}]})";
  const std::string r = Wav("r", 2);
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEval", Unit8(r, 5, 41, "sents.dat", 0)), (V{"80.0", "<list>", ""}));
  // For this unit type the flag decides the source: with it set, data.json is read and evaluated
  // as a paragraph. Unit type 131 in the first test reads data.json without the flag.
  app_->runner().SetRemoteUnitResource(true);
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEval", Unit8(r, 5, 41, "sents.dat", 0)), (V{"60.0", "<list>", ""}));
  app_->runner().SetRemoteUnitResource(false);
  EXPECT_EQ(Requests(), (V{"en.sent.score|good morning teacher ", "en.pred.score|Long text. "}));
  Logs();

  // A FILE evaluation and two pool jobs at once: each reply carries its own result.
  ExamUnit(app_->dir() / "unit_zip_dl" / "3" / "25");
  for (const char* rec : {"1", "2"})
    fs::copy_file(app_->dir() / "unit_zip_dl" / "3" / "25" / (std::string(rec) + ".wav"),
                  app_->dir() / "temp" / ("e" + std::string(rec) + ".wav"));
  // The delay makes the three evaluations overlap; with instant answers they might finish one
  // after another.
  server_->SetResultDelayMs(300);
  auto job = [](const std::string& rec, const std::string& key) {
    return [=](embed::ListValue& a) {
      a.SetString(0, rec), a.SetInt(1, 25), a.SetInt(2, 3), a.SetString(3, key), a.SetInt(4, 1), a.SetInt(5, 9);
      a.SetInt(6, 3);
    };
  };
  const std::vector<std::pair<std::string, std::function<void(embed::ListValue&)>>> requests = {
      {"JsExt.SonaloSpeechEval#file", Unit8(r, 5, 41, "sents.dat", 0)},
      {"JsExt.SonaloSpeechEvalPartAbc#a", job("e1", "1.1.1")},
      {"JsExt.SonaloSpeechEvalPartAbc#c", job("e2", "1.2.2")}};
  const size_t before = browser_->sent().size();
  // The messages go out back to back without Ask, which would wait for each reply in turn.
  for (const auto& [name, fill] : requests) {
    auto m = ProcessMessage::Create(name);
    fill(*m->GetArgumentList());
    EXPECT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m));
  }
  for (int i = 0; i < 3000 && browser_->sent().size() < before + 3; ++i) std::this_thread::sleep_for(10ms);
  // The replies can arrive in any order, so they are sorted by name. The suffixes after "#" keep
  // the two part jobs apart.
  std::map<std::string, V> replies;
  // Taken as one copy, so the loop works on a list that no longer changes.
  const auto sent = browser_->sent();
  for (size_t i = before; i < sent.size(); ++i) {
    V texts;
    for (size_t k = 0; k < sent[i]->GetArgumentList()->GetSize(); ++k)
      texts.push_back(sent[i]->GetArgumentList()->GetType(k) == embed::ValueType::kString
                          ? sent[i]->GetArgumentList()->GetString(k)
                          : "<list>");
    replies[sent[i]->GetName()] = texts;
  }
  EXPECT_EQ(replies, (std::map<std::string, V>{{"JsExt.SonaloSpeechEval#file", {"80.0", "<list>", ""}},
                                                {"JsExt.SonaloSpeechEvalPartAbc#a", {"3.2", "PA", ""}},
                                                {"JsExt.SonaloSpeechEvalPartAbc#c", {"2.5", "PC", ""}}}));
  EXPECT_EQ(Logs().size(), 3u);
}

// Looks questions up by part and question id and checks how marks, part id and full marks come
// back.
TEST_F(SonaloBindingTest, NewPartJobFindsTheQuestionInDataJson) {
  fs::create_directories(app_->dir() / "unit_zip_dl" / "4" / "8");
  // The ids in partIds match partList by position, so 9 means the second part. That part holds
  // question 1 twice, with "first" and with "Well…", to show which of the two is used.
  std::ofstream(app_->dir() / "unit_zip_dl" / "4" / "8" / "data.json") << R"({"partIds":"5,9","partList":[
    {"actionList":[{"priority":1,"questionList":[{"id":1,"evalContent":"wrong part","score":9,"questionType":10}]}]},
    {"actionList":[
      {"priority":1,"questionList":[{"id":1,"evalContent":"first","score":3,"questionType":10}]},
      {"priority":1,"questionList":[{"id":1,"evalContent":"Well…","score":5,"questionType":10},
                                    {"id":2,"evalContent":"Tell me about it.","score":5,"questionType":11,"openEvalType":0},
                                    {"id":3,"evalContent":"red|blue","score":4,"questionType":11,"openEvalType":5}]}]}]})";
  const std::string r = Wav("r", 2);
  // The question id is entry 5 and the part id entry 6. Entries 7 to 9 show up in the log as
  // evalModel=2, taskId=7 and actionType=5.
  auto ask = [](int question, int part) {
    return [=](embed::ListValue& a) {
      a.SetString(0, "r"), a.SetInt(1, 8), a.SetInt(2, 4), a.SetString(3, "s1"), a.SetInt(4, 1), a.SetInt(5, question);
      a.SetInt(6, part), a.SetInt(7, 2), a.SetInt(8, 7), a.SetInt(9, 5);
    };
  };
  Result("en.word.score", 85);
  // The later match wins; 85 of 5 marks is 4.25, a tie rounded up.
  EXPECT_EQ(Ask("JsExt.SonaloNewSpeechEvalPartAbc#n", ask(1, 9)), (V{"4.3", "9", "5", ""}));
  // Type 11 with openEvalType 0 is read as a paragraph: 60 of 100 on 5 marks is 3.0.
  EXPECT_EQ(Ask("JsExt.SonaloNewSpeechEvalPartAbc", ask(2, 9)), (V{"3.0", "9", "5", ""}));
  // openEvalType 5 scores zero without a request, yet the reply still names the part and its full
  // marks of 4, because the question was found.
  EXPECT_EQ(Ask("JsExt.SonaloNewSpeechEvalPartAbc", ask(3, 9)), (V{"0.0", "9", "4", ""}));
  // An unknown part id selects the first part.
  EXPECT_EQ(Ask("JsExt.SonaloNewSpeechEvalPartAbc", ask(1, 77)), (V{"7.2", "77", "9", ""}));
  // Part 9 has no question 4, so the part id is empty and the full marks are 0.
  EXPECT_EQ(Ask("JsExt.SonaloNewSpeechEvalPartAbc", ask(4, 9)), (V{"0.0", "", "0", ""}));
  EXPECT_EQ(Ask("JsExt.SonaloNewSpeechEvalPartAbc", [](embed::ListValue& a) { a.SetString(0, "r"); }, 2s), V{});
  // Three of the six calls reach the cloud. The ellipsis stays a single character here, while the
  // page text of SpeechEvalPlus turns it into three dots.
  EXPECT_EQ(Requests(), (V{"en.word.score|Well\xE2\x80\xA6 ", "en.pred.score|Tell me about it ", "en.sent.score|wrong part "}));
  const V logs = Logs();
  // The wrong list is the one call without a log; the two zero scores and the missing question are
  // reported like the others.
  ASSERT_EQ(logs.size(), 5u);
  EXPECT_EQ(logs[0],
            "unitType=4;unitId=8;senId=s1;wavFileName=r;datFileName=;actionType=5;taskId=7;evalModel=2;score=4.3;"
            "scoreType=0;evalType=4;questionType=10;openEvalType=0;recordId=rid-en.word.score");
  EXPECT_NE(logs[2].find("questionType=11;openEvalType=5;recordId="), std::string::npos) << logs[2];
  // With no question to describe, the log falls back to questionType 0.
  EXPECT_NE(logs[4].find("score=0;scoreType=0;evalType=4;questionType=0;openEvalType=0;"), std::string::npos)
      << logs[4];
}

// Full marks out of range refuse the question: no request, "0" marks, never a negative score.
TEST_F(SonaloBindingTest, NewPartJobRefusesFullMarksOutOfRange) {
  fs::create_directories(app_->dir() / "unit_zip_dl" / "4" / "8");
  Wav("r", 2);
  // At 80 of 100, the accepted 1000 marks become 800.0.
  Result("en.word.score", 80);
  // 1000 is the highest value accepted and 1001 the first one refused. The largest int guards
  // against overflow when marks are computed.
  const struct {
    const char* score;
    V reply;
  } cases[] = {
      {"-1", {"0.0", "", "0", ""}},
      {"2147483647", {"0.0", "", "0", ""}},
      {"1001", {"0.0", "", "0", ""}},
      {"1000", {"800.0", "9", "1000", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    // The file is rewritten for each case, so the job has to read it anew every time and must not
    // keep an earlier version.
    std::ofstream(app_->dir() / "unit_zip_dl" / "4" / "8" / "data.json", std::ios::trunc)
        << R"({"partIds":"9","partList":[{"actionList":[{"priority":1,"questionList":[)"
        << R"({"id":1,"evalContent":"Well","questionType":10,"score":)" << c.score << "}]}]}]}";
    EXPECT_EQ(Ask("JsExt.SonaloNewSpeechEvalPartAbc", [](embed::ListValue& a) {
                a.SetString(0, "r"), a.SetInt(1, 8), a.SetInt(2, 4), a.SetString(3, "s1"), a.SetInt(4, 1);
                a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 2), a.SetInt(8, 7), a.SetInt(9, 5);
              }),
              c.reply);
    // An empty part id marks a refusal. The total can be compared directly because the accepted
    // case comes last: it stays 0 until then and ends at 1.
    EXPECT_EQ(Requests().size(), c.reply[1].empty() ? 0u : 1u);
    Logs();
  }
}

// Follows a recording from the page's base64 data through saving, encoding and the cloud to the
// reply, then scores the same file locally.
TEST_F(SonaloBindingTest, SaveAudioThenEvaluateEndToEnd) {
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {"good morning teacher"});
  std::string pcm = vbx_fixtures::SpeechPcm("Good morning teacher.", companion_->run().string());
  ASSERT_FALSE(pcm.empty());
  const fs::path raw = companion_->run() / "speech.pcm";
  std::ofstream(raw, std::ios::binary) << pcm;
  // The data is written as one line, without the line breaks base64 adds by default.
  Shell("base64 -w0 " + raw.string() + " > " + (app_->dir() / "temp" / "hand.data").string());
  const V saved = Ask("JsExt.SonaloSaveAudio", [](embed::ListValue& a) { a.SetString(0, "hand"); });
  ASSERT_EQ(saved.size(), 1u);
  // A plain WAV header takes 44 bytes and the samples follow unchanged. The reply's single entry
  // is the new file's name, used as the recording from here on.
  ASSERT_EQ(fs::file_size(app_->dir() / "temp" / (saved[0] + ".wav")), pcm.size() + 44);
  EXPECT_EQ(Ask("JsExt.SonaloSpeechEval#t", Unit8(saved[0], 7, 2, "sents.dat", 0)), (V{"80.0", "<list>", ""}));
  const auto evals = server_->Evaluations();
  ASSERT_EQ(evals.size(), 1u);
  EXPECT_EQ(evals[0].ref_text, "good morning teacher ");
  EXPECT_EQ(evals[0].user_id, "-1");
  // Samples have two bytes, so pcm.size() / 4 is half the number of samples. At least that much
  // speech has to survive the encoding, with room for trimmed edges.
  EXPECT_GT(sonalo_cloud::CheckOggSpeex(evals[0].audio).decoded, static_cast<long long>(pcm.size() / 4));
  // Missing data is answered with one empty string, so the page is not left waiting.
  EXPECT_EQ(Ask("JsExt.SonaloSaveAudio", [](embed::ListValue& a) { a.SetString(0, "none"); }), V{""});
  // The custom evaluation: the local engine alone, logged as type 0.
  const V custom = Ask("JsExt.SonaloSpeechEvalCustom", [&](embed::ListValue& a) {
    // The sentence file is given here as a path inside the application folder, not as a unit and a
    // bare name.
    a.SetString(0, saved[0]), a.SetInt(1, 5), a.SetInt(2, 6), a.SetString(3, "unit_zip_dl/2/7/sents.dat"), a.SetInt(4, 0);
  });
  ASSERT_EQ(custom.size(), 3u);
  // The score depends on the local models, so only its one-decimal form is checked.
  EXPECT_EQ(custom[0], eval::OneDecimal(eval::ParseScore(custom[0])));
  EXPECT_EQ(server_->Evaluations().size(), 1u);
  const V logs = Logs();
  // The cloud evaluation and the custom one are logged; neither of the two save requests is.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_NE(logs[1].find("unitType=0;unitId=0;senId=0;wavFileName=" + saved[0]), std::string::npos) << logs[1];
  EXPECT_NE(logs[1].find(";evalType=3"), std::string::npos) << logs[1];
}

// An application folder the system names with characters GBK lacks, whose GBK text stands for
// another folder already, and beside it the folder that text would name: every evaluation reads
// its recording and its texts (a unit's or an activity's "data.json", a package's "list.xml")
// in the runner's folder and none in the look-alike, which holds other files of the same names.
TEST_F(SonaloBindingTest, EvaluationsReadTheFolderTheSystemNamed) {
  // Index 0 is the folder the runner will use, index 1 the one its converted name would lead to.
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_->dir());
  const fs::path other = runner_test::FolderThatTakesTheirText(app_->dir());
  ASSERT_FALSE(other.empty());
  const char* owner[] = {"real", "lookalike"};
  for (int i = 0; i < 2; ++i) {
    // Both folders get the same file names, but the texts start with "real" or "lookalike" and the
    // recordings last 2 s and 1 s. A file read from the wrong place is thus visible in the request
    // text or the audio length.
    const fs::path& f = folders[i];
    const std::string who = owner[i];
    fs::create_directories(f / "temp");
    Shell("sox -n -r 16000 -c 1 -b 16 '" + (f / "temp" / "r.wav").string() + "' synth " + std::to_string(2 - i) +
          " sine 300");
    auto write = [&](const fs::path& relative, const std::string& text) {
      fs::create_directories((f / relative).parent_path());
      std::ofstream(f / relative) << text;
    };
    write("unit_zip_dl/131/3/data.json", R"({"detailList":[{"content":")" + who + R"( passage"}]})");
    write("unit_zip_dl/2/11/data.json",
          R"({"partIds":"5","partList":[{"actionList":[{"priority":1,"questionList":[{"id":8,"score":10,)"
          R"("openEvalType":4,"questionType":11,"evalContent":")" +
              who + R"( question"}]}]}]})");
    write("unit_zip_dl/AcitivityRes/act/data.json", R"({"detailList":[{"content":")" + who + R"( activity"}]})");
    // Section 1, item 2 and recording 3 give the key "1.2.3" that the two part messages below use.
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
  // The folder is set from the name as the system holds it. Going through GBK text here would lose
  // the very characters the test is about.
  app_->runner().SetAppFolder(path::FsPath::FromSystem(folders[0].string()));

  struct Case {
    const char* message;
    std::function<void(embed::ListValue&)> fill;
    const char* request;
  };
  // One message for each way of finding a text: a remote unit, an activity's passage, an
  // activity's list.xml, a unit's list.xml and a question in data.json.
  const Case cases[] = {
      {"JsExt.SonaloSpeechEval", Unit8("r", 3, 131, "", 0), "en.pred.score|real passage "},
      {"JsExt.SonaloSpeechEvalActivity",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 1), a.SetString(2, "act"), a.SetString(3, ""), a.SetInt(4, 0);
         a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
       },
       "en.pred.score|real activity "},
      {"JsExt.SonaloSpeechEvalPlusActivityABC",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 0), a.SetInt(2, 0), a.SetInt(3, 0), a.SetInt(4, 12), a.SetString(5, "act");
         a.SetString(6, "1.2.3"), a.SetInt(7, 131), a.SetInt(8, 1), a.SetInt(9, 9), a.SetInt(10, 3);
       },
       "en.retell.score|real part"},
      {"JsExt.SonaloSpeechEvalPartAbc",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 12), a.SetInt(2, 3), a.SetString(3, "1.2.3"), a.SetInt(4, 1);
         a.SetInt(5, 9), a.SetInt(6, 3);
       },
       "en.retell.score|real part"},
      {"JsExt.SonaloNewSpeechEvalPartAbc",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 11), a.SetInt(2, 2), a.SetString(3, "s1"), a.SetInt(4, 1), a.SetInt(5, 8);
         a.SetInt(6, 5), a.SetInt(7, 1), a.SetInt(8, 9), a.SetInt(9, 3);
       },
       "en.retell.score|real question"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const size_t before = server_->Evaluations().size();
    // Any reply will do here; what counts is the request checked below.
    ASSERT_FALSE(Ask(c.message, c.fill).empty());
    const auto evaluations = server_->Evaluations();
    ASSERT_EQ(evaluations.size(), before + 1);
    // The decoded sample count of the same evaluation is then divided by 16000 to get seconds, and
    // the tolerance of 0.1 rules out the one-second file.
    EXPECT_EQ(Requests().back(), c.request);
    // Two seconds: the runner's recording, not the look-alike's one.
    EXPECT_NEAR(double(sonalo_cloud::CheckOggSpeex(evaluations.back().audio).decoded) / 16000, 2.0, 0.1);
  }
  Logs();
}

}  // namespace

// The speech-evaluation service binding from a page's side: requests through the message
// router, the library double (libmsc.so copied into the program folder, loaded as the real one),
// replies and evaluation logs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/bindings/tests/companion_logs.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/eval/iflytek_session.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/eval/score_rules.h"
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

// Expected texts take the route wide, ANSI, UTF-8, so a literal passed here must hold only
// characters the ANSI code page has; others would not come through unchanged.
std::string Utf8(const wchar_t* text) { return codepage::AnsiToUtf8(codepage::WideToAnsi(text)); }

// The double's control functions, from the same file the client loads.
struct Double {
  // Null until Start(true) opens the copied file, so tests that run without the library must not
  // call the functions below. Nothing here closes the handle.
  void* lib = nullptr;
  // dlsym yields a bare pointer, so the caller has to spell out the exact function type; neither
  // the compiler nor this cast checks it. A misspelt name gives null and the call through it
  // crashes.
  template <typename Fn>
  Fn F(const char* name) {
    return reinterpret_cast<Fn>(dlsym(lib, name));
  }
  std::string Journal() { return F<const char* (*)()>("mscdouble_journal")(); }
  std::string Audio() {
    unsigned int n = 0;
    // The length comes back beside the pointer because samples contain zero bytes; building the
    // string from the pointer alone would cut the audio at the first of them.
    const char* p = F<const char* (*)(unsigned int*)>("mscdouble_audio")(&n);
    return std::string(p, n);
  }
};

// Fixture that plays the page. A test calls Start first, lays out unit files and recordings in the
// application folder, sends requests with Ask, then compares the reply, the journal kept by the
// library double and the logs the companion received. The double and the runner keep state between
// requests of one test, so the order of requests matters: a login made by the first is not
// repeated by the next, and the journal grows until it is reset.
class IflytekBindingTest : public FileThreadTest {
 protected:
  void Start(bool withLibrary) {
    FileThreadTest::SetUp();
    // The companion has to listen before the runner exists, since evaluation logs go to it;
    // TearDown drops the two in the opposite order.
    companion_ = std::make_unique<eval_test::CompanionLogs>("vbx_ib_");
    ASSERT_TRUE(companion_->listening());
    app_ = std::make_unique<eval_test::EvalApp>();
    app_->runner().Init("");
    app_->runner().SetXfSpeechEvaluationAppId("app-1");
    // Points the user data folder at the test's own folder. The variable belongs to the whole
    // process and is not put back here.
    setenv("XDG_DATA_HOME", app_->dir().c_str(), 1);
    if (withLibrary) {
      fs::copy_file(MSC_DOUBLE_FILE, app_->dir() / "libmsc.so");
      // The dynamic loader recognises a library by its file, so opening the same path the client
      // loads gives the same instance. That is what lets the control functions steer, and the
      // journal show, the client's own calls.
      double_.lib = dlopen((app_->dir() / "libmsc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(double_.lib, nullptr);
    }
    browser_ = embed::MakeRef<FakeBrowser>();
  }
  void TearDown() override {
    // app_ is still null when Start stopped at the listening check, hence the test. The runner is
    // shut down before its owner goes, and the companion goes last so that it outlives the sender.
    if (app_) app_->runner().Shutdown();
    app_.reset();
    companion_.reset();
    FileThreadTest::TearDown();
  }
  // The reply's entries; a list shows as its numbers joined by "/".
  V Ask(const std::string& name, const std::function<void(embed::ListValue&)>& fill,
        std::chrono::milliseconds wait = 60s) {
    auto request = ProcessMessage::Create(name);
    fill(*request->GetArgumentList());
    // The reply is found by position: whatever the browser gets next after this count is taken as
    // the answer. Requests therefore have to go one at a time, each waited for before the next.
    const size_t before = browser_->sent().size();
    EXPECT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, request)) << name;
    // The reply need not be there when the router returns, so the browser is polled every 5 ms
    // until the deadline. A test that expects no reply runs out the whole wait, which is why such
    // calls pass 2s instead of the default 60s.
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      if (browser_->sent().size() > before) {
        auto m = browser_->sent()[before];
        // The name must come back whole, including a suffix such as "#t", by which a page can tell
        // its replies apart.
        EXPECT_EQ(m->GetName(), name);
        V out;
        for (size_t i = 0; i < m->GetArgumentList()->GetSize(); ++i) {
          if (m->GetArgumentList()->GetType(i) == embed::ValueType::kList) {
            auto list = m->GetArgumentList()->GetList(i);
            std::string joined;
            // The separator goes before every number but the first: 80 and 50 give "[80/50]", one
            // number gives "[91.2]", an empty list gives "[]".
            for (size_t k = 0; k < list->GetSize(); ++k)
              joined += (k ? "/" : "") + eval::StreamNumber(list->GetDouble(k));
            out.push_back("[" + joined + "]");
          } else if (m->GetArgumentList()->GetType(i) == embed::ValueType::kInt) {
            out.push_back(std::to_string(m->GetArgumentList()->GetInt(i)));
          } else {
            out.push_back(m->GetArgumentList()->GetString(i));
          }
        }
        return out;
      }
      std::this_thread::sleep_for(5ms);
    }
    // No reply in time. Tests of ignored requests compare with this empty vector; a reply of empty
    // strings, such as {"", "4", ""}, still has its entries and differs from it.
    return {};
  }
  // Waits up to 2.5 s (500 times 5 ms) for the runner's queue to empty, then 20 ms more for the
  // last message to reach the companion. The tests rely on each call returning just the logs since
  // the previous one, so a count covers all requests made in between.
  V Logs() {
    for (int i = 0; i < 500 && app_->runner().PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
    return companion_->TakeFields();
  }
  // A recording of `bytes` sample bytes (an even count).
  std::string Wav(const std::string& name, int bytes) {
    // Samples are 16-bit mono, two bytes each, so the length given to sox is half the byte count:
    // 100000 bytes are 50000 samples, 3.125 s at 16000 Hz. The file goes to "temp", and the name
    // is returned without its extension, as the requests carry it.
    Shell("sox -r 16000 -n -r 16000 -c 1 -b 16 " + (app_->dir() / "temp" / (name + ".wav")).string() + " synth " +
          std::to_string(bytes / 2) + "s sine 300");
    return name;
  }

  // Declared before app_, so that it also outlives the runner if the members are destroyed without
  // TearDown having reset them.
  std::unique_ptr<eval_test::CompanionLogs> companion_;
  std::unique_ptr<eval_test::EvalApp> app_;
  // Made anew by Start; its list of sent messages is what Ask indexes.
  RefPtr<FakeBrowser> browser_;
  VbxMessageRouter router_;
  Double double_;
};

// Fills the eight-entry request. The last three values differ so that the log shows where each
// went: 1 appears as evalModel, 9 as taskId and 3 as actionType. Everything is captured by value,
// since the filler may be kept in a table and run after the arguments are gone.
auto Task(const std::string& rec, int unitId, int unitType, const std::string& file, int index) {
  return [=](embed::ListValue& a) {
    a.SetString(0, rec), a.SetInt(1, unitId), a.SetInt(2, unitType), a.SetString(3, file), a.SetInt(4, index);
    a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
  };
}

TEST_F(IflytekBindingTest, SentenceAndWordSessionsThroughTheLibrary) {
  Start(true);
  app_->SentenceFile("unit_zip_dl/5/1200/sents.dat", {"the cat is big", "hello"});
  // 100000 bytes need several blocks. The expected split is 32000, 32000 and 36000: a remainder of
  // up to 64000 bytes goes out whole, so the last block can be larger than the others.
  const std::string rec = Wav("r", 100000);
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation#t", Task(rec, 1200, 5, "sents.dat", 0)), (V{"69.1", "[80/50]", ""}));
  const std::string journal = double_.Journal();
  // Comparing the whole journal also proves that there was one login and one session, in this
  // order. The text length is that of header, line break and sentence: 9 + 2 + 14 = 25; the final
  // line feed is the journal's. The first block is marked 1, later ones 2, and an empty block
  // marked 4 ends the audio.
  EXPECT_EQ(journal,
            "login appid = app-1\n"
            "begin sub=ise,category=read_sentence,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000\n"
            "text 25 [content]\r\nthe cat is big\n"
            "audio 32000 1\naudio 32000 2\naudio 36000 2\naudio 0 4\nresult\nend sid-1\n")
      << journal;
  // Only the samples went out, byte for byte.
  EXPECT_EQ(double_.Audio(), Shell("sox " + (app_->dir() / "temp" / "r.wav").string() + " -t raw -"));
  V logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0],
            "unitType=5;unitId=1200;senId=0;wavFileName=r;datFileName=;actionType=3;taskId=9;evalModel=1;score=69.1;"
            "evalType=2");

  // A word, plain form: read_word, the unrounded score in the log; 64000 bytes in one block.
  double_.F<void (*)()>("mscdouble_reset")();
  // The library's scores are multiplied by 20 to reach the 0..100 scale: 4.56 becomes 91.2, for
  // the total and for the single word alike.
  double_.F<void (*)(const char*, int)>("mscdouble_set_scores")("4.56,4.56", 0);
  Wav("w", 64000);
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", [](embed::ListValue& a) {
              Task("w", 1200, 5, "sents.dat", 1)(a);
              // Removed from the back, because taking out an entry moves the later ones down; five
              // entries remain, the form without task numbers.
              a.Remove(7), a.Remove(6), a.Remove(5);
            }),
            (V{"91.2", "[91.2]", ""}));
  // A sentence of one word goes under the "[word]" header: 6 + 2 + 5 = 13 bytes. The 64000 bytes
  // of audio are the largest recording expected in a single block.
  EXPECT_NE(double_.Journal().find("text 13 [word]\r\nhello\naudio 64000 1\naudio 0 4\n"), std::string::npos)
      << double_.Journal();
  logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("score=91.2;evalType=2"), std::string::npos) << logs[0];
  EXPECT_EQ(double_.Journal().find("fault"), std::string::npos) << double_.Journal();
}

// A result no score can be read from is a failure with a text for the page, never a score of 0:
// no XML, no total, a total or a word score that is no finite number.
TEST_F(IflytekBindingTest, ResultsWithoutAScoreAreAFailureWithAText) {
  Start(true);
  app_->SentenceFile("unit_zip_dl/5/1200/sents.dat", {"the cat is big"});
  const std::string rec = Wav("r", 64000);
  const V failure{"0.0", "[]", Utf8(L"测评异常:测评结果无法识别")};
  // The "cut" case ends inside the attribute's value, where a lenient reader could still pick up a
  // total of 4. In the case beyond float, 1e308 is a finite double but far above the largest
  // float, about 3.4e38, so a check made on the double alone would let it pass.
  const struct {
    const char* what;
    const char* text;    // the result as it is, or null for the scores' XML
    const char* scores;  // total, then the words
  } cases[] = {
      {"empty", "", nullptr},
      {"no XML", "502 Bad Gateway", nullptr},
      {"cut", "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml_result><read_sentence><rec_paper><read_chapter "
              "total_score=\"4",
       nullptr},
      {"no scored element", "<xml_result/>", nullptr},
      {"no total", nullptr, ""},
      {"a NaN total", nullptr, "nan,4"},
      {"a total beyond float", nullptr, "1e308,4"},
      {"an infinite word", nullptr, "3,inf"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    double_.F<void (*)()>("mscdouble_reset")();
    // Only the rows with a score list set it; an empty list is a row of its own and stands for a
    // result without a total.
    if (k.scores != nullptr) double_.F<void (*)(const char*, int)>("mscdouble_set_scores")(k.scores, 0);
    // Called for every row, also with null, so that a text given by an earlier row cannot hide the
    // scores of this one.
    double_.F<void (*)(const char*)>("mscdouble_set_result_text")(k.text);
    EXPECT_EQ(Ask("JsExt.SpeechEvaluation", Task(rec, 1200, 5, "sents.dat", 0)), failure);
    const V logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    // The failure is logged all the same, as a plain 0, while the page gets "0.0" with the text.
    EXPECT_NE(logs[0].find(";score=0;"), std::string::npos) << logs[0];
  }
}

TEST_F(IflytekBindingTest, BlocksEndpointAndFailures) {
  Start(true);
  app_->SentenceFile("unit_zip_dl/5/1200/sents.dat", {"the cat is big"});
  // Two bytes more than the largest single block: 32000 go first and the remaining 32002 follow as
  // one block.
  const std::string rec = Wav("r", 64002);
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", Task(rec, 1200, 5, "sents.dat", 0))[0], "69.1");
  EXPECT_NE(double_.Journal().find("audio 32000 1\naudio 32002 2\naudio 0 4\n"), std::string::npos);
  // Endpoint after the first block: the rest is not sent.
  double_.F<void (*)()>("mscdouble_reset")();
  // The double reports the end of speech after one block. Of the 200000 bytes only 32000 may go
  // out, yet the empty closing block marked 4 is still due, or the session would lack its end of
  // audio.
  double_.F<void (*)(int)>("mscdouble_endpoint_after")(1);
  Wav("long", 200000);
  Ask("JsExt.SpeechEvaluation", Task("long", 1200, 5, "sents.dat", 0));
  EXPECT_NE(double_.Journal().find("begin"), std::string::npos);
  EXPECT_NE(double_.Journal().find("audio 32000 1\naudio 0 4\n"), std::string::npos) << double_.Journal();
  // A failed begin and result: the session still ends; the last failure is replied.
  double_.F<void (*)()>("mscdouble_reset")();
  double_.F<void (*)(int)>("mscdouble_fail_result")(10114);
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", Task(rec, 1200, 5, "sents.dat", 0)),
            (V{"0.0", "[]", Utf8(L"测评结果获取失败 错误码 10114")}));
  // The session was begun, so it has to be ended although fetching its result failed.
  EXPECT_NE(double_.Journal().find("end sid-"), std::string::npos);
  // No text anywhere: the error, a session end without a session, a log with 0.
  double_.F<void (*)()>("mscdouble_reset")();
  // Neither the unit folder nor the file exists. No login shows in the journal, since the runner
  // has been logged in from the first request of this test on.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", Task(rec, 1, 5, "none.dat", 0)),
            (V{"0.0", "[]", Utf8(L"加载测评文本失败")}));
  EXPECT_EQ(double_.Journal(), "end (null)\n");
  // One log for each of the four requests so far, the two failed ones included, as none was
  // collected earlier.
  EXPECT_EQ(Logs().size(), 4u);
  // A wrong list: no score, no log, answered from FILE.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", [](embed::ListValue& a) { a.SetInt(0, 1); }), (V{"", "[]", ""}));
  EXPECT_TRUE(Logs().empty());
}

TEST_F(IflytekBindingTest, LoginIsRetriedOnTheNextRequest) {
  Start(true);
  app_->SentenceFile("unit_zip_dl/5/1200/sents.dat", {"the cat is big"});
  const std::string rec = Wav("r", 32000);
  // Three refusals are just what one request uses up: it tries three times and gives up, and the
  // next request finds the service willing. With more refusals arranged, the second request would
  // fail too.
  double_.F<void (*)(int, int)>("mscdouble_fail_logins")(3, 10407);
  const std::string notReady = Utf8(L"测评引擎初始化失败");
  // Without a login the score is an empty string, unlike the "0.0" of an evaluation that began and
  // failed.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", Task(rec, 1200, 5, "sents.dat", 0)), (V{"", "[]", notReady}));
  EXPECT_EQ(double_.Journal(), "login appid = app-1\nlogin appid = app-1\nlogin appid = app-1\n");
  EXPECT_FALSE(app_->runner().IsIflytekLoggedIn());
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", Task(rec, 1200, 5, "sents.dat", 0))[0], "69.1");
  EXPECT_TRUE(app_->runner().IsIflytekLoggedIn());
  // An empty id never calls the login.
  app_->runner().SetIflytekLoggedIn(false);
  app_->runner().SetXfSpeechEvaluationAppId("");
  double_.F<void (*)()>("mscdouble_reset")();
  EXPECT_EQ(Ask("JsExt.SpeechEvaluation", Task(rec, 1200, 5, "sents.dat", 0)), (V{"", "[]", notReady}));
  EXPECT_EQ(double_.Journal(), "");
  // The result is dropped; the call is made to let pending logs go out before the runner shuts
  // down.
  Logs();
}

TEST_F(IflytekBindingTest, PlusScoresWordsOfTheItemOrThePassage) {
  Start(true);
  fs::create_directories(app_->dir() / "unit_zip_dl" / "5" / "1200");
  // Header and line break take 11 bytes, so 289 letters make a text of exactly 300, the length at
  // which read_chapter is expected in place of read_sentence.
  const std::string longText(300 - std::string("[content]\r\n").size(), 'a');
  std::ofstream(app_->dir() / "unit_zip_dl" / "5" / "1200" / "list.xml")
      << "<?xml version=\"1.0\"?><xml><items><item><itemId>1</itemId><content>Tom: the cat</content></item>"
         "<item><itemId>2</itemId><content>" << longText << "</content></item>"
         "<item><itemId>3</itemId><content>end</content></item></items></xml>";
  fs::create_directories(app_->dir() / "unit_zip_dl" / "131" / "4");
  // One piece ends in a space and the other does not. Both must end up with exactly one, and the
  // header has no line break here: 9 + 10 + 1 + 13 = 33 bytes.
  std::ofstream(app_->dir() / "unit_zip_dl" / "131" / "4" / "data.json")
      << R"({"detailList":[{"content":"It is hot."},{"content":"Drink water. "}]})";
  const std::string rec = Wav("r", 32000);
  // The number is an itemId, not a position. The speaker's name is dropped from "Tom: the cat",
  // leaving 11 + 7 = 18 bytes. Word scores come as fractions with five decimals: 80 of 100 is
  // 0.80000.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPlus#p", Task(rec, 1200, 5, "-", 1)), (V{"69.1", "0.80000,0.50000", ""}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPlus", Task(rec, 1200, 5, "-", 2))[0], "69.1");
  // 5.2 times 20 is 104, beyond the scale, so the total is expected as 0.0 in the reply and 0 in
  // the log, while the word's 4.0 still counts as 0.80000.
  double_.F<void (*)(const char*, int)>("mscdouble_set_scores")("5.2,4.0", 0);
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPlus", Task(rec, 4, 131, "-", 0)), (V{"0.0", "0.80000", ""}));
  const std::string journal = double_.Journal();
  const std::string vad = ",language=en_us,vad_enable=1,vad_timeout=30000,vad_speech_tail=30000,aue=speex-wb;7,"
                          "auf=audio/L16;rate=16000\n";
  EXPECT_NE(journal.find("begin sub=ise,category=read_sentence" + vad + "text 18 [content]\r\nthe cat\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("begin sub=ise,category=read_chapter" + vad + "text 300 [content]\r\naaa"), std::string::npos);
  EXPECT_NE(journal.find("text 33 [content]It is hot. Drink water. \n"), std::string::npos) << journal;
  const V logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_NE(logs[2].find("unitType=131;unitId=4;senId=0;wavFileName=r;datFileName=;actionType=3;taskId=9;evalModel=1;"
                         "score=0;evalType=2"),
            std::string::npos)
      << logs[2];
}

// Fills the seven-entry listening request for unit 25 of type 3. It has no task numbers, so the
// log lacks the actionType, taskId and evalModel fields. The mode comes back as the second entry
// of the reply.
auto Listen(const std::string& rec, const std::string& dict, const std::string& lines, int mode) {
  return [=](embed::ListValue& a) {
    a.SetString(0, rec), a.SetInt(1, 25), a.SetInt(2, 3), a.SetString(3, dict), a.SetInt(4, 0);
    a.SetString(5, lines), a.SetInt(6, mode);
  };
}

TEST_F(IflytekBindingTest, ListeningTestModes) {
  Start(true);
  fs::create_directories(app_->dir() / "unit_zip_dl" / "3");
  ASSERT_TRUE(scorer_models::WriteExamUnit((app_->dir() / "unit_zip_dl" / "3" / "25").string(),
                                           {{"1", "PC", 6, {"the sun is red"}, "the sun is red"}},
                                           eval_test::EvalApp::Model(), localengine::SentenceFileKeySetting()));
  // Recordings are looked up in "temp", so the sample that came with the unit is copied there
  // under the name the requests use.
  fs::copy_file(app_->dir() / "unit_zip_dl" / "3" / "25" / "1.wav", app_->dir() / "temp" / "e.wav");
  // The best of the whole text (69.12) and its sentences (80, 50).
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationListenTest#l", Listen("e", "", "the cat\nis big", 2)), (V{"80.0", "2", ""}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationListenTest", Listen("e", "", "hello", 1)), (V{"80.0", "1", ""}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationListenTest", Listen("e", "", "", 2)), (V{"80.0", "2", ""}));
  const std::string journal = double_.Journal();
  const std::string sentence = "begin sub=ise,category=read_sentence,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000\n";
  // The line feed from the page becomes a carriage return and line feed: 11 + 7 + 2 + 6 = 26
  // bytes. Unlike in the other requests, a lone word keeps the read_sentence category, and an
  // empty text is still sent as its bare header.
  EXPECT_NE(journal.find(sentence + "text 26 [content]\r\nthe cat\r\nis big\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find(sentence + "text 13 [word]\r\nhello\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find(sentence + "text 11 [content]\r\n\n"), std::string::npos) << journal;
  V logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0], "unitType=3;unitId=25;senId=0;wavFileName=e;datFileName=;score=80;evalType=2");
  // Nothing to score: mode 4, mode 3 without a dictionary.
  double_.F<void (*)()>("mscdouble_reset")();
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationListenTest", Listen("e", "", "x", 4)), (V{"", "4", ""}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationListenTest", Listen("e", "", "x", 3)), (V{"", "3", ""}));
  // Mode 3: VbxEvalCOT's total of 24 on the 0..100 scale, logged with the dictionary.
  const V cot = Ask("JsExt.SpeechEvaluationListenTest", Listen("e", "dict.txt", "the sun is red", 3));
  ASSERT_EQ(cot.size(), 3u);
  // The score depends on the model, so only its form is checked: read as a number and printed with
  // one decimal, it must give the same text.
  EXPECT_EQ(cot[0], eval::OneDecimal(eval::ParseScore(cot[0])));
  EXPECT_EQ(cot[1], "3");
  EXPECT_EQ(cot[2], "");
  // Empty since the reset, so neither the two requests without anything to score nor mode 3
  // reached the library.
  EXPECT_EQ(double_.Journal(), "");
  logs = Logs();
  // Only the scored request is logged; the two that replied with an empty score left nothing.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("dict.txt;score="), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find(";evalType=1"), std::string::npos) << logs[0];
  // A missing recording: the library's error text.
  const V missing = Ask("JsExt.SpeechEvaluationListenTest", Listen("none", "dict.txt", "the sun is red", 3));
  ASSERT_EQ(missing.size(), 3u);
  EXPECT_EQ(missing[0], "0.0");
  EXPECT_NE(missing[2], "");
  // Another form: no reply.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationListenTest", [](embed::ListValue& a) { a.SetString(0, "e"); }, 2s), V{});
}

TEST_F(IflytekBindingTest, ActivityItemsListsAndPassages) {
  Start(true);
  app_->SentenceFile("unit_zip_dl/AcitivityRes/act/s.dat", {"zero", "the cat is big", "hello"});
  std::ofstream(app_->dir() / "unit_zip_dl" / "AcitivityRes" / "act" / "list.xml")
      << "<?xml version=\"1.0\"?><xml><items><item><itemId>1</itemId><content>x</content></item>"
         "<item><itemId>2</itemId><content>y</content></item></items></xml>";
  std::ofstream(app_->dir() / "unit_zip_dl" / "AcitivityRes" / "act" / "data.json")
      << R"({"detailList":[{"content":"It is hot."},{"content":"Drink water. "}]})";
  const std::string rec = Wav("r", 32000);
  auto nine = [&](int item) {
    return [=](embed::ListValue& a) {
      a.SetString(0, rec), a.SetString(1, "act"), a.SetString(2, "s.dat"), a.SetInt(3, item);
      // Each of these entries holds its own index, so the log tells which entry feeds which field:
      // unitId=4, unitType=5, evalModel=6, taskId=7 and actionType=8. Equal values would hide a
      // mix-up.
      for (size_t i = 4; i < 9; ++i) a.SetInt(i, int(i));
    };
  };
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationActivity#a", nine(1)), (V{"69.1", "0.80000,0.50000", ""}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationActivity", nine(2))[0], "69.1");
  // The four-argument form with a one-word sentence: read_word, no detail.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationActivity", [&](embed::ListValue& a) {
              a.SetString(0, rec), a.SetString(1, "act"), a.SetString(2, "s.dat"), a.SetInt(3, 0);
            }),
            (V{"69.1", "", ""}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationActivity", [&](embed::ListValue& a) {
              a.SetString(0, rec), a.SetInt(1, 12), a.SetString(2, "act"), a.SetString(3, ""), a.SetInt(4, 3);
              a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
            }),
            (V{"69.1", "0.80000,0.50000", ""}));
  const std::string journal = double_.Journal();
  EXPECT_NE(journal.find("text 25 [content]\r\nthe cat is big\n"), std::string::npos) << journal;
  // Sentences count from 0, and item 2 is expected to send sentences 1 and 2 together, each
  // followed by a comma and a space: 11 + 16 + 7 = 34 bytes. Sentence 0 stays out.
  EXPECT_NE(journal.find("text 34 [content]\r\nthe cat is big, hello, \n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("category=read_word,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000\ntext 12 [word]\r\nzero\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("vad_speech_tail=30000,aue=speex-wb;7,auf=audio/L16;rate=16000\ntext 33 [content]It is hot. Drink water. \n"),
            std::string::npos)
      << journal;
  const V logs = Logs();
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0], "unitType=5;unitId=4;senId=1;wavFileName=r;datFileName=;actionType=8;taskId=7;evalModel=6;"
                     "score=69.1;evalType=2");
  // The four-argument form carries no unit, so the folder name stands as unitType and the ids are
  // 0. Its score is logged unrounded, 69.12, where the nine-entry form logs 69.1.
  EXPECT_NE(logs[2].find("unitType=act;unitId=0;senId=0;wavFileName=r;datFileName=;score=69.12;evalType=2"),
            std::string::npos)
      << logs[2];
  EXPECT_NE(logs[3].find("unitType=131;unitId=12;senId=3;"), std::string::npos) << logs[3];
}

TEST_F(IflytekBindingTest, ExamPartsByTheServiceOrVbxEvalCot) {
  Start(true);
  fs::create_directories(app_->dir() / "unit_zip_dl" / "3");
  fs::create_directories(app_->dir() / "unit_zip_dl" / "AcitivityRes");
  // The same two entries go into the unit folder and the activity folder, so both requests can be
  // held to the same score and part.
  for (const fs::path& folder : {app_->dir() / "unit_zip_dl" / "3" / "25", app_->dir() / "unit_zip_dl" / "AcitivityRes" / "act"})
    ASSERT_TRUE(scorer_models::WriteExamUnit(folder.string(),
                                             {{"1", "PA", 4, {"the cat is big"}, "the cat is big"},
                                              {"2", "PC", 6, {"the sun is red"}, "the sun is red"}},
                                             eval_test::EvalApp::Model(), localengine::SentenceFileKeySetting()));
  fs::copy_file(app_->dir() / "unit_zip_dl" / "3" / "25" / "2.wav", app_->dir() / "temp" / "e2.wav");
  const std::string rec = Wav("r", 32000);
  // With `task` the list gets the three task numbers, without it the short form of four entries.
  // The key names section, item and recording, joined by dots.
  auto unit = [](const std::string& rec, const std::string& key, bool task) {
    return [=](embed::ListValue& a) {
      a.SetString(0, rec), a.SetInt(1, 25), a.SetInt(2, 3), a.SetString(3, key);
      if (task) a.SetInt(4, 1), a.SetInt(5, 9), a.SetInt(6, 3);
    };
  };
  // Part A by the service: the best of 69.12 and 80, of 4 marks.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPartAbc#u", unit(rec, "1.1.1", true)), (V{"3.2", "PA", ""}));
  EXPECT_NE(double_.Journal().find("category=read_sentence,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000\n"
                                   "text 25 [content]\r\nthe cat is big\n"),
            std::string::npos)
      << double_.Journal();
  // Part C by VbxEvalCOT, the stream form, the short form's log with the dictionary.
  double_.F<void (*)()>("mscdouble_reset")();
  const V pc = Ask("JsExt.SpeechEvaluationPartAbc", unit("e2", "1.2.2", false));
  ASSERT_EQ(pc.size(), 3u);
  EXPECT_EQ(pc[1], "PC");
  // The value comes from the model, so this checks only that the text is what StreamNumber prints
  // for that number.
  EXPECT_EQ(pc[0], eval::StreamNumber(eval::ParseScore(pc[0])));
  EXPECT_EQ(pc[2], "");
  EXPECT_EQ(double_.Journal(), "");
  // The activity twin.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPlusActivityABC", [&](embed::ListValue& a) {
              a.SetString(0, rec), a.SetInt(1, 0), a.SetInt(2, 0), a.SetInt(3, 0), a.SetInt(4, 12);
              a.SetString(5, "act"), a.SetString(6, "1.1.1"), a.SetInt(7, 131), a.SetInt(8, 1), a.SetInt(9, 9);
              a.SetInt(10, 3);
            }),
            (V{"3.2", "PA", ""}));
  const V logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0], "unitType=3;unitId=25;senId=1.1.1;wavFileName=r;datFileName=;actionType=3;taskId=9;evalModel=1;"
                     "score=3.2;evalType=2");
  EXPECT_NE(logs[1].find("unitType=3;unitId=25;senId=1.2.2;wavFileName=e2;datFileName=" +
                         (app_->dir() / "unit_zip_dl" / "3" / "25" / "dict.txt").string() + ";score="),
            std::string::npos)
      << logs[1];
  EXPECT_NE(logs[1].find(";evalType=1"), std::string::npos) << logs[1];
  EXPECT_NE(logs[2].find("unitType=131;unitId=12;senId=1.1.1;"), std::string::npos) << logs[2];
  // No entry with the key; another form gets no reply.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPartAbc", unit(rec, "1.9.9", true)), (V{"0.0", "", Utf8(L"加载测评文本失败")}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPartAbc", [](embed::ListValue& a) { a.SetString(0, "r"); }, 2s), V{});
  // A key without an entry gets a reply but, unlike a missing sentence file, no log.
  EXPECT_TRUE(Logs().empty());
}

TEST_F(IflytekBindingTest, WithoutTheLibraryEveryRequestFailsToLogIn) {
  Start(false);
  app_->SentenceFile("unit_zip_dl/5/1200/sents.dat", {"the cat is big"});
  const std::string rec = Wav("r", 32000);
  // Asked twice, to see that a failed load is answered in the same way again and does not leave
  // the second request without a reply.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Ask("JsExt.SpeechEvaluation#x", Task(rec, 1200, 5, "sents.dat", 0)),
              (V{"", "[]", Utf8(L"测评引擎初始化失败")}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPlus", Task(rec, 1200, 5, "sents.dat", 0)),
            (V{"", "", Utf8(L"测评引擎初始化失败")}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationListenTest", Listen(rec, "", "a", 2)), (V{"", "2", Utf8(L"测评引擎初始化失败")}));
  // This form replies "0.0" when the login fails, where the others leave the score empty.
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationPartAbc", [&](embed::ListValue& a) {
              a.SetString(0, rec), a.SetInt(1, 25), a.SetInt(2, 3), a.SetString(3, "1.1.1");
            }),
            (V{"0.0", "", Utf8(L"测评引擎初始化失败")}));
  EXPECT_EQ(Ask("JsExt.SpeechEvaluationActivity", [&](embed::ListValue& a) {
              a.SetString(0, rec), a.SetString(1, "act"), a.SetString(2, "s.dat"), a.SetInt(3, 0);
            }),
            (V{"", "", Utf8(L"测评引擎初始化失败")}));
  EXPECT_FALSE(app_->runner().IsIflytekLoggedIn());
  EXPECT_TRUE(Logs().empty());
}

// An application folder the system names with characters GBK lacks, whose GBK text stands for
// another folder already, and beside it the folder that text would name: every session sends the
// text of the runner's folder ("data.json", "list.xml", an exam part's entry) and its recording,
// nothing of the look-alike, which holds other files of the same names.
TEST_F(IflytekBindingTest, SessionsReadTheFolderTheSystemNamed) {
  Start(true);
  // Must come before the change of application folder: libmsc.so was copied into the first folder
  // only.
  ASSERT_TRUE(iflytek::Login());  // the library of the first folder stays loaded
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_->dir());
  const fs::path other = runner_test::FolderThatTakesTheirText(app_->dir());
  ASSERT_FALSE(other.empty());
  const char* owner[] = {"real", "lookalike"};
  for (int i = 0; i < 2; ++i) {
    const fs::path& f = folders[i];
    const std::string who = owner[i];
    fs::create_directories(f / "temp");
    // The real folder gets 2 s of sound and the look-alike 1 s, 64000 against 32000 bytes, so the
    // audio sent tells which folder was read. The path is quoted because the shell would otherwise
    // interpret what is in the folder's name.
    Shell("sox -r 16000 -n -r 16000 -c 1 -b 16 '" + (f / "temp" / "r.wav").string() + "' synth " +
          std::to_string(16000 * (2 - i)) + "s sine 300");
    auto write = [&](const fs::path& relative, const std::string& text) {
      fs::create_directories((f / relative).parent_path());
      std::ofstream(f / relative) << text;
    };
    // Both folders get the same file names, and only the owner's word in the text differs, so the
    // text sent reveals the folder it came from.
    write("unit_zip_dl/131/3/data.json", R"({"detailList":[{"content":")" + who + R"( passage"}]})");
    write("unit_zip_dl/5/12/list.xml",
          "<xml><items><item><itemId>1</itemId><content>" + who + " item</content></item></items></xml>");
    write("unit_zip_dl/AcitivityRes/act/data.json", R"({"detailList":[{"content":")" + who + R"( activity"}]})");
    // Ids 1, 2 and 3 make up the key "1.2.3" used below, and type PA sends the part to the
    // service, where the journal can show its text.
    const std::string list =
        "<xml><dicUrl>dict.txt</dicUrl><sections><section><secId>1</secId><items><item>"
        "<itemId>2</itemId><mp3Recs><mp3Rec><recId>3</recId><evalType>PA</evalType>"
        "<recScore>5</recScore><evalTxts><evalTxt>" +
        who +
        " part</evalTxt></evalTxts>"
        "</mp3Rec></mp3Recs></item></items></section></sections></xml>";
    write("unit_zip_dl/AcitivityRes/act/list.xml", list);
    write("unit_zip_dl/3/12/list.xml", list);
  }
  // The folder is handed over in the system's own bytes; going through GBK text would lead to the
  // look-alike.
  app_->runner().SetAppFolder(path::FsPath::FromSystem(folders[0].string()));
  const std::string samples = Shell("sox '" + (folders[0] / "temp" / "r.wav").string() + "' -t raw -");
  ASSERT_EQ(samples.size(), 64000u);

  struct Case {
    const char* message;
    std::function<void(embed::ListValue&)> fill;
    const char* text;
  };
  const Case cases[] = {
      {"JsExt.SpeechEvaluationPlus", Task("r", 3, 131, "-", 0), "[content]real passage "},
      {"JsExt.SpeechEvaluationPlus", Task("r", 12, 5, "-", 1), "[content]\r\nreal item"},
      {"JsExt.SpeechEvaluationActivity",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 12), a.SetString(2, "act"), a.SetString(3, ""), a.SetInt(4, 3);
         a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
       },
       "[content]real activity "},
      {"JsExt.SpeechEvaluationPartAbc",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 12), a.SetInt(2, 3), a.SetString(3, "1.2.3");
         a.SetInt(4, 1), a.SetInt(5, 9), a.SetInt(6, 3);
       },
       "[content]\r\nreal part"},
      {"JsExt.SpeechEvaluationPlusActivityABC",
       [](embed::ListValue& a) {
         a.SetString(0, "r"), a.SetInt(1, 0), a.SetInt(2, 0), a.SetInt(3, 0), a.SetInt(4, 12);
         a.SetString(5, "act"), a.SetString(6, "1.2.3"), a.SetInt(7, 131), a.SetInt(8, 1), a.SetInt(9, 9);
         a.SetInt(10, 3);
       },
       "[content]\r\nreal part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without the reset, a text sent for an earlier case could satisfy the search for this one;
    // two cases expect the same text.
    double_.F<void (*)()>("mscdouble_reset")();
    ASSERT_FALSE(Ask(c.message, c.fill).empty());
    const std::string journal = double_.Journal();
    // The space before and the line feed after pin down the whole text: it has to start right
    // after the length in the journal and end where the expected one ends.
    EXPECT_NE(journal.find(" " + std::string(c.text) + "\n"), std::string::npos) << journal;
    EXPECT_EQ(double_.Audio(), samples);
  }
  Logs();
}

}  // namespace

// The audio and coteval bindings from a page's side: requests in, replies and evaluation logs
// out, scored on the generated models and the outside evaluator's double.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "vbxclient/voxbee/bindings/tests/companion_logs.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/eval/cot_eval.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/tests/eval_fixture.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using embed::ProcessMessage;
using embed::RefPtr;

using eval_test::Shell;

// Plays the page: a request goes into router_, and the replies collect in browser_. Every test
// gets a new application folder, runner and log receiver, so files, engine settings and logs do
// not carry over from one test to the next.
class AudioBindingTest : public FileThreadTest {
 protected:
  void SetUp() override {
    FileThreadTest::SetUp();
    // The log receiver has to be listening before the runner starts, and the FILE thread has to
    // run before both.
    companion_ = std::make_unique<eval_test::CompanionLogs>("vbx_ab_");
    ASSERT_TRUE(companion_->listening());
    app_ = std::make_unique<eval_test::EvalApp>();
    app_->runner().Init("");
    browser_ = embed::MakeRef<FakeBrowser>();
  }
  void TearDown() override {
    // Takes things down in the reverse order of SetUp: the runner stops while its folder and the
    // log receiver still exist, and the FILE thread ends last.
    app_->runner().Shutdown();
    app_.reset();
    companion_.reset();
    FileThreadTest::TearDown();
  }

  // Sends the request and waits for its reply (at most 30 s); null when none came.
  RefPtr<ProcessMessage> Ask(const std::string& name, const std::function<void(embed::ListValue&)>& fill,
                             std::chrono::milliseconds wait = 30s) {
    auto request = ProcessMessage::Create(name);
    fill(*request->GetArgumentList());
    // Counted before the request goes out, because the reply can arrive from another thread at
    // once. The reply is then the message at this index, which holds only while one request at a
    // time is under way.
    const size_t before = browser_->sent().size();
    EXPECT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, request)) << name;
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      // Flush covers handlers that run on the FILE thread. Replies of pool jobs can come later,
      // hence the repeated look with short sleeps until the time is up.
      Flush();
      if (browser_->sent().size() > before) return browser_->sent()[before];
      std::this_thread::sleep_for(5ms);
    }
    return nullptr;
  }
  // The evaluation logs received so far, each parsed by python3 and printed as "key=value;...".
  std::vector<std::string> Logs() {
    // Waits at most 500 times 5 ms, 2.5 s, for the runner's pending messages to go out. A test
    // that counts lines has to call this after each scored request, or the lines of two requests
    // would come back together.
    for (int i = 0; i < 500 && app_->runner().PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    return companion_->TakeParsed();
  }
  // A WAV in "temp" through "JsExt.SaveAudio": the voice reading the text as Base64 hand-over.
  std::string SaveSpoken(const std::string& text) {
    // The samples are 16 bits wide, so the byte count is twice the sample count. The Base64 text
    // goes to "temp/k1.data" without line breaks, and the message names it by its key "k1" alone.
    // The result is the uuid that later requests use as the recording's name, or "" when there was
    // no reply.
    const auto samples = scorer_models::RenderText(text);
    const fs::path raw = companion_->run() / "raw.pcm";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    Shell("base64 -w0 " + raw.string() + " > " + (app_->dir() / "temp" / "k1.data").string());
    auto reply = Ask("JsExt.SaveAudio", [](embed::ListValue& a) { a.SetString(0, "k1"); });
    return reply ? reply->GetArgumentList()->GetString(0) : "";
  }

  // Declared before app_, whose runner sends its logs here.
  std::unique_ptr<eval_test::CompanionLogs> companion_;
  std::unique_ptr<eval_test::EvalApp> app_;
  RefPtr<FakeBrowser> browser_;
  VbxMessageRouter router_;
};

// Flattens a reply for comparison. Every value that is not a string shows as "<list>", a bool or
// number too, and a null message gives an empty vector, so a missing reply never equals a reply of
// empty texts.
std::vector<std::string> Texts(const RefPtr<ProcessMessage>& m) {
  std::vector<std::string> out;
  for (size_t i = 0; m && i < m->GetArgumentList()->GetSize(); ++i)
    out.push_back(m->GetArgumentList()->GetType(i) == embed::ValueType::kString ? m->GetArgumentList()->GetString(i)
                                                                                  : "<list>");
  return out;
}

TEST_F(AudioBindingTest, SaveAudioWritesTheBase64AudioAsAWav) {
  // 32000 bytes are 16000 samples of 16 bits, one second at 16 kHz. Random bytes do, since nothing
  // is scored here.
  Shell("head -c 32000 /dev/urandom | base64 -w0 > " + (app_->dir() / "temp" / "key.data").string());
  auto reply = Ask("JsExt.SaveAudio#t", [](embed::ListValue& a) { a.SetString(0, "key"); });
  ASSERT_TRUE(reply);
  // The reply carries the full name of the request, tag included, which is how a page tells its
  // answers apart.
  EXPECT_EQ(reply->GetName(), "JsExt.SaveAudio#t");
  const std::string uuid = reply->GetArgumentList()->GetString(0);
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << uuid;
  // Prints the channels, the rate, the frames and the offset of the samples. The "data" tag of a
  // plain header stands at 36 and its tag and size take 8 bytes, so the samples begin at 44. The
  // search finds the header's tag first, whatever the random audio holds.
  EXPECT_EQ(Shell("python3 -c \"import wave,sys;w=wave.open(sys.argv[1]);b=open(sys.argv[1],'rb').read();"
                "print(w.getnchannels(),w.getframerate(),w.getnframes(),b.find(b'data')+8)\" " +
                (app_->dir() / "temp" / (uuid + ".wav")).string()),
            "1 16000 16000 44\n");
  // Nothing handed over, a name that is not plain, a text that decodes to nothing: "".
  for (const char* key : {"none", "../temp/key", ""})
    EXPECT_EQ(Texts(Ask("JsExt.SaveAudio", [&](embed::ListValue& a) { a.SetString(0, key); })),
              std::vector<std::string>{""}) << key;
  // None of these characters belongs to the Base64 alphabet, so nothing is left after decoding.
  std::ofstream(app_->dir() / "temp" / "bad.data") << "!!!!";
  EXPECT_EQ(Texts(Ask("JsExt.SaveAudio", [](embed::ListValue& a) { a.SetString(0, "bad"); })), std::vector<std::string>{""});
  EXPECT_EQ(Texts(Ask("JsExt.SaveAudio", [](embed::ListValue& a) { a.SetInt(0, 1); })), std::vector<std::string>{""});
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner writes the WAV of its hand-over into its own "temp".
TEST_F(AudioBindingTest, SaveAudioWritesIntoTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_->dir());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    fs::create_directories(folders[i] / "temp");
    Shell("head -c 3200 /dev/urandom | base64 -w0 > '" + (folders[i] / "temp" / "key.data").string() + "'");
    // The folder changes on a running runner, so the handler has to ask for it at each request and
    // not keep the one from Init.
    app_->runner().SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    const std::vector<std::string> uuid =
        Texts(Ask("JsExt.SaveAudio", [](embed::ListValue& a) { a.SetString(0, "key"); }));
    ASSERT_EQ(uuid.size(), 1u);
    EXPECT_TRUE(fs::exists(folders[i] / "temp" / (uuid[0] + ".wav"))) << uuid[0];
    // The other folder of the pair must stay without the file. A path that went through GBK on its
    // way would end up in the lookalike and fail here on the first round.
    EXPECT_FALSE(fs::exists(folders[1 - i] / "temp" / (uuid[0] + ".wav")));
  }
}

TEST_F(AudioBindingTest, SentenceMessagesScoreThePagesRecording) {
  // Unit folders are named type first, then id, while the messages send the id first: the values 7
  // and 2 below lead to "2/7".
  app_->SentenceFile("unit_zip_dl/2/7/sents.dat", {"the cat is big", "good morning teacher"});
  app_->SentenceFile("unit_zip_dl/AcitivityRes/act/allSen.dat", {"the cat is big"});
  app_->SentenceFile("unit_zip_dl/AcitivityRes/act/s.dat", {"the cat is big"});
  // The matching sentence is the third one, so the custom message below has to ask for index 2;
  // index 0 would compare the recording with "x".
  app_->SentenceFile("res/custom.dat", {"x", "y", "the cat is big"});
  const std::string uuid = SaveSpoken("the cat is big");
  ASSERT_FALSE(uuid.empty());

  auto plus = Texts(Ask("JsExt.SpeechEvalPlus#tag", [&](embed::ListValue& a) {
    a.SetString(0, uuid), a.SetInt(1, 7), a.SetInt(2, 2), a.SetString(3, "sents.dat"), a.SetInt(4, 0);
  }));
  ASSERT_EQ(plus.size(), 3u);
  // The reply holds the score, the details and an error text. Three commas separate four details,
  // as many as the sentence has words.
  const double score = eval::ParseScore(plus[0]);
  EXPECT_GT(score, 60) << plus[0];
  EXPECT_EQ(std::count(plus[1].begin(), plus[1].end(), ','), 3) << plus[1];
  EXPECT_EQ(plus[2], "");
  std::vector<std::string> logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(logs[0], std::regex("userId=-1;unitType=2;unitId=7;senId=0;wavFileName=" + uuid +
                                                   ";datFileName=.*/unit_zip_dl/2/7/sents.dat;score=[0-9.]+;"
                                                   "evalType=1;appEvaluationDebug=False")))
      << logs[0];

  // The same recording under every sentence message: the same score where the same steps run.
  struct Case {
    const char* name;
    std::function<void(embed::ListValue&)> fill;
    std::vector<std::string> shape;  // "" for any text, else the exact text
    // A pattern searched for anywhere in the log line, not matched against the whole of it.
    const char* log;
  } cases[] = {
      {"JsExt.SpeechEval", [&](auto& a) { a.SetString(0, uuid), a.SetInt(1, 7), a.SetInt(2, 2), a.SetString(3, "sents.dat"), a.SetInt(4, 0), a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3); },
       {plus[0], "<list>", ""}, "unitType=2;unitId=7;senId=0;.*;actionType=3;taskId=9;evalModel=1;score=" },
      {"JsExt.SpeechEvalListenTest", [&](auto& a) { a.SetString(0, uuid), a.SetInt(1, 7), a.SetInt(2, 2), a.SetString(3, "sents.dat"), a.SetInt(4, 0); },
       {plus[0], "", ""}, "unitType=2;unitId=7;senId=0;"},
      {"JsExt.SpeechEvalActivity", [&](auto& a) { a.SetString(0, uuid), a.SetInt(1, 5), a.SetString(2, "act"), a.SetString(3, "-"), a.SetInt(4, 0); },
       {plus[0], "", ""}, "unitType=act;unitId=0;senId=0;.*AcitivityRes/act/allSen.dat"},
      {"JsExt.SpeechEvalPlusActivity#x", [&](auto& a) { a.SetString(0, uuid), a.SetString(1, "act"), a.SetString(2, "s.dat"), a.SetInt(3, 0), a.SetInt(4, 11), a.SetInt(5, 12), a.SetInt(6, 1), a.SetInt(7, 2), a.SetInt(8, 3); },
       {plus[0], plus[1], ""}, "unitType=12;unitId=11;senId=0;"},
      {"JsExt.SpeechEvalCustom", [&](auto& a) { a.SetString(0, uuid), a.SetInt(1, 0), a.SetInt(2, 0), a.SetString(3, "res\\custom.dat"), a.SetInt(4, 2); },
       {plus[0], "", ""}, "unitType=0;unitId=0;senId=2;.*res/custom.dat"},
  };
  // The expected shapes reuse plus[0], so the score must agree as text and not just roughly. The
  // activity case names the file "-" yet its log shows "allSen.dat", and the custom case sends a
  // backslash that the log shows as a slash. Each request must leave exactly one log line.
  for (const Case& c : cases) {
    auto reply = Ask(c.name, c.fill);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->GetName(), c.name);
    EXPECT_EQ(Texts(reply), c.shape) << c.name;
    logs = Logs();
    ASSERT_EQ(logs.size(), 1u) << c.name;
    EXPECT_TRUE(std::regex_search(logs[0], std::regex(c.log))) << c.name << ": " << logs[0];
  }

  // Sentence files and records outside their folders are missing files: nothing outside is read.
  for (const char* file : {"../../../res/custom.dat", "/etc/passwd"}) {
    // From "unit_zip_dl/2/7" three steps up reach the application folder, where "res/custom.dat"
    // does exist. The "0.0" therefore comes from the place of the file, not from its absence.
    auto out = Texts(Ask("JsExt.SpeechEvalPlus", [&](auto& a) {
      a.SetString(0, uuid), a.SetInt(1, 7), a.SetInt(2, 2), a.SetString(3, file), a.SetInt(4, 0);
    }));
    EXPECT_EQ(out, (std::vector<std::string>{"0.0", "", ""})) << file;
  }
  Logs();
}

// "JsExt.SpeechEval" reads "allSen.dat" for unit type 131, and for 41 and 42 when the unit's
// resources are remote; "JsExt.SpeechEvalPlus" always the named file.
TEST_F(AudioBindingTest, SpeechEvalChoosesTheUnitsWholeSentenceFile) {
  // The two files of a unit hold different sentences and the recording speaks only the one in
  // "allSen.dat". A high score thus shows that this file was read, a low one that the named file
  // was.
  for (const char* unit : {"unit_zip_dl/131/7", "unit_zip_dl/41/7"}) {
    app_->SentenceFile(std::string(unit) + "/allSen.dat", {"the cat is big"});
    app_->SentenceFile(std::string(unit) + "/named.dat", {"good morning teacher"});
  }
  const std::string uuid = SaveSpoken("the cat is big");
  auto score = [&](const char* message, int type) {
    auto out = Texts(Ask(message, [&](auto& a) {
      a.SetString(0, uuid), a.SetInt(1, 7), a.SetInt(2, type), a.SetString(3, "named.dat"), a.SetInt(4, 0);
    }));
    // A missing reply gives -1, which no check for a high score accepts.
    return out.empty() ? -1.0 : eval::ParseScore(out[0]);
  };
  const double whole = score("JsExt.SpeechEval", 131);
  EXPECT_GT(whole, 60);
  EXPECT_LT(score("JsExt.SpeechEvalPlus", 131), whole - 30);
  EXPECT_LT(score("JsExt.SpeechEval", 41), whole - 30);
  // The same request for type 41 scores low before this switch and high after it, so the setting
  // is read at each request. The equality holds because the recording and the sentence are those
  // of the first score.
  app_->runner().SetRemoteUnitResource(true);
  EXPECT_EQ(score("JsExt.SpeechEval", 41), whole);
  EXPECT_LT(score("JsExt.SpeechEvalPlus", 41), whole - 30);
  Logs();
}

TEST_F(AudioBindingTest, BadFormsAndTheEngineNotReady) {
  const std::vector<std::string> none;
  // The fourth value is a number where these messages expect a text, a file name or a key. The
  // sentence messages still answer, in their usual shape with the score "0", while the two exam
  // messages send no reply at all; the short wait keeps those two checks quick.
  auto bad = [](embed::ListValue& a) { a.SetString(0, "r"), a.SetInt(1, 1), a.SetInt(2, 1), a.SetInt(3, 1), a.SetInt(4, 0); };
  EXPECT_EQ(Texts(Ask("JsExt.SpeechEvalPlus#t", bad)), (std::vector<std::string>{"0", "", ""}));
  EXPECT_EQ(Texts(Ask("JsExt.SpeechEval", bad)), (std::vector<std::string>{"0", "<list>", ""}));
  EXPECT_FALSE(Ask("JsExt.SpeechEvalPlusActivityABC", bad, 300ms));
  EXPECT_FALSE(Ask("JsExt.SpeechEvalPartAbc", bad, 300ms));
  auto cot = Texts(Ask("JsExt.CotEval#c", [](embed::ListValue& a) { a.SetInt(0, 1); }));
  ASSERT_EQ(cot.size(), 2u);  // the bool reads as no text
  fs::remove(app_->dir() / "zefhmms.dll");
  {
    // The engine is shared by the scoring threads, so it is released under their lock. The block
    // ends before the next request, since a handler on another thread could otherwise wait for a
    // lock this thread still holds.
    localengine::ScoringLock lock;
    ZeFESpeechEval_release();
  }
  app_->runner().SetLocalEngineReady(false);
  const std::string notReady = "测评引擎初始化失败";
  // The form is as wrong as before, but now the reply names the engine: its state is reported
  // ahead of a bad form. The listening test message keeps its error text empty even for a good
  // form.
  EXPECT_EQ(Texts(Ask("JsExt.SpeechEvalPlus", bad)), (std::vector<std::string>{"0", "", notReady}));
  auto good = [](embed::ListValue& a) { a.SetString(0, "r"), a.SetInt(1, 1), a.SetInt(2, 1), a.SetString(3, "s"), a.SetInt(4, 0); };
  EXPECT_EQ(Texts(Ask("JsExt.SpeechEvalCustom", good)), (std::vector<std::string>{"0", "", notReady}));
  EXPECT_EQ(Texts(Ask("JsExt.SpeechEvalListenTest", good)), (std::vector<std::string>{"0", "", ""}));
  EXPECT_TRUE(Logs().empty());
}

// Scores the same two exam entries by two roads, a pool job on a unit's folder and a FILE thread
// handler on an activity's folder, then runs both at once.
TEST_F(AudioBindingTest, ExamPartsOnFileAndAsPoolJobsGiveTheSameScores) {
  app_->ExamUnit("3/1207");
  app_->ExamUnit("AcitivityRes/act1");
  auto job = [](const char* key) {
    // The fifth character of the key picks the recording: "1.1.1" takes "exam1", "1.2.2" takes
    // "exam2". A key needs at least five characters.
    return [key](embed::ListValue& a) { a.SetString(0, key[4] == '1' ? "exam1" : "exam2"), a.SetInt(1, 1207), a.SetInt(2, 3), a.SetString(3, key); };
  };
  auto abc = [](const char* key) {
    return [key](embed::ListValue& a) {
      a.SetString(0, key[4] == '1' ? "exam1" : "exam2"), a.SetInt(1, 0), a.SetInt(2, 0), a.SetInt(3, 0), a.SetInt(4, 0),
          a.SetString(5, "act1"), a.SetString(6, key);
    };
  };
  for (const char* key : {"1.1.1", "1.2.2"}) {
    auto pooled = Texts(Ask("JsExt.SpeechEvalPartAbc#p", job(key)));
    auto onFile = Texts(Ask("JsExt.SpeechEvalPlusActivityABC#f", abc(key)));
    ASSERT_EQ(pooled.size(), 3u) << key;
    ASSERT_EQ(onFile.size(), 3u) << key;
    // The second value names the part the key belongs to.
    EXPECT_EQ(pooled[1], key[4] == '1' ? "PA" : "PC");
    EXPECT_EQ(pooled[1], onFile[1]);
    EXPECT_EQ(pooled[2], "");
    EXPECT_EQ(onFile[2], "");
    if (key[4] == '1') {
      EXPECT_GT(eval::ParseScore(pooled[0]), 0) << key;
    }
    // The pool job answers with one decimal, so the other score is rounded the same way before the
    // two are compared.
    EXPECT_EQ(pooled[0], eval::OneDecimal(eval::ParseScore(onFile[0]))) << key;
    // One log line of each; the pool's worker and the FILE thread write theirs in either order.
    const std::vector<std::string> logs = Logs();
    ASSERT_EQ(logs.size(), 2u) << key;
    const std::regex of_job(std::string("^userId=-1;unitType=3;unitId=1207;senId=") + key);
    const std::regex of_file(std::string("^userId=-1;unitType=act1;unitId=") + key);
    // Finds out which line came first, then checks that the two lines are one of each kind.
    const bool job_first = std::regex_search(logs[0], of_job);
    EXPECT_TRUE(std::regex_search(logs[job_first ? 0 : 1], of_job)) << logs[0] << "\n" << logs[1];
    EXPECT_TRUE(std::regex_search(logs[job_first ? 1 : 0], of_file)) << logs[0] << "\n" << logs[1];
  }
  // A key that matches no entry: ("0.0", "", "") and no log.
  EXPECT_EQ(Texts(Ask("JsExt.SpeechEvalPartAbc", job("1.2.2 "))), (std::vector<std::string>{"0.0", "", ""}));
  EXPECT_TRUE(Logs().empty());

  // Jobs and FILE handlers at once: the scoring lock keeps every score what it is alone.
  const auto alone = Texts(Ask("JsExt.SpeechEvalPartAbc", job("1.2.2")));
  const auto aloneFile = Texts(Ask("JsExt.SpeechEvalPlusActivityABC", abc("1.1.1")));
  std::vector<RefPtr<ProcessMessage>> requests;
  for (int i = 0; i < 4; ++i) {
    for (bool pooled : {true, false}) {
      // The number in the tag keeps the eight request names distinct, so a failure shows which one
      // went wrong.
      auto m = ProcessMessage::Create(pooled ? "JsExt.SpeechEvalPartAbc#" + std::to_string(i)
                                             : "JsExt.SpeechEvalPlusActivityABC#" + std::to_string(i));
      if (pooled) {
        job("1.2.2")(*m->GetArgumentList());
      } else {
        abc("1.1.1")(*m->GetArgumentList());
      }
      requests.push_back(m);
    }
  }
  const size_t before = browser_->sent().size();
  // Sent straight to the router, since Ask would wait for each reply and the jobs would never
  // overlap. The loop after it allows 3000 times 10 ms, 30 s, for all eight.
  for (auto& m : requests) router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m);
  for (int i = 0; i < 3000 && browser_->sent().size() < before + requests.size(); ++i) std::this_thread::sleep_for(10ms);
  const auto sent = browser_->sent();
  ASSERT_EQ(sent.size(), before + requests.size());
  // Replies arrive in any order, so the name and not the position decides which score is expected.
  // The search is case-sensitive: "ActivityABC" does not contain "PartAbc".
  for (size_t i = before; i < sent.size(); ++i)
    EXPECT_EQ(Texts(sent[i]), sent[i]->GetName().find("PartAbc") != std::string::npos ? alone : aloneFile)
        << sent[i]->GetName();
  Logs();
}

TEST_F(AudioBindingTest, CotEvalRunsTheOutsideEvaluator) {
  // The evaluator is replaced by a script under the file name the program starts.
  fs::copy_file(VBX_SOURCE_DIR "/testing/coteval_double/coteval_double.py", app_->dir() / "coteval" / "COTEval.exe");
  eval::PrepareCotEvalDir();
  fs::create_directories(app_->dir() / "unit_zip_dl" / "3" / "1207" / "p");
  std::ofstream(app_->dir() / "unit_zip_dl" / "3" / "1207" / "p" / "paper.unt") << "unit";
  std::ofstream(app_->dir() / "unit_zip_dl" / "3" / "1207" / "answers.key") << "key";
  app_->Recording("a1", "hello");
  auto fill = [](const std::string& first) {
    return [first](embed::ListValue& a) {
      // Five leading values, then ten texts at positions 5 to 14; only the fourth of them, at
      // position 8, names a recording and the others are empty.
      a.SetInt(0, 30), a.SetInt(1, 1207), a.SetInt(2, 3), a.SetString(3, "answers.key"), a.SetString(4, first);
      for (int i = 0; i < 10; ++i) a.SetString(5 + i, i == 3 ? "a1" : "");
    };
  };
  auto reply = Ask("JsExt.CotEval#c", fill("p/paper.unt"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetName(), "JsExt.CotEval#c");
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(0));
  const fs::path json = companion_->run() / "cot.json";
  // The JSON goes through a file, so its quotes never pass the shell, and an independent parser
  // reads it.
  std::ofstream(json) << reply->GetArgumentList()->GetString(1);
  EXPECT_EQ(Shell("python3 -c \"import json,sys;d=json.load(open(sys.argv[1]));print(len(d),d['pa_err'],d['pc_r3'],d['zz_x5'])\" " +
                json.string()),
            "46 apple banana 13.5 26.0\n");
  // A unit file outside the unit folder: no run, 46 empty values.
  reply = Ask("JsExt.CotEval", fill("../../../zefhmms.dll"));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->GetArgumentList()->GetBool(0));
  std::ofstream(json) << reply->GetArgumentList()->GetString(1);
  // A set holding just the empty text proves that every one of the 46 values is empty; the keys
  // are there even though nothing ran.
  EXPECT_EQ(Shell("python3 -c \"import json,sys;d=json.load(open(sys.argv[1]));print(len(d),set(d.values()))\" " +
                json.string()),
            "46 {''}\n");
  // Neither the run nor the refused request writes an evaluation log.
  EXPECT_TRUE(Logs().empty());
}

}  // namespace

// The cloud engine driver against libsonalo.so and the wss:// double, and its resolvers.
#include "vbxclient/voxbee/eval/sonalo_eval.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/codepage/codepage.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"
#include "vbxclient/voxbee/eval/tests/deep_answer.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

// One row of the request table. The expected part is only the "request" object, as the rest of the
// message is the same for all rows.
struct StartCase {
  int index;
  std::string ref;
  std::string expected_request;  // the "request" object
};

TEST(SonaloStartText, FormsByCoreIndex) {
  // Indices 0 and 1 send the text whole as refText, while 3 to 6 split it at "|" into "lm", and 3
  // repeats the list as "key". Empty pieces are dropped, so "red||blue" gives two entries. An
  // index outside the table gives an empty coreType but still a complete message.
  const StartCase cases[] = {
      {0, "Nice to meet you.",
       R"({"coreType":"en.sent.score","typeThres":0,"precision":1,"refText":"Nice to meet you.","rank":100})"},
      {9, "a", R"({"coreType":"","typeThres":0,"precision":1,"refText":"a","rank":100})"},
      {-1, "a", R"({"coreType":"","typeThres":0,"precision":1,"refText":"a","rank":100})"},
      {5, "red|blue",
       R"({"coreType":"en.pcha.score","typeThres":0,"precision":1,"lm":[{"text":"red"},{"text":"blue"}],"rank":100})"},
      {3, "red||blue",
       R"({"coreType":"en.pqan.score","typeThres":0,"precision":1,"lm":[{"text":"red"},{"text":"blue"}],)"
       R"("key":[{"text":"red"},{"text":"blue"}],"rank":100})"},
      {4, "", R"({"coreType":"en.retell.score","typeThres":0,"precision":1,"lm":[],"rank":100})"},
      // quotes, backslashes and controls of the page's text are escaped
      {1, "say \"hi\"\\\n", R"({"coreType":"en.word.score","typeThres":0,"precision":1,"refText":"say \"hi\"\\\n","rank":100})"},
      {6, "a \"b\"|c", R"({"coreType":"en.pict.score","typeThres":0,"precision":1,"lm":[{"text":"a \"b\""},{"text":"c"}],"rank":100})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.index);
    std::string text = SonaloEvaluationWrapper::StartText(k.ref, k.index, "wav", 42);
    // The text is compared as a whole, so the order of the members counts as well. The number 42
    // goes out as the string "42".
    EXPECT_EQ(text,
              R"({"coreProvideType":"cloud","app":{"userId":"42"},"audio":{"audioType":"wav","sampleRate":16000,)"
              R"("channel":1,"sampleBytes":2},"enableRetry":2,"soundIntensityEnable":0,"request":)" +
                  k.expected_request + "}");
    // Parsing the message shows that the escapes form valid JSON, which a comparison with a
    // hand-written string cannot prove.
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError());
  }
  EXPECT_NE(SonaloEvaluationWrapper::StartText("", 0, "wav", -1).find(R"("userId":"-1")"), std::string::npos);
}

using ResolverFn = std::string (*)(const std::string&, std::string&, std::string&, std::string&, std::string&, int*);

// Expected values of one resolver call. A tip of -5 means that the resolver left the caller's
// value alone.
struct ResolveCase {
  const char* name;
  ResolverFn fn;
  std::string result;
  std::string ret, score, detail, error, record_id;
  int tip;
};

TEST(SonaloResolvers, ReadWhatEachResolverReads) {
  const std::string err_text = codepage::WideToAnsi(L"测评异常:错误码 16385,错误信息 connect to server failed");
  // The details hold two objects with a bare 5 between them, which the resolvers skip. Scores are
  // divided by 100, so 85 and 0 give "0.85,0". The paragraph resolver reads the inner snt_details
  // instead: 7 and 100 give "0.07,1". Only sens and pcha take the tipId 3.
  const std::string full =
      R"({"recordId":"r1","result":{"overall":85,"info":{"tipId":3},)"
      R"("details":[{"score":85,"snt_details":[{"score":7},{"score":100}]},5,{"score":0}]}})";
  const ResolveCase cases[] = {
      {"word", &SonaloEvaluationWrapper::WordResolve, full, "", "85.0", "0.85,0", "", "r1", -5},
      {"sens", &SonaloEvaluationWrapper::sensResolve, full, "", "85.0", "0.85,0", "", "r1", 3},
      {"pcha", &SonaloEvaluationWrapper::pchaResolve, full, "", "85.0", "0.85,0", "", "r1", 3},
      {"para", &SonaloEvaluationWrapper::paraResolveEx, full, "", "85.0", "0.07,1", "", "r1", -5},
      {"open", &SonaloEvaluationWrapper::openResolve, full, "", "85.0", "", "", "r1", -5},
      {"retell", &SonaloEvaluationWrapper::retellResolve, full, "", "85.0", "", "", "r1", -5},
      // no details: the caller's detail and error stay for the first three
      {"word, no details", &SonaloEvaluationWrapper::WordResolve, R"({"result":{"overall":7}})", "", "7.0", "old",
       "olderr", "old-id", -5},
      {"open, no details", &SonaloEvaluationWrapper::openResolve, R"({"result":{"overall":7}})", "", "7.0", "", "",
       "old-id", -5},
      // engine error
      {"error", &SonaloEvaluationWrapper::sensResolve,
       R"({"errId":16385,"error":"connect to server failed","recordId":"x"})", "16385", "0.0", "", err_text,
       "old-id", -5},
      {"error without errId", &SonaloEvaluationWrapper::WordResolve, R"({"error":"x"})", "0", "0.0", "",
       codepage::WideToAnsi(L"测评异常:错误码 0,错误信息 x"), "old-id", -5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The outputs start with marker values, so the table can tell a field that was cleared from
    // one that was not touched.
    std::string score = "old", detail = "old", error = "olderr", record_id = "old-id";
    int tip = -5;
    EXPECT_EQ(k.fn(k.result, score, detail, error, record_id, &tip), k.ret);
    EXPECT_EQ(score, k.score);
    EXPECT_EQ(detail, k.detail);
    EXPECT_EQ(error, k.error);
    EXPECT_EQ(record_id, k.record_id);
    EXPECT_EQ(tip, k.tip);
  }
}

// An answer no score can be read from is a failure with its text, never a score of 0: each
// resolver answers kUnusableErrId, "0.0", no detail and the text (the record id still read).
TEST(SonaloResolvers, UnusableAnswersAreFailures) {
  // The message is converted to the ANSI code page because the resolvers deliver their error text
  // in it.
  const std::string unusable = codepage::WideToAnsi(L"测评异常:测评结果无法识别");
  const std::string deep = eval_test::DeepAnswer();
  const struct {
    const char* name;
    std::string result;
    // By default the caller's id must survive. The rows with their own value are those where the
    // answer parses and has a recordId, although its result cannot be used.
    std::string record_id = "old-id";
  } answers[] = {
      {"empty", ""},
      {"not JSON", "<html>502 Bad Gateway</html>"},
      {"cut", R"({"recordId":"r1","result":{"overall":8)"},
      {"not an object", "[1]"},
      {"no result", R"({"recordId":"r2"})", "r2"},
      {"result an array", R"({"result":[{"overall":80}]})"},
      {"result a number", R"({"recordId":"r3","result":3})", "r3"},
      {"no overall", R"({"result":{"details":[]}})"},
      {"overall a text", R"({"result":{"overall":"eighty"}})"},
      {"overall beyond int", R"({"result":{"overall":1e308}})"},
      {"overall beyond int, written whole", R"({"result":{"overall":4294967296}})"},
      {"overall a fraction", R"({"result":{"overall":85.5}})"},
      {"overall NaN", R"({"result":{"overall":NaN}})"},
      {"overall null", R"({"result":{"overall":null}})"},
      {"deep nesting", deep},
  };
  const struct {
    const char* name;
    ResolverFn fn;
  } resolvers[] = {
      {"word", &SonaloEvaluationWrapper::WordResolve},    {"sens", &SonaloEvaluationWrapper::sensResolve},
      {"pcha", &SonaloEvaluationWrapper::pchaResolve},    {"para", &SonaloEvaluationWrapper::paraResolveEx},
      {"open", &SonaloEvaluationWrapper::openResolve},    {"retell", &SonaloEvaluationWrapper::retellResolve},
  };
  // Each bad answer is put through all six resolvers, so a resolver that skips the common check
  // would show up by name.
  for (const auto& a : answers) {
    for (const auto& r : resolvers) {
      SCOPED_TRACE(std::string(a.name) + " by " + r.name);
      std::string score = "old", detail = "old", error = "olderr", record_id = "old-id";
      int tip = -5;
      EXPECT_EQ(r.fn(a.result, score, detail, error, record_id, &tip),
                std::to_string(SonaloEvaluationWrapper::kUnusableErrId));
      EXPECT_EQ(score, "0.0");
      EXPECT_EQ(detail, "");
      EXPECT_EQ(error, unusable);
      EXPECT_EQ(record_id, a.record_id);
      EXPECT_EQ(tip, -5);
    }
  }
  // A detail score of another type makes no detail of 0 either, where the resolver reads it.
  const std::string typed = R"({"result":{"overall":80,"details":[{"score":"x","snt_details":[{"score":"y"}]}]}})";
  for (const auto& r : resolvers) {
    std::string score, detail, error, record_id;
    // The open and retell resolvers do not look at the details, so a wrong type there leaves their
    // 80.0 standing, while the other four must fail.
    const bool reads = std::string(r.name) != "open" && std::string(r.name) != "retell";
    // The tip pointer may be null; callers that do not want the tip can leave it out.
    EXPECT_EQ(r.fn(typed, score, detail, error, record_id, nullptr),
              reads ? std::to_string(SonaloEvaluationWrapper::kUnusableErrId) : "")
        << r.name;
    EXPECT_EQ(score, reads ? "0.0" : "80.0") << r.name;
  }
}

// A runner, the wss:// double with a test CA, and the settings pointing at it.
class SonaloDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<vbx_fixtures::TempDir>("sonalo_driver");
    dir_ = tmp_->path();
    ASSERT_TRUE(sonalo_cloud::MakeTestPki(dir_));
    setenv("ENGINENET_CA_FILE", (dir_ + "/ca.pem").c_str(), 1);
    // The old value is kept so that TearDown can put it back, since the environment is shared by
    // all tests in the process.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    old_config_ = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    sonalo_cloud::Options o;
    o.cert_file = dir_ + "/server.pem";
    o.key_file = dir_ + "/server-key.pem";
    server_ = std::make_unique<sonalo_cloud::Server>(o);
    // The listener must be open before the settings are written, because its port becomes part of
    // the server address in them.
    int port = server_->AddListener(true);
    std::filesystem::create_directories(dir_ + "/VbxTest");
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ + "/VbxTest/settings.conf",
                                        "SonaloAppKey=test-app\nSonaloSecretKey=test-secret\n"
                                        "SonaloServer=wss://localhost:" + std::to_string(port) + "\n"));
    std::string pcm = vbx_fixtures::SpeechPcm("Nice to meet you.", dir_);
    // If no speech could be made, 32000 bytes of a constant value stand in, which is one second at
    // 16 kHz with 16 bits. The tests here look at the exchange with the server, not at the quality
    // of the score.
    if (pcm.empty()) pcm.assign(32000, '\1');
    wav_ = dir_ + "/rec.wav";
    ASSERT_TRUE(vbx_fixtures::WriteFile(wav_, vbx_fixtures::WavFile(pcm)));
  }
  void TearDown() override {
    server_->Stop();
    unsetenv("ENGINENET_CA_FILE");
    // An empty old value is treated like one that was not set, so the variable is removed.
    if (old_config_.empty()) unsetenv("XDG_CONFIG_HOME"); else setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
  }
  path::FsPath Wav() const { return path::FsPath::FromSystem(wav_); }

  // Members are destroyed in reverse order: the runner goes first, then the server, and the folder
  // with certificates and settings last. The runner is also constructed before SetUp runs, so the
  // settings file does not exist yet at that moment.
  std::unique_ptr<vbx_fixtures::TempDir> tmp_;
  std::string dir_, old_config_, wav_;
  std::unique_ptr<sonalo_cloud::Server> server_;
  VbxRunner runner_;
};

TEST_F(SonaloDriver, EvaluatesThroughTheLibraryAndReusesTheHandle) {
  SonaloEvaluationWrapper wrapper(runner_);
  std::string first = wrapper.Evaluate("Nice to meet you.", Wav(), 0, "wav");
  // The second call uses the same wrapper with another core, which shows that nothing of the first
  // request is carried over into the next.
  std::string second = wrapper.Evaluate("red|blue", Wav(), 5, "wav");
  EXPECT_NE(first.find("\"overall\":"), std::string::npos) << first;
  EXPECT_NE(second.find("\"overall\":"), std::string::npos) << second;
  auto evals = server_->Evaluations();
  ASSERT_EQ(evals.size(), 2u);
  // The message after the check is evaluated only on failure, when the list is not empty, so
  // front() has an element to return.
  for (const auto& e : evals) EXPECT_TRUE(e.problems.empty()) << e.problems.front();
  // No user was set on the runner, and its id then goes out as "-1".
  EXPECT_EQ(evals[0].user_id, "-1");
  rapidjson::Document doc;
  doc.Parse(evals[1].start_json.c_str());
  ASSERT_FALSE(doc.HasParseError()) << evals[1].start_json;
  EXPECT_NE(evals[1].start_json.find(R"("coreType":"en.pcha.score")"), std::string::npos) << evals[1].start_json;
  EXPECT_NE(evals[1].start_json.find(R"("lm":[{"text":"red"},{"text":"blue"}])"), std::string::npos);
  EXPECT_TRUE(runner_.IsSonaloResultReady());
  // The runner keeps the result of the latest evaluation, so the first one is no longer available
  // from it.
  EXPECT_EQ(runner_.GetSonaloResult(), second);
}

TEST_F(SonaloDriver, ErrorsReachTheResolversAndNeverHang) {
  // the server's error object
  server_->SetScenario(sonalo_cloud::Scenario::kErrorText, 1);
  server_->SetErrorText(R"({"errId":41030,"error":"auth failed"})");
  SonaloEvaluationWrapper wrapper(runner_, std::chrono::milliseconds(3000));
  std::string score, detail, error, record_id;
  // Evaluate hands the server's error object back as text; turning it into an id and a score of
  // "0.0" is left to the resolver.
  std::string text = wrapper.Evaluate("a", Wav(), 0, "wav");
  EXPECT_EQ(SonaloEvaluationWrapper::WordResolve(text, score, detail, error, record_id), "41030") << text;
  EXPECT_EQ(score, "0.0");
  // no answer at all: the bound ends the wait with the time-out object, and the next call works
  server_->SetScenario(sonalo_cloud::Scenario::kSilent);
  // A shorter bound on a second wrapper keeps the test quick, and shows that the limit belongs to
  // the wrapper and not to the runner.
  SonaloEvaluationWrapper bounded(runner_, std::chrono::milliseconds(1500));
  text = bounded.Evaluate("a", Wav(), 0, "wav");
  EXPECT_EQ(SonaloEvaluationWrapper::WordResolve(text, score, detail, error, record_id), "16386") << text;
  // an unreadable recording skips the engine
  EXPECT_EQ(wrapper.Evaluate("a", path::FsPath::FromSystem(dir_ + "/missing.wav"), 0, "wav"), "");
}

TEST_F(SonaloDriver, ConcurrentEvaluationsEachGetTheirOwnResult) {
  SonaloEvaluationWrapper wrapper(runner_);
  std::string short_wav = dir_ + "/short.wav";
  // 6400 bytes are a fifth of a second, much less than the main recording, so the byte counts
  // below tell the recordings apart.
  ASSERT_TRUE(vbx_fixtures::WriteFile(short_wav, vbx_fixtures::WavFile(std::string(6400, '\2'))));
  // Each thread writes only its own slot, and the slots are read after the joins, so they need no
  // lock.
  std::string results[3];
  std::thread threads[3];
  for (int i = 0; i < 3; ++i)
    threads[i] = std::thread(
        [&, i] { results[i] = wrapper.Evaluate("a", path::FsPath::FromSystem(i == 1 ? short_wav : wav_), 0, "wav"); });
  for (auto& t : threads) t.join();
  // the long recordings carry more audio than the short one, whatever order they ran in
  long bytes[3];
  for (int i = 0; i < 3; ++i) {
    auto p = results[i].find("\"audioBytes\":");
    ASSERT_NE(p, std::string::npos) << results[i];
    // The 13 skips the key with its quotes and colon, so the number is read from its first digit.
    bytes[i] = std::atol(results[i].c_str() + p + 13);
  }
  // Slots 0 and 2 used the same file and must report the same amount. A result handed to the wrong
  // thread would break this or the comparison with slot 1.
  EXPECT_EQ(bytes[0], bytes[2]);
  EXPECT_LT(bytes[1], bytes[0]);
  EXPECT_EQ(server_->Evaluations().size(), 3u);
}

}  // namespace

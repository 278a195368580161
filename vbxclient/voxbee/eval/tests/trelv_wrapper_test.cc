// The engine-B wrapper through libtrelv.so against the loopback cloud double: what the double
// received (read back by python3), the answers, engine errors and the bounded wait; the
// resolvers and reference-text cleaners on their example tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/codepage/codepage.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "vbxclient/voxbee/eval/tests/shell.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using eval::TrelvEvalRequest;
using eval::TrelvEvaluationWrapper;
using namespace std::chrono_literals;

using eval_test::Shell;

// GBK bytes of UTF-8 text, by iconv.
std::string Gbk(const std::string& utf8) {
  const fs::path p = fs::temp_directory_path() / ("vbx_gbk_" + std::to_string(getpid()));
  std::ofstream(p, std::ios::binary) << utf8;
  std::string out = Shell("iconv -f UTF-8 -t GBK " + p.string());
  fs::remove(p);
  return out;
}

// ---- Resolvers ----

TEST(TrelvResolvers, ExamplesOfEachKind) {
  const std::string error = R"({"errId":20009,"eof":1,"error":"Network abnormal.","version":"2.0.28","tokenId":"x"})";
  const std::string words =
      R"({"recordId":"r9","result":{"overall":87,"pronunciation":76,"words":[{"scores":{"pronunciation":85,"overall":90}},)"
      R"({"scores":{"pronunciation":100,"overall":80}}]}})";
  const std::string sentences =
      R"({"result":{"overall":64,"sentences":[{"overall":1,"details":[{"overall":85},{"overall":90}]},)"
      R"({"details":[{"overall":70}]}]}})";
  struct Case {
    const char* what;
    std::string (*resolve)(const std::string&, std::string&, std::string&, std::string&);
    std::string json, score, detail, error, returned;
  } cases[] = {
      {"error report", TrelvEvaluationWrapper::WordResolve, error, "0.0", "",
       codepage::WideToAnsi(L"测评异常:错误码 20009,错误信息 Network abnormal."), "20009"},
      {"words", TrelvEvaluationWrapper::WordResolve, words, "87.0", "0.85,1", "", ""},
      {"sentence words", TrelvEvaluationWrapper::sensResolve, words, "87.0", "0.85,1", "", ""},
      {"paragraph ignores sentences", TrelvEvaluationWrapper::paraResolve, sentences, "64.0", "", "", ""},
      {"paragraph details", TrelvEvaluationWrapper::paraResolveEx, sentences, "64.0", "0.85,0.9,0.7", "", ""},
      {"open", TrelvEvaluationWrapper::openResolve, words, "87.0", "", "", ""},
      {"not JSON leaves all", TrelvEvaluationWrapper::sensResolve, "", "keep", "keep", "keep", ""},
      {"no result leaves all", TrelvEvaluationWrapper::paraResolve, R"({"recordId":"x"})", "keep", "keep", "keep", ""},
  };
  for (const Case& c : cases) {
    std::string score = "keep", detail = "keep", err = "keep";
    EXPECT_EQ(c.resolve(c.json, score, detail, err), c.returned) << c.what;
    EXPECT_EQ(score, c.score) << c.what;
    EXPECT_EQ(detail, c.detail) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
  }

  std::string score, detail, err = "old", record = "none";
  TrelvEvaluationWrapper::WordResolve(words, score, detail, err, record, 1);
  EXPECT_EQ(score, "76.0");
  EXPECT_EQ(record, "r9");
  record = "none";
  TrelvEvaluationWrapper::paraResolve(sentences, score, detail, err, record);
  EXPECT_EQ(record, "none");
  err = "old";
  TrelvEvaluationWrapper::openResolve(words, score, detail, err, record, 1);
  EXPECT_EQ(score, "76.0");
  EXPECT_EQ(err, "old");  // the record form leaves the error
  std::map<std::string, int> subs;
  TrelvEvaluationWrapper::sensResolve(
      R"({"result":{"overall":70,"fluency":60,"rhythm":50,"words":[]}})", score, detail, err, record, subs);
  EXPECT_EQ(score, "70.0");
  EXPECT_EQ(subs, (std::map<std::string, int>{{"fluency", 60}, {"rhythm", 50}}));
  EXPECT_EQ(detail, "");
  EXPECT_EQ(err, "");
}

// ---- Reference texts ----

TEST(TrelvText, CleanersOnTheirExamples) {
  struct Case {
    std::string in, clean, cleanEx;
  } cases[] = {
      {"Hello, Tom!", "Hello  Tom ", "Hello, Tom!"},
      {"well-known", "well-known", "well-known"},
      {"well-known.", "well known ", "well-known."},
      {"M: Hi. W: Bye.", " Hi   Bye ", " Hi.  Bye."},
      {Gbk("Really？"), "Really ", "Really?"},
      {Gbk("5￥"), "5yuan ", "5yuan "},
      {Gbk("W：go--now"), "W:go  now", "W:go  now"},
      {Gbk("“Yes，” he said…"), "Yes  he said", "Yes" + Gbk("，") + " he said"},
      {"say \"hi\"\t(now)", "say  hi now", "say hinow"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval::CleanRefText(c.in), c.clean) << c.in;
    EXPECT_EQ(eval::CleanRefTextEx(c.in), c.cleanEx) << c.in;
  }
}

TEST(TrelvText, CompactResultByCoreType) {
  const std::string sent =
      R"({"params":{"request":{"coreType":"sent.eval.pro"}},"result":{"words":[{"word":"I","scores":{"overall":90}},)"
      R"({"word":"see"}]}})";
  const std::string word =
      R"({"params":{"request":{"coreType":"word.eval.pro"}},"result":{"words":[{"phonics":[{"spell":"c","overall":70},)"
      R"({"spell":"at"}]}]}})";
  const std::string open =
      R"({"params":{"request":{"coreType":"open.eval"}},"result":{"sentences":[{"details":[{"word":"go","overall":55.6}]}]}})";
  EXPECT_EQ(eval::CompactEngineResult(sent), R"([{"s":90,"w":"I"},{"s":0,"w":"see"}])");
  EXPECT_EQ(eval::CompactEngineResult(word), R"([{"s":70,"w":"c"},{"s":0,"w":"at"}])");
  EXPECT_EQ(eval::CompactEngineResult(open), R"([{"s":55,"w":"go"}])");
  EXPECT_EQ(eval::CompactEngineResult(R"({"params":{"request":{"coreType":"para.eval"}},"result":{}})"), "[]");
  EXPECT_EQ(eval::CompactEngineResult("not json"), "");
  EXPECT_EQ(eval::GetRequestCoreType(sent), "sent.eval.pro");
  EXPECT_EQ(eval::GetRecordId(R"({"recordId":"abc"})"), "abc");
  EXPECT_EQ(eval::GetRecordId(R"({"recordId":5})"), "");
}

// ---- The wrapper against the double ----

class TrelvWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vbx_trelvw_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "temp");
    fs::create_directories(dir_ / "trelv");
    runner_.SetAppDir(dir_.string());
    runner_.SetCurUserId(4711);
    runner_.SetTrelvAppKeyOpen(DesHex("test-app"));
    runner_.SetTrelvSecretKeyOpen(DesHex("test-secret"));
    setenv("TRELV_APPDATA_DIR", dir_.c_str(), 1);
    setenv("TRELV_SERVER", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SERVER_LIST", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SDK_CFG_ADDR", (server_.HttpUrl() + "/sdk.cfg").c_str(), 1);
    setenv("TRELV_LOG_SERVER", (server_.HttpUrl() + "/bus").c_str(), 1);
    wrapper_ = std::make_unique<TrelvEvaluationWrapper>();
  }
  void TearDown() override {
    wrapper_.reset();
    server_.Stop();
    fs::remove_all(dir_);
  }

  // The text encrypted by openssl with the default DES key, as hex.
  std::string DesHex(const std::string& text) {
    std::string padded = text;
    padded.resize((text.size() + 7) / 8 * 8, '\0');
    const fs::path p = dir_ / "plain.bin";
    std::ofstream(p, std::ios::binary) << padded;
    std::string hex = Shell("openssl enc -des-ecb -nopad -provider legacy -provider default -K 74616d7269767834 -in " +
                            p.string() + " | od -An -tx1 | tr -d ' \\n'");
    return hex;
  }
  std::string Wav(const std::string& name, int seconds) {
    const std::string p = (dir_ / "temp" / (name + ".wav")).string();
    Shell("sox -n -r 16000 -c 1 -b 16 " + p + " synth " + std::to_string(seconds) + " sine 300");
    return p;
  }
  // A member path of the JSON text read by python3 (e.g. "['request']['refText']").
  std::string Py(const std::string& json, const std::string& expression) {
    const fs::path p = dir_ / "start.json";
    std::ofstream(p, std::ios::binary) << json;
    return Shell("python3 -c \"import json,sys;d=json.load(open(sys.argv[1]));print(" + expression + ",end='')\" " +
                 p.string());
  }

  fs::path dir_;
  VbxRunner runner_;
  trelv_cloud::Server server_;
  std::unique_ptr<TrelvEvaluationWrapper> wrapper_;
};

TEST_F(TrelvWrapperTest, RequestVariantsReachTheDoubleAsWritten) {
  server_.SetResultScript([](const trelv_cloud::Evaluation&) {
    return std::string(R"({"recordId":"rec-1","result":{"overall":77}})");
  });
  TrelvEvalRequest school;
  school.refText = "He said \"hi\" to me";
  school.audioPath = Wav("a", 5);
  school.coreType = 8;
  const std::string answer = wrapper_->Evaluate(school);
  std::string score, detail, error, record;
  TrelvEvaluationWrapper::sensResolve(answer, score, detail, error, record, 0);
  EXPECT_EQ(score, "77.0");
  EXPECT_EQ(record, "rec-1");
  EXPECT_EQ(runner_.GetTrelvResult(), answer);

  TrelvEvalRequest para = school;
  para.coreType = 6;
  para.customizedPron = "%7B%22a%22%3A1%7D";
  wrapper_->Evaluate(para);
  TrelvEvalRequest open = school;
  open.coreType = 0;
  open.qType = 2;
  open.keypoints = R"(["a"])";  // no weight: neither is sent
  open.negativeRefText = "no";
  open.negativeKeypoints = "[broken";
  open.customizedPron = "{not json";
  wrapper_->Evaluate(open);
  TrelvEvalRequest both = open;
  both.keypointsWeight = "[1]";
  wrapper_->Evaluate(both);

  const auto evaluations = server_.Evaluations();
  ASSERT_EQ(evaluations.size(), 4u);
  for (const auto& e : evaluations) EXPECT_TRUE(e.problems.empty()) << e.problems.front();
  // The library adds the token behind the request's members.
  const std::string keys = "','.join(k for k in d['param']['request'] if k!='tokenId')";
  EXPECT_EQ(Py(evaluations[0].start_json, keys),
            "coreType,qType,refText,customized_pron,attachAudioUrl,scale,mode,phoneme_output");
  EXPECT_EQ(Py(evaluations[0].start_json, "d['param']['request']['refText']"), "He said \"hi\" to me");
  EXPECT_EQ(Py(evaluations[0].start_json, "d['param']['request']['coreType'],d['param']['request']['customized_pron']"),
            "sent.eval.pro {'type': 'IPA88', 'pron': {}}");
  EXPECT_EQ(Py(evaluations[0].start_json, "d['param']['app']['userId']"), "4711");
  EXPECT_EQ(Py(evaluations[1].start_json, keys),
            "coreType,qType,refText,customized_pron,slack,paragraph_need_word_score,phoneme_output");
  EXPECT_EQ(Py(evaluations[1].start_json, "d['param']['request']['coreType'],d['param']['request']['customized_pron']['pron']"),
            "para.eval {'a': 1}");
  EXPECT_EQ(Py(evaluations[2].start_json, keys),
            "coreType,qType,slack,paragraph_need_word_score,refText,negativeReftext,customized_pron,phoneme_output");
  EXPECT_EQ(Py(evaluations[2].start_json, "d['param']['request']['qType'],d['param']['request']['customized_pron']['pron']"), "2 {}");
  EXPECT_EQ(Py(evaluations[3].start_json, keys),
            "coreType,qType,slack,paragraph_need_word_score,refText,keypoints,keypoints_weight,negativeReftext,"
            "customized_pron,phoneme_output");
  // The audio from the data chunk: 5 s of the WAV's samples.
  EXPECT_NEAR(evaluations[0].audio_check.Seconds(), 5.0, 0.03);
  EXPECT_EQ(Shell("opusinfo -h >/dev/null 2>&1; echo $?").substr(0, 1), "0");
  const fs::path ogg = dir_ / "a.opus";
  std::ofstream(ogg, std::ios::binary) << evaluations[0].audio;
  const std::string info = Shell("opusinfo " + ogg.string() + " 2>&1");
  EXPECT_NE(info.find("Playback length: 0m:05"), std::string::npos) << info;
}

TEST_F(TrelvWrapperTest, EngineErrorsAndASilentServerEndTheWait) {
  server_.FailNext(1, 20001, "Engine busy.");
  TrelvEvalRequest r;
  r.refText = "good morning";
  r.audioPath = Wav("b", 2);
  r.coreType = 8;
  std::string score, detail, error;
  EXPECT_EQ(TrelvEvaluationWrapper::sensResolve(wrapper_->Evaluate(r), score, detail, error), "20001");
  EXPECT_EQ(score, "0.0");
  EXPECT_EQ(error, codepage::WideToAnsi(L"测评异常:错误码 20001,错误信息 Engine busy."));

  server_.SetScenario(trelv_cloud::Scenario::kSilentAfterStop);
  wrapper_->SetWaitBound(1500ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TrelvEvaluationWrapper::sensResolve(wrapper_->Evaluate(r), score, detail, error), "20013");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(error, codepage::WideToAnsi(L"测评异常:错误码 20013,错误信息 Server timeout."));

  server_.SetScenario(trelv_cloud::Scenario::kNormal);
  wrapper_->SetWaitBound(20s);
  error.clear();  // a result without words leaves the error as it was
  EXPECT_EQ(TrelvEvaluationWrapper::sensResolve(wrapper_->Evaluate(r), score, detail, error), "");
  EXPECT_EQ(score, "90.0");
  EXPECT_EQ(error, "");
}

TEST_F(TrelvWrapperTest, NoFileOrNoCoreTypeStillAnswers) {
  TrelvEvalRequest r;
  r.refText = "x";
  r.audioPath = (dir_ / "temp" / "missing.wav").string();
  r.coreType = 7;
  std::string score = "0", detail, error;
  // A missing recording feeds nothing: the double sees an evaluation without audio.
  TrelvEvaluationWrapper::WordResolve(wrapper_->Evaluate(r), score, detail, error);
  EXPECT_EQ(server_.Evaluations().size(), 1u);

  // Index 9 has no core type: the library refuses the start and reports the stop that follows
  // as out of order, an error the page sees at once.
  r.coreType = 9;
  wrapper_->SetWaitBound(1000ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TrelvEvaluationWrapper::WordResolve(wrapper_->Evaluate(r), score, detail, error), "20010");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace

// The whole road of a local evaluation over the headless twin: a page of ours hands its audio
// to "JsExt.SaveAudio" through the real renderer application, has it scored by
// "JsExt.SpeechEvalPlus" on FILE and by "JsExt.SpeechEvalPartAbc" on the evaluation pool, and
// receives the replies under the keys of app.setMessageCallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "embed/api/threads.h"
#include "embed/headless/headless.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/scorer_models/scorer_models.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "vbxclient/renderer/client_app_renderer.h"
#include "vbxclient/renderer/tests/router_client.h"
#include "vbxclient/voxbee/eval/cot_eval.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

namespace fs = std::filesystem;
using embed::ProcessId;
using embed::ProcessMessage;
using embed::RefPtr;

class RendererEvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vbx_fixtures::ScratchBase() / ("vbx_renderer_eval_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "temp");
    char runtime[] = "/tmp/vbx_rt_XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    runtime_ = runtime;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    const scorer_models::ModelFile model = scorer_models::BuildModelFile();
    ASSERT_TRUE(scorer_models::WriteFile((dir_ / "zefhmms.dll").string(), model.bytes));
    fs::create_directories(dir_ / "coteval");
    const std::vector<std::string> words = {"the", "cat", "is", "big"};
    fs::create_directories(dir_ / "unit_zip_dl" / "2" / "7");
    ASSERT_TRUE(scorer_models::WriteFile(
        (dir_ / "unit_zip_dl" / "2" / "7" / "sents.dat").string(),
        scorer_models::TextFormFile({{"the cat is big", words, {1, 1, 1, 1}, scorer_models::PhoneSequence(model, words)}},
                                    localengine::SentenceFileKeySetting())));
    fs::create_directories(dir_ / "unit_zip_dl" / "3" / "1207");
    ASSERT_TRUE(scorer_models::WriteExamUnit((dir_ / "unit_zip_dl" / "3" / "1207").string(),
                                             {{"1", "PA", 4, {"the cat is big"}, "the cat is big"}}, model,
                                             localengine::SentenceFileKeySetting()));
    fs::copy_file(dir_ / "unit_zip_dl" / "3" / "1207" / "1.wav", dir_ / "temp" / "exam1.wav");
    fs::create_directories(dir_ / "unit_zip_dl" / "AcitivityRes");
    fs::copy(dir_ / "unit_zip_dl" / "3" / "1207", dir_ / "unit_zip_dl" / "AcitivityRes" / "act");
    for (const char* name : {"allSen.dat", "s.dat"})
      fs::copy_file(dir_ / "unit_zip_dl" / "2" / "7" / "sents.dat", dir_ / "unit_zip_dl" / "AcitivityRes" / "act" / name);
    fs::create_directories(dir_ / "res");
    fs::copy_file(dir_ / "unit_zip_dl" / "2" / "7" / "sents.dat", dir_ / "res" / "custom.dat");
    fs::copy_file(VBX_SOURCE_DIR "/testing/coteval_double/coteval_double.py", dir_ / "coteval" / "COTEval.exe");
    std::ofstream(dir_ / "unit_zip_dl" / "3" / "1207" / "paper.unt") << "unit";

    const std::string app_dir = dir_.string();
    embed::headless::SetRendererAppFactory([app_dir](RefPtr<embed::DictionaryValue>) {
      return embed::MakeRef<ClientAppRenderer>(path::FsPath::FromSystem(app_dir));
    });
    ASSERT_TRUE(embed::Initialize(embed::Settings(), nullptr));
    client_ = embed::MakeRef<RouterClient>();
    browser_ = embed::CreateBrowserSync(embed::WindowInfo(), client_, "", embed::BrowserSettings());
    ASSERT_TRUE(browser_);
    embed::headless::Navigate(browser_, "http://webapps/web/index.html", "var got = {};");
    ASSERT_TRUE(embed::headless::RunUntilIdle());
    eval::PrepareCotEvalDir();
  }
  void TearDown() override {
    browser_ = nullptr;
    client_ = nullptr;
    embed::Shutdown();
    {
      localengine::ScoringLock lock;
      ZeFESpeechEval_release();
    }
    fs::remove_all(dir_);
    fs::remove_all(runtime_);
  }
  std::string Eval(const std::string& code) {
    return embed::headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(), code);
  }
  bool Until(const std::string& condition) {
    return embed::headless::RunUntil([&] { return Eval(condition) == "true"; }, 60000);
  }

  fs::path dir_;
  std::string runtime_;
  RefPtr<RouterClient> client_;
  RefPtr<embed::Browser> browser_;
};

TEST_F(RendererEvalTest, APageHasItsAudioScored) {
  const std::vector<int16_t> samples = scorer_models::RenderText("the cat is big");
  std::string base64(Base64EncodeLen(samples.size() * 2), '\0');
  base64.resize(size_t(Base64Encode(base64.data(), reinterpret_cast<const unsigned char*>(samples.data()),
                                    samples.size() * 2)) - 1);
  Eval("var kSave = app.setMessageCallback('JsExt.SaveAudio', function(n, a) { got.save = a[0]; return true; });"
       "app.sendMessage(kSave, ['" + base64 + "']);");
  ASSERT_TRUE(Until("typeof got.save == 'string'"));
  EXPECT_EQ(Eval("/^[0-9a-f-]{36}$/.test(got.save)"), "true");

  Eval("var kPlus = app.setMessageCallback('JsExt.SpeechEvalPlus', function(n, a) { got.plus = a; return true; });"
       "app.sendMessage(kPlus, [got.save, 7, 2, 'sents.dat', 0]);"
       "var kAbc = app.setMessageCallback('JsExt.SpeechEvalPartAbc', function(n, a) { got.abc = a; return true; });"
       "app.sendMessage(kAbc, ['exam1', 1207, 3, '1.1.1']);");
  ASSERT_TRUE(Until("got.plus !== undefined && got.abc !== undefined"));
  EXPECT_EQ(Eval("got.plus.length == 3 && parseFloat(got.plus[0]) > 60 && got.plus[1].split(',').length == 4 && "
                 "got.plus[2] === ''"),
            "true")
      << Eval("JSON.stringify(got.plus)");
  EXPECT_EQ(Eval("got.abc.length == 3 && /^[0-4]\\.[0-9]$/.test(got.abc[0]) && parseFloat(got.abc[0]) > 2 && "
                 "got.abc[1] === 'PA' && got.abc[2] === ''"),
            "true")
      << Eval("JSON.stringify(got.abc)");
}

// Every other message of the two modules, sent by the page under its callback key.
TEST_F(RendererEvalTest, EveryEvaluationMessageIsAnsweredToThePage) {
  const struct {
    const char* message;
    const char* args;
    const char* check;  // on the reply `a`
  } cases[] = {
      {"JsExt.SpeechEval", "['exam1', 7, 2, 'sents.dat', 0]", "a.length == 3 && parseFloat(a[0]) > 60 && a[1].length == 0"},
      {"JsExt.SpeechEvalActivity", "['exam1', 7, 'act', '', 0]", "parseFloat(a[0]) > 60 && a[1] === '' && a[2] === ''"},
      {"JsExt.SpeechEvalPlusActivity", "['exam1', 'act', 's.dat', 0]", "parseFloat(a[0]) > 60 && a[1].split(',').length == 4"},
      {"JsExt.SpeechEvalPlusActivityABC", "['exam1', 0, 0, 0, 0, 'act', '1.1.1']", "parseFloat(a[0]) > 2 && a[1] === 'PA'"},
      {"JsExt.SpeechEvalListenTest", "['exam1', 7, 2, 'sents.dat', 0, 1, 2, 3]", "parseFloat(a[0]) > 60 && a[2] === ''"},
      {"JsExt.SpeechEvalCustom", "['exam1', 0, 0, 'res/custom.dat', 0]", "parseFloat(a[0]) > 60 && a[2] === ''"},
      {"JsExt.CotEval", "[30, 1207, 3, '1.wav', 'paper.unt', 'exam1', '', '', '', '', '', '', '', '', '']",
       "a[0] === true && JSON.parse(a[1]).pc_r3 === '13.5' && Object.keys(JSON.parse(a[1])).length == 46"},
  };
  for (const auto& c : cases) {
    Eval(std::string("got.reply = undefined; var k = app.setMessageCallback('") + c.message +
         "', function(n, a) { got.reply = a; return true; }); app.sendMessage(k, " + c.args + ");");
    ASSERT_TRUE(Until("got.reply !== undefined")) << c.message;
    EXPECT_EQ(Eval(std::string("(function(a) { return ") + c.check + "; })(got.reply)"), "true")
        << c.message << ": " << Eval("JSON.stringify(got.reply)");
  }
}

// The same road to the sonalo cloud: "JsExt.SonaloSaveAudio" with the page's Base64 speech,
// "JsExt.SonaloSpeechEvalPartAbc" answered from the pool while FILE is held, then
// "JsExt.SonaloSpeechEval" on FILE through libsonalo.so and the wss:// double.
TEST_F(RendererEvalTest, APageHasItsAudioScoredByTheSonaloCloud) {
  const std::string dir = dir_.string();
  ASSERT_TRUE(sonalo_cloud::MakeTestPki(dir));
  setenv("ENGINENET_CA_FILE", (dir + "/ca.pem").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  sonalo_cloud::Options o;
  o.cert_file = dir + "/server.pem";
  o.key_file = dir + "/server-key.pem";
  sonalo_cloud::Server server(o);
  const int port = server.AddListener(true);
  fs::create_directories(dir_ / "VbxTest");
  std::ofstream(dir_ / "VbxTest" / "settings.conf")
      << "SonaloAppKey=test-app\nSonaloSecretKey=test-secret\nSonaloServer=wss://localhost:" << port << "\n";
  server.SetResult("en.sent.score", R"({"recordId":"rid-7","result":{"overall":77,"details":[{"score":77}]}})");

  const std::string pcm = vbx_fixtures::SpeechPcm("The cat is big.", dir);
  ASSERT_FALSE(pcm.empty());
  std::string base64(Base64EncodeLen(pcm.size()), '\0');
  base64.resize(size_t(Base64Encode(base64.data(), reinterpret_cast<const unsigned char*>(pcm.data()), pcm.size())) - 1);
  Eval("var kSave = app.setMessageCallback('JsExt.SonaloSaveAudio', function(n, a) { got.save = a[0]; return true; });"
       "app.sendMessage(kSave, ['" + base64 + "']);");
  ASSERT_TRUE(Until("typeof got.save == 'string'"));
  ASSERT_EQ(Eval("/^[0-9a-f-]{36}$/.test(got.save)"), "true");
  const std::string saved = Eval("got.save");  // a JSON text
  EXPECT_EQ(fs::file_size(dir_ / "temp" / (saved.substr(1, saved.size() - 2) + ".wav")), pcm.size() + 44);

  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [held] { held.wait(); }));
  Eval("var kAbc = app.setMessageCallback('JsExt.SonaloSpeechEvalPartAbc', function(n, a) { got.abc = a; return true; });"
       "app.sendMessage(kAbc, ['exam1', 1207, 3, '1.1.1', 1, 2, 3]);");
  EXPECT_TRUE(Until("got.abc !== undefined"));
  release.set_value();
  EXPECT_EQ(Eval("got.abc.join('|')"), R"("3.1|PA|")");

  Eval("var kEval = app.setMessageCallback('JsExt.SonaloSpeechEval', function(n, a) { got.eval = a; return true; });"
       "app.sendMessage(kEval, [got.save, 7, 2, 'sents.dat', 0, 1, 2, 3]);");
  ASSERT_TRUE(Until("got.eval !== undefined"));
  EXPECT_EQ(Eval("got.eval.length == 3 && got.eval[0] === '77.0' && got.eval[2] === ''"), "true")
      << Eval("JSON.stringify(got.eval)");
  const auto evals = server.Evaluations();
  ASSERT_EQ(evals.size(), 2u);
  EXPECT_EQ(evals[1].ref_text, "the cat is big ");
  EXPECT_GT(sonalo_cloud::CheckOggSpeex(evals[1].audio).decoded, static_cast<long long>(pcm.size() / 4));
  server.Stop();
}

// The road to the trelv cloud: "JsExt.TrelvSaveAudio" with the page's Base64 speech,
// "JsExt.TrelvSpeechEval#p" on FILE through libtrelv.so and the double, then the task form of
// "JsExt.TrelvSpeechEvalPartAbc" on the pool, which VbxEvalCOT answers after three engine errors.
TEST_F(RendererEvalTest, APageHasItsAudioScoredByTheTrelvCloud) {
  trelv_cloud::Server server;
  ASSERT_TRUE(runner::Present());
  runner::SetTrelvAppKeyOpen(DesEncryptToHex("test-app"));
  runner::SetTrelvSecretKeyOpen(DesEncryptToHex("test-secret"));
  setenv("TRELV_APPDATA_DIR", dir_.c_str(), 1);
  setenv("TRELV_SERVER", server.WsUrl().c_str(), 1);
  setenv("TRELV_SERVER_LIST", server.WsUrl().c_str(), 1);
  setenv("TRELV_SDK_CFG_ADDR", (server.HttpUrl() + "/sdk.cfg").c_str(), 1);
  setenv("TRELV_LOG_SERVER", (server.HttpUrl() + "/bus").c_str(), 1);
  server.SetResultScript([](const trelv_cloud::Evaluation&) {
    return std::string(R"({"recordId":"rid-9","result":{"overall":88,"words":[]}})");
  });
  // A part-C entry scored against the package's dictionary.
  const scorer_models::ModelFile model = scorer_models::BuildModelFile();
  fs::create_directories(dir_ / "unit_zip_dl" / "3" / "1208");
  ASSERT_TRUE(scorer_models::WriteExamUnit((dir_ / "unit_zip_dl" / "3" / "1208").string(),
                                           {{"1", "PC", 6, {"the cat is big", "the cat"}, "the cat is big"}}, model,
                                           localengine::SentenceFileKeySetting()));
  fs::copy_file(dir_ / "unit_zip_dl" / "3" / "1208" / "1.wav", dir_ / "temp" / "examc.wav");

  const std::string pcm = vbx_fixtures::SpeechPcm("The cat is big.", dir_.string());
  ASSERT_FALSE(pcm.empty());
  std::string base64(Base64EncodeLen(pcm.size()), '\0');
  base64.resize(size_t(Base64Encode(base64.data(), reinterpret_cast<const unsigned char*>(pcm.data()), pcm.size())) - 1);
  Eval("var kSave = app.setMessageCallback('JsExt.TrelvSaveAudio', function(n, a) { got.save = a[0]; return true; });"
       "app.sendMessage(kSave, ['" + base64 + "']);");
  ASSERT_TRUE(Until("typeof got.save == 'string'"));
  ASSERT_EQ(Eval("/^[0-9a-f-]{36}$/.test(got.save)"), "true");

  Eval("var kEval = app.setMessageCallback('JsExt.TrelvSpeechEval#p', function(n, a) { got.eval = a; return true; });"
       "app.sendMessage(kEval, [got.save, 7, 2, 'sents.dat', 0, 1, 2, 3]);");
  ASSERT_TRUE(Until("got.eval !== undefined"));
  EXPECT_EQ(Eval("got.eval.length == 3 && got.eval[0] === '88.0' && Array.isArray(got.eval[1]) && "
                 "got.eval[1].length == 0 && got.eval[2] === ''"),
            "true")
      << Eval("JSON.stringify(got.eval)");
  ASSERT_EQ(server.Evaluations().size(), 1u);
  EXPECT_NE(server.Evaluations()[0].start_json.find(R"("refText":"the cat is big ")"), std::string::npos);

  // The same entry from the local scorer alone, for comparison; after the three errors the
  // page gets that score without an error text.
  Eval("var kLocal = app.setMessageCallback('JsExt.SpeechEvalPartAbc', function(n, a) { got.local = a; return true; });"
       "app.sendMessage(kLocal, ['examc', 1208, 3, '1.1.1']);");
  ASSERT_TRUE(Until("got.local !== undefined"));
  server.FailNext(3, 20001, "Engine busy.");
  Eval("var kAbc = app.setMessageCallback('JsExt.TrelvSpeechEvalPartAbc', function(n, a) { got.abc = a; return true; });"
       "app.sendMessage(kAbc, ['examc', 1208, 3, '1.1.1', 1, 2, 3]);");
  ASSERT_TRUE(Until("got.abc !== undefined"));
  EXPECT_EQ(Eval("got.abc.length == 3 && got.abc[0] === got.local[0] && "
                 "got.abc[1] === 'PC' && got.abc[2] === ''"),
            "true")
      << Eval("JSON.stringify([got.abc, got.local])");
  EXPECT_EQ(server.Evaluations().size(), 4u);
  EXPECT_EQ(runner::CloudEvalFailCount(), 0);
  server.Stop();
}

// The road to the speech-evaluation service: "JsExt.SpeechEvaluation" under the page's callback key,
// on FILE, through platform/msc and the library double copied into the program folder.
TEST_F(RendererEvalTest, APageHasItsAudioScoredByTheSpeechEvaluationService) {
  fs::copy_file(MSC_DOUBLE_FILE, dir_ / "libmsc.so");
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  runner::SetXfSpeechEvaluationAppId("app-1");
  Eval("var kIse = app.setMessageCallback('JsExt.SpeechEvaluation', function(n, a) { got.ise = a; got.iseName = n; "
       "return true; }); app.sendMessage(kIse, ['exam1', 7, 2, 'sents.dat', 0, 1, 2, 3]);");
  ASSERT_TRUE(Until("got.ise !== undefined"));
  EXPECT_EQ(Eval("got.ise[0] === '69.1' && got.ise[1].length == 2 && got.ise[1][0] == 80 && got.ise[1][1] == 50 && "
                 "got.ise[2] === ''"),
            "true")
      << Eval("JSON.stringify(got.ise)");
  EXPECT_EQ(Eval("got.iseName.indexOf('JsExt.SpeechEvaluation#') == 0"), "true") << Eval("got.iseName");
}

}  // namespace

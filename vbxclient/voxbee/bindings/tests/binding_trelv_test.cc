// The engine-B binding from a page's side: requests in, the trelv cloud double scoring through
// libtrelv.so, replies and evaluation logs out.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/codepage/codepage.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "vbxclient/voxbee/bindings/tests/companion_logs.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/eval/tests/eval_fixture.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using embed::ProcessMessage;
using embed::RefPtr;

using eval_test::Shell;

// The core type a start frame asks for.
std::string CoreOf(const trelv_cloud::Evaluation& e) {
  const std::smatch m = [&] {
    std::smatch out;
    std::regex_search(e.start_json, out, std::regex("\"coreType\":\"([a-z.]+)\""));
    return out;
  }();
  return m.size() > 1 ? m[1].str() : "";
}

class TrelvBindingTest : public FileThreadTest {
 protected:
  void SetUp() override {
    FileThreadTest::SetUp();
    companion_ = std::make_unique<eval_test::CompanionLogs>("vbx_tb_");
    ASSERT_TRUE(companion_->listening());
    app_ = std::make_unique<eval_test::EvalApp>();
    app_->runner().Init("");
    app_->runner().SetTrelvAppKeyOpen(DesEncryptToHex("test-app"));
    app_->runner().SetTrelvSecretKeyOpen(DesEncryptToHex("test-secret"));
    fs::create_directories(app_->dir() / "trelv");
    setenv("TRELV_APPDATA_DIR", app_->dir().c_str(), 1);
    setenv("TRELV_SERVER", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SERVER_LIST", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SDK_CFG_ADDR", (server_.HttpUrl() + "/sdk.cfg").c_str(), 1);
    setenv("TRELV_LOG_SERVER", (server_.HttpUrl() + "/bus").c_str(), 1);
    // Scores by core type: words 70, sentences 80, paragraphs 60.
    server_.SetResultScript([](const trelv_cloud::Evaluation& e) {
      const std::string core = CoreOf(e);
      const int overall = core == "word.eval.pro" ? 70 : core == "sent.eval.pro" ? 80 : 60;
      return R"({"recordId":"rid-)" + core + R"(","result":{"overall":)" + std::to_string(overall) +
             R"(,"words":[{"scores":{"pronunciation":85}}]}})";
    });
    browser_ = embed::MakeRef<FakeBrowser>();
  }
  void TearDown() override {
    app_->runner().Shutdown();
    app_.reset();
    companion_.reset();
    server_.Stop();
    FileThreadTest::TearDown();
  }

  // The reply's entries (a list shows as "<list>"); empty when no reply came in 30 s.
  std::vector<std::string> Ask(const std::string& name, const std::function<void(embed::ListValue&)>& fill) {
    auto request = ProcessMessage::Create(name);
    fill(*request->GetArgumentList());
    const size_t before = browser_->sent().size();
    EXPECT_TRUE(router_.OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, request)) << name;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      Flush();
      if (browser_->sent().size() > before) {
        auto m = browser_->sent()[before];
        EXPECT_EQ(m->GetName(), name);
        std::vector<std::string> out;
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
  std::vector<std::string> Logs() {
    for (int i = 0; i < 500 && app_->runner().PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    return companion_->Take();
  }
  std::vector<std::string> Cores() {
    std::vector<std::string> out;
    for (const auto& e : server_.Evaluations()) out.push_back(CoreOf(e));
    return out;
  }
  std::vector<std::string> RefTexts() {
    std::vector<std::string> out;
    for (const auto& e : server_.Evaluations()) {
      std::smatch m;
      out.push_back(std::regex_search(e.start_json, m, std::regex(R"re("refText":"((?:[^"\\]|\\.)*)")re")) ? m[1].str() : "?");
    }
    return out;
  }
  std::string Wav(const std::string& name) {
    Shell("sox -n -r 16000 -c 1 -b 16 " + (app_->dir() / "temp" / (name + ".wav")).string() + " synth 2 sine 300");
    return name;
  }

  std::unique_ptr<eval_test::CompanionLogs> companion_;
  trelv_cloud::Server server_;
  std::unique_ptr<eval_test::EvalApp> app_;
  RefPtr<FakeBrowser> browser_;
  VbxMessageRouter router_;
};

auto Long(const std::string& rec, int unitId, int unitType, const std::string& file, int index) {
  return [=](embed::ListValue& a) {
    a.SetString(0, rec), a.SetInt(1, unitId), a.SetInt(2, unitType), a.SetString(3, file), a.SetInt(4, index);
    a.SetInt(5, 1), a.SetInt(6, 9), a.SetInt(7, 3);
  };
}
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
  EXPECT_EQ(RefTexts(), V{"good morning teacher "});
  auto logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("\"score\": 80, "), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find("\"evalType\": 3, "), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find("rid-sent.eval.pro"), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find("sents.dat"), std::string::npos) << logs[0];

  // One word, short form: word and sentence; the sentence's higher score wins.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Short(rec, 7, 2, "sents.dat", 1)), (V{"80.0", "<list>", ""}));
  EXPECT_EQ(Cores(), (V{"sent.eval.pro", "word.eval.pro", "sent.eval.pro"}));
  EXPECT_EQ(Logs().size(), 1u);

  // The runner's lesson texts of a unit of type 0: a word, scored once as a word.
  app_->runner().SetUnitContentList(5, 0, {{"apple", ""}, {"an \"old\" tree", ""}});
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 5, 0, "none.dat", 0)), (V{"70.0", "<list>", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 5, 0, "none.dat", 1)), (V{"80.0", "<list>", ""}));
  // An index outside the list: an empty text, a space sent.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 5, 0, "none.dat", 7)), (V{"80.0", "<list>", ""}));
  EXPECT_EQ(RefTexts().back(), " ");
  EXPECT_EQ(RefTexts()[4], "an \\\"old\\\" tree ");
  logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_NE(logs[0].find("\"openEvalType\": 1,"), std::string::npos) << logs[0];
}

TEST_F(TrelvBindingTest, RemoteUnitsAreParagraphsAndErrorsReachThePage) {
  fs::create_directories(app_->dir() / "unit_zip_dl" / "131" / "3");
  std::ofstream(app_->dir() / "unit_zip_dl" / "131" / "3" / "data.json")
      << R"({"detailList":[{"content":"It is (very) hot."},{"content":"Drink water. "}]})";
  const std::string rec = Wav("r2");
  using V = std::vector<std::string>;
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 3, 131, "x", 0)), (V{"60.0", "<list>", ""}));
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Short(rec, 3, 131, "x", 0)), (V{"80.0", "<list>", ""}));
  EXPECT_EQ(Cores(), (V{"para.eval", "para.eval", "sent.eval.pro"}));
  EXPECT_EQ(RefTexts(), (V{"It is very hot. Drink water. ", "It is very hot. Drink water. ",
                           "It is very hot  Drink water  "}));

  server_.FailNext(1, 20001, "Engine busy.");
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", Long(rec, 3, 131, "x", 0)),
            (V{"0.0", "<list>", codepage::AnsiToUtf8(codepage::WideToAnsi(L"测评异常:错误码 20001,错误信息 Engine busy."))}));
  // Neither form: the defaults.
  EXPECT_EQ(Ask("JsExt.TrelvSpeechEval", [](embed::ListValue& a) { a.SetString(0, "r2"); }), (V{"0", "<list>", ""}));
  EXPECT_EQ(server_.Evaluations().size(), 4u);
}

TEST_F(TrelvBindingTest, TrelvSaveAudioIsTheSharedSaveAudio) {
  Shell("head -c 32000 /dev/urandom | base64 -w0 > " + (app_->dir() / "temp" / "key.data").string());
  const auto reply = Ask("JsExt.TrelvSaveAudio", [](embed::ListValue& a) { a.SetString(0, "key"); });
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_TRUE(fs::exists(app_->dir() / "temp" / (reply[0] + ".wav")));
  EXPECT_EQ(fs::file_size(app_->dir() / "temp" / (reply[0] + ".wav")), 32044u);
  EXPECT_EQ(Ask("JsExt.TrelvSaveAudio", [](embed::ListValue& a) { a.SetString(0, "none"); }),
            std::vector<std::string>{""});
}

}  // namespace

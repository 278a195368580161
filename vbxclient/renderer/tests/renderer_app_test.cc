// The renderer application over the headless twin: pages of ours call `app`, a browser-side
// test handler answers page messages, unit downloads and recording uploads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <mutex>
#include <sstream>

#include "embed/api/threads.h"

#include "embed/headless/headless.h"
#include "platform/path/path.h"
#include "vbxclient/renderer/client_app_renderer.h"
#include "vbxclient/renderer/vbx_v8handler.h"
#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/audio/vbx_recording.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using embed::ProcessId;
using embed::ProcessMessage;
using embed::RefPtr;
using embed::ListValue;

// The address counts as one of our pages, so the page gets the `app` object that nearly every test
// calls.
constexpr char kPage[] = "http://webapps/web/index.html";

// Browser side: records every message; answers "JsExt.Echo#..." with its arguments and
// "answered", unit downloads with 37 % and then VBX_OK, uploads with 50 and then VBX_OK.
class TestClient : public embed::Client {
 public:
  bool OnProcessMessageReceived(RefPtr<embed::Browser> b, ProcessId, RefPtr<ProcessMessage> m) override {
    // Recorded before any answer is sent, so a test finds the request whether or not the switches
    // below let it be answered.
    received.push_back(m);
    const std::string& name = m->GetName();
    auto args = m->GetArgumentList();
    if (name.starts_with("JsExt.Echo#")) {
      // The reply is a copy because the recorded message is the same object as m: appending to m
      // itself would change what the tests later read as the page's own arguments.
      auto reply = m->Copy();
      // Writing at the index equal to the size appends, so seven arguments come back as eight.
      reply->GetArgumentList()->SetString(reply->GetArgumentList()->GetSize(), "answered");
      b->SendProcessMessage(ProcessId::kRenderer, reply);
    } else if (name == "JsExt.UzfDownload" && answer_downloads) {
      // The order matters: the final status ends the registration, so a progress report sent after
      // it would reach no callback.
      for (const char* status : {"37", "VBX_OK"}) {
        auto reply = ProcessMessage::Create(name);
        // A report names its unit by type and id at the same two positions as the request, with
        // the status third.
        reply->GetArgumentList()->SetInt(0, args->GetInt(0));
        reply->GetArgumentList()->SetInt(1, args->GetInt(1));
        reply->GetArgumentList()->SetString(2, status);
        b->SendProcessMessage(ProcessId::kRenderer, reply);
      }
    } else if (name == "JsExt.WavUpload" && answer_uploads) {
      for (const char* status : {"50", "VBX_OK"}) {
        auto reply = ProcessMessage::Create(name);
        // Request and report order these differently: the request holds the file and then the
        // upload id, the report the id and then the file.
        reply->GetArgumentList()->SetInt(0, args->GetInt(1));
        reply->GetArgumentList()->SetString(1, args->GetString(0));
        // An arbitrary number that the renderer has to pass through; it comes back in the page's
        // joined text as "3/a.wav/7/50".
        reply->GetArgumentList()->SetInt(2, 7);
        reply->GetArgumentList()->SetString(3, status);
        b->SendProcessMessage(ProcessId::kRenderer, reply);
      }
    }
    return true;
  }
  std::vector<RefPtr<ProcessMessage>> Named(const std::string& name) const {
    // Filters by the exact name and keeps the order of arrival, so index 0 is the first request of
    // that name. The messages are shared, not copied.
    std::vector<RefPtr<ProcessMessage>> out;
    for (auto& m : received)
      if (m->GetName() == name) out.push_back(m);
    return out;
  }
  // Holds every message in order of arrival. Some tests clear it before each step, so that back()
  // and size() speak of that step alone.
  std::vector<RefPtr<ProcessMessage>> received;
  // Tests that send their own reports switch this off; otherwise the automatic VBX_OK would end
  // the registrations they want to watch.
  bool answer_downloads = true;
  bool answer_uploads = true;
};

// Stands between the embedded browser and the renderer application, keeping what the
// application answered for each message and the renderer's side of the browser.
class Recorder : public embed::RenderProcessHandler {
 public:
  explicit Recorder(RefPtr<embed::RenderProcessHandler> inner) : inner_(std::move(inner)) {}
  void OnWebKitInitialized() override { inner_->OnWebKitInitialized(); }
  void OnBrowserCreated(RefPtr<embed::Browser> b) override { inner_->OnBrowserCreated(b); }
  void OnBrowserDestroyed(RefPtr<embed::Browser> b) override { inner_->OnBrowserDestroyed(b); }
  void OnContextCreated(RefPtr<embed::Browser> b, RefPtr<embed::Frame> f, RefPtr<embed::ScriptContext> c) override {
    {
      // The lock covers the assignment alone and is released before the application's handler
      // runs, so that handler never works under the test's mutex.
      std::lock_guard lock(mu);
      renderer_browser = b;
    }
    inner_->OnContextCreated(b, f, c);
  }
  void OnContextReleased(RefPtr<embed::Browser> b, RefPtr<embed::Frame> f, RefPtr<embed::ScriptContext> c) override {
    inner_->OnContextReleased(b, f, c);
  }
  void OnFocusedNodeChanged(RefPtr<embed::Browser> b, RefPtr<embed::Frame> f, bool node, bool editable) override {
    inner_->OnFocusedNodeChanged(b, f, node, editable);
  }
  bool OnProcessMessageReceived(RefPtr<embed::Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    // The application handles the message first and its answer is noted afterwards. A name in
    // answers therefore means that the handler, with any page callback it called, has already
    // returned.
    bool handled = inner_->OnProcessMessageReceived(b, source, m);
    std::lock_guard lock(mu);
    answers.emplace_back(m->GetName(), handled);
    return handled;
  }
  // Gives a test the application's own handler, so it can make a callback the headless browser
  // would otherwise have to cause, as the focus test does.
  RefPtr<embed::RenderProcessHandler> inner() const { return inner_; }

  // Guards the two fields below, which the renderer's callbacks write while a test may read them.
  std::mutex mu;
  std::vector<std::pair<std::string, bool>> answers;
  // The browser of the most recently created context; a new frame or a second browser replaces it.
  RefPtr<embed::Browser> renderer_browser;

 private:
  RefPtr<embed::RenderProcessHandler> inner_;
};

class RecordingApp : public embed::App {
 public:
  explicit RecordingApp(const std::string& dir)
      : app_(embed::MakeRef<ClientAppRenderer>(path::FsPath::FromSystem(dir))),
        recorder_(embed::MakeRef<Recorder>(app_->GetRenderProcessHandler())) {}
  // Hands out the recorder instead of the application's handler, so every callback to the renderer
  // passes through it.
  RefPtr<embed::RenderProcessHandler> GetRenderProcessHandler() override { return recorder_; }
  RefPtr<Recorder> recorder() const { return recorder_; }

 private:
  // Must stay declared before recorder_, whose initialiser asks this object for its handler;
  // members are initialised in order of declaration.
  RefPtr<ClientAppRenderer> app_;
  RefPtr<Recorder> recorder_;
};

// "setting.db" as the browser process makes it at its start; a page's process only opens it.
void MakeSettingsFile(const std::string& folder) {
  VbxRecording browser_side;
  browser_side.SetSettingsFolder(path::FsPath::FromSystem(folder));
  browser_side.OpenSettingsDatabase();
}

class RendererAppTest : public ::testing::Test {
 protected:
  // Prepares the folder, the microphone and the settings file first, then the factory, and starts
  // the embedded browser last, because the renderer application built from then on uses all of
  // them.
  void SetUp() override {
    dir_ = AppFolderIn(temp_.path());
    fs::create_directories(dir_ / "temp");
    // A private runtime folder: messages for the exam companion must not reach the machine's own.
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    // The page process's microphone: one 16 kHz test device.
    for (int i = 0; i < 16000 * 3; ++i) {
      // A sawtooth: sample 0 is -15000, sample 1 is -14959, sample 731 is 14971 and sample 732
      // wraps to -14988. Neighbours always differ and the pattern repeats only after 30000
      // samples, so a recording that lost or shifted samples no longer matches the start of this
      // data.
      int16_t v = static_cast<int16_t>((i * 41) % 30000 - 15000);
      capture_.append(reinterpret_cast<const char*>(&v), 2);
    }
    devices_ = std::make_unique<vbx_fixtures::AlsaDevices>(dir_.string());
    devices_->AddCapture("default", 16000, capture_);
    ASSERT_TRUE(devices_->Install());
    MakeSettingsFile(dir_.string());
    std::string app_dir = dir_.string();
    // The lambda outlives SetUp, so it holds the folder text by value. Besides building the
    // application it passes the recorder to the fixture, which has no other way to reach it.
    embed::headless::SetRendererAppFactory([this, app_dir](RefPtr<embed::DictionaryValue>) {
      auto app = embed::MakeRef<RecordingApp>(app_dir);
      recorder_ = app->recorder();
      return app;
    });
    ASSERT_TRUE(embed::Initialize(embed::Settings(), nullptr));
    client_ = embed::MakeRef<TestClient>();
    // The browser starts without an address; the page is loaded by the Navigate below, which also
    // declares the list the callbacks fill.
    browser_ = embed::CreateBrowserSync(embed::WindowInfo(), client_, "", embed::BrowserSettings());
    ASSERT_TRUE(browser_);
    Navigate(kPage);
  }
  void TearDown() override {
    // The fixture's references to the browser and the client are dropped before Shutdown; the
    // recorder, which tests read up to their end, goes last.
    browser_ = nullptr;
    client_ = nullptr;
    embed::Shutdown();
    recorder_ = nullptr;
  }
  // The application folder the page process's runner is given.
  virtual fs::path AppFolderIn(const fs::path& temp) { return temp; }
  // The default script gives each new page an empty `got`, the list to which the tests' callbacks
  // append. After a navigation its length therefore counts only what the new page heard.
  void Navigate(const std::string& url, const std::string& script = "var got = [];") {
    embed::headless::Navigate(browser_, url, script);
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  }
  // The result is the value as JSON text: a string comes with its quotes, a number or boolean
  // without. Expected values in the tests are written accordingly, such as "\"ok\"" and "true".
  std::string Eval(const std::string& code) {
    return embed::headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(), code);
  }
  // The thrown message, or "ok".
  std::string Outcome(const std::string& call) {
    // The call runs inside a function of its own, so a refused call becomes a returned message and
    // does not end the evaluation.
    return Eval("(function() { try { " + call + "; return 'ok'; } catch (e) { return e.message; } })()");
  }
  // Waits until the renderer has taken the message in, so that the next Eval already sees the new
  // session values.
  void SendLoginInfo(const std::string& json) {
    auto m = ProcessMessage::Create("Process.LoginInfo");
    m->GetArgumentList()->SetString(0, json);
    browser_->SendProcessMessage(ProcessId::kRenderer, m);
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  }
  // The condition must yield a real boolean: a truthy number evaluates to its own digits and never
  // equals "true".
  bool Until(const std::string& condition) {
    return embed::headless::RunUntil([&] { return Eval(condition) == "true"; });
  }
  // Searches the whole application folder; the extension includes its dot, as in ".db".
  std::vector<fs::path> FilesNamed(const std::string& extension) {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(dir_))
      if (e.path().extension() == extension) out.push_back(e.path());
    return out;
  }

  // What the renderer application answered for the messages named so.
  std::vector<bool> Answers(const std::string& name) {
    // The renderer side appends to the same list under this lock, so the copy is made under it
    // too.
    std::lock_guard lock(recorder_->mu);
    std::vector<bool> out;
    for (auto& [n, handled] : recorder_->answers)
      if (n == name) out.push_back(handled);
    return out;
  }

  // Declared ahead of the devices and the browser references, so it is destroyed after them and
  // the folder name they were given stays valid as long as they do.
  vbx_fixtures::TempDir temp_{"vbx_renderer"};
  vbx_fixtures::TempDir runtime_{"vbx_rt"};
  fs::path dir_;
  // Kept for the whole test, since recordings are compared with its beginning and the joined WAV
  // files are cut from it.
  std::string capture_;
  std::unique_ptr<vbx_fixtures::AlsaDevices> devices_;
  RefPtr<Recorder> recorder_;
  RefPtr<TestClient> client_;
  RefPtr<embed::Browser> browser_;
};

// Includes the quotes that Eval puts around a string, so it compares directly with what Outcome
// returns.
const std::string kInvalid = "\"Invalid method arguments\"";

// A value that passes the rule letter's test, and one that fails it.
std::string Passing(char test) {
  // Each letter is the type test for one argument position. 'f' insists on a function, whereas 'n'
  // also accepts null, which is why null is the value tried for it.
  switch (test) {
    case 's': return "'x'";
    case 'i': return "1";
    case 'd': return "1.5";
    case 'b': return "true";
    case 'a': return "[]";
    case 'f': return "function() {}";
    case 'n': return "null";
    // Reached for '-', a position without a type test, where any value will do.
    default: return "'1'";
  }
}
// A number fails the tests for text and callbacks, and a text fails those for numbers, booleans
// and arrays.
std::string Failing(char test) { return test == 's' || test == 'n' || test == 'f' ? "2" : "'2'"; }

// Every function: a call whose arguments fit succeeds, unless its wrapper passes fewer
// arguments than its native side needs; a wrong type at any tested position raises.
TEST_F(RendererAppTest, EveryFunctionKeepsItsArgumentRule) {
  for (const AppFunction& f : AppFunctions()) {
    const std::string rule = f.rule;
    // Counts the parameters by their commas: "name, callback" has one comma and so two parameters,
    // while an empty text has none.
    const int declared = f.params[0] ? int(std::count(f.params, f.params + strlen(f.params), ',')) + 1 : 0;
    // A wrapper forwards only its declared parameters. When the rule is longer than that list, an
    // exact count can never be met: getUserMsgNum declares no parameter, so even getUserMsgNum(5)
    // is refused below.
    const bool wrapper_short = f.count == ArgCount::kExact && int(rule.size()) > declared;
    std::vector<std::string> args;
    for (char t : rule) args.push_back(Passing(t));
    auto call = [&](const std::vector<std::string>& a) {
      std::string s = std::string("app.") + f.name + "(";
      for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + a[i];
      return s + ")";
    };
    // Two kinds of function refuse even fitting arguments: one without a native side and one whose
    // wrapper passes too few.
    const bool raises = !f.call || wrapper_short;
    EXPECT_EQ(Outcome(call(args)), raises ? kInvalid : "\"ok\"") << call(args);
    // Positions past the declared parameters are left out, because the wrapper never forwards what
    // a page writes there.
    for (size_t i = 0; i < rule.size() && i < size_t(declared); ++i) {
      if (rule[i] == '-') continue;
      auto bad = args;
      // One argument is spoilt at a time while the others keep fitting, so a refusal can be put
      // down to this position.
      bad[i] = Failing(rule[i]);
      EXPECT_EQ(Outcome(call(bad)), kInvalid) << call(bad);
      // The shorter call is skipped where the count may vary, since leaving out the second
      // argument is allowed there.
      if (f.count != ArgCount::kOneOrTwo) {
        auto missing = args;
        // Drops argument i and all after it. The wrapper then passes undefined in their place,
        // which no type test accepts.
        missing.resize(i);
        EXPECT_EQ(Outcome(call(missing)), kInvalid) << call(missing);
      }
    }
  }
  // Extra arguments never reach a native side; the four without a count test take any call.
  for (const char* c : {"app.isNetOnLine(1)", "app.createUuid(1, 2)", "app.getInputLatency(3)", "app.isDebugMode(1)",
                        "app.clearUnitZipFileMap(1)"})
    EXPECT_EQ(Outcome(c), "\"ok\"") << c;
  // Refusals the loop does not reach. An empty message name is refused although it is a text, an
  // upload needs a real function where a download takes null, and a download whose callback is
  // left out is refused, because undefined is not null. The 2.5 stands where an integer is
  // required.
  for (const char* c : {"app.getUserMsgNum(5)", "app.saveZhuanxiangTestScore('u', 1, 1, 'r', 1, 'a')",
                        "app.SaveListenTestScore('u', 1, 1, 'r', 1, 'a')", "app.hitCountLstLibItem('3')",
                        "app.saveEvalScore('u', 1, 1, 1, 1, 'x', 1, 1)", "app.changeMicrophone(1, 1, 'd')",
                        "app.sendMessage('')", "app.uploadWavFile(1, 'w', null)", "app.downloadUnitZipFile(1, 2, 'p')",
                        "app.sendExamMessage(2.5, 'x')"})
    EXPECT_EQ(Outcome(c), kInvalid) << c;
}

TEST_F(RendererAppTest, SessionValuesBeforeAndAfterTheLoginInformation) {
  // Nothing has logged in yet, so ids, counts and the session key answer -1 and texts are empty.
  // Real-time evaluation is on at this stage and is switched off by a later login message.
  const std::pair<const char*, const char*> before[] = {
      {"app.getClientVersion()", "\"9.9.2\""}, {"app.getCurUserId()", "-1"}, {"app.getCurUserOrderType()", "-1"},
      {"app.getCurUserGradeName()", "\"\""},  {"app.getTaskListNum()", "-1"}, {"app.isNetOnLine()", "false"},
      {"app.hasNewVersion()", "false"},       {"app.getSessionKey()", "\"-1\""}, {"app.isRealTimeEvalMode()", "true"},
      {"app.setWndDestroy()", "1"},           {"app.checkUpdateWithoutUi()", "true"},
  };
  for (auto [call, expected] : before) EXPECT_EQ(Eval(call), expected) << call;
  // The 7 is ignored, since this function has no count test. The pattern asks for 36 characters in
  // lower case, quotes apart.
  EXPECT_TRUE(std::regex_match(Eval("app.createUuid(7)"),
                               std::regex("\"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\"")));
  EXPECT_EQ(Eval("app.createUuid() !== app.createUuid()"), "true");

  // In "mm" each module stands as id@mask, separated by commas, and the empty piece between the
  // two commas is skipped: M_02 gives 1, M_09 gives 4 and the unlisted M_01 gives 0. The session
  // key is too large for 32 bits and must still come out with all its digits.
  SendLoginInfo(R"({"userId": 5, "sessionKey": 12345678901, "vbxAccessToken": "tok", "gradeName": "三年级",
                   "userName": "u", "mm": "M_02@1,,M_09@4", "orderType": 0, "userMsg": "hi", "ossInfoStr": "a@b@c"})");
  const std::pair<const char*, const char*> after[] = {
      {"app.getCurUserId()", "5"},
      {"app.getCurUserOrderType()", "0"},
      {"app.getCurUserGradeName()", "\"三年级\""},
      {"app.getCurUserMsg()", "\"hi\""},
      {"app.getSessionKey()", "\"12345678901\""},
      {"app.getVbxAccessToken()", "\"tok\""},
      {"app.getTaskListNum()", "0"},
      {"app.getUserModuleMaskByMId('M_02')", "1"},
      {"app.getUserModuleMaskByMId('M_09')", "4"},
      {"app.getUserModuleMaskByMId('M_01')", "0"},
      {"app.isRealTimeEvalMode()", "true"},
      {"app.getArgToken()", "\"\""},
  };
  for (auto [call, expected] : after) EXPECT_EQ(Eval(call), expected) << call;
  // "a@b@c" has three parts: the third becomes the bucket name, and without a fourth the host is
  // empty.
  EXPECT_EQ(VbxRunner::Get()->GetOssInfo().host, "");
  EXPECT_EQ(VbxRunner::Get()->GetOssInfo().bucketName, "c");
  // Now M_02 has the mask 2 instead of 1, and with it real-time evaluation is off.
  SendLoginInfo(R"({"userId": 5, "mm": "M_02@2", "orderType": 0})");
  EXPECT_EQ(Eval("app.isRealTimeEvalMode()"), "false");

  // "ossInfoStr" with 2 or 5 parts keeps the stored account; 4 parts set the host.
  for (auto [oss, bucket, host] : {std::tuple{"x@y", "c", ""}, std::tuple{"1@2@3@4@5", "c", ""},
                                   std::tuple{"p@q@r@h", "r", "h"}, std::tuple{"", "r", "h"}}) {
    // Each message starts from the account the one before it left, so the order of the rows
    // matters: the last one, an empty text, must keep the "r" and "h" stored by the four-part text
    // before it.
    SendLoginInfo(std::string(R"({"userId": 5, "ossInfoStr": ")") + oss + "\"}");
    EXPECT_EQ(VbxRunner::Get()->GetOssInfo().bucketName, bucket) << oss;
    EXPECT_EQ(VbxRunner::Get()->GetOssInfo().host, host) << oss;
  }
  // A malformed message changes nothing.
  SendLoginInfo("not json");
  // The id from the last well-formed message is still there, so the unreadable text did not reset
  // the session either.
  EXPECT_EQ(Eval("app.getCurUserId()"), "5");

  // Logout tells the companion and clears only the logged-in state.
  EXPECT_EQ(Eval("app.userLogout()"), "true");
  EXPECT_FALSE(VbxRunner::Get()->IsLoggedIn());
  // The user id outlives the logout; code that asks whether somebody is logged in has to use
  // IsLoggedIn() and not the id.
  EXPECT_EQ(Eval("app.getCurUserId()"), "5");
}

// Without the files the browser process makes, the renderer's runner has no database: the
// database functions answer their closed values and no database file comes into being.
TEST_F(RendererAppTest, DatabaseFunctionsAnswerClosedValuesAndWriteNoFile) {
  // The user is logged in, yet no user database was made for id 5, which is the state all the
  // calls below meet.
  SendLoginInfo(R"({"userId": 5, "gradeName": "三年级"})");
  fs::create_directories(dir_ / "unit_zip_dl" / "3" / "9");
  // Makes the unit folder 3/9 look downloaded. The word-exercise query below answers 1 for it and
  // 0 for 3/8, which does not exist.
  std::ofstream(dir_ / "unit_zip_dl" / "3" / "9" / "__vbx__").put('\0');
  // Each call must return its type's closed value, false, 0, an empty text or "[]", and not raise.
  // saveTaotiScore is different: it still gives back the uuid it was passed.
  const std::pair<const char*, const char*> cases[] = {
      {"app.setUserCurBook(3)", "false"},
      {"app.getUserCurBook()", "0"},
      {"app.setUserCurBookExt(3)", "false"},
      {"app.getUserCurBookPhonics()", "0"},
      {"app.setUserCurBookExercise(3)", "false"},
      {"app.saveEvalScore('u', 1, 2, 3, 4, 90.5, 1, 1)", "\"\""},
      {"app.saveTingShuoScore('u', 1, 2, 3, 4, 90.5, 1, 1)", "\"\""},
      {"app.saveEvalScoreEx('u', 1, 2, 3, 4, 90.5, 1, 1, 'd')", "\"\""},
      {"app.SaveKaTongScore('u', 1, 2, 41, 4, 90.5, 1, 1, 5)", "\"\""},
      {"app.saveTaotiScore('u9', 1, 80.5, 'd', 2, 3, 4)", "\"u9\""},
      {"app.saveIntegrationValue(1, 2, 3, 4.5)", "false"},
      {"app.loadUnitTypeContentMap()", "false"},
      {"app.submitTask(1)", "false"},
      {"app.getTaskUploadStatus(1)", "\"[]\""},
      {"app.clearResourceAndRecord()", "false"},
      {"app.getNextUploadResultWav('')", "\"\""},
      {"app.getNeedDownloadGramLibsInfo()", "\"[]\""},
      {"app.getGramlibItemsCountForUser()", "0"},
      {"app.hitCountLstLibItem(3)", "false"},
      {"app.alreadyShowListentestTips()", "false"},
      {"app.isShowListentestTips()", "false"},
      {"app.alreadyTestingOnce(9)", "false"},
      {"app.isShowTestingJump(9)", "false"},
      {"app.setUserJoined(1, 2)", "false"},
      {"app.addTrainSpecial(3, 2)", "2"},
      {"app.unreadNotice()", "0"},
      {"app.setReadNotice(1)", "false"},
      {"app.getLoginInfo()", "\"\""},
      {"app.getCurUserInfo()", "\"\""},
      {"app.NewPlayList('n', '')", "\"\""},
      {"app.PublishDubbingData(9, 'n', 0, 'a@k1@c@d@e', 80.5)", "false"},
      {"app.PublishDubbingData(9, 'n', 0, 'a@k2@c@d', 80.5)", "false"},
      {"app.UpdatePublishDubbingData(9, 'n', 3)", "false"},
      {"app.getInnerTplFmtHtml(1, 1)", "\"\""},
      {"app.isWordExUnitZipFileReady('3/9')", "1"},
      {"app.isWordExUnitZipFileReady('3/8')", "0"},
  };
  for (auto [call, expected] : cases) EXPECT_EQ(Eval(call), expected) << call;
  // clearResourceAndRecord answered false above, so it must not have deleted the unit's file
  // either.
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "3" / "9" / "__vbx__"));
  // The publication stages its media before it finds no database; a refused media text does not.
  EXPECT_TRUE(fs::is_directory(dir_ / "task_wav_up" / "k1"));
  // The text for k2 has four parts where the one for k1 has five. It is refused before the folder
  // named by its second part is made.
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "k2"));
  // The recorder keeps its own settings file in every process; no other database is made.
  const auto files = FilesNamed(".db");
  for (const auto& file : files) EXPECT_EQ(file.filename(), "setting.db");
}

// The user's database the browser process made at the login: the page's notices, points and
// activity calls read and write its rows.
class RendererUserDatabaseTest : public RendererAppTest {
 protected:
  // The database has to exist with its rows before the base class starts the page process, because
  // that process only opens databases and makes none.
  void SetUp() override {
    {
      // This runner plays the browser process. It lives in a block of its own, so it is gone
      // before the page process gets its runner.
      VbxRunner maker;
      maker.SetAppFolder(path::FsPath::FromSystem(temp_.path()));
      // Giving the runner a user id is what makes its user database available, as the next line
      // checks.
      maker.SetCurUserId(kUser);
      ASSERT_TRUE(maker.GetUserDatabase()->isOpen());
      // Returns to -1, the id of a runner without a user, before the sqlite3 program writes to the
      // same file.
      maker.SetCurUserId(-1);
    }
    // The database is named after the user: id 5 gives "5.db" in the application folder.
    db_ = (fs::path(temp_.path()) / (std::to_string(kUser) + ".db")).string();
    // Notices 1 and 4 are neither read nor deleted, so two count as unread; 2 is deleted and 3
    // already read. In the activity rows the stage comes before the activity, whereas hasActivity
    // takes the activity first: the row (211, 21) answers hasActivity(21, 211).
    Sqlite("INSERT INTO vbx_noticelist (msgId, title, isRead, isDel) VALUES (1, 'a', 0, 0), (2, 'b', 0, 1), "
           "(3, 'c', 1, 0), (4, 'd', 0, 0);"
           "INSERT INTO vbx_activitylist (stageId, activityId, cityId, name, startTime, endTime, activityType, "
           "status, isHome, isHot, url) VALUES (211, 21, '3,12', 'n', '', '', 1, 1, 0, 0, ''), "
           "(221, 22, '13', 'n', '', '', 1, 1, 0, 0, '')");
    RendererAppTest::SetUp();
    // The login names the user the database was made for; from here on the page's calls work on
    // its rows.
    SendLoginInfo(R"({"userId": 5})");
  }
  // Runs the sqlite3 program on the file, so the rows are read independently of the runner's own
  // database code. It prints columns separated by "|" and one row per line.
  std::string Sqlite(const std::string& sql) {
    int status = -1;
    std::string out = vbx_fixtures::ProgramOutput({"sqlite3", db_, sql}, &status);
    EXPECT_EQ(status, 0) << sql;
    return out;
  }
  static constexpr int kUser = 5;
  std::string db_;
};

TEST_F(RendererUserDatabaseTest, NoticesPointsAndActivitiesUseTheUsersRows) {
  ASSERT_TRUE(vbx_fixtures::HaveProgram("sqlite3"));
  // The calls build on each other: marking notice 4 as read lowers the unread count from 2 to 1.
  // An id without a row, such as 99, answers false, and an activity needs both of its ids to
  // match.
  const std::pair<const char*, const char*> calls[] = {
      {"app.unreadNotice()", "2"},
      {"app.setReadNotice(4)", "true"},
      {"app.unreadNotice()", "1"},
      {"app.setReadNotice(99)", "false"},
      {"app.saveIntegrationValue(3, 7, 2, 59.75)", "true"},
      {"app.hasActivity(21, 211)", "true"},
      {"app.hasActivity(22, 221)", "true"},
      {"app.hasActivity(21, 999)", "false"},
  };
  for (auto [call, expected] : calls) EXPECT_EQ(Eval(call), expected) << call;
  // Notice 3 was read from the start and 4 was marked by the call; the refused 99 left no trace.
  EXPECT_EQ(Sqlite("SELECT msgId FROM vbx_noticelist WHERE isRead = 1 ORDER BY msgId"), "3\n4\n");
  // The four arguments land in the row in the order of the call, and the record starts as neither
  // uploaded nor deleted.
  EXPECT_EQ(Sqlite("SELECT actionType, relationId, level, fraction, isUploaded, isDel FROM vbx_integrationvaluerecord"),
            "3|7|2|59.75|0|0\n");
}

// The page hands a task in and saves test scores in its own process: the rows, and the points
// its runner's manager awards.
TEST_F(RendererUserDatabaseTest, TasksAndTestScoresFromThePage) {
  // Result 'r' belongs to task 31 through its objId. Result 's' belongs to an activity: its objId
  // is the negated stage id -7, with 300 as unit and 2 as type, which is what
  // submitActivityTask(300, 7, 2) has to find.
  Sqlite("INSERT INTO vbx_tasklist (taskId, ftime, etime, unitList, isSubmit, taskType) VALUES (31, '', '', "
         "'[{\"unitId\":1}]', 0, 1);"
         "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, state, fileNo, "
         "isLocalOnly, isReady, isUploaded, isUploadedWav) VALUES ('r', 31, 1, 0, 0, 80, '', 0, 0, 1, 0, 0, 0), "
         "('s', -7, 300, 2, 0, 80, '', 0, 0, 1, 0, 0, 0)");
  // Order matters: the score is saved first, because updateAnswerStrByActivity(5, ...) needs its
  // row. That row goes by test id 5, what is left of 0x40000005 without its high bit. The call for
  // id 6 finds nothing and answers false.
  const std::pair<const char*, const char*> calls[] = {
      {"app.submitTask(31)", "true"},
      {"app.submitTask(32)", "false"},
      {"app.submitActivityTask(300, 7, 2)", "true"},
      {"app.sendEvaluationScore(0x40000005, 100, 85.5, 'd', 'rep')", "true"},
      {"app.updateAnswerStrByActivity(5, 9, 'a', 'r')", "true"},
      {"app.updateAnswerStr(6, 9, 'a', 'r')", "false"},
  };
  for (auto [call, expected] : calls) EXPECT_EQ(Eval(call), expected) << call;
  // Two statements give two lines: task 31 is submitted, and both results, the task's and the
  // activity's, are now ready.
  EXPECT_EQ(Sqlite("SELECT isSubmit FROM vbx_tasklist; SELECT group_concat(isReady) FROM vbx_resultlist;"),
            "1\n1,1\n");
  // Paper 9 and answer 'a' come from the later update and the score 85.5 from the first call, so
  // the update changed the existing row and added none.
  EXPECT_EQ(Sqlite("SELECT testId, paperId, evalScore, answer, isUploaded FROM vbx_evaluationScore"),
            "5|9|85.5|a|0\n");
  // Read in the order of insertion. There are exactly two awards, although six calls were made,
  // and the second carries the test id 5 as its object.
  EXPECT_EQ(Sqlite("SELECT type, objId, integral FROM vbx_integalRecord ORDER BY _ID"), "3|0|5.0\n4|5|10.0\n");
}

TEST_F(RendererAppTest, Base64TextsRoundTripAndDecodingStopsAtTheFirstForeignCharacter) {
  EXPECT_EQ(Eval("app.Base64encode('hello')"), "\"aGVsbG8=\"");
  // The round trip covers characters outside ASCII, whose encoded bytes must come back as the same
  // text.
  EXPECT_EQ(Eval("app.Base64decode(app.Base64encode('三年级 ok'))"), "\"三年级 ok\"");
  // The page sees a line break after "aGVs". Those four characters decode to "hel", and what
  // follows the break is not used, although it is valid by itself.
  EXPECT_EQ(Eval("app.Base64decode('aGVs\\nbG8=')"), "\"hel\"");
  // "YQBi" decodes to the bytes 'a', 0 and 'b'; the text given to the page ends at the zero byte.
  EXPECT_EQ(Eval("app.Base64decode('YQBi')"), "\"a\"");
  EXPECT_EQ(Eval("app.Base64decode('!!')"), "\"\"");
  EXPECT_EQ(Eval("app.Base64encode('')"), "\"\"");
}

// A page registers a callback, sends under its key and hears the answer; keys never repeat.
TEST_F(RendererAppTest, PageMessagesReachTheirOwnCallbackOnly) {
  // Both callbacks use the same name, and the generated tag after "#" is what tells them apart.
  // They return true and 1, a difference the page itself never notices.
  Eval("var k1 = app.setMessageCallback('JsExt.Echo', function(n, a) { got.push(['one', n, a]); return true; });"
       "var k2 = app.setMessageCallback('JsExt.Echo', function(n, a) { got.push(['two', n, a]); return 1; });");
  EXPECT_EQ(Eval("k1 !== k2 && /^JsExt\\.Echo#[0-9a-f-]{36}$/.test(k1)"), "true");
  EXPECT_EQ(Eval("app.sendMessage(k1, [1, 2.5, 's', true, null, [3, []], {}])"), "undefined");
  ASSERT_TRUE(Until("got.length == 1"));
  // The first two elements are the callback's mark and the message name. The rest is the echo: an
  // object cannot be carried and has become null, nested arrays survive, and the browser side
  // added "answered" at the end.
  EXPECT_EQ(Eval("JSON.stringify(got[0].slice(2))"), "\"[[1,2.5,\\\"s\\\",true,null,[3,[]],null,\\\"answered\\\"]]\"");
  EXPECT_EQ(Eval("got[0][0] + (got[0][1] === k1)"), "\"onetrue\"");
  // The request as the browser side received it: seven arguments, because the answer was appended
  // to a copy.
  auto sent = client_->received.back()->GetArgumentList();
  // 1 travels as an integer and 2.5 as a double, and the kinds are kept separately for each
  // element.
  const embed::ValueType kSent[] = {embed::ValueType::kInt,  embed::ValueType::kDouble, embed::ValueType::kString,
                                    embed::ValueType::kBool, embed::ValueType::kNull,   embed::ValueType::kList,
                                    embed::ValueType::kNull};
  ASSERT_EQ(sent->GetSize(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(sent->GetType(i), kSent[i]) << i;

  // A second argument that is no array, or an empty array: no arguments.
  Eval("app.sendMessage(k2, 'text'); app.sendMessage(k2, []); app.sendMessage(k2);");
  ASSERT_TRUE(Until("got.length == 4"));
  // The three echoes hold nothing but "answered", hence the length 1 each, and all of them went to
  // the second callback.
  EXPECT_EQ(Eval("got.slice(1).map(function(g) { return g[0] + g[2].length; }).join()"), "\"two1,two1,two1\"");

  // Another browser of the renderer process finds no registration under the key.
  auto other = embed::CreateBrowserSync(embed::WindowInfo(), client_, "", embed::BrowserSettings());
  embed::headless::Navigate(other, kPage, "var got = [];");
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  // The key keeps its JSON quotes here, so it can be put into the next script as a string literal.
  std::string k1 = Eval("k1");
  embed::headless::Eval(other, other->GetMainFrame()->GetIdentifier(), "app.sendMessage(" + k1 + ", [])");
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  // The echo went to the second browser, whose page has no such registration, and the first page's
  // list did not grow. A key counts only together with the browser that registered it.
  EXPECT_EQ(Eval("got.length"), "4");

  // Removal needs the full key and succeeds once: a repeated call and the bare name without a tag
  // both answer false.
  EXPECT_EQ(Eval("app.removeMessageCallback(k1)"), "true");
  EXPECT_EQ(Eval("app.removeMessageCallback(k1)"), "false");
  EXPECT_EQ(Eval("app.removeMessageCallback('JsExt.Echo')"), "false");

  // After navigation the old page's key reaches nobody.
  std::string k2 = Eval("k2");
  Navigate("http://webapps/web/next.html");
  // Strips the quotes from the JSON text, since the message name must be the plain key.
  auto answer = ProcessMessage::Create(k2.substr(1, k2.size() - 2));
  browser_->SendProcessMessage(ProcessId::kRenderer, answer);
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(Eval("got.length"), "0");
}

// The three audio-saving names (alone or with "#" and a tag) hand their text over through a file.
TEST_F(RendererAppTest, SaveAudioTextTravelsThroughATempFile) {
  // A name matches when it is complete or followed by "#". "JsExt.SaveAudioX" merely begins like
  // one and the lower-case spelling differs, so both are sent as ordinary messages.
  const std::pair<const char*, bool> names[] = {
      {"JsExt.SaveAudio#t1", true},  {"JsExt.TrelvSaveAudio", true},   {"JsExt.SonaloSaveAudio#x", true},
      {"JsExt.SaveAudioX", false},   {"jsext.saveaudio", false},      {"JsExt.SaveAudio", true},
  };
  for (auto [name, hand_off] : names) {
    // Emptied for each name, so that back() is the message of this round.
    client_->received.clear();
    Eval(std::string("app.sendMessage('") + name + "', ['UklGRg==文', 1, 2.5])");
    ASSERT_TRUE(embed::headless::RunUntil([&] { return !client_->received.empty(); })) << name;
    auto args = client_->received.back()->GetArgumentList();
    // An ordinary message keeps its three arguments and their kinds; a handed-off one drops the 1
    // and the 2.5 and carries a single text.
    if (!hand_off) {
      ASSERT_EQ(args->GetSize(), 3u) << name;
      EXPECT_EQ(args->GetType(1), embed::ValueType::kInt);
      EXPECT_EQ(args->GetType(2), embed::ValueType::kDouble);
      continue;
    }
    ASSERT_EQ(args->GetSize(), 1u) << name;
    // That text is the file's name without ".data"; the audio text is read back from the temp
    // folder, byte for byte.
    std::ifstream in(dir_ / "temp" / (args->GetString(0) + ".data"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "UklGRg==文") << name;
  }
  // An empty array or a first element that is no text: an empty file, still one uuid.
  for (const char* array : {"[]", "[5]"}) {
    client_->received.clear();
    Eval(std::string("app.sendMessage('JsExt.SaveAudio', ") + array + ")");
    ASSERT_TRUE(embed::headless::RunUntil([&] { return !client_->received.empty(); }));
    auto args = client_->received.back()->GetArgumentList();
    ASSERT_EQ(args->GetSize(), 1u);
    // The file exists even when there is nothing to save, so the receiver can open it under the
    // uuid in every case.
    EXPECT_EQ(fs::file_size(dir_ / "temp" / (args->GetString(0) + ".data")), 0u);
  }
}

// An argument array nested too deep or too long for a message is refused with the call's exception
// before it costs anything; nothing is sent and the page goes on.
TEST_F(RendererAppTest, ArgumentsPastAMessagesBoundsAreRefused) {
  // nest(d) wraps an array d times. sparse(n) only sets a length, so the page spends nothing on
  // it, whereas a conversion that walked the array would visit n elements.
  Eval("function nest(d) { var a = []; for (var i = 0; i < d; ++i) a = [a]; return a; }"
       "function sparse(n) { var a = []; a.length = n; return a; }");
  // Each oversized array is also tried behind a lone surrogate, a text that is not valid Unicode,
  // to show that such a first element does not change the refusal.
  for (const char* array : {"nest(100000)", "['\\ud800', nest(100000)]", "sparse(1e8)", "['\\ud800', sparse(1e8)]"}) {
    client_->received.clear();
    EXPECT_EQ(Outcome(std::string("app.sendMessage('JsExt.Deep', ") + array + ")"), kInvalid)
        << array;
    // A small message follows on the same page. It must be the only one to arrive, which shows
    // both that the refused one was not sent and that sending still works.
    Eval("app.sendMessage('JsExt.After', [nest(3)])");
    ASSERT_TRUE(embed::headless::RunUntil([&] { return !client_->received.empty(); })) << array;
    ASSERT_EQ(client_->received.size(), 1u) << array;
    EXPECT_EQ(client_->received[0]->GetName(), "JsExt.After");
  }
}

// A download's callbacks hear every report until the final one; the unit becomes ready.
TEST_F(RendererAppTest, UnitDownloadsReportProgressUntilTheFinalStatus) {
  // A download call returns an array of the handle and the progress, hence r[0] and r[1]. Both
  // calls stand in one script, so both callbacks are registered before the first report is
  // delivered.
  Eval("var r = app.downloadUnitZipFileEx(3, 9, 'http://x/p.zip', 'a=1', function(n, a) { got.push(n + ':' + a.join('/')); });"
       "var r2 = app.downloadUnitZipFile(3, 9, 'http://x/p.zip', function(n, a) { got.push('second ' + a[2]); });");
  EXPECT_EQ(Eval("/^uzf_dl#[0-9a-f-]{36}$/.test(r[0]) && r[1] === 0 && r[0] != r2[0]"), "true");
  // Both requests are answered; the first final report ends both registrations.
  ASSERT_TRUE(embed::headless::RunUntil([&] { return client_->Named("JsExt.UzfDownload").size() == 2; }));
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  // Four entries, although the two requests cause four reports: 37 and VBX_OK for the first
  // request reach both callbacks, and the reports for the second find no registration. The list is
  // sorted because the order of the callbacks follows their random handles.
  EXPECT_EQ(Eval("got.sort().join()"),
            "\"JsExt.UzfDownload:3/9/37,JsExt.UzfDownload:3/9/VBX_OK,second 37,second VBX_OK\"");
  EXPECT_EQ(Eval("app.isUnitZipFileReady(3, 9)"), "true");
  auto requests = client_->Named("JsExt.UzfDownload");
  ASSERT_EQ(requests.size(), 2u);
  // The extra parameter text is a fourth argument, which the plain call leaves out instead of
  // sending it empty.
  EXPECT_EQ(requests[0]->GetArgumentList()->GetSize(), 4u);
  EXPECT_EQ(requests[0]->GetArgumentList()->GetString(3), "a=1");
  EXPECT_EQ(requests[1]->GetArgumentList()->GetSize(), 3u);
  // After the final report the registrations are gone: a late report reaches nobody.
  auto late = ProcessMessage::Create("JsExt.UzfDownload");
  late->GetArgumentList()->SetInt(0, 3);
  late->GetArgumentList()->SetInt(1, 9);
  late->GetArgumentList()->SetString(2, "VBX_ERROR");
  browser_->SendProcessMessage(ProcessId::kRenderer, late);
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(Eval("got.length"), "4");
  // The late report had no callback to call and still reset the unit: the ready state follows each
  // well-formed report, whether or not a page listens.
  EXPECT_EQ(Eval("app.isUnitZipFileReady(3, 9)"), "false");

  // Without a callback the request still goes and the handle is empty.
  EXPECT_EQ(Eval("app.downloadUnitZipFile(4, 1, 'p', null)[0]"), "\"\"");
  EXPECT_EQ(client_->Named("JsExt.UzfDownload").size(), 3u);
  EXPECT_EQ(Eval("app.RemoveUzfDownloadCallback(4, 1, 'uzf_dl#never')"), "false");
}

// Download reports of another form or a tagged name reach no callback and change no unit; a
// report for a unit without callbacks still moves its entry.
TEST_F(RendererAppTest, IllFormedDownloadReportsHaveNoEffect) {
  client_->answer_downloads = false;
  // Unit 6/2 has a callback and 6/3 has none; the automatic answers are off, so only the reports
  // below count.
  Eval("app.downloadUnitZipFile(6, 2, 'p', function(n, a) { got.push(a[2]); });"
       "app.downloadUnitZipFile(6, 3, 'p', null);");
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  // Takes a function that fills the arguments, so each line below shows the whole form of one
  // report.
  auto report = [&](const std::string& name, const std::function<void(ListValue&)>& fill) {
    auto m = ProcessMessage::Create(name);
    fill(*m->GetArgumentList());
    browser_->SendProcessMessage(ProcessId::kRenderer, m);
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  };
  // One thing is wrong in each of these: no status, a number as status, a text as unit id, a tag
  // on the name, and a fourth value after VBX_OK, which only a failure may carry.
  report("JsExt.UzfDownload", [](ListValue& a) { a.SetInt(0, 6), a.SetInt(1, 2); });
  report("JsExt.UzfDownload", [](ListValue& a) { a.SetInt(0, 6), a.SetInt(1, 2), a.SetInt(2, 100); });
  report("JsExt.UzfDownload", [](ListValue& a) { a.SetInt(0, 6), a.SetString(1, "2"), a.SetString(2, "VBX_OK"); });
  report("JsExt.UzfDownload#t", [](ListValue& a) { a.SetInt(0, 6), a.SetInt(1, 2), a.SetString(2, "VBX_OK"); });
  report("JsExt.UzfDownload", [](ListValue& a) {
    a.SetInt(0, 6), a.SetInt(1, 2), a.SetString(2, "VBX_OK"), a.SetString(3, "extra");
  });
  EXPECT_EQ(Eval("got.length"), "0");
  EXPECT_EQ(Eval("app.isUnitZipFileReady(6, 2)"), "false");
  report("JsExt.UzfDownload", [](ListValue& a) { a.SetInt(0, 6), a.SetInt(1, 3), a.SetString(2, "VBX_OK"); });
  EXPECT_EQ(Eval("app.isUnitZipFileReady(6, 3)"), "true");
  // The well-formed report still finds the callback, so the refused ones, three of which said
  // VBX_OK, did not end the registration.
  report("JsExt.UzfDownload", [](ListValue& a) { a.SetInt(0, 6), a.SetInt(1, 2), a.SetString(2, "VBX_OK"); });
  EXPECT_EQ(Eval("got.join()"), "\"VBX_OK\"");
  EXPECT_EQ(Eval("app.isUnitZipFileReady(6, 2)"), "true");
  // A failure may say why in a fourth text, which the callbacks receive.
  Eval("app.downloadUnitZipFile(6, 4, 'p', function(n, a) { got.push(a[2] + ':' + a[3]); });");
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  report("JsExt.UzfDownload", [](ListValue& a) {
    a.SetInt(0, 6), a.SetInt(1, 4), a.SetString(2, "VBX_ERROR"), a.SetString(3, "why");
  });
  EXPECT_EQ(Eval("got.join()"), "\"VBX_OK,VBX_ERROR:why\"");
}

TEST_F(RendererAppTest, RemovedAndReleasedDownloadCallbacksHearNothing) {
  client_->answer_downloads = false;
  // The child frame registers for the same unit in a context of its own. If its callback ever ran,
  // the browser side would record "Child.Heard".
  int64_t child = embed::headless::AddFrame(browser_, "child", "http://webapps/web/child.html",
                                            "app.downloadUnitZipFile(5, 1, 'p', function() { app.sendMessage('Child.Heard'); });");
  ASSERT_NE(child, 0);
  // The second callback removes the first one's registration while a report is being delivered.
  // Handles are random, so either may be called first, and the result has to be the same in both
  // orders.
  Eval("var h = app.downloadUnitZipFile(5, 1, 'p', function(n, a) { got.push('removed'); })[0];"
       "app.downloadUnitZipFile(5, 1, 'p', function(n, a) { got.push(a[2]); app.RemoveUzfDownloadCallback(5, 1, h); });");
  // Removing the frame releases its context, which has to drop the child's registration before the
  // first report.
  embed::headless::RemoveFrame(browser_, child);
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  auto report = [&](const char* status) {
    auto m = ProcessMessage::Create("JsExt.UzfDownload");
    m->GetArgumentList()->SetInt(0, 5);
    m->GetArgumentList()->SetInt(1, 1);
    m->GetArgumentList()->SetString(2, status);
    browser_->SendProcessMessage(ProcessId::kRenderer, m);
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  };
  report("12");
  // The first callback removed the other one's key during the report; both heard it.
  EXPECT_EQ(Eval("got.sort().join()"), "\"12,removed\"");
  // From the next report on, the removal takes effect and only the remaining callback is called.
  report("40");
  EXPECT_EQ(Eval("got.join()"), "\"12,removed,40\"");
  EXPECT_TRUE(client_->Named("Child.Heard").empty());
  // Removes what the page has left, so even a final report adds nothing.
  EXPECT_EQ(Eval("app.RemoveAllUzfDownloadCallback()"), "true");
  report("VBX_ERROR");
  EXPECT_EQ(Eval("got.length"), "3");
}

TEST_F(RendererAppTest, UploadCallbacksHearEveryReplyUntilTheFinalOne) {
  // Two uploads of the same file under the same id share one entry, but each has its own handle
  // and hears the reports for itself.
  Eval("var u1 = app.uploadWavFile(3, 'a.wav', function(n, a) { got.push('1:' + n + ':' + a.join('/')); });"
       "var u2 = app.uploadWavFile(3, 'a.wav', function(n, a) { got.push('2:' + a[3]); });");
  EXPECT_EQ(Eval("/^uploadwf_dl#[0-9a-f-]{36}$/.test(u1) && u1 != u2"), "true");
  ASSERT_TRUE(embed::headless::RunUntil([&] { return client_->Named("JsExt.WavUpload").size() == 2; }));
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  // The first VBX_OK ends both registrations, so each callback has one 50 and one VBX_OK, and the
  // answers to the second request are not heard.
  EXPECT_EQ(Eval("got.sort().join()"), "\"1:JsExt.WavUpload:3/a.wav/7/50,1:JsExt.WavUpload:3/a.wav/7/VBX_OK,2:50,2:VBX_OK\"");
  auto requests = client_->Named("JsExt.WavUpload");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]->GetArgumentList()->GetString(0), "a.wav");
  EXPECT_EQ(requests[0]->GetArgumentList()->GetInt(1), 3);
  // Replies after the final one, or of a malformed layout, reach nobody.
  for (int n = 3; n <= 4; ++n) {
    auto m = ProcessMessage::Create("JsExt.WavUpload");
    m->GetArgumentList()->SetInt(0, 3);
    m->GetArgumentList()->SetString(1, "a.wav");
    m->GetArgumentList()->SetInt(2, 0);
    // With n at 3 the status is missing; with n at 4 the reply is complete but comes after the
    // final one. Neither may lengthen the list.
    if (n == 4) m->GetArgumentList()->SetString(3, "60");
    browser_->SendProcessMessage(ProcessId::kRenderer, m);
  }
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(Eval("got.length"), "4");
}

TEST_F(RendererAppTest, RecordingReportsLevelsThenItsFileToThePageCallback) {
  Eval("var h = app.startRecording(1.5, function(n, a) { got.push([n, a]); });");
  // Any report that is not a level ends the recording, so the wait also stops at an error and the
  // checks below then show which.
  ASSERT_TRUE(embed::headless::RunUntil([&] { return Eval("got.length > 0 && got[got.length - 1][1][0] != "
                                                          "'VBX_DECIBEL'") == "true"; },
                                        10000));
  EXPECT_EQ(Eval("/^recording#[0-9a-f-]{36}$/.test(h)"), "true");
  // Every report before the last is a level for this handle. The level at index 3 lies strictly
  // between -96 and 0, and the last value, which the final report fills, is still 0.
  EXPECT_EQ(Eval("got.length > 1 && got.slice(0, -1).every(function(g) { return g[0] == 'JsExt.Recording' && "
                 "g[1][0] == 'VBX_DECIBEL' && g[1][1] === h && g[1][3] < 0 && g[1][3] > -96 && g[1][6] === 0; })"),
            "true");
  const std::string id = std::to_string(browser_->GetIdentifier());
  // `f` stays a global of the page and is used again below. The final report names the handle and
  // the browser, has no level, and ends with 16000, the rate of the test device.
  EXPECT_EQ(Eval("var f = got[got.length - 1][1]; JSON.stringify([f[0], f[1] === h, f[2], f[3], f[5], f[6]])"),
            "\"[\\\"VBX_OK\\\",true," + id + ",0,\\\"\\\",16000]\"");
  std::string uuid = Eval("f[4]");
  uuid = uuid.substr(1, uuid.size() - 2);
  // Index 4 of the report is the file's name in the temp folder, without an extension.
  const std::string raw = vbx_fixtures::ReadFile((dir_ / "temp" / uuid).string());
  // 1.5 seconds of 16-bit samples at 16000 a second are 48000 bytes; the test asks for more than
  // 32000, one second, and so leaves room for timing.
  ASSERT_GT(raw.size(), 16000u * 2);
  // The file is the bare samples without a header, equal to the start of the device's data:
  // nothing was lost, shifted or converted.
  EXPECT_EQ(raw, capture_.substr(0, raw.size()));
  // The final report ended the registration, so the handle is unknown by now.
  EXPECT_EQ(Eval("app.stopRecording(h)"), "false") << "finished";
}

// The page process's runner in the folder a GBK text names, "J?rg ?bungen/学校?", while the folder
// the system names with characters GBK lacks, whose text that is too, is known beside it.
class RendererAppOutsideGbkTest : public RendererAppTest {
 protected:
  fs::path AppFolderIn(const fs::path& temp) override {
    // The first folder has the characters outside GBK and the second the name their GBK text
    // gives; the runner gets the second.
    const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(temp);
    other_ = folders[0];
    fs::create_directories(other_ / "temp");
    // Makes the first folder known to the path code before the runner starts, so that the two can
    // be confused if the text alone decides.
    EXPECT_FALSE(path::FromSystemFolder(other_.string()).empty());
    return folders[1];
  }
  fs::path other_;
};

TEST_F(RendererAppOutsideGbkTest, RecordingLandsInTheRunnersOwnFolder) {
  Eval("var h = app.startRecording(0.5, function(n, a) { got.push([n, a]); });");
  ASSERT_TRUE(embed::headless::RunUntil(
      [&] {
        return Eval(
                   "got.length > 0 && got[got.length - 1][1][0] != "
                   "'VBX_DECIBEL'") == "true";
      },
      10000));
  EXPECT_EQ(Eval("got[got.length - 1][1][0]"), "\"VBX_OK\"");
  std::string uuid = Eval("got[got.length - 1][1][4]");
  uuid = uuid.substr(1, uuid.size() - 2);
  // Half a second is 16000 bytes at this rate; more than half of that is enough to show that the
  // file was written here.
  EXPECT_GT(vbx_fixtures::ReadFile((dir_ / "temp" / uuid).string()).size(), 8000u) << uuid;
  // Both folders have a temp folder, so a recording sent to the wrong one would not fail but land
  // there unnoticed; only this check sees it.
  EXPECT_TRUE(fs::is_empty(other_ / "temp"));
}

TEST_F(RendererAppTest, StopRecordingNeedsTheRegisteredHandle) {
  EXPECT_EQ(Outcome("app.startRecording('1', function() {})"), kInvalid);
  Eval("var h = app.startRecording(10, function(n, a) { got.push(a); });");
  // The parameter is declared as recordSecond, but the native side wants the handle's text, so a
  // number is refused.
  EXPECT_EQ(Outcome("app.stopRecording(10)"), kInvalid);
  EXPECT_EQ(Eval("app.stopRecording('recording#nobody')"), "false");
  // Waits for the first report, so the recorder is known to be running when the stop is asked for.
  ASSERT_TRUE(embed::headless::RunUntil([&] { return Eval("got.length > 0") == "true"; }, 10000));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Eval("app.stopRecording(h)"), "true");
  // A stopped recording still ends with VBX_OK, like one that ran its full time.
  ASSERT_TRUE(embed::headless::RunUntil([&] { return Eval("got[got.length - 1][0] == 'VBX_OK'") == "true"; }, 5000));
  // The recording was to last ten seconds, so an end within two can only come from the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(RendererAppTest, MicrophoneSettingsAndFileJoinsWorkInThePageProcess) {
  const std::string json = Eval("app.loadMicrophoneInfo()");
  // The function returns JSON text and Eval quotes it once more, hence the doubled escapes in the
  // searched text.
  EXPECT_NE(json.find("\\\"result\\\":true"), std::string::npos) << json;
  EXPECT_NE(json.find("\\\"deviceName\\\":\\\"default\\\",\\\"isDefault\\\":true"), std::string::npos) << json;
  EXPECT_EQ(Eval("app.setMicrophoneVolume(60)"), "true");
  // The page gives a percentage: 60 percent of 255 is 153 at the device.
  EXPECT_EQ(devices_->Volume(), 153);
  EXPECT_EQ(Eval("JSON.stringify(app.getInputLatency(1, 2))"), "\"[240,960]\"");
  EXPECT_EQ(Eval("app.changeMicrophone(true, -1, '')"), "true");
  EXPECT_EQ(Eval("app.setMicrophoneProcess(false, true, false, false)"), "true");
  EXPECT_EQ(Eval("app.saveMicrophoneInfo()"), "true");
  EXPECT_EQ(Eval("app.isNeedSettingMicrophone()"), "false");
  EXPECT_TRUE(fs::exists(dir_ / "setting.db"));

  const fs::path unit = dir_ / "unit_zip_dl" / "3" / "9";
  // JoinWavFiles takes the unit id first and then the type, but the folder is type/id: unit 9 of
  // type 3 lies in 3/9.
  fs::create_directories(unit);
  ASSERT_TRUE(vbx_fixtures::WriteFile((unit / "a.wav").string(), vbx_fixtures::WavFile(capture_.substr(0, 3200))));
  ASSERT_TRUE(vbx_fixtures::WriteFile((unit / "b.wav").string(), vbx_fixtures::WavFile(capture_.substr(0, 3200))));
  // The list is separated by ";"; the empty entry and the file that does not exist are passed over
  // and the two real ones are joined.
  EXPECT_EQ(Eval("app.JoinWavFiles(9, 3, 'a.wav;;b.wav;missing.wav', 'ab.wav')"), "true");
  // The result has one 44-byte header and the samples of both files: with 3200 bytes each, 44 + 2
  // * 3200 = 6444.
  EXPECT_EQ(fs::file_size(unit / "ab.wav"), 44 + 2 * (fs::file_size(unit / "a.wav") - 44));
  // When no source can be read the call fails, unlike above, where one missing file among others
  // did not matter.
  EXPECT_EQ(Eval("app.JoinWavFiles(9, 3, 'missing.wav', 'none.wav')"), "false");
  // A destination that leads out of the unit's folder is refused, although its source exists.
  EXPECT_EQ(Eval("app.JoinWavFiles(9, 3, 'a.wav', '../../escape.wav')"), "false");
  EXPECT_EQ(Eval("app.NewPlayList('n', '')"), "\"\"") << "no user database in a page process";
}

// An answer counts as handled only when its function returned true; the login information
// always does.
TEST_F(RendererAppTest, AnswersAreHandledOnlyForABooleanTrue) {
  // Three outcomes to tell apart: the boolean true, a merely truthy 1, and an exception, which
  // gives no result at all.
  Eval("var yes = app.setMessageCallback('A', function() { return true; });"
       "var one = app.setMessageCallback('B', function() { return 1; });"
       "var boom = app.setMessageCallback('C', function() { throw new Error('x'); });");
  std::vector<std::string> keys;
  for (const char* k : {"yes", "one", "boom"}) {
    std::string key = Eval(k);
    keys.push_back(key.substr(1, key.size() - 2));
    browser_->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create(keys.back()));
  }
  // "A" without its tag is nobody's key and so goes unhandled, while the login message counts as
  // handled even without its argument.
  browser_->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("A"));
  browser_->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("Process.LoginInfo"));
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(Answers(keys[0]), std::vector<bool>{true});
  EXPECT_EQ(Answers(keys[1]), std::vector<bool>{false});
  EXPECT_EQ(Answers(keys[2]), std::vector<bool>{false});
  EXPECT_EQ(Answers("A"), std::vector<bool>{false});
  EXPECT_EQ(Answers("Process.LoginInfo"), std::vector<bool>{true});
  // A registration stays after a delivery.
  browser_->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create(keys[0]));
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  // Both deliveries under this key are listed, so the first one did not use up the registration.
  EXPECT_EQ(Answers(keys[0]), (std::vector<bool>{true, true}));
}

// Focus reports reach the browser only when the editable state changes.
TEST_F(RendererAppTest, FocusChangesReportTheEditableState) {
  std::atomic<bool> done = false;
  RefPtr<Recorder> recorder = recorder_;
  // The handler is called on the renderer's thread, where its callbacks normally run. The task
  // holds its own reference to the recorder and does not touch the fixture.
  embed::PostTask(embed::ThreadId::kRenderer, [&done, recorder] {
    RefPtr<embed::Browser> b;
    {
      std::lock_guard lock(recorder->mu);
      b = recorder->renderer_browser;
    }
    // Each pair says whether a node has the focus and whether it is editable. The editable values
    // true, true, false, false, true change three times from an initial false, so the second and
    // fourth steps must send nothing.
    const std::pair<bool, bool> steps[] = {{true, true}, {true, true}, {true, false}, {false, false}, {true, true}};
    for (auto [node, editable] : steps) recorder->inner()->OnFocusedNodeChanged(b, nullptr, node, editable);
    done = true;
  });
  ASSERT_TRUE(embed::headless::RunUntil([&] { return done.load(); }));
  // The task being done means only that the messages were sent; this waits until they have reached
  // the client.
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  std::vector<bool> sent;
  for (auto& m : client_->Named("ClientRenderer.FocusedNodeChanged")) {
    ASSERT_EQ(m->GetArgumentList()->GetSize(), 1u);
    sent.push_back(m->GetArgumentList()->GetBool(0));
  }
  EXPECT_EQ(sent, (std::vector<bool>{true, false, true}));
}

// Frames of another origin see neither the object nor the query channel.
TEST_F(RendererAppTest, OnlyOurPagesGetTheObject) {
  EXPECT_EQ(Eval("typeof app + typeof vbxQuery"), "\"objectfunction\"");
  int64_t foreign = embed::headless::AddFrame(browser_, "ad", "https://other.example/x.html", "var ready = 1;");
  ASSERT_NE(foreign, 0);
  // typeof answers "undefined" for a name that does not exist and does not raise, so both names
  // can be tested in a foreign frame.
  EXPECT_EQ(embed::headless::Eval(browser_, foreign, "typeof app + typeof vbxQuery"), "\"undefinedundefined\"");
  // The program's own scheme counts as ours too, and the object is there again after the
  // navigation.
  Navigate("vbxapp://webapps/web/other.html");
  EXPECT_EQ(Eval("typeof app.getClientVersion"), "\"function\"");
}

}  // namespace

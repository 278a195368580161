// The whole road of a recording upload over the headless twin: a page of ours has a result's
// recording prepared ("JsExt.TaskWavSaveEx"), the queue loaded ("JsExt.LoadResultWavList"),
// takes the next name from app.getNextUploadResultWavJson, uploads it with app.uploadWavFile
// (the object-store double, or the school-service double for an account without bucket),
// hears the replies at its callback and reports the file done. The page's hand-over asks the
// runner that loaded the queue, through the endpoint the browser process answers on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "embed/headless/headless.h"
#include "platform/registry/registry.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/object_store/object_store.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/renderer/client_app_renderer.h"
#include "vbxclient/renderer/tests/router_client.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using embed::ProcessId;
using embed::ProcessMessage;
using embed::RefPtr;

constexpr int kUser = 7;

std::string Sql(const fs::path& db, const std::string& statement) {
  return vbx_fixtures::ProgramOutput({"sqlite3", db.string(), statement});
}

class RendererUploadTest : public ::testing::Test {
 protected:
  // The endpoint setting points at the object-store double; it is read once per process, so the
  // double serves every test of the program.
  static void SetUpTestSuite() {
    config_ = new vbx_fixtures::TempDir("vbx_renderer_upload_config");
    setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
    fs::create_directories(fs::path(config_->path()) / "VbxTest");
    store_ = new object_store::ObjectStore;
    ASSERT_TRUE(store_->Start());
    store_->AddAccount("id1", "key1");
    store_->AddBucket("bucket1");
    std::ofstream(registry::SettingsFilePath()) << "OssEndpointHost=http://" << store_->Endpoint() << "\n";
  }
  static void TearDownTestSuite() {
    store_->Stop();
    delete store_;
    delete config_;
  }
  void SetUp() override {
    app_ = temp_.path();
    fs::create_directories(app_ / "run");
    fs::permissions(app_ / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (app_ / "run").c_str(), 1);
    ASSERT_TRUE(store_->Endpoint().size() > 0);
    ASSERT_TRUE(service_.Start());

    {
      // The browser process makes the user's database at the login.
      VbxRunner maker;
      maker.SetAppFolder(path::FsPath::FromSystem(app_.string()));
      maker.SetCurUserId(kUser);
      ASSERT_TRUE(maker.GetUserDatabase()->isOpen());
      maker.SetCurUserId(-1);
    }
    db_ = app_ / (std::to_string(kUser) + ".db");
    Sql(db_, "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, "
             "isLocalOnly, isReady, state, fileNo, isUploaded) values "
             "('r1', 5, 1, 1, 0, 90, '20260101000000', 1, 1, 0, 0, 0),"
             "('r2', 6, 1, 1, 0, 80, '20260101000000', 1, 1, 0, 0, 0)");

    const std::string app_dir = app_.string();
    embed::headless::SetRendererAppFactory([app_dir](RefPtr<embed::DictionaryValue>) {
      return embed::MakeRef<ClientAppRenderer>(path::FsPath::FromSystem(app_dir));
    });
    ASSERT_TRUE(embed::Initialize(embed::Settings(), nullptr));
    client_ = embed::MakeRef<RouterClient>();
    browser_ = embed::CreateBrowserSync(embed::WindowInfo(), client_, "", embed::BrowserSettings());
    ASSERT_TRUE(browser_);
    embed::headless::Navigate(browser_, "http://webapps/web/index.html", "var got = {};");
    ASSERT_TRUE(embed::headless::RunUntilIdle());
    // Logged in: the one runner of the twin serves the page and the bindings.
    VbxRunner* runner = VbxRunner::Get();
    ASSERT_NE(runner, nullptr);
    runner->SetCurUserId(kUser);
    runner->SetLoggedIn(true);
    runner->SetServerUrl(service_.BaseUrl());
    // The one runner of the twin answers the page's asks as the browser process's runner does.
    ASSERT_TRUE(runner->StartAnsweringPages());
    // The student's recordings, made while the client runs (what temp/ held before the start is
    // an earlier run's and goes once the start-up repair ran).
    fs::create_directories(app_ / "temp");
    const std::string pcm = vbx_fixtures::SpeechPcm("my answer to the task", app_.string());
    ASSERT_FALSE(pcm.empty());
    vbx_fixtures::WriteFile((app_ / "temp" / "s1.wav").string(), vbx_fixtures::WavFile(pcm));
    vbx_fixtures::WriteFile((app_ / "temp" / "s2.wav").string(), vbx_fixtures::WavFile(pcm));
  }
  void TearDown() override {
    if (VbxRunner* runner = VbxRunner::Get()) runner->StopAnsweringPages();
    browser_ = nullptr;
    client_ = nullptr;
    embed::Shutdown();
    service_.Stop();
  }
  std::string Eval(const std::string& code) {
    return embed::headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(), code);
  }
  bool Until(const std::string& condition) {
    return embed::headless::RunUntil([&] { return Eval(condition) == "true"; }, 60000);
  }
  // A message of the page and its reply.
  std::string Message(const std::string& name, const std::string& args) {
    Eval("got.reply = undefined; var k = app.setMessageCallback('" + name +
         "', function(n, a) { got.reply = a; return true; }); app.sendMessage(k, " + args + ");");
    EXPECT_TRUE(Until("got.reply !== undefined")) << name;
    return Eval("JSON.stringify(got.reply)");
  }

  // Prepares the result's recording, loads the queue, uploads the next file from the page and
  // reports it; answers the callback's replies joined by ";".
  std::string UploadFromThePage(const std::string& result, const std::string& item, const std::string& name) {
    EXPECT_EQ(Message("JsExt.TaskWavSaveEx", "['" + result + "', 1, '" + item + "']"), "\"[true]\"");
    EXPECT_TRUE(fs::exists(app_ / "task_wav_up" / result / (name + ".mp3")));
    EXPECT_EQ(Message("JsExt.LoadResultWavList", "[]"), "\"[true]\"");
    Eval("got.next = JSON.parse(app.getNextUploadResultWavJson(0, ''));");
    EXPECT_EQ(Eval("got.next.nextresultwav"), "\"" + name + "\"");
    Eval("got.replies = []; got.done = false;"
         "app.uploadWavFile(got.next.uploadid, got.next.nextresultwav, function(n, a) {"
         "  got.replies.push([a[0], a[1], a[3]].join('|'));"
         "  if (a[3] == 'VBX_OK' || a[3] == 'VBX_ERROR') got.done = true; });");
    EXPECT_TRUE(Until("got.done"));
    const std::string replies = Eval("got.replies.join(';')");  // a JSON text
    // The uploaded file is reported: the next name is none.
    EXPECT_EQ(Eval("app.getNextUploadResultWavJson(got.next.uploadid, got.next.nextresultwav)"),
              "\"{\\\"uploadid\\\":0,\\\"nextresultwav\\\":\\\"\\\" }\"");
    return replies;
  }

  vbx_fixtures::TempDir temp_{"vbx_renderer_upload"};
  fs::path app_;
  fs::path db_;
  static inline vbx_fixtures::TempDir* config_ = nullptr;
  static inline object_store::ObjectStore* store_ = nullptr;
  school_service::SchoolService service_;
  RefPtr<RouterClient> client_;
  RefPtr<embed::Browser> browser_;
};

TEST_F(RendererUploadTest, APageUploadsItsRecordingToTheBucketAndThroughTheService) {
  VbxRunner::Get()->SetOssInfo("id1", "key1", "bucket1", "");
  const std::string name = "r1@7@a@s1@1@0@0";
  const std::string replies = UploadFromThePage("r1", "a@s1@1@0@0", name);
  EXPECT_TRUE(replies.ends_with("|" + name + "|VBX_OK\"")) << replies;
  auto object = store_->Object("bucket1", name + ".mp3");
  ASSERT_TRUE(object);
  const std::string stored = (app_ / "stored.mp3").string();
  vbx_fixtures::WriteFile(stored, *object);
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", stored}),
            "mp3,16000,1\n");
  EXPECT_FALSE(fs::exists(app_ / "task_wav_up" / "r1"));
  EXPECT_EQ(Sql(db_, "select isUploadedWav || ':' || sendData from vbx_resultlist where resultUuid = 'r1'"), "3:\n");
  EXPECT_EQ(Sql(db_, "select uploadStatus || ':' || (uploadNow = uploadTotal) from vbx_uploadrecord "
                     "where resultUuid = 'r1'"),
            "3:1\n");

  // An account without bucket posts the form to the service.
  VbxRunner::Get()->SetOssInfo("id1", "key1", "", "");
  const std::string name2 = "r2@7@b@s2@1@0@0";
  const std::string replies2 = UploadFromThePage("r2", "b@s2@1@0@0", name2);
  EXPECT_TRUE(replies2.ends_with("|" + name2 + "|VBX_OK\"")) << replies2;
  const auto posts = service_.RequestsTo("index.do");
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_EQ(posts[0].parts.size(), 4u);
  EXPECT_EQ(posts[0].parts[0].content, "7");
  EXPECT_EQ(posts[0].parts[1].content, "r2");
  EXPECT_EQ(posts[0].parts[2].filename, name2 + ".mp3");
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();
  EXPECT_FALSE(fs::exists(app_ / "task_wav_up" / "r2"));
  EXPECT_EQ(Sql(db_, "select isUploadedWav from vbx_resultlist where resultUuid = 'r2'"), "3\n");
}

// Two sentences of one sentence dubbing share their folder key: the queue hands out both, one
// after the other, and both reach the bucket as the files the dubbing saved.
TEST_F(RendererUploadTest, BothSentencesOfOneKeyReachTheBucket) {
  VbxRunner* runner = VbxRunner::Get();
  runner->SetOssInfo("id1", "key1", "bucket1", "");
  fs::create_directories(app_ / "film_wav_dl");
  std::map<std::string, std::string> sources;
  for (const char* name : {"w1", "w2"}) {
    const fs::path wav = app_ / (std::string(name) + ".wav");
    vbx_fixtures::WriteFile(wav.string(), vbx_fixtures::WavFile(vbx_fixtures::SpeechPcm(
                                              std::string("sentence ") + name, app_.string())));
    const fs::path mp3 = app_ / "film_wav_dl" / (std::string(name) + ".mp3");
    ASSERT_EQ(vbx_fixtures::RunProgram({"lame", "--quiet", wav.string(), mp3.string()}), 0);
    std::ifstream in(mp3, std::ios::binary);
    sources[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_TRUE(runner->SaveMyDubbingAudio(
      R"({"param":{"publicType":97,"resultScore":90.5,"commitId":"c1","data":[{"evalWav":"w1.mp3","evalUuid":"e1",)"
      R"("baseMp3Name":"a@e1@1@0@0","score":80.5},{"evalWav":"w2.mp3","evalUuid":"e1","baseMp3Name":"b@e1@1@0@0",)"
      R"("score":60.5}]}})"));
  EXPECT_EQ(Message("JsExt.LoadResultWavList", "[]"), "\"[true]\"");
  // Four rounds at most: each names a file, the page uploads and reports it.
  Eval("got.names = []; got.round = function(id, done) {"
       "  var next = JSON.parse(app.getNextUploadResultWavJson(id, done));"
       "  if (next.nextresultwav === '' || got.names.length == 4) { got.finished = true; return; }"
       "  got.names.push(next.nextresultwav);"
       "  app.uploadWavFile(next.uploadid, next.nextresultwav, function(n, a) {"
       "    if (a[3] == 'VBX_OK') got.round(next.uploadid, next.nextresultwav);"
       "    if (a[3] == 'VBX_ERROR') { got.error = a.join('|'); got.finished = true; } });"
       "}; got.finished = false; got.round(0, '');");
  ASSERT_TRUE(Until("got.finished"));
  EXPECT_EQ(Eval("got.names.join(';')"), "\"e1@7@a@e1@1@0@0;e1@7@b@e1@1@0@0\"") << Eval("got.error");
  for (auto [item, source] : {std::pair{"a@e1@1@0@0", "w1"}, std::pair{"b@e1@1@0@0", "w2"}}) {
    auto object = store_->Object("bucket1", "e1@7@" + std::string(item) + ".mp3");
    ASSERT_TRUE(object) << item;
    EXPECT_TRUE(*object == sources[source]) << item;
  }
  std::string progress;
  EXPECT_FALSE(runner->HasUploadJobsJson(progress)) << progress;
}

}  // namespace

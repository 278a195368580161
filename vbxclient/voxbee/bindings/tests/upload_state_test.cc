// The upload-state and mixing messages: argument forms refused at once, the runner's answers
// replied under the received name.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

using embed::RefPtr;

// A reply as "name:arg|arg".
std::string Text(const RefPtr<embed::ProcessMessage>& m) {
  auto a = m->GetArgumentList();
  std::string out = m->GetName() + ":";
  for (size_t i = 0; i < a->GetSize(); ++i) {
    if (i) out += "|";
    out += a->GetType(i) == embed::ValueType::kBool ? (a->GetBool(i) ? "true" : "false") : a->GetString(i);
  }
  return out;
}

std::string Query(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_exec(
      db, sql.c_str(),
      [](void* ctx, int, char** texts, char**) {
        *static_cast<std::string*>(ctx) += texts[0] ? texts[0] : "NULL";
        return 0;
      },
      &out, nullptr);
  sqlite3_close(db);
  return out;
}

class UploadStateBindingsTest : public FileThreadTest {
 protected:
  void SetUp() override {
    FileThreadTest::SetUp();
    runner_.SetAppFolder(path::FsPath::FromSystem(dir_.path()));
    runner_.SetCurUserId(7);
    ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
    db_ = dir_.path() + "/7.db";
    Query(db_,
          "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
          "isReady, state, fileNo, isUploaded) values ('r1', 5, 1, 1, 0, 1, '20200101000000', 1, 1, 0, 0, 0)");
  }
  void TearDown() override {
    Flush();
    runner_.SetCurUserId(-1);
    FileThreadTest::TearDown();
  }
  // Sends the message to the four modules and answers its one reply ("" when none came).
  std::string Send(const std::string& name, const std::function<void(embed::ListValue&)>& fill) {
    browser_->ClearSent();
    auto m = embed::ProcessMessage::Create(name);
    fill(*m->GetArgumentList());
    for (auto module : AllBindingModules()) {
      if (module.name != "binding_taskwavsave" && module.name != "binding_resultwavlist" &&
          module.name != "binding_uploadjobs" && module.name != "binding_mixedmp3tomp4")
        continue;
      embed::MakeRef<dispatch::BindingDelegate>(module.messages)
          ->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m);
    }
    Flush();
    auto sent = browser_->sent();
    EXPECT_LE(sent.size(), 1u);
    return sent.empty() ? "" : Text(sent.back());
  }

  vbx_fixtures::TempDir dir_{"vbx_upstate"};
  std::string db_;
  VbxRunner runner_;
  RefPtr<FakeBrowser> browser_ = embed::MakeRef<FakeBrowser>();
};

TEST_F(UploadStateBindingsTest, ArgumentFormsAreCheckedBeforeTheRunnerRuns) {
  const struct {
    const char* name;
    std::function<void(embed::ListValue&)> fill;
    const char* reply;
  } cases[] = {
      {"JsExt.TaskWavSave", [](embed::ListValue& a) { a.SetString(0, "r1"), a.SetInt(1, 1), a.SetInt(2, 3); },
       "JsExt.TaskWavSave:false"},
      {"JsExt.TaskWavSaveEx#t",
       [](embed::ListValue& a) { a.SetString(0, "r1"), a.SetInt(1, 1), a.SetString(2, "x"), a.SetInt(3, 0); },
       "JsExt.TaskWavSaveEx#t:false"},
      {"JsExt.TupaWavSave", [](embed::ListValue& a) { a.SetInt(0, 3), a.SetInt(1, 7); }, "JsExt.TupaWavSave:false"},
      {"JsExt.MixedMp3ToMp4",
       [](embed::ListValue& a) { a.SetInt(0, 1), a.SetInt(1, 131), a.SetString(2, "r.wav"), a.SetString(3, "b"); },
       "JsExt.MixedMp3ToMp4:|"},
      {"JsExt.ActivityMixedMp3ToMp4",
       [](embed::ListValue& a) {
         a.SetString(0, "0"), a.SetString(1, "act"), a.SetString(2, "r.wav"), a.SetString(3, "b"), a.SetString(4, "v");
       },
       "JsExt.ActivityMixedMp3ToMp4:|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Send(c.name, c.fill), c.reply) << c.name;
  EXPECT_EQ(Query(db_, "select sendData from vbx_resultlist"), "NULL");
}

TEST_F(UploadStateBindingsTest, RunnerAnswersAreReplied) {
  // Argument 2 reaches the runner in the ANSI code page (the item kept with its blank file).
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir_.path() + "/blank.mp3", "blank"));
  EXPECT_EQ(Send("JsExt.TaskWavSave#p",
                 [](embed::ListValue& a) { a.SetString(0, "r1"), a.SetInt(1, 1), a.SetString(2, "\xE4\xB8\xAD@s1@1@0@0"); }),
            "JsExt.TaskWavSave#p:true");
  EXPECT_EQ(Query(db_, "select hex(sendData) from vbx_resultlist"), "D6D0407331403140304030");
  EXPECT_EQ(Send("JsExt.TaskWavSaveEx", [](embed::ListValue& a) { a.SetString(0, "none"), a.SetInt(1, 1), a.SetString(2, ""); }),
            "JsExt.TaskWavSaveEx:false");
  EXPECT_EQ(Send("JsExt.TupaWavSave", [](embed::ListValue& a) { a.SetInt(0, 3), a.SetInt(1, 7), a.SetInt(2, 2); }),
            "JsExt.TupaWavSave:false");
  EXPECT_EQ(Send("JsExt.LoadResultWavList", [](embed::ListValue& a) { a.SetInt(0, 9); }),
            "JsExt.LoadResultWavList:true");
  // r1's recordings now wait for upload.
  EXPECT_EQ(Send("JsExt.HasUploadJobs", [](embed::ListValue&) {}), "JsExt.HasUploadJobs:true");
  std::string json;
  const bool waiting = runner_.HasUploadJobsJson(json);
  EXPECT_EQ(Send("JsExt.HasUploadJobsJson", [](embed::ListValue&) {}),
            std::string("JsExt.HasUploadJobsJson:") + (waiting ? "true" : "false") + "|" + json);
  // A mix that fails answers "" and the video as the operation left it.
  EXPECT_EQ(Send("JsExt.MixedMp3ToMp4",
                 [](embed::ListValue& a) {
                   a.SetInt(0, 1), a.SetInt(1, 12), a.SetString(2, "r.wav"), a.SetString(3, "b"), a.SetString(4, "v");
                 }),
            "JsExt.MixedMp3ToMp4:|v");
  EXPECT_EQ(Send("JsExt.ActivityMixedMp3ToMp4#x",
                 [](embed::ListValue& a) {
                   a.SetInt(0, 0), a.SetString(1, "act"), a.SetString(2, "r.wav"), a.SetString(3, ""), a.SetString(4, "v");
                 }),
            "JsExt.ActivityMixedMp3ToMp4#x:|v");
}

}  // namespace

// "JsExt.WavUpload" on a browser-process runner: uploads into the object-store double (the
// endpoint setting points at it) and multipart posts to the school-service double; replies read
// from the browser's sent messages.
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/object_store/object_store.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using embed::RefPtr;

// Null until StoreEnvironment::SetUp has started the store, which the environment owns. Tests
// share this one store, so the fixture resets its scenario and request log before each test.
object_store::ObjectStore* g_store = nullptr;

// One double for the binary: the endpoint setting is read once per process.
class StoreEnvironment : public ::testing::Environment {
 public:
  // The order matters: the config folder is redirected first, so that SettingsFilePath() and the
  // folder made here belong together, and the store is started before its address is written down.
  // The temporary ofstream closes at the end of its statement, so the setting is on disk before a
  // test can cause it to be read.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    fs::create_directories(config_ / "VbxTest");
    ASSERT_TRUE(store_.Start());
    store_.AddAccount("id1", "key1");
    store_.AddBucket("bucket1");
    std::ofstream(registry::SettingsFilePath()) << "OssEndpointHost=http://" << store_.Endpoint() << "\n";
    g_store = &store_;
  }
  void TearDown() override { store_.Stop(); }

 private:
  vbx_fixtures::TempDir config_{"vbx_wavupload_config"};
  object_store::ObjectStore store_;
};

// The initializer runs during static initialization, which registers the environment before the
// tests start. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

// Flattens a reply into one comparable line: the arguments 5, "k", 0, "VBX_OK" become
// "5|k|0|VBX_OK". Integers are converted and other types are read as strings.
std::string Text(const RefPtr<embed::ProcessMessage>& m) {
  auto a = m->GetArgumentList();
  std::string out;
  for (size_t i = 0; i < a->GetSize(); ++i) {
    if (i) out += "|";
    out += a->GetType(i) == embed::ValueType::kInt ? std::to_string(a->GetInt(i)) : a->GetString(i);
  }
  return out;
}

// Runs the upload binding against a runner of its own in a temporary application folder, with
// replies collected by the fake browser. A key is a list of fields joined by "@": the first names
// the folder under task_wav_up, the second is the user id, and the rest name the item.
class WavUploadTest : public FileThreadTest {
 protected:
  void SetUp() override {
    FileThreadTest::SetUp();
    runner_.SetAppFolder(path::FsPath::FromSystem(dir_.path()));
    runner_.Init("");
    // The id, key and bucket match what StoreEnvironment registered. Tests override them to
    // provoke a refusal, or leave the bucket empty to switch to the form upload.
    runner_.SetOssInfo("id1", "key1", "bucket1", "");
    // A test that ended early on a failed assertion may have left another scenario behind in the
    // shared store.
    g_store->SetScenario(object_store::Scenario::kNormal);
    g_store->ClearRequests();
  }
  void TearDown() override {
    // The runner goes down before the base fixture is dismantled, the reverse of the order in
    // SetUp.
    runner_.Shutdown();
    FileThreadTest::TearDown();
  }
  // Builds the page's message, key at 0 and callback id at 1, and hands it to the upload module's
  // delegate on the calling thread. It returns void because ASSERT_TRUE can only leave a void
  // function, and such an exit does not end the calling test.
  void Send(const std::string& key, int callback_id) {
    auto m = embed::ProcessMessage::Create("JsExt.WavUpload");
    m->GetArgumentList()->SetString(0, key);
    m->GetArgumentList()->SetInt(1, callback_id);
    for (auto module : AllBindingModules()) {
      if (module.name != "binding_wavupload") continue;
      auto delegate = embed::MakeRef<dispatch::BindingDelegate>(module.messages);
      ASSERT_TRUE(delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m));
    }
  }
  // The replies once the last one is final.
  std::vector<std::string> WaitForFinal(double seconds = 30) {
    // Polls the browser's collected messages and looks at the last one, so replies of an earlier
    // upload must be cleared before the next Send or they would be taken for the new result. A
    // last message without a final status counts as progress and the wait goes on.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      auto sent = browser_->sent();
      if (!sent.empty()) {
        const std::string last = Text(sent.back());
        if (last.ends_with("|VBX_OK") || last.ends_with("|VBX_ERROR")) {
          std::vector<std::string> out;
          for (const auto& m : sent) {
            EXPECT_EQ(m->GetName(), "JsExt.WavUpload");
            out.push_back(Text(m));
          }
          return out;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // ADD_FAILURE records the failure and lets the function return a value, which FAIL() would not
    // allow here.
    ADD_FAILURE() << "no final reply";
    return {};
  }
  std::string MakeFile(const std::string& uuid, const std::string& name, size_t size) {
    fs::create_directories(dir_ / ("task_wav_up/" + uuid));
    std::string data(size, '\0');
    // 131 is odd, so the pattern passes through all 256 byte values before it repeats, and the
    // size shifts its start: a file of 1000 bytes begins with 232, one of 70000 with 112. Mixing
    // up two such files, or cutting one short, shows in a comparison.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + size);
    std::ofstream(dir_ / ("task_wav_up/" + uuid + "/" + name), std::ios::binary) << data;
    return data;
  }

  // Drives the queue as the page does: asks for the next item, uploads it, reports it once
  // uploaded (after an error it asks again). The items handed out with their outcome, for at most
  // `rounds` asks.
  std::vector<std::string> Drain(int rounds = 6) {
    // An uploaded item is reported by the next ask, which passes its key and id. After an error
    // the ask carries 0 and "", so nothing is reported and the same item may come back; `rounds`
    // keeps that from looping forever. An empty key ends the queue.
    std::vector<std::string> log;
    runner_.LoadUploadJobs();
    int id = 0;
    std::string finished;
    for (int i = 0; i < rounds; ++i) {
      const auto [next, next_id] = Next(id, finished);
      if (next.empty()) break;
      const bool ok = Upload(next, next_id);
      log.push_back(next + (ok ? " ok" : " error"));
      finished = ok ? next : "";
      id = ok ? next_id : 0;
    }
    return log;
  }
  // One call does both jobs: it reports `finished` under `id` and fetches the next item with its
  // upload id. With 0 and "" it just asks; the end of the queue reads as an empty key and 0.
  std::pair<std::string, int> Next(int id, const std::string& finished) {
    rapidjson::Document d;
    d.Parse(runner_.GetNextUploadResultWavJson(id, finished).c_str());
    EXPECT_TRUE(d.IsObject());
    return {d["nextresultwav"].GetString(), d["uploadid"].GetInt()};
  }
  bool Upload(const std::string& key, int id) {
    // Without this, WaitForFinal could return at once with the final reply of the item before.
    browser_->ClearSent();
    Send(key, id);
    const auto replies = WaitForFinal();
    return !replies.empty() && replies.back().ends_with("|VBX_OK");
  }
  // Puts a row for the result into the user database that is current at the time of the call, so
  // SetCurUserId comes first. The uuid is pasted into the SQL text as it is and must not contain a
  // quote.
  void AddResult(const std::string& uuid) {
    sql::Table results(runner_.GetUserDatabase()->getHandle(), "vbx_resultlist",
                       sql::StaticFields(vbx_resultlist_fields));
    ASSERT_TRUE(results.query("insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
                              "taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values ('" +
                              uuid + "', 5, 1, 1, 0, 1, '20200101000000', 1, 1, 0, 0, 0)"));
  }

  // Declared before runner_, so it is destroyed after it: the application folder outlives the
  // runner that works in it.
  vbx_fixtures::TempDir dir_{"vbx_wavupload"};
  VbxRunner runner_;
  RefPtr<FakeBrowser> browser_ = embed::MakeRef<FakeBrowser>();
};

// With an .mp3 and an .mp4 under the same key, the .mp4 is the one sent, and the object's name is
// the key plus that extension. The differing sizes, 1000 and 70000, tell the two files apart.
TEST_F(WavUploadTest, TheMp4OfAKeyGoesToTheBucketUnderItsName) {
  const std::string key = "u1@7@x@y@z@w@v";
  MakeFile("u1", key + ".mp3", 1000);
  const std::string mp4 = MakeFile("u1", key + ".mp4", 70000);
  Send(key, 5);
  auto replies = WaitForFinal();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("5|" + key + "|")) << replies[0];
  EXPECT_TRUE(replies[0].ends_with("|VBX_OK")) << replies[0];
  auto object = g_store->Object("bucket1", key + ".mp4");
  ASSERT_TRUE(object);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 bytes of binary data.
  EXPECT_TRUE(*object == mp4);
  EXPECT_FALSE(g_store->Object("bucket1", key + ".mp3"));
}

// The upload's record is kept current: under way (1) with the bytes sent, the whole file at the end.
TEST_F(WavUploadTest, TheUploadRecordFollowsTheTransfer) {
  runner_.SetCurUserId(7);
  sql::Database* db = runner_.GetUserDatabase();
  ASSERT_TRUE(db->isOpen());
  sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
  // The row and the key name the same item: "u6@7@x@y@z@w@v" splits into resultUuid "u6", user 7
  // and wavItem "x@y@z@w@v". uploadTotal equals the size of the file made below.
  ASSERT_TRUE(records.query("INSERT INTO vbx_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, uploadSpeed, "
                            "uploadStatus, isDel, type) VALUES ('u6', 'x@y@z@w@v', 4000, 0, 0, 0, 0, 1)"));
  const std::string key = "u6@7@x@y@z@w@v";
  MakeFile("u6", key + ".mp3", 4000);
  ASSERT_TRUE(records.open("resultUuid == 'u6'") && records.recordCount() == 1);
  // The database assigns _ID, so it is read back and then sent as the callback id.
  const int id = static_cast<int>(records.getRecord(0)->getValue("_ID")->asInteger());
  Send(key, id);
  auto replies = WaitForFinal();
  ASSERT_FALSE(replies.empty());
  EXPECT_TRUE(replies.back().ends_with("|VBX_OK")) << replies.back();
  // The table is opened again to fetch the row as it stands after the transfer, not the one read
  // before it.
  ASSERT_TRUE(records.open("resultUuid == 'u6'") && records.recordCount() == 1);
  // The status is still 1 although all 4000 bytes went out. The rows that stand for handed-over
  // items in the tests below carry 3 instead.
  EXPECT_EQ(records.getRecord(0)->getValue("uploadStatus")->asInteger(), 1);
  EXPECT_EQ(records.getRecord(0)->getValue("uploadNow")->asInteger(), 4000);
  // The speed depends on the machine, so no exact value can be expected.
  EXPECT_GT(records.getRecord(0)->getValue("uploadSpeed")->asInteger(), 0);
  runner_.SetCurUserId(-1);
}

TEST_F(WavUploadTest, KeysWithoutAFileAnswerOkAtOnce) {
  MakeFile("u2", "u2@7@a@b@c@d.mp3", 100);
  MakeFile("u2", "u2@7@a@b@c@d@e@f.mp3", 100);
  // The first two keys have six and eight fields instead of seven, and their files do exist, so
  // the field count is what keeps them from being uploaded. The last has seven fields but ".." as
  // its folder.
  const char* keys[] = {"u2@7@a@b@c@d", "u2@7@a@b@c@d@e@f", "", "..@7@a@b@c@d@e"};
  int id = 1;
  for (const char* key : keys) {
    browser_->ClearSent();
    Send(key, id);
    // Read without waiting: the answer is already there when Send returns, so it comes from the
    // message handler and not from a queued job.
    auto sent = browser_->sent();
    ASSERT_EQ(sent.size(), 1u) << key;
    EXPECT_EQ(Text(sent[0]), std::to_string(id) + "|" + key + "|0|VBX_OK");
    ++id;
  }
  EXPECT_TRUE(g_store->Requests().empty());
}

// A queued key whose file is not there is an upload only when its record says it was handed over;
// otherwise the recording was never prepared (or was lost) and the answer is an error.
TEST_F(WavUploadTest, AQueuedKeyWithoutItsFileIsAnErrorUnlessHandedOver) {
  runner_.SetCurUserId(7);
  sql::Database* db = runner_.GetUserDatabase();
  ASSERT_TRUE(db->isOpen());
  sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
  // The "sent" row has all 9 bytes sent and status 3; the "waiting" row has none sent and status
  // 0.
  ASSERT_TRUE(records.query("INSERT INTO vbx_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, uploadSpeed, "
                            "uploadStatus, isDel, type) VALUES ('u7', 'sent@b@c@d@e', 9, 9, 0, 3, 1, 1), "
                            "('u7', 'waiting@b@c@d@e', 9, 0, 0, 0, 0, 1)"));
  // The folder exists but is empty, so for the u7 keys it is the file alone that is missing.
  fs::create_directories(dir_ / "task_wav_up/u7");
  // "sent" is answered from its row, "waiting" has a row that was never handed over, and "unknown"
  // and the picture-book page have no row at all. The answers are again expected as soon as Send
  // returns.
  const struct {
    const char* key;
    const char* status;
  } cases[] = {
      {"u7@7@sent@b@c@d@e", "VBX_OK"},
      {"u7@7@waiting@b@c@d@e", "VBX_ERROR"},
      {"u7@7@unknown@b@c@d@e", "VBX_ERROR"},
      {"none@7@waiting@b@c@d@e", "VBX_ERROR"},  // no folder either
      {"u7@7@pictureBook@page9.mp3@c@d@e", "VBX_ERROR"},
  };
  for (const auto& c : cases) {
    browser_->ClearSent();
    Send(c.key, 4);
    auto sent = browser_->sent();
    ASSERT_EQ(sent.size(), 1u) << c.key;
    EXPECT_EQ(Text(sent[0]), std::string("4|") + c.key + "|0|" + c.status);
  }
  EXPECT_TRUE(g_store->Requests().empty());
  runner_.SetCurUserId(-1);
}

// A file that goes between the key's check and its job (the pool busy with two stalled puts):
// the job answers by the record as the key's check does.
TEST_F(WavUploadTest, AFileGoneBeforeItsJobIsAnErrorUnlessHandedOver) {
  runner_.SetCurUserId(7);
  sql::Database* db = runner_.GetUserDatabase();
  ASSERT_TRUE(db->isOpen());
  sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
  // Here the "sent" row has isDel 0, while the test above uses 1; both must answer VBX_OK, so the
  // deletion mark does not decide the outcome.
  ASSERT_TRUE(records.query("INSERT INTO vbx_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, uploadSpeed, "
                            "uploadStatus, isDel, type) VALUES ('u8', 'sent@b@c@d@e', 9, 9, 0, 3, 0, 1), "
                            "('u8', 'lost@b@c@d@e', 9, 0, 0, 0, 0, 1)"));
  g_store->SetScenario(object_store::Scenario::kStall);
  // Set before the sends so that the two stalled puts give up soon and free the pool for the jobs
  // queued behind them.
  binding_wavupload::SetLowSpeedTime(1);
  for (int i = 1; i <= 2; ++i) {
    const std::string key = "s" + std::to_string(i) + "@7@x@y@z@w@v";
    MakeFile("s" + std::to_string(i), key + ".mp3", 200000);
    Send(key, i);
  }
  // Both files exist when their keys are sent, so the handler accepts them and queues jobs. They
  // are removed while uploads 1 and 2 still occupy the pool, so the jobs find them gone.
  const std::string sent = "u8@7@sent@b@c@d@e", lost = "u8@7@lost@b@c@d@e";
  MakeFile("u8", sent + ".mp3", 100);
  MakeFile("u8", lost + ".mp3", 100);
  Send(sent, 3);
  Send(lost, 4);
  fs::remove(dir_ / ("task_wav_up/u8/" + sent + ".mp3"));
  fs::remove(dir_ / ("task_wav_up/u8/" + lost + ".mp3"));
  // Replies of four uploads arrive interleaved, so WaitForFinal, which looks at the last message
  // alone, cannot tell when all are done. Final statuses are gathered by callback id instead;
  // reading the same message again stores the same value. 3000 rounds of 10 ms give about 30
  // seconds.
  std::map<int, std::string> finals;
  for (int i = 0; i < 3000 && finals.size() < 4; ++i) {
    for (const auto& m : browser_->sent()) {
      const std::string status = m->GetArgumentList()->GetString(3);
      if (status == "VBX_OK" || status == "VBX_ERROR") finals[m->GetArgumentList()->GetInt(0)] = status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The limit belongs to the binding's namespace and not to this runner, so it would carry over
  // into later tests.
  binding_wavupload::SetLowSpeedTime(60);
  g_store->SetScenario(object_store::Scenario::kNormal);
  // 1 and 2 fail because the store stalled; 3 and 4 differ in their records alone.
  EXPECT_EQ(finals, (std::map<int, std::string>{{1, "VBX_ERROR"}, {2, "VBX_ERROR"}, {3, "VBX_OK"}, {4, "VBX_ERROR"}}));
  runner_.SetCurUserId(-1);
}

// On every road that lists recordings for the queue, an item that was never recorded (no
// recording, no blank.mp3) is left out, so the recorded item after it reaches the bucket and the
// queue ends.
TEST_F(WavUploadTest, AnUnrecordedItemDoesNotHoldUpTheRecordedOneAfterIt) {
  runner_.SetCurUserId(7);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  fs::create_directories(dir_ / "temp");
  // There is a recording called "rec" in each of the two source folders and none called "gone",
  // which is the name the first item of each road refers to.
  runner_test::WriteWav(fs::path(dir_ / "temp") / "rec.wav");
  fs::create_directories(dir_ / "film_wav_dl");
  vbx_fixtures::WriteFile(dir_ / "film_wav_dl/rec.mp3", "recorded sentence");
  // Each road saves two items, the missing one first, and returns the key expected for the second.
  // From "a@gone@1@0@0;b@rec@1@0@0" saved as t1 by user 7, that is "t1@7@b@rec@1@0@0". The
  // question-bank call returns the result's uuid, so its key is built from that value.
  const struct {
    const char* road;
    std::function<std::string(VbxRunner&)> save;  // the recorded item's key
  } roads[] = {
      {"task",
       [this](VbxRunner& r) {
         AddResult("t1");
         EXPECT_TRUE(r.TaskWavSaveEx("t1", 1, "a@gone@1@0@0;b@rec@1@0@0"));
         return std::string("t1@7@b@rec@1@0@0");
       }},
      {"question bank",
       [](VbxRunner& r) { return r.SaveQytkScore("", 5, 1, 2, 3, 70, 0, 0, "a@gone@1@0@0;b@rec@1@0@0") + "@7@b@rec@1@0@0"; }},
      {"dubbing sentence",
       [](VbxRunner& r) {
         // Here evalUuid supplies the first field of the key and baseMp3Name everything after the
         // user id, so the second entry becomes "e1@7@s@e1@1@0@0".
         EXPECT_TRUE(r.SaveMyDubbingAudio(
             R"({"param":{"unitId":5,"data":[{"evalWav":"gone.mp3","evalUuid":"e0","baseMp3Name":"s@e0@1@0@0"},)"
             R"({"evalWav":"rec.mp3","evalUuid":"e1","baseMp3Name":"s@e1@1@0@0"}]}})"));
         return std::string("e1@7@s@e1@1@0@0");
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    const std::string key = road.save(runner_);
    // Exactly one entry means that the missing item was not handed out, not even as an error, and
    // that the queue was empty after the report. The roads share one runner, so each must leave
    // the queue empty for the next.
    EXPECT_EQ(Drain(), std::vector<std::string>{key + " ok"});
    EXPECT_TRUE(g_store->Object("bucket1", key + ".mp3").has_value());
  }
  runner_.SetCurUserId(-1);
}

// A report whose write fails (a reader holds the user's file past the busy time-out) leaves the
// file and hands the item out again; uploaded again it answers VBX_OK, and its next report is
// the end of the queue.
TEST_F(WavUploadTest, AReportWhoseWriteFailsIsHandedOutAgainAndUploaded) {
  runner_.SetCurUserId(7);
  sql::Database* db = runner_.GetUserDatabase();
  ASSERT_TRUE(db->isOpen());
  {
    // The raw handle is used under the database's own lock, and the block ends that lock before
    // the runner needs the database. The short time-out makes a blocked write fail after about 100
    // ms.
    auto lock = db->getHandle()->lock();
    sqlite3_busy_timeout(db->getHandle()->raw(), 100);
  }
  fs::create_directories(dir_ / "temp");
  runner_test::WriteWav(fs::path(dir_ / "temp") / "rec.wav");
  AddResult("t2");
  ASSERT_TRUE(runner_.TaskWavSaveEx("t2", 1, "b@rec@1@0@0"));
  const std::string key = "t2@7@b@rec@1@0@0";
  const fs::path file = fs::path(dir_ / "task_wav_up/t2") / (key + ".mp3");
  runner_.LoadUploadJobs();
  // This first ask reports nothing. The id it returns is used for both uploads and both reports
  // below.
  const auto [next, id] = Next(0, "");
  ASSERT_EQ(next, key);
  EXPECT_TRUE(Upload(key, id));

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "7.db").c_str(), &reader), SQLITE_OK);
  // In SQLite a plain BEGIN takes no lock yet; the SELECT takes the shared one, and the open
  // transaction keeps it after the statement is done.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vbx_resultlist", nullptr, nullptr, nullptr), SQLITE_OK);
  // The report cannot be written, so the same key and id come back instead of the end of the
  // queue.
  EXPECT_EQ(Next(id, key), std::make_pair(key, id));
  // Closing the connection ends its transaction and frees the file, which the second report needs
  // to succeed.
  sqlite3_close(reader);
  EXPECT_TRUE(fs::exists(file));

  EXPECT_TRUE(Upload(key, id));
  EXPECT_EQ(Next(id, key), std::make_pair(std::string(), 0));
  // The recording is deleted once its report is stored, not after the upload itself; until then it
  // is still there to be sent again.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(g_store->Object("bucket1", key + ".mp3").has_value());
  runner_.SetCurUserId(-1);
}

TEST_F(WavUploadTest, APictureBookKeyUploadsField3AndEchoesIt) {
  const std::string data = MakeFile("u3", "page2.mp3", 500);
  // Counted from 0, field 2 is "pictureBook" and field 3 is the file's name with its extension.
  // The object and the reply carry "page2.mp3" where other uploads use the whole key.
  Send("u3@7@pictureBook@page2.mp3@c@d@e", 9);
  auto replies = WaitForFinal();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("9|page2.mp3|")) << replies[0];
  EXPECT_TRUE(replies[0].ends_with("|VBX_OK"));
  ASSERT_TRUE(g_store->Object("bucket1", "page2.mp3"));
  // Field 3 is a name inside the folder, never a path.
  browser_->ClearSent();
  // The name is turned down before a job is made: the answer is there at once, echoes the whole
  // key and reports 0.
  Send("u3@7@pictureBook@../page2.mp3@c@d@e", 9);
  EXPECT_EQ(Text(browser_->sent().at(0)), "9|u3@7@pictureBook@../page2.mp3@c@d@e|0|VBX_OK");
}

TEST_F(WavUploadTest, RefusedAndFailedPutsAnswerError) {
  const std::string key = "u4@7@x@y@z@w@v";
  MakeFile("u4", key + ".webm", 2000);
  // The account's key is "key1", so the store rejects the signature with status 403.
  runner_.SetOssInfo("id1", "wrong", "bucket1", "");
  Send(key, 3);
  auto replies = WaitForFinal();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], "3|" + key + "|0|VBX_ERROR");
  EXPECT_EQ(g_store->Requests().back().status, 403);

  browser_->ClearSent();
  runner_.SetOssInfo("id1", "key1", "bucket1", "");
  g_store->SetScenario(object_store::Scenario::kError500);
  Send(key, 3);
  EXPECT_EQ(WaitForFinal().back(), "3|" + key + "|0|VBX_ERROR");

  // A stalled store ends at the low-speed limit instead of holding the pool thread.
  browser_->ClearSent();
  g_store->SetScenario(object_store::Scenario::kStall);
  // With a limit of 1 the stalled put has to end by itself well within the 20 seconds allowed
  // below.
  binding_wavupload::SetLowSpeedTime(1);
  Send(key, 3);
  EXPECT_EQ(WaitForFinal(20).back(), "3|" + key + "|0|VBX_ERROR");
  binding_wavupload::SetLowSpeedTime(60);
  g_store->SetScenario(object_store::Scenario::kNormal);
}

TEST_F(WavUploadTest, ProgressRepliesComeAtLeastASecondApartAndNeverForCallbackZero) {
  const std::string key = "u5@7@x@y@z@w@v";
  // 2 MiB read by a store that pauses 2 ms between reads is meant to take long enough for several
  // progress replies.
  MakeFile("u5", key + ".mp3", 2 * 1024 * 1024);
  g_store->SetScenario(object_store::Scenario::kSlowReader);
  g_store->SetSlowReadPauseMs(2);
  for (int id : {0, 6}) {
    browser_->ClearSent();
    // These are the moments at which the loop below sees a message, not when it was sent. It polls
    // every 5 ms, which is why gaps are checked against 950 ms and not a full second.
    std::vector<std::chrono::steady_clock::time_point> times;
    Send(key, id);
    size_t seen = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> texts;
    while (std::chrono::steady_clock::now() < end) {
      auto sent = browser_->sent();
      // `seen` carries over between polls, so each message gets one time stamp, at its first
      // sighting.
      for (; seen < sent.size(); ++seen) {
        times.push_back(std::chrono::steady_clock::now());
        texts.push_back(Text(sent[seen]));
      }
      if (!texts.empty() && (texts.back().ends_with("|VBX_OK") || texts.back().ends_with("|VBX_ERROR"))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts.back().ends_with("|VBX_OK")) << texts.back();
    if (id == 0) {
      EXPECT_EQ(texts.size(), 1u);
      continue;
    }
    ASSERT_GE(texts.size(), 2u) << "the slowed upload reports progress";
    // The last text is the final reply, which may follow the last progress at any distance, so it
    // is left out. With two progress replies and VBX_OK, just the gap between the first two is
    // checked.
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
      EXPECT_TRUE(texts[i].starts_with("6|" + key + "|")) << texts[i];
      EXPECT_FALSE(texts[i].ends_with("VBX_OK"));
      if (i > 0) {
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(950));
      }
    }
  }
  g_store->SetScenario(object_store::Scenario::kNormal);
}

TEST_F(WavUploadTest, AnAccountWithoutBucketPostsTheFormToTheService) {
  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  runner_.SetServerUrl(service.BaseUrl());
  // The empty bucket name is what sends the recording to the service as a form instead of to the
  // store.
  runner_.SetOssInfo("id1", "key1", "", "");
  const std::string key = "u6@42@x@y@z@w@v";
  const std::string data = MakeFile("u6", key + ".mp3", 30000);
  using school_service::Failure;
  // An answer counts as success if "result" is the boolean true; the text "true" is an error, as
  // are a refusal, broken JSON, an error page, an oversized body and a stall.
  const struct {
    Failure failure;
    const char* result;
  } cases[] = {
      {Failure::kNone, "VBX_OK"},          {Failure::kCodeAsText, "VBX_ERROR"},    // {"result":"true"}
      {Failure::kRefuse, "VBX_ERROR"},     {Failure::kMalformedJson, "VBX_ERROR"},
      {Failure::kHttp500Html, "VBX_ERROR"}, {Failure::kOversized, "VBX_ERROR"},   // past 1 MiB
      {Failure::kSlow, "VBX_ERROR"},  // a stall: curl's speed is the mean of the last seconds, the upload's among them
  };
  binding_wavupload::SetLowSpeedTime(1);
  // 30 seconds of delay against a limit of 1 makes the slow case end by the limit and not by a
  // late answer.
  service.SetSlowMs(30000);
  for (const auto& c : cases) {
    browser_->ClearSent();
    service.SetFailure("index.do?action=sendData", c.failure);
    Send(key, 8);
    EXPECT_EQ(WaitForFinal().back(), "8|" + key + "|0|" + c.result) << static_cast<int>(c.failure);
  }
  binding_wavupload::SetLowSpeedTime(60);
  EXPECT_TRUE(service.Problems().empty()) << service.Problems().front();

  // `auto` makes this a copy, so `ours` stays valid after ClearRequests() below. The first entry
  // belongs to the kNone case.
  const auto requests = service.RequestsTo("index.do");
  ASSERT_FALSE(requests.empty());
  const auto& ours = requests[0];
  EXPECT_EQ(ours.target, "/index.do?action=sendData");
  // libcurl can add "Expect: 100-continue" to larger posts by itself, so the upload has to
  // suppress it.
  EXPECT_FALSE(ours.HasHeader("Expect"));
  // The first two parts come from the key: user id 42 from its second field and the uuid "u6" from
  // its first.
  ASSERT_EQ(ours.parts.size(), 4u);
  EXPECT_EQ(ours.parts[0].content, "42");
  EXPECT_EQ(ours.parts[1].content, "u6");
  EXPECT_EQ(ours.parts[2].filename, key + ".mp3");
  EXPECT_TRUE(ours.parts[2].content == data);
  EXPECT_TRUE(g_store->Requests().empty());

  // curl -F with the same four parts makes the same request.
  service.ClearRequests();
  service.SetFailure("index.do?action=sendData", Failure::kNone);
  const std::string file = dir_.path() + "/task_wav_up/u6/" + key + ".mp3";
  // "Expect:" with nothing after the colon tells curl to leave that header out, as the upload
  // does.
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"curl", "-s", "-H", "Expect:", "-F", "userId=42", "-F", "UUID=u6", "-F",
                                         "file=@" + file, "-F", "submit=OK", service.BaseUrl() + "index.do?action=sendData"}),
            R"({"result":true})");
  const auto theirs = service.RequestsTo("index.do");
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].method, ours.method);
  EXPECT_EQ(theirs[0].target, ours.target);
  ASSERT_EQ(theirs[0].parts.size(), ours.parts.size());
  for (size_t i = 0; i < ours.parts.size(); ++i) {
    EXPECT_EQ(theirs[0].parts[i].name, ours.parts[i].name) << i;
    EXPECT_EQ(theirs[0].parts[i].filename, ours.parts[i].filename) << i;
    EXPECT_EQ(theirs[0].parts[i].contentType, ours.parts[i].contentType) << i;
    EXPECT_TRUE(theirs[0].parts[i].content == ours.parts[i].content) << i;
  }
  // The first 30 characters are "multipart/form-data; boundary=". What follows is chosen anew for
  // each request and cannot match.
  EXPECT_EQ(theirs[0].Header("Content-Type").substr(0, 30), ours.Header("Content-Type").substr(0, 30));
  // Equal lengths although the boundaries differ: the part headers and the length of the boundary
  // must agree as well.
  EXPECT_EQ(theirs[0].Header("Content-Length"), ours.Header("Content-Length"));
  EXPECT_TRUE(service.Problems().empty());
  // The double counts "Expect: 100-continue" as a fault of the client.
  vbx_fixtures::ProgramOutput({"curl", "-s", "-H", "Expect: 100-continue", "-F", "userId=42", "-F", "UUID=u6", "-F",
                               "file=@" + file, "-F", "submit=OK", service.BaseUrl() + "index.do?action=sendData"});
  ASSERT_EQ(service.Problems().size(), 1u);
  EXPECT_EQ(service.Problems()[0], "index.do: Expect: 100-continue");
  service.Stop();
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name, each with its own recording under the same key: the bucket and the service
// receive each folder's own file.
TEST_F(WavUploadTest, EachFolderUploadsItsOwnFileBesideALookalike) {
  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  runner_.SetServerUrl(service.BaseUrl());
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(dir_.path());
  const std::string key = "u7@42@x@y@z@w@v";
  for (const bool multipart : {false, true}) {
    runner_.SetOssInfo("id1", "key1", multipart ? "" : "bucket1", "");
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(folders[i].string() + (multipart ? " (form)" : " (bucket)"));
      fs::create_directories(folders[i] / "task_wav_up/u7");
      // 2000 times "a" for the first folder and 3000 times "b" for the second, so a file taken
      // from the wrong folder differs in both length and content.
      const std::string data(2000 + 1000 * i, static_cast<char>('a' + i));
      std::ofstream(folders[i] / "task_wav_up/u7" / (key + ".mp3"), std::ios::binary) << data;
      // The folder changes on the running runner, without a new Init; the next Send must already
      // read from it.
      runner_.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
      service.ClearRequests();
      browser_->ClearSent();
      Send(key, 3);
      const auto replies = WaitForFinal();
      ASSERT_FALSE(replies.empty());
      EXPECT_TRUE(replies.back().starts_with("3|" + key + "|")) << replies.back();
      EXPECT_TRUE(replies.back().ends_with("|VBX_OK")) << replies.back();
      if (multipart) {
        const auto requests = service.RequestsTo("index.do");
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_EQ(requests[0].parts.size(), 4u);
        EXPECT_TRUE(requests[0].parts[2].content == data);
      } else {
        // Both folders use the same key, so the second upload replaces the first object. That is
        // why the content is checked within each round.
        const auto object = g_store->Object("bucket1", key + ".mp3");
        ASSERT_TRUE(object);
        EXPECT_TRUE(*object == data);
      }
    }
  }
  service.Stop();
}

}  // namespace

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

class UploadQueueTest : public UserDbTest {
 protected:

  void AddResult(const std::string& uuid, int obj_id, int type, const std::string& send_data, int local_only = 0) {
    Exec(db_,
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded, sendData, isUploadedWav) values ('" +
             uuid + "', " + std::to_string(obj_id) + ", 1, " + std::to_string(type) + ", 0, 1, '20200101000000', " +
             std::to_string(local_only) + ", 1, 0, 0, 0, '" + send_data + "', 1)");
  }
  void AddTrack(const std::string& uuid, const std::string& send_data, int type, int published, int new_flow) {
    Exec(db_,
         "insert into vbx_filmsharedtrack (unitId, userId, publicName, publicType, fraction, taskTime, isPublished, "
         "isReady, sendData, unitType, resultUuid, isNewFlow) values (1, 7, 'n', 1, 1, '20200101000000', " +
             std::to_string(published) + ", 1, '" + send_data + "', " + std::to_string(type) + ", '" + uuid + "', " +
             std::to_string(new_flow) + ")");
  }
  // A prepared file of the key's folder with some bytes.
  fs::path Prepare(const std::string& key, const std::string& name, size_t bytes = 10) {
    const fs::path folder = dir_ / "task_wav_up" / key;
    fs::create_directories(folder);
    std::ofstream(folder / name) << std::string(bytes, 'x');
    return folder / name;
  }
  std::string Cell(const std::string& sql) {
    auto rows = Rows(db_, sql);
    return rows.empty() ? "" : rows[0][0];
  }

};

TEST_F(UploadQueueTest, HandsOverItemsInKeyOrderAndAccountsForThem) {
  AddResult("r2", 5, 1, "a@s1@1@0@0;b@s2@1@0@0");
  AddResult("r1", 6, 1, "c@s3@1@0@0");
  AddResult("r0", 0, 10, "d@s4@1@0@0");   // type 10, objId 0: never queued
  AddResult("rl", 5, 1, "e@s5@1@0@0", 1);  // local only
  const fs::path a = Prepare("r2", "r2@7@a@s1@1@0@0.mp3", 11);
  const fs::path b = Prepare("r2", "r2@7@b@s2@1@0@0.webm", 12);
  const fs::path c = Prepare("r1", "r1@7@c@s3@1@0@0.mp4", 13);

  // An empty map answers empty and loads; the next ask hands out the smallest key.
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "");
  EXPECT_EQ(Rows(db_, "select resultUuid, wavItem, uploadTotal, uploadStatus from vbx_uploadrecord order by _ID"),
            (std::vector<std::vector<std::string>>{{"r2", "a@s1@1@0@0", "11", "0"},
                                                   {"r2", "b@s2@1@0@0", "12", "0"},
                                                   {"r1", "c@s3@1@0@0", "0", "0"}}));
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "r1@7@c@s3@1@0@0");
  // A reload does not register the files again.
  runner_.LoadUploadJobs();
  EXPECT_EQ(Cell("select count(*) from vbx_uploadrecord"), "3");

  // The .mp4 is deleted too, the folder goes, the row is all uploaded and its record marked.
  EXPECT_EQ(runner_.GetNextUploadResultWav("r1@7@c@s3@1@0@0"), "r2@7@a@s1@1@0@0");
  EXPECT_FALSE(fs::exists(c.parent_path()));
  EXPECT_EQ(Cell("select isUploadedWav || ':' || sendData from vbx_resultlist where resultUuid='r1'"), "3:");
  EXPECT_EQ(Cell("select uploadStatus from vbx_uploadrecord where resultUuid='r1'"), "3");

  // The JSON form names the next file's record; a partly reported result is 2.
  const std::string id_b = Cell("select _ID from vbx_uploadrecord where wavItem='b@s2@1@0@0'");
  const std::string id_a = Cell("select _ID from vbx_uploadrecord where wavItem='a@s1@1@0@0'");
  EXPECT_EQ(runner_.GetNextUploadResultWavJson(std::stoi(id_a), "r2@7@a@s1@1@0@0"),
            "{\"uploadid\":" + id_b + ",\"nextresultwav\":\"r2@7@b@s2@1@0@0\" }");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(Cell("select isUploadedWav || ':' || sendData from vbx_resultlist where resultUuid='r2'"), "2:b@s2@1@0@0");

  // An upload under way keeps its record current; a reported record is left alone.
  runner_.SetUploadProgress(std::stoi(id_b), 5, 1234);
  runner_.SetUploadProgress(std::stoi(id_a), 9, 99);
  runner_.SetUploadProgress(0, 9, 99);
  EXPECT_EQ(Cell("select uploadStatus || ':' || uploadNow || ':' || uploadSpeed from vbx_uploadrecord where _ID=" +
                 id_b),
            "1:5:1234");
  EXPECT_EQ(Cell("select uploadStatus || ':' || uploadNow from vbx_uploadrecord where _ID=" + id_a), "3:0");
  std::string json;
  EXPECT_TRUE(runner_.HasUploadJobsJson(json));
  EXPECT_EQ(json, "{\"totalupload\":3,\"uploaded\":2,\"totaluploadSize\":23,\"uploadedSize\":5,\"uploadid\":" +
                      id_b + ",\"speed\":1234,\"showMsg\":0}");

  EXPECT_EQ(runner_.GetNextUploadResultWavJson(std::stoi(id_b), "r2@7@b@s2@1@0@0"),
            "{\"uploadid\":0,\"nextresultwav\":\"\" }");
  EXPECT_FALSE(fs::exists(b.parent_path()));
  // Every record uploaded: reported once, then marked deleted.
  EXPECT_TRUE(runner_.HasUploadJobs());  // the local-only row still waits
  EXPECT_FALSE(runner_.HasUploadJobsJson(json));
  EXPECT_EQ(json.substr(0, 29), "{\"totalupload\":3,\"uploaded\":3");
  runner_.HasUploadJobsJson(json);
  EXPECT_EQ(json.substr(0, 29), "{\"totalupload\":0,\"uploaded\":0");
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner measures the files of its own upload folder and deletes there
// what it handed over.
TEST_F(RunnerTest, UploadQueueOfAFolderOutsideGbkAndItsLookalikeStaysInItsFolder) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  VbxRunner runners[2];
  const std::string name = "r1@7@c@s3@1@0@0";
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(folders[i] / "task_wav_up" / "r1");
    std::ofstream(folders[i] / "task_wav_up" / "r1" / (name + ".mp3")) << std::string(10 + i, 'x');
    runners[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    runners[i].SetCurUserId(7);
    ASSERT_TRUE(runners[i].GetUserDatabase()->isOpen());
    Exec((folders[i] / "7.db").string(),
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded, sendData, isUploadedWav) values ('r1', 6, 1, 1, 0, 1, "
         "'20200101000000', 0, 1, 0, 0, 0, 'c@s3@1@0@0', 1)");
  }
  for (int i : {1, 0}) {
    SCOPED_TRACE(folders[i].string());
    runners[i].LoadUploadJobs();
    EXPECT_EQ(Rows((folders[i] / "7.db").string(), "select uploadTotal from vbx_uploadrecord"),
              (std::vector<std::vector<std::string>>{{std::to_string(10 + i)}}));
    EXPECT_EQ(runners[i].GetNextUploadResultWav(""), name);
    EXPECT_EQ(runners[i].GetNextUploadResultWav(name), "");
    EXPECT_FALSE(fs::exists(folders[i] / "task_wav_up" / "r1"));
    if (i == 1) {
      EXPECT_TRUE(fs::exists(folders[0] / "task_wav_up" / "r1" / (name + ".mp3")));
    }
  }
  for (VbxRunner& runner : runners) runner.SetCurUserId(-1);
}

TEST_F(UploadQueueTest, DubbingTracksAndOnlineCheck) {
  int pings = 0;
  runner_.SetUploadOnlineCheck([&] {
    ++pings;
    return true;
  });
  // Read newest first: x, then y, an exam type while reachable, ends the scan.
  AddTrack("", "z@t0@1@0@0", 4, 1, 0);
  AddTrack("", "y@t2@1@0@0", 4, 1, 0);
  AddTrack("", "x@t1@99@0@0", 1, 1, 0);
  AddResult("e1", 5, 91, "q@s@1@0@0");
  AddResult("e2", 5, 92, "q@s@1@0@0");
  Prepare("t1", "t1@7@x@t1@99@0@0.mp4", 5);
  Prepare("t2", "t2@7@y@t2@1@0@0.mp3");
  Prepare("t0", "t0@7@z@t0@1@0@0.mp3");
  Prepare("e1", "e1@7@q@s@1@0@0.mp3");
  Prepare("e2", "e2@7@q@s@1@0@0.mp3");
  runner_.LoadUploadJobs();
  EXPECT_EQ(pings, 1);  // asked once per load
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "t1@7@x@t1@99@0@0");
  runner_.WithResultWavDatas([](auto& map) { EXPECT_EQ(map.size(), 1u); });
  EXPECT_EQ(runner_.GetNextUploadResultWavJson(0, "t1@7@x@t1@99@0@0"), "{\"uploadid\":0,\"nextresultwav\":\"\" }");
  EXPECT_EQ(Cell("select count(*) from vbx_filmsharedtrack where sendData=''"), "1");
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "t1"));

  // A test score already sent: no request, the exam rows are queued.
  runner_.SetUploadTestScore(true);
  runner_.LoadUploadJobs();
  EXPECT_EQ(pings, 1);
  runner_.WithResultWavDatas([](auto& map) { EXPECT_EQ(map.size(), 4u); });
  runner_.SetUploadTestScore(false);
}

// The sentences of one sentence dubbing share their folder key: each is handed out once, in
// order, and reporting one leaves the other queued.
TEST_F(UploadQueueTest, EveryNewFlowItemOfAKeyIsHandedOut) {
  AddTrack("", "a@e1@1@0@0;b@e1@1@0@0", 97, 0, 1);
  Prepare("e1", "e1@7@a@e1@1@0@0.mp3");
  Prepare("e1", "e1@7@b@e1@1@0@0.mp3");
  std::vector<std::string> rounds;
  std::string finished;
  for (int i = 0; i < 4; ++i) rounds.push_back(finished = runner_.GetNextUploadResultWav(finished));
  // The first ask finds the queue empty and loads it.
  EXPECT_EQ(rounds, (std::vector<std::string>{"", "e1@7@a@e1@1@0@0", "e1@7@b@e1@1@0@0", ""}));
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "e1"));
  EXPECT_EQ(Cell("select count(*) from vbx_uploadrecord where resultUuid='e1'"), "2");
}

// A load between two reports (the page's list load, a sync after a hand-in) queues only what
// the track row still lists: a reported sentence, whose file is gone, is not handed out again.
TEST_F(UploadQueueTest, ReportedSentenceLeavesTheTrackRow) {
  AddTrack("", "aa@e1@1@0@0", 97, 0, 1);  // holds the next row's first item inside a longer one
  AddTrack("", "a@e1@1@0@0;b@e1@1@0@0", 97, 0, 1);
  Prepare("e1", "e1@7@a@e1@1@0@0.mp3");
  Prepare("e1", "e1@7@b@e1@1@0@0.mp3");
  Prepare("e1", "e1@7@aa@e1@1@0@0.mp3");
  runner_.LoadUploadJobs();
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "e1@7@a@e1@1@0@0");
  EXPECT_EQ(runner_.GetNextUploadResultWav("e1@7@a@e1@1@0@0"), "e1@7@b@e1@1@0@0");
  EXPECT_EQ(Rows(db_, "select sendData from vbx_filmsharedtrack order by _ID"),
            (std::vector<std::vector<std::string>>{{"aa@e1@1@0@0"}, {"b@e1@1@0@0"}}));
  runner_.LoadUploadJobs();
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "e1@7@b@e1@1@0@0");
  EXPECT_EQ(runner_.GetNextUploadResultWavJson(0, "e1@7@b@e1@1@0@0"),
            "{\"uploadid\":" + Cell("select _ID from vbx_uploadrecord where wavItem='aa@e1@1@0@0'") +
                ",\"nextresultwav\":\"e1@7@aa@e1@1@0@0\" }");
  runner_.LoadUploadJobs();
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "e1@7@aa@e1@1@0@0");
  EXPECT_EQ(runner_.GetNextUploadResultWav("e1@7@aa@e1@1@0@0"), "");
  EXPECT_EQ(Cell("select count(*) from vbx_filmsharedtrack where sendData=''"), "2");
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "e1"));
  runner_.LoadUploadJobs();
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "");
}

// A report whose write fails (a reader holds the file past the busy time-out) is not taken as
// done: the file stays, the row still lists the item and the same item is handed out again; once
// the write goes through, the item is done.
TEST_F(UploadQueueTest, AReportWhoseWriteFailsHandsTheItemOutAgain) {
  {
    auto lock = runner_.GetUserDatabase()->getHandle()->lock();
    sqlite3_busy_timeout(runner_.GetUserDatabase()->getHandle()->raw(), 100);
  }
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "plain");
    const std::string key = json ? "rj" : "rp", name = key + "@7@a@s1@1@0@0";
    AddResult(key, 5, 1, "a@s1@1@0@0");
    const fs::path file = Prepare(key, name + ".mp3");
    runner_.LoadUploadJobs();
    const std::string id = Cell("select _ID from vbx_uploadrecord where resultUuid = '" + key + "'");
    auto report = [&] {
      return json ? runner_.GetNextUploadResultWavJson(std::stoi(id), name) : runner_.GetNextUploadResultWav(name);
    };
    EXPECT_EQ(runner_.GetNextUploadResultWav(""), name);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vbx_resultlist", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(report(), json ? "{\"uploadid\":" + id + ",\"nextresultwav\":\"" + name + "\" }" : name);
    sqlite3_close(reader);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(Cell("select isUploadedWav || ':' || sendData from vbx_resultlist where resultUuid = '" + key + "'"),
              "1:a@s1@1@0@0");
    EXPECT_EQ(Cell("select uploadStatus from vbx_uploadrecord where _ID = " + id), "0");
    EXPECT_EQ(report(), json ? "{\"uploadid\":0,\"nextresultwav\":\"\" }" : "");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Cell("select isUploadedWav || ':' || sendData from vbx_resultlist where resultUuid = '" + key + "'"),
              "3:");
    EXPECT_EQ(Cell("select uploadStatus from vbx_uploadrecord where _ID = " + id), "3");
  }

  // The progress report's marking: not written while the reader holds the file, then written.
  std::string json;
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vbx_uploadrecord", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(runner_.HasUploadJobsJson(json));
  sqlite3_close(reader);
  EXPECT_EQ(Cell("select count(*) from vbx_uploadrecord where isDel = 0"), "2");
  EXPECT_EQ(json.substr(0, 29), "{\"totalupload\":2,\"uploaded\":2");
  runner_.HasUploadJobsJson(json);
  EXPECT_EQ(Cell("select count(*) from vbx_uploadrecord where isDel = 0"), "0");
  runner_.HasUploadJobsJson(json);
  EXPECT_EQ(json.substr(0, 29), "{\"totalupload\":0,\"uploaded\":0");
}

TEST_F(UploadQueueTest, ClosedDatabaseAndOddNamesDeleteNothing) {
  AddResult("r1", 5, 1, "c@s3@1@0@0");
  const fs::path c = Prepare("r1", "r1@7@c@s3@1@0@0.mp3");
  runner_.LoadUploadJobs();
  runner_.SetCurUserId(-1);
  EXPECT_EQ(runner_.GetNextUploadResultWav("r1@7@c@s3@1@0@0"), "");
  EXPECT_TRUE(fs::exists(c));
  runner_.SetCurUserId(kUser);

  const fs::path outside = Prepare("..", "x@7@c@s3@1@0@0.mp3");
  for (const std::string finished : {"..@7@c@s3@1@0@0", "r1@7@c@s3@1@0", "r1@7@c/../@s3@1@0@0"})
    runner_.GetNextUploadResultWav(finished);
  EXPECT_TRUE(fs::exists(c));
  EXPECT_TRUE(fs::exists(outside));

  // A name with a quote and a backslash is escaped in the JSON answer only.
  runner_.WithResultWavDatas([](auto& map) { map["k\"\\"] = "i@j@1@0@0"; });
  EXPECT_EQ(runner_.GetNextUploadResultWav("r1@7@c@s3@1@0@0"), "k\"\\@7@i@j@1@0@0");
  EXPECT_EQ(runner_.GetNextUploadResultWavJson(0, ""), "{\"uploadid\":0,\"nextresultwav\":\"k\\\"\\\\@7@i@j@1@0@0\" }");
}

}  // namespace
}  // namespace runner_test

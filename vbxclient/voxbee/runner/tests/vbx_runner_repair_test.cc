#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"
#include "vbxclient/voxbee/util/whole_file.h"

namespace runner_test {
namespace {

using Table = std::vector<std::vector<std::string>>;

// What a kill left beside the user's rows, put right by the first load of the queue.
class RepairTest : public UserDbTest {
 protected:
  void SetUp() override {
    UserDbTest::SetUp();
    fs::create_directories(dir_ / "temp");
    fs::create_directories(dir_ / "film_wav_dl");
  }
  void AddResult(const std::string& uuid, const std::string& send_data, int uploaded_wav = 1) {
    Exec(db_,
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded, sendData, isUploadedWav) values ('" +
             uuid + "', 5, 1, 1, 0, 1, '20200101000000', 0, 1, 0, 0, 0, '" + send_data + "', " +
             std::to_string(uploaded_wav) + ")");
  }
  fs::path File(const std::string& key, const std::string& name, const std::string& content = "mp3") {
    fs::create_directories(dir_ / "task_wav_up" / key);
    vbx_fixtures::WriteFile((dir_ / "task_wav_up" / key / name).string(), content);
    return dir_ / "task_wav_up" / key / name;
  }
};

TEST_F(RepairTest, MissingFilesAreMadeAgainOrTheirItemsTakenOff) {
  WriteWav(dir_ / "temp" / "s1.wav");
  // r1: one item whose file a kill kept from being made, one still there, one with no recording.
  AddResult("r1", "a@s1@1@0@0;b@s2@1@0@0;c@gone@1@0@0");
  File("r1", "r1@7@b@s2@1@0@0.mp3");
  // r2: its only item lost: the row says all is uploaded, the queue has nothing of it.
  AddResult("r2", "d@gone@1@0@0", 2);
  // A published track whose staged file went, kept in film_wav_dl; another with no copy at all.
  Exec(db_,
       "insert into vbx_filmsharedtrack (unitId, userId, publicName, publicType, fraction, taskTime, isPublished, "
       "isReady, sendData, unitType, resultUuid, isNewFlow, mp3File) values "
       "(1, 7, 'n', 1, 1, '20200101000000', 1, 1, 'x@t1@1@0@0', 1, '', 0, 't1@7@x@t1@1@0@0.mp3'), "
       "(2, 7, 'n', 1, 1, '20200101000000', 1, 1, 'y@t2@1@0@0', 1, '', 0, 't2@7@y@t2@1@0@0.mp3')");
  vbx_fixtures::WriteFile((dir_ / "film_wav_dl" / "t1@7@x@t1@1@0@0.mp3").string(), "kept");

  EXPECT_TRUE(runner_.RepairUploadFiles());
  EXPECT_GT(fs::file_size(dir_ / "task_wav_up" / "r1" / "r1@7@a@s1@1@0@0.mp3"), 100u);
  EXPECT_EQ(Rows(db_, "select resultUuid, sendData, isUploadedWav from vbx_resultlist order by _ID"),
            (Table{{"r1", "a@s1@1@0@0;b@s2@1@0@0", "1"}, {"r2", "", "3"}}));
  EXPECT_EQ(vbx_fixtures::ReadFile((dir_ / "task_wav_up" / "t1" / "t1@7@x@t1@1@0@0.mp3").string()), "kept");
  EXPECT_EQ(Rows(db_, "select sendData from vbx_filmsharedtrack order by _ID"), (Table{{"x@t1@1@0@0"}, {""}}));

  // The queue steps through all that is left, none of it stuck.
  std::vector<std::string> handed;
  std::string name = runner_.GetNextUploadResultWav("");
  for (name = runner_.GetNextUploadResultWav(""); !name.empty() && handed.size() < 10;
       name = runner_.GetNextUploadResultWav(name))
    handed.push_back(name);
  EXPECT_EQ(handed, (std::vector<std::string>{"r1@7@a@s1@1@0@0", "r1@7@b@s2@1@0@0", "t1@7@x@t1@1@0@0"}));
}

TEST_F(RepairTest, ScratchAndUnlistedFilesGoListedAndOthersFilesStay) {
  AddResult("r1", "a@s1@1@0@0");
  const fs::path listed = File("r1", "r1@7@a@s1@1@0@0.mp3");
  const fs::path resaved = File("r1", "r1@7@a@old@1@0@0.mp3");     // the earlier save's, unlisted
  const fs::path orphan = File("q9", "q9@7@a@s1@1@0@0.mp3");        // a row whose commit was killed
  const fs::path other = File("q9", "q9@8@a@s1@1@0@0.mp3");         // another user's
  const fs::path odd = File("q9", "notes.txt");                     // not an upload name
  const fs::path dead = File("r1", "r1@7@a@s1@1@0@0.mp3.999999999-0.part");
  const fs::path kept_scratch = dir_ / "film_wav_dl" / "k.mp4.999999998-3.part";
  vbx_fixtures::WriteFile(kept_scratch.string(), "cut");
  // A live download of a unit beside its target, and a scratch file a save is writing.
  const fs::path download = dir_ / "film_wav_dl" / "u.mp4.0b7e3c1a-5d2f-4a8e-9c61-2f4b8d0e7a13.part";
  vbx_fixtures::WriteFile(download.string(), "half");
  // An item with an open upload record is still the queue's.
  Exec(db_,
       "insert into vbx_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, uploadSpeed, uploadStatus, isDel, "
       "type) values ('u1', 'z@s1@1@0@0', 3, 0, 0, 0, 0, 1)");
  const fs::path recorded = File("u1", "u1@7@z@s1@1@0@0.mp3");
  AgeTree(dir_);  // all of it an earlier run's
  const whole_file::Scratch writing((dir_ / "task_wav_up" / "r1" / "r1@7@a@s1@1@0@0.mp3").string());
  ASSERT_TRUE(writing.ok());
  const fs::path live = writing.path();
  // Written after this process began: another process's save may still be writing its row.
  const fs::path newer = File("q9", "q9@7@b@s1@1@0@0.mp3");

  EXPECT_TRUE(runner_.RepairUploadFiles());
  for (const fs::path& stays : {listed, other, odd, live, recorded, download, newer})
    EXPECT_TRUE(fs::exists(stays)) << stays.string();
  for (const fs::path& goes : {resaved, orphan, dead, kept_scratch}) EXPECT_FALSE(fs::exists(goes)) << goes.string();

  // With the rows unreadable nothing is taken for unlisted.
  const fs::path later = File("q8", "q8@7@a@s1@1@0@0.mp3");
  AgeTree(dir_ / "task_wav_up" / "q8");
  Exec(db_, "drop table vbx_uploadrecord; create table vbx_uploadrecord (x)");
  EXPECT_FALSE(runner_.RepairUploadFiles());
  EXPECT_TRUE(fs::exists(later));
}

}  // namespace
}  // namespace runner_test

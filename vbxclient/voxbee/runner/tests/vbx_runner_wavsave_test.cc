#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

class WavSaveTest : public UserDbTest {
 protected:
  void SetUp() override {
    UserDbTest::SetUp();
    fs::create_directories(dir_ / "temp");
    Exec(db_,
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded) values ('r1', 5, 1, 1, 0, 1, '20200101000000', 1, 1, 0, 0, 0)");
  }
};

TEST_F(WavSaveTest, ItemsBecomeUploadFilesAndTheRowIsWritten) {
  WriteWav(dir_ / "temp" / "s1.wav");
  std::ofstream(dir_ / "blank.mp3") << "blank";
  const fs::path folder = dir_ / "task_wav_up" / "r1";
  fs::create_directories(folder / "keep");
  std::ofstream(folder / "old.mp3") << "old";
  fs::create_symlink(dir_ / "blank.mp3", folder / "link.mp3");

  EXPECT_FALSE(runner_.TaskWavSave("r1", 0, "a@s1@1@0@0"));
  EXPECT_TRUE(fs::exists(folder / "old.mp3"));
  EXPECT_TRUE(runner_.TaskWavSaveEx("r1", 1, "a@s1@1@0@0;b@s2@1@0@0;c@s3@1@0"));
  EXPECT_FALSE(fs::exists(folder / "old.mp3"));
  EXPECT_FALSE(fs::exists(folder / "link.mp3"));
  EXPECT_TRUE(fs::exists(dir_ / "blank.mp3"));  // the link's target stays
  EXPECT_TRUE(fs::exists(folder / "keep"));
  EXPECT_GT(fs::file_size(folder / "r1@7@a@s1@1@0@0.mp3"), 100u);
  std::ifstream blank(folder / "r1@7@b@s2@1@0@0.mp3");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(blank), {}), "blank");
  EXPECT_FALSE(fs::exists(folder / "r1@7@c@s3@1@0.mp3"));
  EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav, isLocalOnly from vbx_resultlist"),
            (std::vector<std::vector<std::string>>{{"a@s1@1@0@0;b@s2@1@0@0;c@s3@1@0", "1", "0"}}));

  // A re-save whose encoding fails (the target cannot be written) answers false and replaces
  // nothing: the earlier list and its files stay, uploadable.
  fs::create_directory(folder / "r1@7@d@s1@1@0@0.mp3");
  EXPECT_FALSE(runner_.TaskWavSave("r1", 1, "d@s1@1@0@0;e@s1@1@0@0"));
  EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav from vbx_resultlist"),
            (std::vector<std::vector<std::string>>{{"a@s1@1@0@0;b@s2@1@0@0;c@s3@1@0", "1"}}));
  EXPECT_GT(fs::file_size(folder / "r1@7@a@s1@1@0@0.mp3"), 100u);
  EXPECT_TRUE(fs::exists(folder / "r1@7@b@s2@1@0@0.mp3"));
  EXPECT_FALSE(fs::exists(folder / "r1@7@e@s1@1@0@0.mp3"));  // made, but listed by no row

  // No row: false, and no file is left that no row lists. An odd name touches nothing.
  EXPECT_FALSE(runner_.TaskWavSave("r9", 1, "a@s1@1@0@0"));
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "r9"));
  EXPECT_FALSE(runner_.TaskWavSave("..", 1, "a@s1@1@0@0"));
  EXPECT_FALSE(runner_.TaskWavSave("r1", 1, "a@../x@1@0@0"));
}

// On a full disk a recording's file is cut: it is not kept, the answer is false and the row lists
// only the items whose file was made (here the blank copy of a missing recording).
TEST_F(WavSaveTest, ARecordingNotPreparedOnAFullDiskIsNotListed) {
  // The disk has room for the user's file to be rewritten in place, not for the recording's MP3.
  const long long room = static_cast<long long>(fs::file_size(db_)) + 32 * 1024;
  WriteWav(dir_ / "temp" / "long.wav", static_cast<int>(room * 5));  // 1.25 bytes of MP3 a byte of room
  std::ofstream(dir_ / "blank.mp3") << "blank";
  const fs::path folder = dir_ / "task_wav_up" / "r1";
  {
    vbx_fixtures::FileSizeLimit full(room);
    EXPECT_FALSE(runner_.TaskWavSave("r1", 1, "a@long@1@0@0;b@gone@1@0@0;c@x"));
  }
  EXPECT_FALSE(fs::exists(folder / "r1@7@a@long@1@0@0.mp3"));
  EXPECT_TRUE(fs::exists(folder / "r1@7@b@gone@1@0@0.mp3"));
  EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav from vbx_resultlist"),
            (std::vector<std::vector<std::string>>{{"b@gone@1@0@0;c@x", "1"}}));
  // With room again every item is prepared and listed.
  EXPECT_TRUE(runner_.TaskWavSave("r1", 1, "a@long@1@0@0;b@gone@1@0@0"));
  EXPECT_GT(static_cast<long long>(fs::file_size(folder / "r1@7@a@long@1@0@0.mp3")), room);
  EXPECT_EQ(Rows(db_, "select sendData from vbx_resultlist")[0][0], "a@long@1@0@0;b@gone@1@0@0");
}

TEST_F(WavSaveTest, PictureBookPage) {
  Exec(db_,
       "insert into vbx_pictureBookLocalRecord (pageId, bookId, userId, level, recordFile, recordUploadFile, "
       "pronunciation, fluency, integrity, rhythm) values (2, 1, 7, 3, 'p1', 'up.mp3', 0, 0, 0, 0), "
       "(3, 1, 7, 3, '', 'up.mp3', 0, 0, 0, 0), (4, 1, 7, 3, 'p4', 'up.mp3', 0, 0, 0, 0)");
  WriteWav(dir_ / "temp" / "p1.wav");
  EXPECT_TRUE(runner_.TupaWavSave(1, 2, 3));
  EXPECT_GT(fs::file_size(dir_ / "task_wav_up" / "p1" / "p1@7@100@up.mp3@0@1@0.mp3"), 100u);
  EXPECT_FALSE(runner_.TupaWavSave(1, 3, 3));  // no recordFile
  EXPECT_FALSE(runner_.TupaWavSave(1, 4, 3));  // neither recording nor blank.mp3: no file
  EXPECT_FALSE(runner_.TupaWavSave(1, 9, 3));
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name ("J?rg ?bungen/学校?"): each runner encodes its own recordings into its own
// upload folders and joins its own unit's files, never the other's.
TEST_F(RunnerTest, RecordingsOfAFolderOutsideGbkAndItsLookalikeStayInTheirFolder) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  std::string qytk[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    const std::string s = "s" + std::to_string(i);
    fs::create_directories(folders[i] / "temp");
    WriteWav(folders[i] / "temp" / (s + ".wav"));
    fs::create_directories(folders[i] / "unit_zip_dl" / "3" / "42");
    WriteWav(folders[i] / "unit_zip_dl" / "3" / "42" / (s + ".wav"));
    VbxRunner runner;
    runner.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    runner.SetCurUserId(7);
    const std::string db = (folders[i] / "7.db").string();
    ASSERT_TRUE(runner.GetUserDatabase()->isOpen());
    Exec(db,
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded) values ('r1', 5, 1, 1, 0, 1, '20200101000000', 1, 1, 0, 0, 0)");
    Exec(db,
         "insert into vbx_pictureBookLocalRecord (pageId, bookId, userId, level, recordFile, recordUploadFile, "
         "pronunciation, fluency, integrity, rhythm) values (2, 1, 7, 3, '" +
             s + "', 'up.mp3', 0, 0, 0, 0)");
    EXPECT_TRUE(runner.TaskWavSave("r1", 1, "a@" + s + "@1@0@0"));
    EXPECT_TRUE(runner.TupaWavSave(1, 2, 3));
    qytk[i] = runner.SaveQytkScore("", 5, 1, 2, 3, 70, 0, 0, "q@" + s + "@1@0@0");
    EXPECT_FALSE(qytk[i].empty());
    EXPECT_TRUE(runner.JoinWavFiles(42, 3, {s + ".wav"}, "joined.wav"));
    runner.SetCurUserId(-1);
  }
  const auto size = [](const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(file, ec);
    return ec ? 0 : bytes;
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    const std::string s = "s" + std::to_string(i), other = "s" + std::to_string(1 - i);
    const fs::path up = folders[i] / "task_wav_up";
    EXPECT_GT(size(up / "r1" / ("r1@7@a@" + s + "@1@0@0.mp3")), 100u);
    EXPECT_FALSE(fs::exists(up / "r1" / ("r1@7@a@" + other + "@1@0@0.mp3")));
    EXPECT_GT(size(up / s / (s + "@7@100@up.mp3@0@1@0.mp3")), 100u);
    EXPECT_FALSE(fs::exists(up / other));
    EXPECT_GT(size(up / qytk[i] / (qytk[i] + "@7@q@" + s + "@1@0@0.mp3")), 100u);
    EXPECT_FALSE(fs::exists(up / qytk[1 - i]));
    EXPECT_GT(size(folders[i] / "unit_zip_dl" / "3" / "42" / "joined.wav"), 100u);
  }
}

// Every road that makes, encodes or copies a recording for the upload queue, under a full disk (the
// file is cut) and under a reader holding the user's file past the busy time-out (the row is not
// written): the call answers failure, no row lists the item, and no cut file is left behind.
class RecordingRoadsTest : public WavSaveTest {
 protected:
  void SetUp() override {
    WavSaveTest::SetUp();
    auto lock = runner_.GetUserDatabase()->getHandle()->lock();
    sqlite3_busy_timeout(runner_.GetUserDatabase()->getHandle()->raw(), 100);
  }
  // The regular files under the upload and kept folders, sources excepted.
  std::vector<std::string> MadeFiles() {
    std::vector<std::string> out;
    for (const char* top : {"task_wav_up", "film_wav_dl"}) {
      std::error_code ec;
      for (const auto& e : fs::recursive_directory_iterator(dir_ / top, ec))
        if (e.is_regular_file() && e.path().filename() != "long.mp3") out.push_back(e.path().string());
    }
    return out;
  }
  std::string Listed(const std::string& sql) { return Rows(db_, sql)[0][0]; }
};

struct Road {
  const char* name;
  std::function<bool(VbxRunner&)> save;
  const char* listed;  // the rows' lists, as one text
  bool writes = true;  // records the recording in a row of its own
};

TEST_F(RecordingRoadsTest, ACutOrUnrecordedRecordingIsNeitherKeptNorListed) {
  const long long room = static_cast<long long>(fs::file_size(db_)) + 32 * 1024;
  WriteWav(dir_ / "temp" / "long.wav", static_cast<int>(room * 5));  // its MP3 is larger than the room
  vbx_fixtures::WriteFile((dir_ / "temp" / "c1.mp4").string(), std::string(static_cast<size_t>(room * 2), 'v'));
  fs::create_directories(dir_ / "film_wav_dl");
  vbx_fixtures::WriteFile((dir_ / "film_wav_dl" / "long.mp3").string(), std::string(static_cast<size_t>(room * 2), 'm'));
  Exec(db_,
       "insert into vbx_pictureBookLocalRecord (pageId, bookId, userId, level, recordFile, recordUploadFile, "
       "pronunciation, fluency, integrity, rhythm) values (2, 1, 7, 3, 'long', 'up.mp3', 0, 0, 0, 0)");
  const Road roads[] = {
      {"task", [](VbxRunner& r) { return r.TaskWavSave("r1", 1, "a@long@1@0@0"); },
       "select coalesce(group_concat(nullif(sendData, '')), '') from vbx_resultlist"},
      {"question bank", [](VbxRunner& r) { return !r.SaveQytkScore("", 5, 1, 2, 3, 70, 0, 0, "a@long@1@0@0").empty(); },
       "select coalesce(group_concat(nullif(sendData, '')), '') from vbx_resultlist"},
      {"dubbing publish", [](VbxRunner& r) { return r.PublishDubbingData(5, "n", 0, "a@long@c@d@e", 70); },
       "select coalesce(group_concat(nullif(sendData, '')), '') from vbx_filmsharedtrack"},
      {"contest video",
       [](VbxRunner& r) { return r.SaveNewKydsMyDubbingData(5, "c1", "n", 98, "a@b@c@d@e", 90, "", ""); },
       "select coalesce(group_concat(nullif(sendData, '')), '') from vbx_filmsharedtrack"},
      {"dubbing sentence",
       [](VbxRunner& r) {
         return r.SaveMyDubbingAudio(
             R"({"param":{"unitId":5,"data":[{"evalWav":"long.mp3","evalUuid":"e1","baseMp3Name":"s@e1@1@0@0"}]}})");
       },
       "select coalesce(group_concat(nullif(sendData, '')), '') from vbx_filmsharedtrack"},
      {"picture book", [](VbxRunner& r) { return r.TupaWavSave(1, 2, 3); }, "select ''", false},
  };
  enum class Cause { kFullDisk, kLongReader };
  for (Cause cause : {Cause::kFullDisk, Cause::kLongReader}) {
    for (const Road& road : roads) {
      if (cause == Cause::kLongReader && !road.writes) continue;
      SCOPED_TRACE(std::string(road.name) + (cause == Cause::kFullDisk ? ", full disk" : ", long reader"));
      const std::string before = Listed(road.listed);
      sqlite3* reader = nullptr;
      std::optional<vbx_fixtures::FileSizeLimit> full;
      if (cause == Cause::kLongReader) {
        ASSERT_EQ(sqlite3_open(db_.c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vbx_resultlist", nullptr, nullptr, nullptr),
                  SQLITE_OK);
      } else {
        full.emplace(room);
      }
      EXPECT_FALSE(road.save(runner_));
      full.reset();
      if (reader != nullptr) sqlite3_close(reader);
      EXPECT_EQ(Listed(road.listed), before);
      if (cause == Cause::kFullDisk) {
        EXPECT_EQ(MadeFiles(), std::vector<std::string>{});
      }
      for (const std::string& file : MadeFiles()) fs::remove(file);
    }
  }
  // With room and no reader every road makes its files.
  for (const Road& road : roads) EXPECT_TRUE(road.save(runner_)) << road.name;
}

// An item with neither its recording nor blank.mp3 has no file: it is not listed (the queue would
// hand it out for ever), while the recorded item beside it is.
TEST_F(RecordingRoadsTest, AnUnrecordedItemIsNotListed) {
  WriteWav(dir_ / "temp" / "rec.wav");
  fs::create_directories(dir_ / "film_wav_dl");
  vbx_fixtures::WriteFile((dir_ / "film_wav_dl" / "rec.mp3").string(), "mp3");
  EXPECT_TRUE(runner_.TaskWavSave("r1", 1, "a@gone@1@0@0;b@rec@1@0@0"));
  const std::string uuid = runner_.SaveQytkScore("", 5, 1, 2, 3, 70, 0, 0, "a@gone@1@0@0;b@rec@1@0@0");
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_TRUE(runner_.SaveMyDubbingAudio(
      R"({"param":{"unitId":5,"data":[{"evalWav":"gone.mp3","evalUuid":"e0","baseMp3Name":"s@e0@1@0@0"},)"
      R"({"evalWav":"rec.mp3","evalUuid":"e1","baseMp3Name":"s@e1@1@0@0"}]}})"));
  EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav from vbx_resultlist order by _ID"),
            (std::vector<std::vector<std::string>>{{"b@rec@1@0@0", "1"}, {"b@rec@1@0@0", "1"}}));
  EXPECT_EQ(Listed("select sendData from vbx_filmsharedtrack"), "s@e1@1@0@0;");
  EXPECT_TRUE(fs::exists(dir_ / "task_wav_up" / uuid / (uuid + "@7@b@rec@1@0@0.mp3")));
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / uuid / (uuid + "@7@a@gone@1@0@0.mp3")));
  // A lone unrecorded dubbing has nothing to publish: no row.
  EXPECT_FALSE(runner_.PublishDubbingData(5, "n", 0, "a@gone@c@d@e", 70));
  EXPECT_EQ(Listed("select count(*) from vbx_filmsharedtrack where sendData like '%gone%'"), "0");
}

}  // namespace
}  // namespace runner_test

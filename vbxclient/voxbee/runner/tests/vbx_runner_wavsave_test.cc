#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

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

  // An encoding that fails (the target cannot be written) answers false; the row is written
  // without the item, so nothing waits for a file that is not there.
  fs::create_directory(folder / "r1@7@d@s1@1@0@0.mp3");
  EXPECT_FALSE(runner_.TaskWavSave("r1", 1, "d@s1@1@0@0"));
  EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav from vbx_resultlist"),
            (std::vector<std::vector<std::string>>{{"", "0"}}));

  // No row: files made, false. An odd name touches nothing.
  EXPECT_FALSE(runner_.TaskWavSave("r9", 1, "a@s1@1@0@0"));
  EXPECT_TRUE(fs::exists(dir_ / "task_wav_up" / "r9" / "r9@7@a@s1@1@0@0.mp3"));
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

}  // namespace
}  // namespace runner_test

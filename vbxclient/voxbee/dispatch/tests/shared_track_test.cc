// Shared tracks staged under the runner's application folder.
#include "vbxclient/voxbee/dispatch/shared_track.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

// A folder the system names with characters GBK lacks and, beside it, the folder its GBK text
// would name: each runner stages from its own recording or placeholder into its own folders.
TEST_F(RunnerTest, SharedTrackOfAFolderOutsideGbkAndItsLookalikeStaysInItsFolder) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  fs::create_directories(folders[0] / "temp");
  WriteWav(folders[0] / "temp" / "k1.wav");
  fs::create_directories(folders[1] / "temp");
  vbx_fixtures::WriteFile((folders[1] / "blank.mp3").string(), "blank");
  VbxRunner runners[2];
  for (int i = 0; i < 2; ++i) {
    runners[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    runners[i].SetCurUserId(7);
    ASSERT_TRUE(runners[i].GetUserDatabase()->isOpen());
  }
  query::Track track;
  track.key = track.folder_key = track.owner = "k1";
  track.tag = query::PlainTag("k1", "855");
  track.unit_id = 5;
  track.unit_type = 41;
  const std::string name = query::TrackFileName(track, 7);
  for (int i : {1, 0}) {
    SCOPED_TRACE(folders[i].string());
    std::string address;
    ASSERT_TRUE(query::StageSharedTrack(runners[i], query::kSingleTrack, track, &address));
    const fs::path upload = folders[i] / "task_wav_up" / "k1" / name;
    const fs::path local = folders[i] / "film_wav_dl" / name;
    if (i == 1) {
      EXPECT_EQ(vbx_fixtures::ReadFile(upload.string()), "blank");
      EXPECT_EQ(vbx_fixtures::ReadFile(local.string()), "blank");
      EXPECT_FALSE(fs::exists(folders[0] / "task_wav_up"));
      EXPECT_FALSE(fs::exists(folders[0] / "film_wav_dl"));
    } else {
      EXPECT_GT(fs::file_size(upload), 100u);
      EXPECT_EQ(vbx_fixtures::ReadFile(local.string()), vbx_fixtures::ReadFile(upload.string()));
    }
    EXPECT_EQ(Rows((folders[i] / "7.db").string(), "select sendData from vbx_filmsharedtrack"),
              (std::vector<std::vector<std::string>>{{track.tag}}));
  }
  for (VbxRunner& runner : runners) runner.SetCurUserId(-1);
}

}  // namespace
}  // namespace runner_test

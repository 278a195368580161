// Saves the results "<prefix>0" .. "<prefix><count - 1>" of user <id> on the application folder
// <dir> as a page would, once the file <dir>/go exists, so that two of these start saving
// together. Prints how many saves failed. With a fifth argument "dubbing" it publishes the
// dubbings of units <prefix> .. <prefix> + count - 1 instead; with "playlist" it adds the sound
// a.mp3 of unit 1 to the play lists "<prefix>0" .. "<prefix><count - 1>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 6 ? argv[5] : "";
  if (argc != 5 && !(argc == 6 && (mode == "dubbing" || mode == "playlist"))) return 2;
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(argv[1]));
  runner.SetCurUserId(std::atoi(argv[2]));
  const int count = std::atoi(argv[4]);
  if (!runner.GetUserDatabase()->isOpen()) return 3;
  // Durability is not under test: keep the many small commits off the disk's flush.
  sql::RecordSet(runner.GetUserDatabase()->getHandle()).query("PRAGMA synchronous = OFF");
  const std::filesystem::path go = std::filesystem::path(argv[1]) / "go";
  for (int waited = 0; !std::filesystem::exists(go); ++waited) {
    if (waited > 30000) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const std::string key = argv[3] + std::to_string(i);
    const bool saved = mode == "dubbing"    ? runner.PublishDubbingData(std::atoi(argv[3]) + i, "n", 0, "a@k@c@d@e", 80.5f)
                       : mode == "playlist" ? runner.AddWavToPlayList(key, 1, 0, "a.mp3")
                                            : !runner.SaveEvalScore(key, 1, 2, 1, 0, 80.5, 1, 0).empty();
    if (!saved) ++failed;
  }
  std::printf("%d\n", failed);
  runner.SetCurUserId(-1);
  return 0;
}

#include "platform/whole_file/whole_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file_c.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The hook's plan: the step kind and its count (from 1) at which it fails or kills.
whole_file::Step g_step;
int g_at = 0, g_seen = 0;
bool g_kill = false;
bool Planned(whole_file::Step step, const std::string&) {
  if (step != g_step || ++g_seen != g_at) return true;
  if (g_kill) _exit(3);
  return false;
}

class WholeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    vbx_fixtures::WriteFile(target_.string(), "old");
    vbx_fixtures::WriteFile(source_.string(), std::string(200 * 1024, 's'));  // four chunks of the copy
  }
  void TearDown() override { whole_file::SetFaultHook(nullptr); }
  void Plan(whole_file::Step step, int at, bool kill) {
    g_step = step, g_at = at, g_seen = 0, g_kill = kill;
    whole_file::SetFaultHook(&Planned);
  }

  vbx_fixtures::TempDir temp_{"vbx_whole_file"};
  fs::path dir_ = temp_.path();
  fs::path target_ = dir_ / "t.mp3", source_ = dir_ / "s.wav";
};

// A copy failed or killed at any of its steps leaves the old file whole under its name; a failure
// leaves no scratch file and names its reason, a kill leaves at most the scratch file.
TEST_F(WholeFileTest, ACopyCutAtAnyStepLeavesTheOldFile) {
  using whole_file::Step;
  const struct {
    Step step;
    int at;
  } moments[] = {{Step::kWrite, 1}, {Step::kWrite, 3}, {Step::kSync, 1}, {Step::kRename, 1}};
  for (const auto& m : moments) {
    for (bool kill : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(m.step)) + "/" + std::to_string(m.at) + (kill ? " kill" : " fail"));
      if (kill) {
        const pid_t pid = fork();
        if (pid == 0) {
          Plan(m.step, m.at, true);
          whole_file::Copy(source_.string(), target_.string());
          _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 3);
      } else {
        Plan(m.step, m.at, false);
        errno = 0;
        EXPECT_FALSE(whole_file::Copy(source_.string(), target_.string()));
        EXPECT_EQ(errno, EIO);
      }
      EXPECT_EQ(Read(target_), "old");
      for (const std::string& name : Names(dir_)) {
        if (name == "t.mp3" || name == "s.wav") continue;
        EXPECT_TRUE(kill) << name;
        EXPECT_TRUE(whole_file::IsScratchName(name)) << name;
        fs::remove(dir_ / name);
      }
    }
  }
  whole_file::SetFaultHook(nullptr);
  ASSERT_TRUE(whole_file::Copy(source_.string(), target_.string()));
  EXPECT_EQ(Read(target_), Read(source_));
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"s.wav", "t.mp3"}));
}

TEST_F(WholeFileTest, WriteKeepsTheOldFileUnlessTheNewOneIsWhole) {
  // The maker's own failure, and one that throws.
  EXPECT_FALSE(whole_file::Write(target_.string(), [](const std::string& scratch) {
    vbx_fixtures::WriteFile(scratch, "cut");
    return false;
  }));
  EXPECT_FALSE(whole_file::Write(target_.string(), [](const std::string&) -> bool { throw std::runtime_error("x"); }));
  EXPECT_EQ(Read(target_), "old");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"s.wav", "t.mp3"}));
  // A target that is a folder is never replaced.
  fs::create_directory(dir_ / "d.mp3");
  EXPECT_FALSE(whole_file::Copy(source_.string(), (dir_ / "d.mp3").string()));
  EXPECT_TRUE(fs::is_directory(dir_ / "d.mp3"));
  EXPECT_TRUE(whole_file::Write(target_.string(), [](const std::string& scratch) {
    vbx_fixtures::WriteFile(scratch, "new");
    return true;
  }));
  EXPECT_EQ(Read(target_), "new");
}

// The steps the hook saw, in order, with the path each was told.
std::vector<std::pair<whole_file::Step, std::string>> g_steps;
bool Record(whole_file::Step step, const std::string& path) {
  g_steps.emplace_back(step, path);
  return true;
}

// A file written in pieces is synced before it is renamed into place, and the folder keeps nothing
// else; a writer that gives up leaves neither its scratch file nor a part of the target.
TEST_F(WholeFileTest, APieceWiseWriteIsSyncedThenRenamedOrLeavesNothing) {
  const path::FsPath folder = path::FsPath::FromSystem(dir_.string());
  const path::FsPath target = path::FsPath::FromSystem((dir_ / "new.zip").string());
  {
    whole_file::Scratch scratch(whole_file::Scratch::InFolder{}, folder);
    ASSERT_TRUE(scratch.ok());
    EXPECT_EQ(fs::path(scratch.fs_path().str()).parent_path(), dir_);
    EXPECT_TRUE(whole_file::IsScratchName(fs::path(scratch.fs_path().str()).filename().string()));
    g_steps.clear();
    whole_file::SetFaultHook(&Record);
    ASSERT_TRUE(scratch.Append("ab", 2));
    ASSERT_TRUE(scratch.Append("cd", 2));
    ASSERT_TRUE(scratch.Commit(target));
    whole_file::SetFaultHook(nullptr);
    using whole_file::Step;
    const std::vector<std::pair<Step, std::string>> order = {
        {Step::kWrite, scratch.path()}, {Step::kWrite, scratch.path()}, {Step::kSync, scratch.path()},
        {Step::kRename, target.str()}};
    EXPECT_EQ(g_steps, order);
  }
  EXPECT_EQ(Read(dir_ / "new.zip"), "abcd");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"new.zip", "s.wav", "t.mp3"}));

  // Cut midway: abandoned, failed at its sync or its rename, or simply dropped.
  for (int cut = 0; cut < 4; ++cut) {
    SCOPED_TRACE(cut);
    {
      whole_file::Scratch scratch(whole_file::Scratch::InFolder{}, folder);
      ASSERT_TRUE(scratch.Append("half", 4));
      if (cut == 0) scratch.Abandon();
      if (cut == 1) Plan(whole_file::Step::kSync, 1, false);
      if (cut == 2) Plan(whole_file::Step::kRename, 1, false);
      if (cut == 1 || cut == 2) {
        EXPECT_FALSE(scratch.Commit(path::FsPath::FromSystem((dir_ / "cut.zip").string())));
        EXPECT_EQ(errno, EIO);
      }
      whole_file::SetFaultHook(nullptr);
    }
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"new.zip", "s.wav", "t.mp3"}));
  }
}

// The C entry writes the name as the system's bytes, with the asked permissions; a failed step
// answers its errno and leaves the old file whole and nothing beside it.
TEST_F(WholeFileTest, TheCEntryWritesWholeOrAnswersWhy) {
  const std::string odd = (dir_ / "\xff\xfe.cfg").string();  // bytes no GBK text names
  ASSERT_EQ(whole_file_write(odd.c_str(), "abc", 3, 0600), 0);
  EXPECT_EQ(Read(odd), "abc");
  EXPECT_EQ(fs::status(odd).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(whole_file_write(target_.c_str(), nullptr, 0, 0666), 0);
  EXPECT_EQ(Read(target_), "");
  fs::remove(odd);
  vbx_fixtures::WriteFile(target_.string(), "old");

  using whole_file::Step;
  fs::create_directory(dir_ / "d.cfg");
  const struct {
    const char* name;
    std::string path;
    std::optional<Step> fail_at;
    int error;
  } cases[] = {
      {"write", target_.string(), Step::kWrite, EIO},
      {"sync", target_.string(), Step::kSync, EIO},
      {"rename", target_.string(), Step::kRename, EIO},
      {"a folder at the name", (dir_ / "d.cfg").string(), std::nullopt, EISDIR},
      {"no folder", (dir_ / "none" / "x.cfg").string(), std::nullopt, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail_at) Plan(*c.fail_at, 1, false);
    EXPECT_EQ(whole_file_write(c.path.c_str(), "new", 3, 0666), c.error);
    whole_file::SetFaultHook(nullptr);
    EXPECT_EQ(Read(target_), "old");
    EXPECT_TRUE(fs::is_directory(dir_ / "d.cfg"));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"d.cfg", "s.wav", "t.mp3"}));
  }
  EXPECT_EQ(whole_file_write(nullptr, "new", 3, 0666), EINVAL);
  EXPECT_EQ(whole_file_write(target_.c_str(), nullptr, 3, 0666), EINVAL);
}

// A commit never replaces a file it was not allowed to: no replace refuses any file at the name, a
// confirmed replace only the confirmed file; the scratch file stays for another name.
TEST_F(WholeFileTest, ACommitReplacesOnlyWhatItIsAllowedTo) {
  const path::FsPath folder = path::FsPath::FromSystem(dir_.string());
  const path::FsPath target = path::FsPath::FromSystem(target_.string());
  const whole_file::FileId confirmed = whole_file::IdOf(target);
  ASSERT_TRUE(confirmed.known);
  EXPECT_FALSE(whole_file::IdOf(path::FsPath::FromSystem((dir_ / "none").string())).known);
  {
    whole_file::Scratch scratch(whole_file::Scratch::InFolder{}, folder);
    ASSERT_TRUE(scratch.Append("new", 3));
    EXPECT_FALSE(scratch.Commit(target, whole_file::Replace::Nothing()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(target_), "old");
    // Another file took the name since the student confirmed replacing the one there (the old one
    // kept aside, so that the new one is not given its inode).
    fs::rename(target_, dir_ / "aside");
    vbx_fixtures::WriteFile(target_.string(), "other");
    EXPECT_FALSE(scratch.Commit(target, whole_file::Replace::Only(confirmed)));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(target_), "other");
    ASSERT_TRUE(scratch.ok());
    const path::FsPath free = path::FsPath::FromSystem((dir_ / "t (2).mp3").string());
    ASSERT_TRUE(scratch.Commit(free, whole_file::Replace::Nothing()));
    EXPECT_EQ(Read(dir_ / "t (2).mp3"), "new");
    fs::remove(dir_ / "aside");
  }
  {
    whole_file::Scratch scratch(whole_file::Scratch::InFolder{}, folder);
    ASSERT_TRUE(scratch.Append("mine", 4));
    ASSERT_TRUE(scratch.Commit(target, whole_file::Replace::Only(whole_file::IdOf(target))));
  }
  EXPECT_EQ(Read(target_), "mine");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"s.wav", "t (2).mp3", "t.mp3"}));
}

TEST_F(WholeFileTest, ScratchNamesAndRemoval) {
  const std::string scratch = whole_file::ScratchPath((dir_ / "a@b.mp3").string());
  EXPECT_EQ(fs::path(scratch).parent_path(), dir_);
  EXPECT_TRUE(whole_file::IsScratchName(fs::path(scratch).filename().string()));
  EXPECT_NE(whole_file::ScratchPath((dir_ / "a@b.mp3").string()), scratch);
  EXPECT_TRUE(whole_file::IsScratchName("x.mp3.123-4.part"));  // the earlier form
  EXPECT_TRUE(whole_file::IsScratchName(".dl-0123abcd.part"));  // the short form
  EXPECT_FALSE(whole_file::IsScratchName(".dl-0123abcg.part"));
  EXPECT_FALSE(whole_file::IsScratchName(".dl-0123abcd0.part"));
  EXPECT_FALSE(whole_file::IsScratchName("x.dl-0123abcd.part"));
  // The part files of the earlier downloads, whose liveness nothing tells: a cache download's
  // "<target>.<job>.part", a unit download's "<target>.<uuid>.part".
  EXPECT_FALSE(whole_file::IsScratchName("x.mp3.123.part"));
  EXPECT_FALSE(whole_file::IsScratchName("x.mp3.0b7e3c1a-5d2f-4a8e-9c61-2f4b8d0e7a13.part"));
  EXPECT_FALSE(whole_file::IsScratchName("x.mp3.12345678-1234-1234-1234-123456789012.part"));
  EXPECT_FALSE(whole_file::IsScratchName("x.mp3.abc.part"));
  EXPECT_FALSE(whole_file::IsScratchName("x.mp3"));
  EXPECT_FALSE(whole_file::IsScratchName(".part"));
  EXPECT_FALSE(whole_file::IsScratchName(".whole-part"));

  // Remove takes files and links, never folders; a step refused keeps the file.
  fs::create_symlink(target_, dir_ / "link");
  EXPECT_TRUE(whole_file::Remove((dir_ / "link").string()));
  EXPECT_TRUE(fs::exists(target_));
  EXPECT_TRUE(whole_file::Remove((dir_ / "none").string()));
  fs::create_directory(dir_ / "d");
  EXPECT_FALSE(whole_file::Remove((dir_ / "d").string()));
  Plan(whole_file::Step::kUnlink, 1, false);
  EXPECT_FALSE(whole_file::Remove(target_.string()));
  EXPECT_TRUE(fs::exists(target_));
  EXPECT_TRUE(whole_file::Remove(target_.string()));
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(whole_file::SameContent(source_.string(), source_.string()));
}

// A scratch file is alive while its writer holds its lock, whoever and wherever the writer is: a
// writer whose pid is gone (a PID namespace of its own, a handed-on descriptor) keeps it, a file
// nobody locks goes whatever pid its name carries, and another writer's part file is never one.
TEST_F(WholeFileTest, AScratchLivesWhileItsLockIsHeldNotByItsPid) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // The writer: its write runs in a process whose pid is not the one that began it.
  const pid_t starter = fork();
  if (starter == 0) {
    whole_file::Write((dir_ / "live.mp3").string(), [&](const std::string& scratch) -> bool {
      vbx_fixtures::WriteFile(scratch, "half");
      if (fork() != 0) _exit(0);  // the starter ends; its child goes on with the write
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) _exit(1);
      _exit(0);
    });
    _exit(0);
  }
  int status = 0;
  waitpid(starter, &status, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::string live;
  for (const std::string& name : Names(dir_))
    if (name.starts_with("live.mp3.")) live = name;
  ASSERT_TRUE(whole_file::IsScratchName(live)) << live;
  // A scratch of a writer held by another open file description, named with a pid long gone.
  const fs::path held = dir_ / "held.mp3.999999999-0.part";
  vbx_fixtures::WriteFile(held.string(), "half");
  const int held_fd = open(held.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held_fd, LOCK_EX), 0);
  // What kills left, one named with this very (running) process, and a download's part file.
  const fs::path dead = dir_ / ("dead.mp3." + std::to_string(getpid()) + "-0.part");
  const fs::path dead_new = whole_file::ScratchPath((dir_ / "dead.mp3").string());
  const fs::path dead_short = dir_ / ".dl-0123abcd.part";
  const fs::path download = dir_ / "unit.mp4.0b7e3c1a-5d2f-4a8e-9c61-2f4b8d0e7a13.part";
  for (const fs::path& file : {dead, dead_new, dead_short, download}) vbx_fixtures::WriteFile(file.string(), "cut");
  // A short one being written in this process.
  const whole_file::Scratch writing(whole_file::Scratch::InFolder{}, path::FsPath::FromSystem(dir_.string()));
  ASSERT_TRUE(writing.ok());

  EXPECT_TRUE(whole_file::IsLiveScratch((dir_ / live).string()));
  EXPECT_TRUE(whole_file::IsLiveScratch(held.string()));
  EXPECT_FALSE(whole_file::IsLiveScratch(dead.string()));
  EXPECT_EQ(whole_file::RemoveDeadScratch(path::FsPath::FromSystem(dir_.string())), 3);
  for (const fs::path& stays : {dir_ / live, held, download, fs::path(writing.fs_path().str())})
    EXPECT_TRUE(fs::exists(stays)) << stays;
  for (const fs::path& goes : {dead, dead_new, dead_short}) EXPECT_FALSE(fs::exists(goes)) << goes;

  // Once its writer ends without a rename the scratch is what a kill left.
  close(held_fd);
  EXPECT_EQ(write(release[1], &byte, 1), 1);
  close(release[1]);
  close(ready[1]);
  EXPECT_EQ(read(ready[0], &byte, 1), 0);  // the writer's end closed the pipe
  EXPECT_EQ(whole_file::RemoveDeadScratch(dir_.string()), 2);
  EXPECT_FALSE(fs::exists(held));
  EXPECT_FALSE(fs::exists(dir_ / live));
  EXPECT_TRUE(fs::exists(download));
  close(ready[0]);
  close(release[0]);
}

// Writers in one folder, each cleaning it of what kills left before it writes: no writer's scratch
// file is ever taken for a dead one, however the cleaner and the writer's lock meet.
TEST_F(WholeFileTest, CleanersNeverTakeAWritersScratch) {
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 300; ++i) {
        whole_file::RemoveDeadScratch(dir_.string());
        const std::string name = std::to_string(w) + "-" + std::to_string(i);
        if (!whole_file::Write((dir_ / name).string(), [&](const std::string& scratch) {
              vbx_fixtures::WriteFile(scratch, name);
              return true;
            }))
          ++failed;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Names(dir_).size(), 4u * 300 + 2);
}

}  // namespace

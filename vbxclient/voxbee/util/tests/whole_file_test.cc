/*
 * Checks that replacing a file is all or nothing: the target holds either its old content or the
 * complete new one. A fault hook fails a chosen step, or ends a forked child there, and the tests
 * then look at the target's content and the names left in the folder. The hook's plan lives in
 * globals, so Plan must run before the operation it is to disturb, in the same process.
 */
#include "vbxclient/voxbee/util/whole_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing target also fails the
// comparison with "old".
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory iteration has no fixed order; sorting lets the result be compared with a literal list.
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
// Returning true lets the step go ahead. Only steps of the planned kind are counted, and the count
// runs on past g_at, so a plan strikes once. _exit ends the process without running destructors,
// much as a kill would.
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
  // Resetting g_seen makes the count start afresh; a leftover count could pass g_at and the fault
  // would never strike.
  void Plan(whole_file::Step step, int at, bool kill) {
    g_step = step, g_at = at, g_seen = 0, g_kill = kill;
    whole_file::SetFaultHook(&Planned);
  }

  // Members are initialised in the order declared: dir_ needs temp_, and the two paths need dir_.
  vbx_fixtures::TempDir temp_{"vbx_whole_file"};
  fs::path dir_ = temp_.path();
  fs::path target_ = dir_ / "t.mp3", source_ = dir_ / "s.wav";
};

// A copy failed or killed at any of its steps leaves the old file whole under its name; a failure
// leaves no scratch file and names its reason, a kill leaves at most the scratch file.
TEST_F(WholeFileTest, ACopyCutAtAnyStepLeavesTheOldFile) {
  using whole_file::Step;
  // The third write falls in the middle of the four chunks, when the scratch file is partly
  // filled.
  const struct {
    Step step;
    int at;
  } moments[] = {{Step::kWrite, 1}, {Step::kWrite, 3}, {Step::kSync, 1}, {Step::kRename, 1}};
  for (const auto& m : moments) {
    for (bool kill : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(m.step)) + "/" + std::to_string(m.at) + (kill ? " kill" : " fail"));
      if (kill) {
        // The child sets the plan in its own copy of the globals. If the fault never strikes, it
        // exits with 0 and the check for 3 fails; _exit also keeps it from running the fixture's
        // clean-up on the shared folder.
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
        // Clearing errno keeps an EIO from an earlier round from satisfying the check.
        errno = 0;
        EXPECT_FALSE(whole_file::Copy(source_.string(), target_.string()));
        EXPECT_EQ(errno, EIO);
      }
      EXPECT_EQ(Read(target_), "old");
      for (const std::string& name : Names(dir_)) {
        if (name == "t.mp3" || name == "s.wav") continue;
        EXPECT_TRUE(kill) << name;
        EXPECT_TRUE(whole_file::IsScratchName(name)) << name;
        // The leftover is removed so that the next round starts with just the two files.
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
  // The lambda needs its stated bool type, as a body that only throws would be deduced as void.
  // The exception must not escape Write, which reports it as false.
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

TEST_F(WholeFileTest, ScratchNamesAndRemoval) {
  long pid = 0;
  const std::string scratch = whole_file::ScratchPath((dir_ / "a@b.mp3").string());
  // The scratch file sits beside its target, so the rename stays within one folder.
  EXPECT_EQ(fs::path(scratch).parent_path(), dir_);
  EXPECT_TRUE(whole_file::IsScratchName(fs::path(scratch).filename().string(), &pid));
  EXPECT_EQ(pid, getpid());
  EXPECT_TRUE(whole_file::IsScratchName("x.mp3.123.part", &pid));  // an older form
  EXPECT_EQ(pid, 123);
  EXPECT_FALSE(whole_file::IsScratchName("x.mp3", &pid));
  EXPECT_FALSE(whole_file::IsScratchName(".part"));

  // Remove takes files and links, never folders; a step refused keeps the file.
  fs::create_symlink(target_, dir_ / "link");
  EXPECT_TRUE(whole_file::Remove((dir_ / "link").string()));
  // Removing the link must leave the file it points to.
  EXPECT_TRUE(fs::exists(target_));
  // A name that does not exist counts as removed.
  EXPECT_TRUE(whole_file::Remove((dir_ / "none").string()));
  fs::create_directory(dir_ / "d");
  EXPECT_FALSE(whole_file::Remove((dir_ / "d").string()));
  // Only the first unlink is refused. The second Remove below reaches count 2 with the hook still
  // set and goes through.
  Plan(whole_file::Step::kUnlink, 1, false);
  EXPECT_FALSE(whole_file::Remove(target_.string()));
  EXPECT_TRUE(fs::exists(target_));
  EXPECT_TRUE(whole_file::Remove(target_.string()));
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(whole_file::SameContent(source_.string(), source_.string()));
}

}  // namespace

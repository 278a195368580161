/*
 * Checks who gets the lock and when it is free again: within one process, across a fork, under
 * changed environment variables, and with unusual names or links. Each test has its own
 * application folder, set through VBX_APP_DIR, inside a temporary folder that also serves as the
 * runtime folder. Where a test expects a refusal, the first lock object has to stay alive while
 * the second is built.
 */
#include "platform/single_instance/single_instance.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using single_instance::SingleInstanceLock;

constexpr char kName[] = "Voxbee-{BE407B8F-2726-44FB-92F5-F305620263DD}";

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime_ = temp_.path();
    fs::permissions(runtime_, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    app_ = runtime_ / "app";
    fs::create_directory(app_);
    setenv("VBX_APP_DIR", app_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VBX_APP_DIR"); }
  vbx_fixtures::TempDir temp_{"vbx_si"};
  fs::path runtime_, app_;
};

TEST_F(SingleInstanceTest, SecondHolderSeesTheFirstUntilItCloses) {
  SingleInstanceLock first(kName);
  ASSERT_TRUE(first.Held());
  EXPECT_FALSE(first.AlreadyExists());
  EXPECT_TRUE(fs::exists(app_ / (std::string(kName) + ".lock")));
  {
    // The refused lock goes out of scope before first closes; its end must not free the lock that
    // first holds.
    SingleInstanceLock second(kName);
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Held());
  }
  SingleInstanceLock other("Another-Name");
  EXPECT_FALSE(other.AlreadyExists());
  first.Close();
  first.Close();  // a second close does nothing
  // The lock file is still on disk at this point, so this shows that the lock counts and not the
  // file's presence.
  SingleInstanceLock third(kName);
  EXPECT_FALSE(third.AlreadyExists());
  EXPECT_TRUE(third.Held());
}

TEST_F(SingleInstanceTest, AnotherProcessSeesTheLockAndItEndsWithItsHolder) {
  // Two pipes keep the processes in step: the child reports on ready once it has tried for the
  // lock, then waits on done until the parent has looked.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Taken after the fork, so the parent has no copy of the descriptor; a shared one would keep
    // the lock alive past the child's end.
    SingleInstanceLock lock(kName);
    char c = lock.Held() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);  // no Close: the lock must end with the process
  }
  char c = 0;
  // Blocks until the child has answered, so the check after it cannot run before the lock is
  // taken.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(SingleInstanceLock(kName).AlreadyExists());
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  // The lock is certain to be gone only once the child has ended, so the wait must come before the
  // last check.
  waitpid(child, &status, 0);
  EXPECT_FALSE(SingleInstanceLock(kName).AlreadyExists());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// The lock is the application folder's: starts with another runtime folder, or none (su, ssh, no
// logind), see the first; another application folder has a lock of its own.
TEST_F(SingleInstanceTest, OneHolderPerApplicationFolderWhateverTheRuntimeFolder) {
  SingleInstanceLock first(kName);
  ASSERT_TRUE(first.Held());
  EXPECT_EQ(single_instance::LockFolder(), app_.string());
  const fs::path other_runtime = runtime_ / "other-runtime";
  fs::create_directory(other_runtime);
  fs::permissions(other_runtime, fs::perms::owner_all);
  struct Case {
    const char* what;
    std::optional<std::string> runtime, tmp;
  };
  // An empty optional means the variable is unset for that round, not set to an empty text.
  for (const Case& c : {Case{"another runtime folder", other_runtime.string(), {}}, Case{"no runtime folder", {}, {}},
                        Case{"no runtime folder, a TMPDIR", {}, runtime_.string()}}) {
    SCOPED_TRACE(c.what);
    c.runtime ? setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    c.tmp ? setenv("TMPDIR", c.tmp->c_str(), 1) : unsetenv("TMPDIR");
    SingleInstanceLock second(kName);
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Held());
  }
  unsetenv("TMPDIR");
  const fs::path other_app = runtime_ / "other-app";
  fs::create_directory(other_app);
  // The same name in another folder is a different file, so both locks are held at once.
  SingleInstanceLock elsewhere(kName, path::FsPath::FromSystem(other_app.string()));
  EXPECT_TRUE(elsewhere.Held());
  EXPECT_TRUE(fs::exists(other_app / (std::string(kName) + ".lock")));
}

// What another account can leave in a shared temporary folder plays no part: the lock never
// looks there, and a link another process left at the lock file's name is not followed.
TEST_F(SingleInstanceTest, NothingInASharedFolderKeepsTheLockFromItsHolder) {
  unsetenv("XDG_RUNTIME_DIR");
  vbx_fixtures::ScopedEnv tmp("TMPDIR", runtime_.string());
  // Puts an entry named with this user's id into the folder TMPDIR points to; the lock must be
  // taken regardless of it.
  vbx_fixtures::MakeSquat(runtime_ / ("vbx-locks-" + std::to_string(geteuid())), vbx_fixtures::Squat::kOpenFolder);
  SingleInstanceLock lock(kName);
  EXPECT_TRUE(lock.Held());
  fs::create_directory(runtime_ / "elsewhere");
  const fs::path linked = app_ / "Linked.lock";
  // The target does not exist. If the open followed the link, O_CREAT would create it, which the
  // last check would notice.
  fs::create_symlink(runtime_ / "elsewhere" / "target", linked);
  SingleInstanceLock through_link("Linked");
  EXPECT_FALSE(through_link.Held());
  EXPECT_FALSE(fs::exists(runtime_ / "elsewhere" / "target"));
}

TEST_F(SingleInstanceTest, SeparatorsInTheNameStayInsideTheFolder) {
  // Without its separators ".." is just part of a file name, so the path cannot climb out of the
  // folder.
  SingleInstanceLock lock("a/../b\\c");
  EXPECT_TRUE(lock.Held());
  EXPECT_TRUE(fs::exists(app_ / "a_.._b_c.lock"));
}

}  // namespace

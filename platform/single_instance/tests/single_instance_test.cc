#include "platform/single_instance/single_instance.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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
  }
  vbx_fixtures::TempDir temp_{"vbx_si"};
  fs::path runtime_;
};

TEST_F(SingleInstanceTest, SecondHolderSeesTheFirstUntilItCloses) {
  SingleInstanceLock first(kName);
  ASSERT_TRUE(first.Held());
  EXPECT_FALSE(first.AlreadyExists());
  EXPECT_TRUE(fs::exists(runtime_ / (std::string(kName) + ".lock")));
  {
    SingleInstanceLock second(kName);
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Held());
  }
  SingleInstanceLock other("Another-Name");
  EXPECT_FALSE(other.AlreadyExists());
  first.Close();
  first.Close();  // a second close does nothing
  SingleInstanceLock third(kName);
  EXPECT_FALSE(third.AlreadyExists());
  EXPECT_TRUE(third.Held());
}

TEST_F(SingleInstanceTest, AnotherProcessSeesTheLockAndItEndsWithItsHolder) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstanceLock lock(kName);
    char c = lock.Held() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);  // no Close: the lock must end with the process
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(SingleInstanceLock(kName).AlreadyExists());
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(SingleInstanceLock(kName).AlreadyExists());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(SingleInstanceTest, RuntimeFolderOpenToOthersIsNotUsed) {
  fs::permissions(runtime_, fs::perms::all);
  auto folder = single_instance::LockFolder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_NE(*folder, runtime_.string());
  fs::permissions(runtime_, fs::perms::owner_all);
}

// Without a runtime folder, what another account made first at the shared name is never used:
// no lock file is made there, and the refusal names the folder.
TEST_F(SingleInstanceTest, AFolderAnotherAccountMadeFirstIsRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  vbx_fixtures::ScopedEnv tmp("TMPDIR", runtime_.string());
  const fs::path shared = runtime_ / ("vbx-locks-" + std::to_string(geteuid()));
  EXPECT_EQ(single_instance::LockFolderName(), shared.string());
  for (vbx_fixtures::Squat kind : vbx_fixtures::kSquats) {
    SCOPED_TRACE(static_cast<int>(kind));
    fs::remove_all(shared);
    if (!vbx_fixtures::MakeSquat(shared, kind)) continue;  // another account's folder: root only
    EXPECT_EQ(single_instance::LockFolder(), std::nullopt);
    SingleInstanceLock lock(kName);
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(fs::is_empty(shared));
  }
  fs::remove_all(shared);
  EXPECT_EQ(single_instance::LockFolder(), shared.string());
  EXPECT_TRUE(SingleInstanceLock(kName).Held());
}

TEST_F(SingleInstanceTest, SeparatorsInTheNameStayInsideTheFolder) {
  SingleInstanceLock lock("a/../b\\c");
  EXPECT_TRUE(lock.Held());
  EXPECT_TRUE(fs::exists(runtime_ / "a_.._b_c.lock"));
}

}  // namespace

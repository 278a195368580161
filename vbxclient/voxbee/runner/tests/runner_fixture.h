// A runner on a fresh temporary application folder; the helpers that inspect its files are in runner_files.h.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/runner_files.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace runner_test {

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    dir_ = temp_.path();
    runner_.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
  }
  void TearDown() override { runner_.SetCurUserId(-1); }

  std::string UserDbPath(int id) const { return (dir_ / (std::to_string(id) + ".db")).string(); }
  std::string SysDbPath() const { return (dir_ / "sys.db").string(); }

  vbx_fixtures::TempDir temp_{"vbx_runner_test"};
  fs::path dir_;
  VbxRunner runner_;
};

// A runner with user 7 logged in and that user's database open.
class UserDbTest : public RunnerTest {
 protected:
  static constexpr int kUser = 7;
  void SetUp() override {
    RunnerTest::SetUp();
    runner_.SetCurUserId(kUser);
    ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
    db_ = UserDbPath(kUser);
  }
  std::string db_;
};

}  // namespace runner_test

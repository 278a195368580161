#include <gtest/gtest.h>

#include <atomic>

#include "VbxExamProtect/guard.h"
#include "VbxExamProtect/tests/companion_env.h"

namespace {

using companion_test::CompanionTest;
using companion_test::Window;

class GuardTest : public CompanionTest {
 protected:
  // The guard without its start: no roles are started, the flags start at 0.
  CExamProtectGuard guard_{companion_test::Fs(app_)};
};

TEST_F(GuardTest, RestartFromARoleSetsItsFlagOnly) {
  Window oss(RoleName(kRoleOss));
  ASSERT_TRUE(oss.listening());
  guard_.OnProcessRestart(kRoleScore, "{}");
  EXPECT_EQ(guard_.KeepAlive(kRoleScore), 1);
  EXPECT_EQ(guard_.KeepAlive(kRoleOss), 0);
  EXPECT_EQ(guard_.KeepAlive(kRoleEvalLog), 0);
  EXPECT_TRUE(oss.got().empty());
  // Valid JSON that is not an object changes nothing.
  guard_.OnProcessRestart(kRoleGuard, "[]");
  EXPECT_EQ(guard_.KeepAlive(kRoleOss), 0);
  // A second guard (sender 1) wants every role back and tells the object-storage role.
  guard_.OnProcessRestart(kRoleGuard, "{}");
  for (int role : {kRoleOss, kRoleScore, kRoleEvalLog}) EXPECT_EQ(guard_.KeepAlive(role), 1) << role;
  auto got = oss.got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kCopyDataRole);
  EXPECT_EQ(got[0].record, BuildExamRecord(kRoleGuard, kMsgProcessRestart, "{}"));
}

TEST_F(GuardTest, ClosesOnceStorageAndScoreRolesHaveClosed) {
  Window own(RoleName(kRoleGuard));
  ASSERT_TRUE(own.listening());
  std::atomic<int> closed{0};
  guard_.SetCloseHandler([&] { ++closed; });
  guard_.OnProcessRestart(kRoleClient, "{}");
  guard_.OnProcessClose(kRoleEvalLog, "{}");
  EXPECT_EQ(guard_.KeepAlive(kRoleEvalLog), 0);
  guard_.OnProcessClose(kRoleOss, "[]");  // not an object: ignored
  EXPECT_EQ(guard_.KeepAlive(kRoleOss), 1);
  guard_.OnProcessClose(kRoleOss, "{}");
  EXPECT_EQ(closed, 0);
  guard_.OnProcessClose(kRoleGuard, "{}");  // no flag of its own
  EXPECT_EQ(closed, 0);
  guard_.OnProcessClose(kRoleScore, "{}");
  EXPECT_EQ(closed, 1);
}

TEST_F(GuardTest, OnlyTheWorkingRolesCanBeStarted) {
  guard_.SetProgram("/bin/true");
  EXPECT_TRUE(guard_.StartProtect(kRoleScore));
  EXPECT_FALSE(guard_.StartProtect(kRoleGuard));
  EXPECT_FALSE(guard_.StartProtect(7));
  guard_.SetProgram(app_ + "/missing");
  EXPECT_FALSE(guard_.StartProtect(kRoleOss));
}

// A role that reported its close and is wanted back before its process has ended is revived;
// one that ended without a report counts as closed.
TEST_F(GuardTest, ARoleWantedBackWhileItClosesStaysWanted) {
  guard_.SetProgram("/bin/true");
  guard_.OnProcessRestart(kRoleScore, "{}");
  ASSERT_TRUE(guard_.StartProtect(kRoleScore));
  ASSERT_TRUE(guard_.StartProtect(kRoleEvalLog));
  guard_.OnProcessClose(kRoleEvalLog, "{}");
  guard_.OnProcessRestart(kRoleEvalLog, "{}");
  ASSERT_TRUE(companion_test::WaitFor([&] {
    guard_.ReapRoles();
    return guard_.RoleProcess(kRoleScore) == 0 && guard_.RoleProcess(kRoleEvalLog) == 0;
  }));
  EXPECT_EQ(guard_.KeepAlive(kRoleEvalLog), 1);
  EXPECT_EQ(guard_.KeepAlive(kRoleScore), 0);
}

}  // namespace

// The real program in a program folder of its own: the guard and its roles as processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "VbxExamProtect/tests/companion_env.h"
#include "platform/process/process.h"
#include "testing/fixtures/process.h"

namespace {

namespace fs = std::filesystem;
using companion_test::CompanionTest;
using companion_test::WaitFor;
using companion_test::Window;

bool Listening(int role) { return window_messages::IsListening(kProtectWindowClass, RoleName(role)); }

// The pid of the guard's child running the role's switch, 0 when none.
pid_t RoleProcess(pid_t guard, const char* role_switch) {
  std::string out = vbx_fixtures::ProgramOutput({"pgrep", "-P", std::to_string(guard), "-f", std::string("VbxExamProtect ") + role_switch});
  return out.empty() ? 0 : std::atoi(out.c_str());
}

class CompanionProcessTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    program_ = app_ + "/VbxExamProtect";
    fs::copy_file(VBX_EXAMPROTECT_PROGRAM, program_);
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
  }
  void TearDown() override {
    // The guard first, so that it revives nothing, then whatever it started.
    if (guard_ > 0) {
      std::string children = vbx_fixtures::ProgramOutput({"pgrep", "-P", std::to_string(guard_)});
      kill(guard_, SIGTERM);
      process::Wait(guard_, std::chrono::seconds(10));
      for (size_t at = 0; at < children.size();) {
        pid_t pid = std::atoi(children.c_str() + at);
        if (pid > 0) kill(pid, SIGTERM);
        at = children.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
      }
    }
    WaitFor([] { return !Listening(kRoleOss) && !Listening(kRoleScore) && !Listening(kRoleEvalLog); });
  }
  void StartGuard() {
    auto pid = process::Start(program_, {});
    ASSERT_TRUE(pid);
    guard_ = *pid;
  }
  std::string Sqlite(const std::string& sql) {
    return vbx_fixtures::ProgramOutput({"sqlite3", "-cmd", ".timeout 10000", app_ + "/examination.db", sql});
  }

  std::string program_;
  pid_t guard_ = 0;
};

TEST_F(CompanionProcessTest, GuardRevivesAKilledRoleAndASecondGuardRevivesAClosedOne) {
  Window client(kClientWindowTitle, kClientWindowClass);
  StartGuard();
  ASSERT_TRUE(WaitFor([] {
    return Listening(kRoleGuard) && Listening(kRoleOss) && Listening(kRoleScore) && Listening(kRoleEvalLog);
  }));
  const pid_t score = RoleProcess(guard_, "--score");
  ASSERT_GT(score, 0);
  kill(score, SIGKILL);
  ASSERT_TRUE(WaitFor([&] {
    pid_t now = RoleProcess(guard_, "--score");
    return now > 0 && now != score && Listening(kRoleScore);
  }));
  // A role that closed itself (it told the guard) is not revived by the watchdog...
  const pid_t evallog = RoleProcess(guard_, "--evallog");
  ASSERT_GT(evallog, 0);
  ASSERT_EQ(window_messages::Send(kProtectWindowClass, RoleName(kRoleGuard), kCopyDataRole,
                                  BuildExamRecord(kRoleEvalLog, kMsgProcessClose, "{}"), std::chrono::seconds(5))
                .status,
            window_messages::SendStatus::kDelivered);
  kill(evallog, SIGTERM);
  ASSERT_TRUE(WaitFor([] { return !Listening(kRoleEvalLog); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_FALSE(Listening(kRoleEvalLog));
  // ...until a second guard starts: it exits with 1 and the first brings the role back.
  auto second = process::Run(program_, {});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(WaitFor([] { return Listening(kRoleEvalLog); }));
  EXPECT_TRUE(Listening(kRoleGuard));
}

TEST_F(CompanionProcessTest, RolesEndWithoutAClientAndTheGuardFollows) {
  StartGuard();
  auto result = process::Wait(guard_, std::chrono::seconds(60));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  guard_ = 0;
  EXPECT_TRUE(WaitFor([] { return !Listening(kRoleOss) && !Listening(kRoleScore) && !Listening(kRoleEvalLog); }));
  EXPECT_TRUE(fs::is_directory(app_ + "/exam_backup/dump"));
  EXPECT_TRUE(fs::is_directory(app_ + "/exam_backup/evaluationlog"));
  EXPECT_EQ(Sqlite("SELECT key, value FROM exam_keyvalue ORDER BY key;"),
            "isFirstDetectOSS|true\nisFirstDetectScore|true\n");
  // No endpoint is left behind.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(runtime_ + "/vbx-windows")) left.push_back(e.path().string());
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

// A sender of the window frame written independently of the layer.
constexpr char kSender[] = R"(
import os, socket, struct, sys
def fnv(s):
    h = 1469598103934665603
    for c in s.encode():
        h = ((h ^ c) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h
path = "%s/vbx-windows/w-%016x-%016x" % (os.environ["XDG_RUNTIME_DIR"], fnv("VBXEXAMPROTECT"), fnv("VbxExamProtect-OSS"))
def send(code, record):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    try:
        s.sendall(b"VBXW" + struct.pack("<QI", code, len(record)) + record)
    except BrokenPipeError:
        pass
    status, = struct.unpack("<I", s.recv(12)[:4])
    s.close()
    return status
def login(user, size):
    text = ('{"userId":%d,"userName":"u%d","workDir":"/none"}' % (user, user)).encode()
    text = text[:-1] + b" " * (size - len(text)) + b"}"
    return struct.pack("<iii", 0, 1, len(text) + 1) + text + b"\0"
print(send(2024, login(1, 1011)), send(2024, login(2, 1012)), send(2024, b"\0" * 11),
      send(2024, struct.pack("<iii", 0, 1, 500) + b'{"userId":3}\0'), send(2024, struct.pack("<iii", 0, 1, 2) + b"{}"))
)";

TEST_F(CompanionProcessTest, RecordsAreCheckedAtTheWindow) {
  Window client(kClientWindowTitle, kClientWindowClass);
  StartGuard();
  ASSERT_TRUE(WaitFor([] { return Listening(kRoleOss) && Listening(kRoleScore) && Listening(kRoleEvalLog); }));
  // Answers: 0 handled, 1 refused (a payload above 1024 bytes).
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"/usr/bin/python3", "-c", kSender}), "0 1 0 0 0\n");
  // Only the 1011-byte login reached the storage role.
  ASSERT_TRUE(WaitFor([&] { return Sqlite("SELECT group_concat(userId) FROM exam_system;") == "1\n"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Sqlite("SELECT group_concat(userId) FROM exam_system;"), "1\n");
}

}  // namespace

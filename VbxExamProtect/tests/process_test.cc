// The real program in a program folder of its own: the guard and its roles as processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "VbxExamProtect/companion_main.h"
#include "VbxExamProtect/tests/companion_env.h"
#include "platform/single_instance/single_instance.h"
#include "platform/process/process.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/loopback.h"
#include "testing/fixtures/process.h"
#include "testing/object_store/object_store.h"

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
  // A test that leaves the companion running tells it to end: the guard first, so that it
  // revives nothing, then whatever it started. The frame checks that all of them end.
  void TearDown() override {
    if (stop_) {
      if (guard_ > 0) {
        kill(guard_, SIGTERM);
        process::Wait(guard_, std::chrono::seconds(10));
        guard_ = 0;
      }
      for (pid_t pid : companion_test::CompanionProcesses(app_)) kill(pid, SIGTERM);
    }
    if (guard_ > 0) process::Wait(guard_, std::chrono::seconds(30));
    CompanionTest::TearDown();
  }
  void StartGuard() {
    auto pid = process::Start(program_, {});
    ASSERT_TRUE(pid);
    guard_ = *pid;
  }
  std::string Sqlite(const std::string& sql) {
    return vbx_fixtures::ProgramOutput({"sqlite3", "-cmd", ".timeout 10000", app_ + "/examination.db", sql});
  }

  // Records of the client to the object-storage role.
  void SendClient(uint64_t code, int id, const std::string& text) {
    const std::string record = code == kCopyDataClient ? BuildExamRecord(kRoleClient, id, text) : std::string();
    ASSERT_EQ(window_messages::Send(kProtectWindowClass, RoleName(kRoleOss), code, record, std::chrono::seconds(5)).status,
              window_messages::SendStatus::kDelivered);
  }

  std::string program_;
  pid_t guard_ = 0;
  bool stop_ = true;  // the test leaves the companion running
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
  // The roles the guard started may not listen yet when it ends: each runs to its own end.
  EXPECT_TRUE(WaitFor([this] { return companion_test::CompanionProcesses(app_).empty(); }, std::chrono::seconds(60)));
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

// On its first start, in a program folder whose name has Chinese and a character outside GBK,
// the guard's crash leaves its record in exam_backup/dump.
TEST_F(CompanionProcessTest, AGuardCrashOnTheFirstStartLeavesARecordInAnyFolder) {
  const fs::path folder = fs::path(temp_.path()) / "\u5f20\u4e09 J\u00f6rg\u4dae";
  fs::create_directories(folder);
  fs::copy_file(VBX_EXAMPROTECT_PROGRAM, folder / "VbxExamProtect");
  auto pid = process::Start((folder / "VbxExamProtect").string(), {});
  ASSERT_TRUE(pid);
  EXPECT_TRUE(WaitFor([] { return Listening(kRoleGuard); }));
  kill(*pid, SIGSEGV);
  EXPECT_EQ(process::Wait(*pid, std::chrono::seconds(30)).signal, SIGSEGV);
  std::vector<fs::path> records;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder / "exam_backup" / "dump", ec)) records.push_back(e.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(vbx_fixtures::ReadFile((records[0] / "report.txt").string()).find("Application: VbxExamProtect\n"),
            std::string::npos);
  for (pid_t left : companion_test::CompanionProcesses(folder.string())) kill(left, SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return companion_test::CompanionProcesses(folder.string()).empty(); }));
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

// Roles that end (exit code 0) without their report reaching the guard are not revived: with the
// storage and score roles ended, the guard ends too.
TEST_F(CompanionProcessTest, RolesThatEndedByThemselvesAreNotRevived) {
  Window client(kClientWindowTitle, kClientWindowClass);
  StartGuard();
  ASSERT_TRUE(WaitFor([] { return Listening(kRoleOss) && Listening(kRoleScore) && Listening(kRoleEvalLog); }));
  for (const char* role_switch : {"--oss", "--score"}) {
    const pid_t pid = RoleProcess(guard_, role_switch);
    ASSERT_GT(pid, 0) << role_switch;
    kill(pid, SIGTERM);
  }
  auto ended = process::Wait(guard_, std::chrono::seconds(30));
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.exit_code, 0);
  guard_ = 0;
  EXPECT_FALSE(Listening(kRoleOss));
  EXPECT_FALSE(Listening(kRoleScore));
}

// The client goes away in an exam whose recording the store never takes: every role and the guard
// end by themselves, and the recording stays marked for the next start.
TEST_F(CompanionProcessTest, EverythingEndsWhenTheClientHasGoneAndTheStoreIsUnreachable) {
  stop_ = false;
  vbx_fixtures::LoopbackListeners store([](const vbx_fixtures::LoopbackListeners::Accepted&) {});
  const int port = store.Add();
  ASSERT_GT(port, 0);
  fs::create_directories(app_ + "/temp");
  vbx_fixtures::WriteFile(app_ + "/temp/a1.wav", vbx_fixtures::WavFile(std::string(16000, '\x10')));
  auto client = std::make_unique<Window>(kClientWindowTitle, kClientWindowClass);
  StartGuard();
  ASSERT_TRUE(WaitFor([] { return Listening(kRoleOss) && Listening(kRoleScore) && Listening(kRoleEvalLog); }));
  SendClient(kCopyDataClient, kMsgLogin,
             R"({"userId":7,"userName":"Lily","loginTime":"t","timestamp":"20261219080000","workDir":")" + app_ +
                 R"(","accessId":"id","accessKey":"key","host":"http://127.0.0.1:)" + std::to_string(port) +
                 R"(","bucketName":"exams"})");
  SendClient(kCopyDataClient, kMsgExamBegin, R"({"testId":33,"testType":2,"testItemCount":1})");
  SendClient(kCopyDataClient, kMsgRecordingInfo, R"({"testId":33,"itemId":"5","filePath":"a1.wav"})");
  SendClient(kCopyDataClient, kMsgExamFinish, R"({"testId":33})");
  ASSERT_TRUE(WaitFor([&] { return store.Connections() > 0; }));
  client.reset();
  SendClient(kCopyDataClientClosed, 0, "");
  auto ended = process::Wait(guard_, std::chrono::seconds(60));
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.exit_code, 0);
  guard_ = 0;
  EXPECT_TRUE(WaitFor([this] { return companion_test::CompanionProcesses(app_).empty(); }));
  EXPECT_EQ(Sqlite("PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(Sqlite("SELECT testId, isUploaded FROM exam_notevaluate;"), "33|1\n");
}

// The storage role killed mid-exam and revived by the guard takes the exam up again from its own
// file: the later recordings are filed and uploaded under the exam's test and folder, not test 0.
TEST_F(CompanionProcessTest, AStorageRoleRevivedMidExamFilesTheRestUnderItsTest) {
  object_store::ObjectStore store;
  ASSERT_TRUE(store.Start());
  store.AddAccount("id", "key");
  store.AddBucket("exams");
  fs::create_directories(app_ + "/temp");
  for (const char* name : {"a1", "a2"})
    vbx_fixtures::WriteFile(app_ + "/temp/" + name + ".wav", vbx_fixtures::WavFile(std::string(16000, '\x10')));
  Window client(kClientWindowTitle, kClientWindowClass);
  StartGuard();
  ASSERT_TRUE(WaitFor([] { return Listening(kRoleOss) && Listening(kRoleScore) && Listening(kRoleEvalLog); }));
  SendClient(kCopyDataClient, kMsgLogin,
             R"({"userId":7,"userName":"Lily","loginTime":"t","timestamp":"20261219080000","uuid":"login-1",)"
             R"("workDir":")" + app_ + R"(","accessId":"id","accessKey":"key","host":"http://)" + store.Endpoint() +
                 R"(","bucketName":"exams"})");
  SendClient(kCopyDataClient, kMsgExamBegin, R"({"testId":33,"testType":2,"testItemCount":2})");
  SendClient(kCopyDataClient, kMsgRecordingInfo, R"({"testId":33,"itemId":"5","filePath":"a1.wav"})");
  ASSERT_TRUE(WaitFor([&] { return Sqlite("SELECT count(*) FROM exam_notevaluate;") == "1\n"; }));
  const pid_t oss = RoleProcess(guard_, "--oss");
  ASSERT_GT(oss, 0);
  kill(oss, SIGKILL);
  ASSERT_TRUE(WaitFor([&] {
    const pid_t now = RoleProcess(guard_, "--oss");
    return now > 0 && now != oss && Listening(kRoleOss);
  }));
  SendClient(kCopyDataClient, kMsgRecordingInfo, R"({"testId":33,"itemId":"6","filePath":"a2.wav"})");
  ASSERT_TRUE(WaitFor([&] { return Sqlite("SELECT count(*) FROM exam_notevaluate;") == "2\n"; }));
  const std::string uuid = Sqlite("SELECT fileUploadDir FROM exam_notevaluate WHERE itemId = '5';");
  ASSERT_EQ(uuid.size(), 37u);
  EXPECT_EQ(Sqlite("SELECT testId, itemId, fileUploadDir FROM exam_notevaluate ORDER BY itemId;"),
            "33|5|" + uuid + "33|6|" + uuid);
  SendClient(kCopyDataClient, kMsgExamFinish, R"({"testId":33})");
  const std::string folder = "exam_not_evaluate/33/7/" + uuid.substr(0, 36) + "/";
  for (const char* name : {"7@33@2@5@a1.wav.mp3", "7@33@2@6@a2.wav.mp3"})
    EXPECT_TRUE(WaitFor([&] { return store.Object("exams", folder + name).has_value(); })) << name;
  EXPECT_FALSE(store.Object("exams", "exam_not_evaluate/0/").has_value());
}

// Under a file-size limit (ulimit -f) a role's write past it fails like one on a full disk: the
// start leaves SIGXFSZ ignored (here a second guard, which ends at once).
TEST_F(CompanionProcessTest, AWritePastTheFileSizeLimitFailsLikeAFullDisk) {
  single_instance::SingleInstanceLock guard(RoleName(kRoleGuard), path::FsPath::FromSystem(app_));
  ASSERT_TRUE(guard.Held());
  const std::string problem = vbx_fixtures::WritePastFileSizeLimitAfter(
      [this] {
        setenv("VBX_APP_DIR", app_.c_str(), 1);
        if (RunExamProtect({}) != 1) _exit(5);
      },
      app_ + "/big");
  EXPECT_EQ(problem, "");
}

// A role that could not start (its window's endpoint taken by a file that is no socket) did not
// close itself: the guard starts it again until it runs.
TEST_F(CompanionProcessTest, ARoleThatCouldNotStartIsStartedAgain) {
  Window client(kClientWindowTitle, kClientWindowClass);
  const auto endpoint = window_messages::EndpointPath(kProtectWindowClass, RoleName(kRoleOss));
  ASSERT_TRUE(endpoint);
  vbx_fixtures::WriteFile(*endpoint, "not a socket");
  StartGuard();
  ASSERT_TRUE(WaitFor([] { return Listening(kRoleGuard) && Listening(kRoleScore); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * Timings().watchdog_ms));
  EXPECT_FALSE(Listening(kRoleOss));
  fs::remove(*endpoint);
  EXPECT_TRUE(WaitFor([] { return Listening(kRoleOss); }, std::chrono::seconds(10)));
}

// A program that cannot be run just now (its mode changed, as a replacement may leave it) is not
// gone: the guard stays.
TEST_F(CompanionProcessTest, AProgramThatCannotBeRunNowIsNotGone) {
  Window client(kClientWindowTitle, kClientWindowClass);
  StartGuard();
  ASSERT_TRUE(WaitFor([] { return Listening(kRoleGuard) && Listening(kRoleOss); }));
  fs::permissions(program_, fs::perms::owner_read | fs::perms::owner_write);
  std::this_thread::sleep_for(std::chrono::milliseconds(6 * Timings().watchdog_ms));
  EXPECT_TRUE(Listening(kRoleGuard));
  fs::permissions(program_, fs::perms::owner_all);
}

// A companion whose program folder is removed ends, although the client is still there.
TEST_F(CompanionProcessTest, EverythingEndsWhenTheProgramFolderIsRemoved) {
  stop_ = false;
  Window client(kClientWindowTitle, kClientWindowClass);
  StartGuard();
  ASSERT_TRUE(WaitFor([] { return Listening(kRoleOss) && Listening(kRoleScore) && Listening(kRoleEvalLog); }));
  // The roles may still be writing into the folder while it goes: removed until it is gone.
  ASSERT_TRUE(WaitFor([this] {
    std::error_code ec;
    fs::remove_all(app_, ec);
    return !fs::exists(app_);
  }));
  auto ended = process::Wait(guard_, std::chrono::seconds(60));
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.exit_code, 0) << ended.signal;
  guard_ = 0;
  EXPECT_TRUE(WaitFor([this] { return companion_test::CompanionProcesses(app_).empty(); }));
}

}  // namespace

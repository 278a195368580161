#include "platform/crash/crash.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

fs::path g_dir;
std::string g_callback_mark;

path::FsPath Fs(const fs::path& p) { return path::FsPath::FromSystem(p.string()); }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs body in a child process and returns its wait status; a child still running after
// 10 s is killed (SIGKILL).
int InChild(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

std::vector<fs::path> Reports(const fs::path& folder) {
  std::vector<fs::path> out;
  if (fs::exists(folder))
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  return out;
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    g_dir = temp_.path();
    g_callback_mark = (g_dir / "callback-ran").string();
    std::ofstream(g_dir / "user.db") << "user data";
    std::ofstream(g_dir / "sys.db") << "system data";
  }
  vbx_fixtures::TempDir temp_{"vbx_crash"};
};

// Allocates, as the client's callback does when it lists the databases.
bool AttachInCallback() {
  std::string sys_db = (g_dir / "sys.db").string();
  crash::AddFile(sys_db.c_str(), "db file");
  std::ofstream(g_callback_mark) << "yes";
  return true;
}

std::mutex g_held;
bool WaitForTheFailedThread() {
  std::lock_guard<std::mutex> lock(g_held);
  return false;
}

bool DropReport() { return false; }

TEST_F(CrashTest, FaultWritesRecordWithFilesCopiedAndEndsWithTheSignal) {
  int status = InChild([] {
    crash::InstallInfo info{"Voxbee", "9.9.2", Fs(g_dir / "crash"), AttachInCallback};
    if (!crash::Install(info)) _exit(2);
    crash::AddFile((g_dir / "user.db").c_str(), "db file");
    crash::AddFile((g_dir / "missing.db").c_str(), "db file");
    // A store to a read-only page: a real fault, and no undefined behaviour a checker stops first.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) _exit(4);
    *static_cast<volatile int*>(page) = 1;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(fs::exists(g_dir / "callback-ran"));
  auto reports = Reports(g_dir / "crash");
  ASSERT_EQ(reports.size(), 1u);
  std::string text = ReadAll(reports[0] / "report.txt");
  EXPECT_NE(text.find("Application: Voxbee\nVersion: 9.9.2\nSignal: 11\n"), std::string::npos) << text;
  EXPECT_NE(text.find((g_dir / "user.db").string() + "\tdb file\tcopied\n"), std::string::npos) << text;
  EXPECT_NE(text.find((g_dir / "missing.db").string() + "\tdb file\tnot copied\n"), std::string::npos) << text;
  EXPECT_NE(text.find((g_dir / "sys.db").string() + "\tdb file\tcopied\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
  EXPECT_EQ(ReadAll(reports[0] / "0-user.db"), "user data");
  EXPECT_EQ(ReadAll(reports[0] / "2-sys.db"), "system data");
}

TEST_F(CrashTest, AbortIsReportedAndACallbackMayDropTheRecord) {
  int status = InChild([] {
    crash::Install({"Voxbee", "9.9.2", Fs(g_dir / "a"), nullptr});
    abort();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(Reports(g_dir / "a").size(), 1u);

  status = InChild([] {
    crash::Install({"Voxbee", "9.9.2", Fs(g_dir / "b"), DropReport});
    raise(SIGBUS);
  });
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
  EXPECT_TRUE(Reports(g_dir / "b").empty());
}

// A callback that needs a lock the failed thread holds (malloc's, say) cannot hang the
// process: the record is written without it once its time is up.
TEST_F(CrashTest, ACallbackThatCannotFinishDelaysTheRecordOnlyItsTime) {
  int status = InChild([] {
    crash::InstallInfo info{"Voxbee", "9.9.2", Fs(g_dir / "d"), WaitForTheFailedThread, 200};
    if (!crash::Install(info)) _exit(2);
    g_held.lock();
    abort();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  auto reports = Reports(g_dir / "d");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(ReadAll(reports[0] / "report.txt").find("Signal: 6\n"), std::string::npos);
}

// The folder is made with the folders above it, whatever characters their names have (bytes as
// the file system takes them); a folder that cannot be made is a failed install.
TEST_F(CrashTest, TheFolderIsMadeWithItsParentsAndAFolderThatCannotBeMadeFailsTheInstall) {
  static const fs::path nested = g_dir / "\u5f20\u4e09 J\u00f6rg\u4dae" / "exam_backup" / "dump";
  int status = InChild([] {
    if (!crash::Install({"VbxExamProtect", "", Fs(nested), nullptr})) _exit(2);
    abort();
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(Reports(nested).size(), 1u);

  std::ofstream(g_dir / "file") << "x";
  for (const fs::path& folder : {g_dir / "file" / "crash", g_dir / "file"}) {
    EXPECT_FALSE(crash::Install({"Voxbee", "9.9.2", Fs(folder), nullptr})) << folder;
    EXPECT_FALSE(crash::IsInstalled());
  }
}

volatile bool g_bottom = false;

// Without end: each call keeps a frame of its own.
__attribute__((noinline)) int Deeper(volatile char* outer) {
  volatile char frame[1024];
  frame[0] = outer != nullptr ? char(outer[0] + 1) : 0;
  if (g_bottom) return frame[0];
  return Deeper(frame) + frame[1];
}

// A thread started after the install runs out of stack: the handler still has a stack to run on.
TEST_F(CrashTest, StackOverflowOnAWorkerThreadLeavesARecord) {
  int status = InChild([] {
    if (!crash::Install({"Voxbee", "9.9.2", Fs(g_dir / "w"), AttachInCallback})) _exit(2);
    std::thread([] { Deeper(nullptr); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(fs::exists(g_dir / "callback-ran"));
  auto reports = Reports(g_dir / "w");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(ReadAll(reports[0] / "report.txt").find("Signal: 11\n"), std::string::npos);
}

TEST_F(CrashTest, UninstalledHandlersWriteNothing) {
  int status = InChild([] {
    // Uninstall restores the handler found at Install: the default here, whatever the runtime
    // (a sanitizer's own handler, say) had set before.
    signal(SIGFPE, SIG_DFL);
    crash::Install({"Voxbee", "9.9.2", Fs(g_dir / "c"), nullptr});
    crash::Uninstall();
    if (crash::IsInstalled() || crash::AddFile("/etc/hostname", "x")) _exit(3);
    raise(SIGFPE);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGFPE);
  EXPECT_TRUE(Reports(g_dir / "c").empty());
  EXPECT_FALSE(crash::Install({"Voxbee", "9.9.2", {}, nullptr}));
}

}  // namespace

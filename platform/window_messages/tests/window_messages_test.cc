#include "platform/window_messages/window_messages.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace wm = window_messages;
using namespace std::chrono_literals;

constexpr char kClass[] = "VBXEXAMPROTECT";
constexpr char kTitle[] = "VbxExamProtect-OSS";

class WindowMessagesTest : public testing::Test {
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
  vbx_fixtures::TempDir temp_{"vbx_wm"};
  fs::path runtime_, app_;
};

bool PrivateFolder(const fs::path& folder) {
  struct stat st{};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 0777) == 0700;
}

struct Received {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, std::string>> messages;
};

std::unique_ptr<wm::Receiver> Listen(Received& got, wm::Receiver::Options options = {}, int64_t answer = 1) {
  return wm::Receiver::Listen(kClass, kTitle, options, [&got, answer](uint64_t code, std::string_view record) {
    std::lock_guard<std::mutex> lock(got.mutex);
    got.messages.emplace_back(code, std::string(record));
    return answer;
  });
}

TEST_F(WindowMessagesTest, NotFoundWhenNothingListens) {
  auto r = wm::Send(kClass, kTitle, 2024, "x", 1s);
  EXPECT_EQ(r.status, wm::SendStatus::kNotFound);
}

TEST_F(WindowMessagesTest, IsListeningProbesWithoutDelivering) {
  EXPECT_FALSE(wm::IsListening(kClass, kTitle));
  Received got;
  auto receiver = Listen(got);
  ASSERT_NE(receiver, nullptr);
  EXPECT_TRUE(wm::IsListening(kClass, kTitle));
  EXPECT_FALSE(wm::IsListening(kClass, "VbxExamProtect-Score"));
  // The probe is nothing to the receiver; a message after it still arrives alone.
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 2s).status, wm::SendStatus::kDelivered);
  {
    std::lock_guard<std::mutex> lock(got.mutex);
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0].second, "x");
  }
  receiver.reset();
  EXPECT_FALSE(wm::IsListening(kClass, kTitle));
}

TEST_F(WindowMessagesTest, DeliversCodeAndRecordAndReturnsTheAnswer) {
  Received got;
  auto receiver = Listen(got, {}, 7);
  ASSERT_NE(receiver, nullptr);
  std::string record("\0\0\0\0ab\0c", 8);
  auto r = wm::Send(kClass, kTitle, 2024, record, 2s);
  EXPECT_EQ(r.status, wm::SendStatus::kDelivered);
  EXPECT_EQ(r.answer, 7);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2025, "", 2s).status, wm::SendStatus::kDelivered);
  ASSERT_EQ(got.messages.size(), 2u);
  EXPECT_EQ(got.messages[0], std::make_pair(uint64_t{2024}, record));
  EXPECT_EQ(got.messages[1], std::make_pair(uint64_t{2025}, std::string()));
  // Another title is another window.
  EXPECT_EQ(wm::Send(kClass, "VbxExamProtect", 2024, "x", 1s).status, wm::SendStatus::kNotFound);
  // The endpoint lives in a private folder and goes with its receiver.
  auto file = wm::EndpointPath(kClass, kTitle);
  ASSERT_TRUE(file);
  EXPECT_EQ(fs::path(*file).parent_path(), runtime_ / "vbx-windows");
  EXPECT_EQ(fs::status(runtime_ / "vbx-windows").permissions(), fs::perms::owner_all);
  receiver.reset();
  EXPECT_FALSE(fs::exists(*file));
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 1s).status, wm::SendStatus::kNotFound);
}

// A receiver may answer with bytes beside its result: empty, binary, large; an answer over the
// limit is a refusal.
TEST_F(WindowMessagesTest, ReturnsTheReceiversAnswerRecord) {
  auto receiver = wm::Receiver::Listen(kClass, kTitle, {}, [](uint64_t code, std::string_view record, std::string& out) {
    if (code == 1) out = std::string(record) + std::string("\0z", 2);
    if (code == 2) out.assign(600000, 'b');
    if (code == 3) out.assign(wm::kMaxRecordSize + 1, 'c');
    return int64_t(code) * 10;
  });
  ASSERT_NE(receiver, nullptr);
  struct Case {
    uint64_t code;
    wm::SendStatus status;
    int64_t answer;
    std::string record;
  };
  const Case cases[] = {
      {0, wm::SendStatus::kDelivered, 0, ""},
      {1, wm::SendStatus::kDelivered, 10, std::string("ab\0z", 4)},
      {2, wm::SendStatus::kDelivered, 20, std::string(600000, 'b')},
      {3, wm::SendStatus::kRefused, 0, ""},
  };
  for (const Case& c : cases) {
    auto r = wm::Send(kClass, kTitle, c.code, "ab", 5s);
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_EQ(r.answer, c.answer) << c.code;
    EXPECT_EQ(r.answer_record, c.record) << c.code;
  }
}

TEST_F(WindowMessagesTest, RefusesRecordsAboveTheLimitUnread) {
  Received got;
  auto receiver = Listen(got, {.max_record = 1024});
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, std::string(1024, 'a'), 2s).status, wm::SendStatus::kDelivered);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, std::string(1025, 'a'), 2s).status, wm::SendStatus::kRefused);
  // Much more than the socket buffers hold: the sender still gets the refusal, not a hang.
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, std::string(800000, 'a'), 2s).status, wm::SendStatus::kRefused);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, std::string(wm::kMaxRecordSize + 1, 'a'), 2s).status,
            wm::SendStatus::kRefused);
  EXPECT_EQ(got.messages.size(), 1u);
}

TEST_F(WindowMessagesTest, SendTimesOutOnAHungReceiver) {
  std::atomic<bool> release{false};
  auto receiver = wm::Receiver::Listen(kClass, kTitle, {}, [&](uint64_t, std::string_view) {
    while (!release) std::this_thread::sleep_for(5ms);
    return int64_t{1};
  });
  ASSERT_NE(receiver, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 200ms).status, wm::SendStatus::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  release = true;
}

TEST_F(WindowMessagesTest, OneReceiverPerWindowAndLeftoverEndpointsAreTakenOver) {
  Received got;
  auto first = Listen(got);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Listen(got), nullptr);
  first.reset();
  // An endpoint whose process ended without removing it.
  auto file = wm::EndpointPath(kClass, kTitle);
  ASSERT_TRUE(file);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, file->c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 1s).status, wm::SendStatus::kNotFound);
  auto second = Listen(got);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "y", 1s).status, wm::SendStatus::kDelivered);
}

TEST_F(WindowMessagesTest, RefusesAFolderOthersCanEnter) {
  ASSERT_TRUE(wm::EndpointFolder());
  fs::permissions(runtime_ / "vbx-windows", fs::perms::owner_all | fs::perms::others_exec);
  EXPECT_EQ(wm::EndpointFolder(), std::nullopt);
  Received got;
  EXPECT_EQ(Listen(got), nullptr);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 1s).status, wm::SendStatus::kFailed);
}

TEST_F(WindowMessagesTest, ADeepRuntimeFolderFallsBackToTheApplicationFoldersOwnUnderTmp) {
  fs::path deep = runtime_ / std::string(100, 'd');
  fs::create_directory(deep);
  fs::permissions(deep, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  // Without TMPDIR; a TMPDIR too deep for the addresses gives /tmp as well.
  vbx_fixtures::ScopedEnv tmp("TMPDIR", "/" + std::string(100, 't'));
  auto folder = wm::EndpointFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(fs::path(*folder).parent_path(), "/tmp");
  EXPECT_EQ(fs::read_symlink(app_ / "runtime-folder"), *folder);
  EXPECT_TRUE(PrivateFolder(*folder));
  EXPECT_EQ(wm::EndpointFolder(), folder);
  EXPECT_EQ(wm::EndpointFolderName(), *folder);
  {
    auto receiver = wm::Receiver::Listen(kClass, kTitle, {}, [](uint64_t, std::string_view) { return int64_t{3}; });
    ASSERT_NE(receiver, nullptr);
    auto r = wm::Send(kClass, kTitle, 2024, "x", 2s);
    EXPECT_EQ(r.status, wm::SendStatus::kDelivered);
    EXPECT_EQ(r.answer, 3);
  }
  // The last window took its folder along; a sender finds no window and makes no folder.
  EXPECT_FALSE(fs::exists(*folder));
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 1s).status, wm::SendStatus::kNotFound);
  EXPECT_FALSE(wm::IsListening(kClass, kTitle));
  EXPECT_EQ(fs::read_symlink(app_ / "runtime-folder"), *folder);
  EXPECT_FALSE(fs::exists(*folder));
  // The next window makes another.
  auto again = wm::Receiver::Listen(kClass, kTitle, {}, [](uint64_t, std::string_view) { return int64_t{4}; });
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 2s).answer, 4);
  const fs::path other = fs::read_symlink(app_ / "runtime-folder");
  EXPECT_NE(other, *folder);
  EXPECT_TRUE(PrivateFolder(other));
  again.reset();
  EXPECT_FALSE(fs::exists(other));
}

// Without a runtime folder no other account can keep this user's windows from working: the shared
// name an earlier version used may be taken, and what the application folder's link names may be
// replaced (after a restart, a folder of that name another account made; a link): the windows
// then live in a new folder of this user alone, the link re-pointed at it, the squat untouched.
TEST_F(WindowMessagesTest, AFolderAnotherAccountMadeFirstIsNeverUsedAndTheWindowsStillWork) {
  unsetenv("XDG_RUNTIME_DIR");
  const fs::path tmp_folder = runtime_ / "tmp";
  fs::create_directory(tmp_folder);
  vbx_fixtures::ScopedEnv tmp("TMPDIR", tmp_folder.string());
  ASSERT_TRUE(vbx_fixtures::MakeSquat(tmp_folder / ("vbx-windows-" + std::to_string(geteuid())),
                                      vbx_fixtures::Squat::kOpenFolder));
  EXPECT_EQ(wm::EndpointFolderName(), (tmp_folder / "vbx-XXXXXX").string());
  auto first = wm::EndpointFolder();
  ASSERT_TRUE(first);
  EXPECT_EQ(fs::path(*first).parent_path(), tmp_folder);
  EXPECT_TRUE(PrivateFolder(*first));
  EXPECT_EQ(fs::read_symlink(app_ / "runtime-folder"), *first);
  for (vbx_fixtures::Squat kind : vbx_fixtures::kSquats) {
    SCOPED_TRACE(static_cast<int>(kind));
    const fs::path squatted = wm::EndpointFolder().value_or("");
    ASSERT_FALSE(squatted.empty());
    fs::remove_all(squatted);
    if (!vbx_fixtures::MakeSquat(squatted, kind)) continue;  // another account's folder: root only
    auto folder = wm::EndpointFolder();
    ASSERT_TRUE(folder);
    EXPECT_NE(*folder, squatted.string());
    EXPECT_TRUE(PrivateFolder(*folder));
    EXPECT_EQ(fs::read_symlink(app_ / "runtime-folder"), *folder);
    Received got;
    auto receiver = Listen(got);
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "x", 1s).status, wm::SendStatus::kDelivered);
    EXPECT_EQ(fs::path(*wm::EndpointPath(kClass, kTitle)).parent_path(), *folder);
    EXPECT_TRUE(fs::is_empty(squatted));
  }
}

// Another process of the same application folder (the companion, a later start) finds the
// windows in the same fallback folder; another application folder has its own.
TEST_F(WindowMessagesTest, TheFallbackFolderIsTheApplicationFolders) {
  unsetenv("XDG_RUNTIME_DIR");
  vbx_fixtures::ScopedEnv tmp("TMPDIR", runtime_.string());
  Received got;
  auto receiver = Listen(got);
  ASSERT_NE(receiver, nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(wm::Send(kClass, kTitle, 2024, "x", 2s).status == wm::SendStatus::kDelivered ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path other = runtime_ / "other-app";
  fs::create_directory(other);
  vbx_fixtures::ScopedEnv app("VBX_APP_DIR", other.string());
  EXPECT_EQ(wm::Send(kClass, kTitle, 2024, "y", 1s).status, wm::SendStatus::kNotFound);
  EXPECT_NE(wm::EndpointFolder(), fs::read_symlink(app_ / "runtime-folder").string());
}

TEST_F(WindowMessagesTest, ConcurrentSendersAreServedOneAtATime) {
  std::atomic<int> inside{0}, most{0}, count{0};
  auto receiver = wm::Receiver::Listen(kClass, kTitle, {}, [&](uint64_t, std::string_view) {
    int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(2ms);
    --inside;
    ++count;
    return int64_t{1};
  });
  ASSERT_NE(receiver, nullptr);
  std::vector<std::thread> senders;
  std::atomic<int> delivered{0};
  for (int i = 0; i < 8; ++i) {
    senders.emplace_back([&] {
      if (wm::Send(kClass, kTitle, 2024, "m", 5s).status == wm::SendStatus::kDelivered) ++delivered;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(delivered, 8);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(most, 1);
}

// A process of another user reaches the endpoint (folder opened up for the test) and is refused.
TEST_F(WindowMessagesTest, RefusesSendersOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  Received got;
  auto receiver = Listen(got);
  ASSERT_NE(receiver, nullptr);
  auto file = wm::EndpointPath(kClass, kTitle);
  ASSERT_TRUE(file);
  chmod(runtime_.c_str(), 0711);
  chmod((runtime_ / "vbx-windows").c_str(), 0711);
  chmod(file->c_str(), 0777);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, file->c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    char request[17] = {'V', 'B', 'X', 'W', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'x'};
    // The receiver may answer and close before reading anything.
    send(fd, request, sizeof request, MSG_NOSIGNAL);
    char answer[12];
    if (read(fd, answer, sizeof answer) != 12) _exit(5);
    uint32_t status;
    std::memcpy(&status, answer, 4);
    _exit(status == 1 ? 0 : 6);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  chmod((runtime_ / "vbx-windows").c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_TRUE(got.messages.empty());
}

}  // namespace

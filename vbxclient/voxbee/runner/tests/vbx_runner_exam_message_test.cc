/*
 * Checks the bytes SendExamMessage delivers, the longest text it accepts and what its queue does
 * when full or without a receiver. A send only queues the message, so a test sends, waits in
 * WaitIdle until nothing is pending and then reads the kept records through Got. Tests that expect
 * a delivery call Listen first. Setting hold_ blocks the receiver's callback, which keeps messages
 * pending for as long as a test needs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runner_test::RunnerTest;

// The header is three 4-byte integers, role, id and length, followed by the text. size is that of
// the whole record, so a good one has size = 12 + length.
struct Record {
  uint64_t code;
  int32_t role, id, length;
  std::string text;  // with its NUL
  size_t size;
};

// A stand-in for the companion's window that keeps what it receives.
class ExamMessageTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
  }
  void TearDown() override {
    // The callback uses members declared after companion_, which would be destroyed first; the
    // receiver therefore has to go before the fixture does.
    companion_.reset();
    RunnerTest::TearDown();
  }
  void Listen() {
    companion_ = window_messages::Receiver::Listen(
        "VBXEXAMPROTECT", "VbxExamProtect-OSS", {.max_record = 1024}, [this](uint64_t code, std::string_view r) {
          // Counted before the wait, so a test can tell that a callback is being held. The wait
          // takes no lock, which leaves Got usable meanwhile.
          ++entered_;
          while (hold_) std::this_thread::sleep_for(1ms);
          // A record shorter than the header is kept too, with zero fields and its true size, so
          // that it shows up in a test's count.
          Record rec{code, 0, 0, 0, "", r.size()};
          if (r.size() >= 12) {
            std::memcpy(&rec.role, r.data(), 4);
            std::memcpy(&rec.id, r.data() + 4, 4);
            std::memcpy(&rec.length, r.data() + 8, 4);
            rec.text = std::string(r.substr(12));
          }
          std::lock_guard<std::mutex> lock(mutex_);
          got_.push_back(rec);
          return int64_t{1};
        });
    ASSERT_NE(companion_, nullptr);
  }
  bool WaitIdle() {
    for (int i = 0; i < 500 && runner_.PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(10ms);
    return runner_.PendingExamMessageCount() == 0;
  }
  std::vector<Record> Got() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }

  runner_test::RuntimeFolder run_;
  std::unique_ptr<window_messages::Receiver> companion_;
  std::atomic<bool> hold_{false};
  std::atomic<int> entered_{0};
  std::mutex mutex_;
  std::vector<Record> got_;
};

TEST_F(ExamMessageTest, DeliversTheRecordToTheCompanion) {
  Listen();
  runner_.SendExamMessage(110, "{\"score\":90}");
  ASSERT_TRUE(WaitIdle());
  runner_.SendExamMessage(1, "");
  ASSERT_TRUE(WaitIdle());
  // The explicit length keeps the inner NUL in the string. The text is cut there: "ab" and its NUL
  // make a length of 3.
  runner_.SendExamMessage(2, std::string("ab\0cd", 5));
  ASSERT_TRUE(WaitIdle());
  auto got = Got();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code, 2024u);
  EXPECT_EQ(got[0].role, 0);
  EXPECT_EQ(got[0].id, 110);
  // Twelve characters and the NUL; with the header that makes 25 bytes.
  EXPECT_EQ(got[0].length, 13);
  EXPECT_EQ(got[0].text, std::string("{\"score\":90}\0", 13));
  EXPECT_EQ(got[0].size, 25u);
  EXPECT_EQ(got[1].length, 1);
  EXPECT_EQ(got[1].size, 13u);
  EXPECT_EQ(got[1].text, std::string(1, '\0'));
  EXPECT_EQ(got[2].length, 3);
  EXPECT_EQ(got[2].text, std::string("ab\0", 3));
}

TEST_F(ExamMessageTest, TextsTheCompanionCannotTakeAreRefusedWhole) {
  Listen();
  // The longest text that fits: 12 + 1011 + 1 = 1024, the receiver's max_record.
  runner_.SendExamMessage(11, std::string(1011, 'x'));
  ASSERT_TRUE(WaitIdle());
  runner_.SendExamMessage(11, std::string(1012, 'y'));
  // Checked without waiting, since a text that is too long is never queued.
  EXPECT_EQ(runner_.PendingExamMessageCount(), 0u);
  runner_.SendExamMessage(11, std::string(5000, 'z'));
  ASSERT_TRUE(WaitIdle());
  auto got = Got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].length, 1012);
  EXPECT_EQ(got[0].size, 1024u);
  EXPECT_EQ(got[0].text, std::string(1011, 'x') + '\0');
}

TEST_F(ExamMessageTest, WithoutTheCompanionTheMessageIsDropped) {
  runner_.SendExamMessage(110, "{}");
  EXPECT_TRUE(WaitIdle());
}

TEST_F(ExamMessageTest, AFullQueueDropsFurtherMessages) {
  Listen();
  hold_ = true;
  runner_.SendExamMessage(1, "first");
  runner_.SendExamMessage(2, "second");
  for (int i = 0; i < 200 && entered_ == 0; ++i) std::this_thread::sleep_for(5ms);
  // Two messages were sent, yet only one callback has been entered: the receiver handles one
  // record at a time.
  ASSERT_EQ(entered_, 1);
  std::this_thread::sleep_for(100ms);  // the second pool thread is waiting for its answer
  for (int i = 0; i < 20; ++i) runner_.SendExamMessage(100 + i, "queued");
  // The pending count includes messages being delivered: 2 under way and 20 queued. The next one
  // finds no room and leaves the count as it was.
  EXPECT_EQ(runner_.PendingExamMessageCount(), 22u);
  runner_.SendExamMessage(999, "dropped");
  EXPECT_EQ(runner_.PendingExamMessageCount(), 22u);
  hold_ = false;
  ASSERT_TRUE(WaitIdle());
  auto got = Got();
  EXPECT_EQ(got.size(), 22u);
  for (const Record& r : got) EXPECT_NE(r.id, 999);
}

}  // namespace

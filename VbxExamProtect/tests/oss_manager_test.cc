// The object-storage queue against the object-store double: puts and appends carried out one
// after the other (appends in key order, each to its object's end) and reported to their
// callbacks, and a stop that drops what still waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "VbxExamProtect/oss_manager.h"
#include "VbxExamProtect/tests/companion_env.h"
#include "testing/fixtures/files.h"
#include "testing/object_store/object_store.h"

namespace {

using companion_test::WaitFor;

constexpr char kBucket[] = "exams";

// Both callbacks, noting each result in arrival order.
class Results : public IOSSPutObjectCallback, public IOSSAppendObjectCallback {
 public:
  void PutObjectResult(const std::string& path, bool success) override { Note("put " + path, success); }
  void AppendObjectResult(const std::string& key, bool success) override { Note("append " + key, success); }
  std::vector<std::pair<std::string, bool>> Got() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }
  // Called with each result before it is noted (on the queue's worker).
  std::function<void(const std::string&)> on_result;

 private:
  void Note(const std::string& what, bool success) {
    if (on_result) on_result(what);
    std::lock_guard<std::mutex> lock(mutex_);
    got_.emplace_back(what, success);
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, bool>> got_;
};

class UploadQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.Start());
    store_.AddAccount("exam-id", "exam-secret-key");
    store_.AddBucket(kBucket);
    manager_.SetPutObjectCallback(&results_);
    manager_.SetAppendObjectCallback(&results_);
  }
  OSSInfo Account(const std::string& bucket = kBucket) const {
    return {"exam-id", "exam-secret-key", "http://" + store_.Endpoint(), bucket};
  }
  OSSAppendJob Append(const std::string& folder, const std::string& name, const std::string& text,
                      const std::string& bucket = kBucket) const {
    return {{Account(bucket), folder, {}, name}, text};
  }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string file = temp_ / name;
    vbx_fixtures::WriteFile(file, bytes);
    return file;
  }

  // Holds the worker inside each result until Release; Entered waits for it to be there.
  void HoldResults() {
    results_.on_result = [this](const std::string&) {
      std::unique_lock<std::mutex> lock(gate_mutex_);
      inside_ = true;
      gate_.notify_all();
      gate_.wait(lock, [this] { return released_; });
    };
  }
  bool Entered() {
    std::unique_lock<std::mutex> lock(gate_mutex_);
    return gate_.wait_for(lock, std::chrono::seconds(20), [this] { return inside_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(gate_mutex_);
      released_ = true;
    }
    gate_.notify_all();
  }

  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool inside_ = false, released_ = false;
  vbx_fixtures::TempDir temp_{"vbx_exam_queue"};
  object_store::ObjectStore store_;
  Results results_;
  COSSManager manager_;
};

TEST_F(UploadQueueTest, AppendsGoToTheEndOfTheirObjects) {
  manager_.AppendObject("k1", Append("logs/day/", "exam.log", "line one\n"));
  manager_.AppendObject("k2", Append("logs/day/", "exam.log", "line two\n"));
  manager_.AppendObject("k3", Append("", "empty.log", ""));
  manager_.AppendObject("k4", Append("", "other.log", "text", "no-such-bucket"));
  const std::string file = File("a.mp3", "recording");
  manager_.PutObject(file, {Account(), "up/", path::FsPath::FromSystem(file), "a.mp3"});
  ASSERT_TRUE(WaitFor([&] { return results_.Got().size() == 5; }));
  std::vector<std::pair<std::string, bool>> got = results_.Got();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"append k1", true}, {"append k2", true}, {"append k3", false}, {"append k4", false},
                     {"put " + file, true}}));
  EXPECT_EQ(store_.Object(kBucket, "logs/day/exam.log").value_or(""), "line one\nline two\n");
  for (const char* folder : {"logs/", "logs/day/", "up/"}) EXPECT_TRUE(store_.Object(kBucket, folder)) << folder;
  EXPECT_EQ(store_.Object(kBucket, "up/a.mp3").value_or(""), "recording");
  EXPECT_FALSE(store_.Object(kBucket, "empty.log"));
}

TEST_F(UploadQueueTest, StopDropsTheJobsStillWaiting) {
  // The worker is held inside the first result while more jobs are queued and the queue stops.
  HoldResults();
  const std::string first = File("first.mp3", "1"), second = File("second.mp3", "2");
  manager_.PutObject(first, {Account(), "", path::FsPath::FromSystem(first), "first.mp3"});
  ASSERT_TRUE(Entered());
  manager_.PutObject(second, {Account(), "", path::FsPath::FromSystem(second), "second.mp3"});
  manager_.AppendObject("k", Append("", "exam.log", "text"));
  manager_.Stop();
  Release();
  // The queue takes nothing after its stop, also when asked again.
  manager_.PutObject(second, {Account(), "", path::FsPath::FromSystem(second), "second.mp3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(results_.Got(), (std::vector<std::pair<std::string, bool>>{{"put " + first, true}}));
  EXPECT_TRUE(store_.Object(kBucket, "first.mp3"));
  EXPECT_FALSE(store_.Object(kBucket, "second.mp3"));
  EXPECT_FALSE(store_.Object(kBucket, "exam.log"));
}

// A role takes its callback away before it goes: that waits for a result it is being told, and
// no result reaches it afterwards.
TEST_F(UploadQueueTest, TakingACallbackAwayWaitsForItsCallToEnd) {
  HoldResults();
  const std::string first = File("first.mp3", "1"), second = File("second.mp3", "2");
  manager_.PutObject(first, {Account(), "", path::FsPath::FromSystem(first), "first.mp3"});
  ASSERT_TRUE(Entered());
  std::atomic<bool> taken_away{false};
  std::thread role([&] {
    manager_.SetPutObjectCallback(nullptr);
    taken_away = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(taken_away) << "the callback was taken away while it was being called";
  Release();
  role.join();
  EXPECT_TRUE(taken_away);
  manager_.PutObject(second, {Account(), "", path::FsPath::FromSystem(second), "second.mp3"});
  ASSERT_TRUE(WaitFor([&] { return store_.Object(kBucket, "second.mp3").has_value(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(results_.Got(), (std::vector<std::pair<std::string, bool>>{{"put " + first, true}}));
}

}  // namespace

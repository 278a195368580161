// The runner's job pools: filing, refusal, ids, removal, shutdown and the browser a record answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runner_test::RunnerTest;

// What the job functions saw; the jobs block while `hold` is set.
struct JobLog {
  std::atomic<bool> hold{false};
  std::atomic<int> started{0};
  std::atomic<int> found_none{0};
  std::mutex mutex;
  std::vector<int> ran;
  void Ran(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(id);
  }
  std::vector<int> Ran() {
    std::lock_guard<std::mutex> lock(mutex);
    return ran;
  }
};
JobLog* g_log = nullptr;

// The job functions follow the contract: find the record, work, remove it.
template <auto Find, auto Remove>
void Job(void* argument) {
  const int id = JobIdOf(argument);
  VbxRunner* runner = VbxRunner::Get();
  if ((runner->*Find)(id) == nullptr) {
    ++g_log->found_none;
    return;
  }
  ++g_log->started;
  while (g_log->hold) std::this_thread::sleep_for(1ms);
  g_log->Ran(id);
  (runner->*Remove)(id);
}
constexpr auto UploadJob = Job<&VbxRunner::FindUploadJob, &VbxRunner::RemoveUploadJob>;
constexpr auto EvalJob = Job<&VbxRunner::FindEvalJob, &VbxRunner::RemoveEvalJob>;
constexpr auto RecordingJob = Job<&VbxRunner::FindRecordingJob, &VbxRunner::RemoveRecordingJob>;
constexpr auto RecordPostJob = Job<&VbxRunner::FindRecordPostJob, &VbxRunner::RemoveRecordPostJob>;

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

class FakeBrowser : public embed::Browser {
 public:
  int GetIdentifier() override { return 7; }
  embed::RefPtr<embed::BrowserHost> GetHost() override { return nullptr; }
  bool IsPopup() override { return false; }
  embed::RefPtr<embed::Frame> GetMainFrame() override { return nullptr; }
  embed::RefPtr<embed::Frame> GetFrame(int64_t) override { return nullptr; }
  embed::RefPtr<embed::Frame> GetFrameByName(const std::string&) override { return nullptr; }
  std::vector<int64_t> GetFrameIdentifiers() override { return {}; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  void GoBack() override {}
  void GoForward() override {}
  void Reload() override {}
  void StopLoad() override {}
  bool IsLoading() override { return false; }
  bool SendProcessMessage(embed::ProcessId target, embed::RefPtr<embed::ProcessMessage> message) override {
    if (closed || target != embed::ProcessId::kRenderer) return false;
    sent.push_back(message->GetName());
    return true;
  }
  bool closed = false;
  std::vector<std::string> sent;
};

class RunnerJobsTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    g_log = &log_;
  }
  void TearDown() override {
    log_.hold = false;
    runner_.Shutdown();
    g_log = nullptr;
    RunnerTest::TearDown();
  }
  // Init answers the pages through a window: its endpoint goes in a folder of this test.
  runner_test::RuntimeFolder runtime_;
  JobLog log_;
};

TEST_F(RunnerJobsTest, PoolsRefuseJobsBeforeTheStart) {
  EXPECT_FALSE(runner_.AddUploadJob("JsExt.WavUpload", nullptr, UploadJob, 1, "u", L"f", "p", 3));
  const int refused = VbxRunner::NextJobId() - 1;
  EXPECT_EQ(runner_.FindUploadJob(refused), nullptr);
  EXPECT_FALSE(runner_.AddIfcDownloadJob(UploadJob, 1, "http://x/"));
  EXPECT_EQ(runner_.GetUploadCurlHandle(), nullptr);
  EXPECT_EQ(runner_.GetUzfCurlHandle(), nullptr);
  EXPECT_EQ(runner_.GetIfcCurlHandle(), nullptr);
}

TEST_F(RunnerJobsTest, AFullQueueRefusesAndLeavesNoRecord) {
  runner_.Init("");
  log_.hold = true;
  const int first = VbxRunner::NextJobId() + 1;
  for (int i = 0; i < 22; ++i) {
    ASSERT_TRUE(runner_.AddUploadJob("JsExt.WavUpload", nullptr, UploadJob, 1, "u", L"f", "p", i)) << i;
    if (i == 1) {
      ASSERT_TRUE(WaitFor([&] { return log_.started >= 2; }));  // both workers busy
    }
  }
  EXPECT_FALSE(runner_.AddUploadJob("JsExt.WavUpload", nullptr, UploadJob, 1, "u", L"f", "p", 99));
  EXPECT_EQ(runner_.FindUploadJob(first + 22), nullptr);
  ASSERT_NE(runner_.FindUploadJob(first + 21), nullptr);
  EXPECT_EQ(runner_.FindUploadJob(first + 21)->uploadId, 21);
  // The record post-processing pool is full the same way; the upload map keeps its records.
  for (int i = 0; i < 22; ++i) {
    ASSERT_TRUE(i % 2 ? runner_.AddRecordPostJobEx("m", nullptr, RecordPostJob, "f", "act", 1.0f, 0, 0)
                      : runner_.AddRecordPostJob("m", nullptr, RecordPostJob, "a.wav", 1, 2, 0.5f, 1, 0))
        << i;
    if (i == 1) {
      ASSERT_TRUE(WaitFor([&] { return log_.started >= 4; }));
    }
  }
  const int refused = VbxRunner::NextJobId() + 1;
  EXPECT_FALSE(runner_.AddRecordPostJobEx("m", nullptr, RecordPostJob, "f", "act", 1.0f, 0, 0));
  EXPECT_EQ(runner_.FindRecordPostJob(refused), nullptr);
  EXPECT_NE(runner_.FindUploadJob(first + 21), nullptr);
  log_.hold = false;
  EXPECT_TRUE(WaitFor([&] { return runner_.FindUploadJob(first + 21) == nullptr; }));
}

TEST_F(RunnerJobsTest, IdsRiseAcrossPoolsAndRecordsHoldTheirArguments) {
  runner_.Init("");
  log_.hold = true;
  ASSERT_TRUE(runner_.AddUploadJob("JsExt.WavUpload#1", nullptr, UploadJob, 5, "uuid-1", L"文件", "/tmp/a.wav", 9));
  ASSERT_TRUE(runner_.AddRecordingJob("JsExt.Recording", nullptr, RecordingJob, "recording#x", 3, 2.5));
  ASSERT_TRUE(WaitFor([&] { return log_.started == 2; }));
  const int recording_id = VbxRunner::NextJobId() - 1;
  const UploadJobRecord* up = runner_.FindUploadJob(recording_id - 1);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->messageName, "JsExt.WavUpload#1");
  EXPECT_EQ(up->userId, 5);
  EXPECT_EQ(up->uuid, "uuid-1");
  EXPECT_EQ(up->fileText, L"文件");
  EXPECT_EQ(up->localPath, "/tmp/a.wav");
  EXPECT_EQ(up->uploadId, 9);
  const RecordingJobRecord* rec = runner_.FindRecordingJob(recording_id);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->jobId, recording_id);
  EXPECT_EQ(rec->replyTag, "recording#x");
  EXPECT_EQ(rec->echoValue, 3);
  EXPECT_EQ(rec->seconds, 2.5);
  EXPECT_EQ(runner_.FindUploadJob(recording_id), nullptr);  // each pool its own map
  log_.hold = false;
  EXPECT_TRUE(WaitFor([&] { return log_.Ran().size() == 2; }));
  EXPECT_TRUE(WaitFor([&] { return runner_.FindRecordingJob(recording_id) == nullptr; }));
}

TEST_F(RunnerJobsTest, AJobRemovedBeforeItStartsFindsNothing) {
  runner_.Init("");
  log_.hold = true;
  ASSERT_TRUE(runner_.AddEvalJob("JsExt.SpeechEval", nullptr, EvalJob, 1, 2, "rec", "s1"));
  ASSERT_TRUE(runner_.AddEvalJobEx("JsExt.SpeechEval", nullptr, EvalJob, 1, 2, "rec", "s1", 4, 5, 6));
  ASSERT_TRUE(WaitFor([&] { return log_.started == 2; }));
  ASSERT_TRUE(runner_.AddEvalJobFull("JsExt.SpeechEval", nullptr, EvalJob, 1, 2, "rec", "s1", 4, 5, 6, 7, 8, 9,
                                     "k", "w", "n", "nk", 10));
  const int queued = VbxRunner::NextJobId() - 1;
  const EvalJobRecord* full = runner_.FindEvalJob(queued);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->priority, 7);
  EXPECT_EQ(full->negativeKeypoints, "nk");
  EXPECT_EQ(full->scoreType, 10);
  EXPECT_EQ(runner_.FindEvalJob(queued - 1)->actionType, 6);
  EXPECT_EQ(runner_.FindEvalJob(queued - 1)->keypoints, "");
  runner_.RemoveEvalJob(queued);
  runner_.RemoveEvalJob(123456789);  // not filed: nothing happens
  log_.hold = false;
  EXPECT_TRUE(WaitFor([&] { return log_.found_none == 1; }));
  EXPECT_TRUE(WaitFor([&] { return log_.Ran().size() == 2u; }));  // the other worker may still be finishing
}

TEST_F(RunnerJobsTest, ShutdownDeletesQueuedJobsWithoutRunningThem) {
  runner_.Init("");
  log_.hold = true;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(runner_.AddRecordingJob("m", nullptr, RecordingJob, "t", i, 1.0));
  const int last = VbxRunner::NextJobId() - 1;
  ASSERT_TRUE(WaitFor([&] { return log_.started == 2; }));
  std::thread shutdown([&] { runner_.Shutdown(); });
  std::this_thread::sleep_for(300ms);  // the stop has begun: the workers are told to end
  log_.hold = false;  // the two running jobs finish; the three queued never start
  shutdown.join();
  EXPECT_EQ(log_.Ran().size(), 2u);
  for (int id = last - 4; id <= last; ++id) EXPECT_EQ(runner_.FindRecordingJob(id), nullptr);
  EXPECT_FALSE(runner_.AddRecordingJob("m", nullptr, RecordingJob, "t", 0, 1.0));
}

TEST_F(RunnerJobsTest, ShutdownDeliversTheUploadsStillQueued) {
  runner_.Init("");
  log_.hold = true;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(runner_.AddUploadJob("m", nullptr, UploadJob, 1, "u", L"f", "p", i));
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    log_.hold = false;
  });
  runner_.Shutdown();
  release.join();
  EXPECT_EQ(log_.Ran().size(), 12u);
}

TEST_F(RunnerJobsTest, CurlHandlesComeFromTheirPools) {
  runner_.Init("");
  CURL* upload = runner_.GetUploadCurlHandle();
  CURL* uzf = runner_.GetUzfCurlHandle();
  CURL* ifc = runner_.GetIfcCurlHandle();
  ASSERT_NE(upload, nullptr);
  ASSERT_NE(uzf, nullptr);
  ASSERT_NE(ifc, nullptr);
  EXPECT_FALSE(runner_.ReleaseUzfCurlHandle(upload));
  EXPECT_TRUE(runner_.ReleaseUploadCurlHandle(upload));
  EXPECT_TRUE(runner_.ReleaseUzfCurlHandle(uzf));
  EXPECT_TRUE(runner_.ReleaseIfcCurlHandle(ifc));
  // The upload pool holds two handles.
  CURL* a = runner_.GetUploadCurlHandle();
  CURL* b = runner_.GetUploadCurlHandle();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(runner_.GetUploadCurlHandle(), nullptr);
  runner_.ReleaseUploadCurlHandle(a);
  runner_.ReleaseUploadCurlHandle(b);
}

TEST_F(RunnerJobsTest, ARecordHoldsItsBrowserAndAGoneBrowserDropsTheReply) {
  runner_.Init("");
  log_.hold = true;
  auto browser = embed::MakeRef<FakeBrowser>();
  ASSERT_TRUE(runner_.AddEvalJob("JsExt.SpeechEval#a", browser, EvalJob, 1, 2, "rec", "s"));
  const int id = VbxRunner::NextJobId() - 1;
  ASSERT_TRUE(WaitFor([&] { return log_.started == 1; }));
  EXPECT_FALSE(browser->HasOneRef());
  const EvalJobRecord* job = runner_.FindEvalJob(id);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->browser.get(), browser.get());
#ifdef VBX_HAVE_EMBED_API
  EXPECT_TRUE(job->Reply(embed::ProcessMessage::Create(job->messageName)));
  browser->closed = true;
  EXPECT_FALSE(job->Reply(embed::ProcessMessage::Create(job->messageName)));
  EXPECT_EQ(browser->sent, std::vector<std::string>{"JsExt.SpeechEval#a"});
  VbxJob without_browser;
  EXPECT_FALSE(without_browser.Reply(embed::ProcessMessage::Create("x")));
#endif
  log_.hold = false;
  EXPECT_TRUE(WaitFor([&] { return browser->HasOneRef(); }));  // the removed record let it go
}

// A stand-in for the companion that counts what it receives.
class RunnerExamDrainTest : public RunnerJobsTest {
 protected:
  void SetUp() override {
    RunnerJobsTest::SetUp();
    companion_ = window_messages::Receiver::Listen("VBXEXAMPROTECT", "VbxExamProtect-OSS", {.max_record = 1024},
                                                   [this](uint64_t, std::string_view record) {
                                                     std::this_thread::sleep_for(10ms);
                                                     int32_t id = 0;
                                                     std::memcpy(&id, record.data() + 4, 4);
                                                     std::lock_guard<std::mutex> lock(mutex_);
                                                     ids_.push_back(id);
                                                     return int64_t{1};
                                                   });
    ASSERT_NE(companion_, nullptr);
  }
  void TearDown() override {
    RunnerJobsTest::TearDown();
    companion_.reset();
  }
  runner_test::RuntimeFolder run_;
  std::unique_ptr<window_messages::Receiver> companion_;
  std::mutex mutex_;
  std::vector<int32_t> ids_;
};

TEST_F(RunnerExamDrainTest, ShutdownDeliversTheExamMessagesStillQueued) {
  runner_.Init("");
  for (int i = 0; i < 15; ++i) runner_.SendExamMessage(100 + i, "{}");
  runner_.Shutdown();
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(ids_.size(), 15u);
  runner_.SendExamMessage(1, "{}");  // after the end: dropped
  EXPECT_EQ(runner_.PendingExamMessageCount(), 0u);
}

}  // namespace

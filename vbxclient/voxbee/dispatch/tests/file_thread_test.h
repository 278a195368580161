// A test with a FILE thread for its lifetime, where binding handlers run.
#pragma once

#include <future>

#include <gtest/gtest.h>

#include "embed/api/threads.h"

class FileThreadTest : public ::testing::Test {
 public:
  void SetUp() override {
    file_ = embed::TaskThread::Start("FILE");
    embed::SetTaskRunner(embed::ThreadId::kFILE, file_);
  }
  void TearDown() override {
    embed::SetTaskRunner(embed::ThreadId::kFILE, nullptr);
    file_->Stop();
  }
  // Waits until the tasks already posted to FILE have run.
  void Flush() {
    std::promise<void> done;
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [&] { done.set_value(); }));
    done.get_future().wait();
  }

  embed::RefPtr<embed::TaskThread> file_;
};

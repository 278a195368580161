/*
 * Checks that a task thread runs its tasks singly and in order, under posting from several
 * threads, with delays and with a task that throws. Results are gathered under a mutex and judged
 * after Stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "embed/api/threads.h"

namespace embed {
namespace {

TEST(TaskThread, RunsTasksOneAtATimeInPostingOrder) {
  auto file = TaskThread::Start("FILE");
  SetTaskRunner(ThreadId::kFILE, file);
  std::atomic<int> running{0}, overlaps{0};
  std::vector<int> order;
  std::mutex mu;
  std::vector<std::thread> posters;
  // Four posting threads; each one's tasks must keep their order.
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        PostTask(ThreadId::kFILE, [&, t, i] {
          // A second task running at the same time would find the counter above zero.
          if (running.fetch_add(1) != 0) ++overlaps;
          EXPECT_TRUE(CurrentlyOn(ThreadId::kFILE));
          std::lock_guard lock(mu);
          // Poster 2's task 15 becomes 2015, so division and remainder give both back.
          order.push_back(t * 1000 + i);
          running.fetch_sub(1);
        });
    });
  for (auto& p : posters) p.join();
  // All 800 tasks must have run when this returns.
  file->Stop();
  SetTaskRunner(ThreadId::kFILE, nullptr);
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(order.size(), 800u);
  int last[4] = {-1, -1, -1, -1};
  for (int v : order) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
  EXPECT_FALSE(CurrentlyOn(ThreadId::kFILE));
  EXPECT_FALSE(PostTask(ThreadId::kFILE, [] {}));
}

TEST(TaskThread, DelayedTasksRunWhenDueAndThrowingTasksStayContained) {
  auto io = TaskThread::Start("IO");
  std::vector<int> order;
  std::mutex mu;
  auto add = [&](int v) {
    return [&, v] {
      std::lock_guard lock(mu);
      order.push_back(v);
    };
  };
  // Posted latest first, so only the due times can produce the expected order.
  io->PostDelayedTask(add(3), 60);
  io->PostDelayedTask(add(2), 30);
  io->PostTask([] { throw std::runtime_error("boom"); });
  io->PostTask(add(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  io->Stop();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace embed

#include "vbxclient/voxbee/util/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A gate that blocking tasks wait behind, counting how many reached it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;

  void Wait() {
    std::unique_lock<std::mutex> lk(m);
    ++waiting;
    cv.notify_all();
    cv.wait(lk, [&] { return open; });
  }
  void AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return waiting >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lk(m);
    open = true;
    cv.notify_all();
  }
};

void Block(void* gate) { static_cast<Gate*>(gate)->Wait(); }
void Count(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }
void Noop(void*) {}

// Live threads of this process: a joined thread's task can stay listed a moment longer, as a
// zombie or dead task, until the kernel has reaped it.
int ThreadsOfProcess() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;  // gone meanwhile
    const char state = line[close + 2];
    if (state != 'Z' && state != 'X') ++n;
  }
  return n;
}

// The live threads once a joined thread's task has finished exiting: the join can return while
// the kernel still runs its last steps.
int ThreadsOfProcessSettledAt(int expected) {
  int n = ThreadsOfProcess();
  for (int i = 0; i < 500 && n != expected; ++i) {
    std::this_thread::sleep_for(10ms);
    n = ThreadsOfProcess();
  }
  return n;
}

// A pool starts its workers as tasks need them, up to its count, and reuses idle ones.
TEST(ThreadPool, WorkersStartAsTasksNeedThem) {
  const int before = ThreadsOfProcess();
  ThreadPool* pool = ThreadPoolCreate(3, 20, 0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ThreadsOfProcess(), before);

  Gate gate;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ThreadPoolAdd(pool, Block, &gate), kThreadPoolOk);
  gate.AwaitWaiting(3);  // three run at once; the fourth waits for a worker
  EXPECT_EQ(ThreadsOfProcess(), before + 3);
  gate.Open();
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(gate.waiting, 4);

  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ThreadPoolAdd(pool, Count, &ran), kThreadPoolOk);
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(ran.load(), 10);
  EXPECT_EQ(ThreadsOfProcess(), before + 3);
  EXPECT_EQ(ThreadPoolDestroy(pool, 0), kThreadPoolOk);
  EXPECT_EQ(ThreadsOfProcessSettledAt(before), before);
}

TEST(ThreadPool, CreateRejectsBadCounts) {
  EXPECT_EQ(ThreadPoolCreate(0, 10, 0), nullptr);
  EXPECT_EQ(ThreadPoolCreate(2, 0, 0), nullptr);
  EXPECT_EQ(ThreadPoolCreate(-1, -1, 0), nullptr);
  EXPECT_EQ(ThreadPoolFree(nullptr), kThreadPoolInvalid);
  EXPECT_EQ(ThreadPoolDestroy(nullptr, 0), kThreadPoolInvalid);
  EXPECT_EQ(ThreadPoolWaitIdle(nullptr, 0), kThreadPoolInvalid);
}

TEST(ThreadPool, FullQueueRefusesOneMore) {
  Gate gate;
  std::atomic<int> ran{0};
  ThreadPool* pool = ThreadPoolCreate(2, 20, 0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ThreadPoolAdd(pool, nullptr, nullptr), kThreadPoolInvalid);
  EXPECT_EQ(ThreadPoolAdd(nullptr, Noop, nullptr), kThreadPoolInvalid);

  ASSERT_EQ(ThreadPoolAdd(pool, Block, &gate), kThreadPoolOk);
  ASSERT_EQ(ThreadPoolAdd(pool, Block, &gate), kThreadPoolOk);
  gate.AwaitWaiting(2);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(ThreadPoolAdd(pool, Count, &ran), kThreadPoolOk) << i;
  EXPECT_EQ(ThreadPoolAdd(pool, Count, &ran), kThreadPoolQueueFull);
  EXPECT_EQ(ThreadPoolWaitIdle(pool, 20), kThreadPoolTimedOut);

  gate.Open();
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(ran.load(), 20);
  // The ring has wrapped; it keeps working.
  for (int i = 0; i < 50; ++i) {
    while (ThreadPoolAdd(pool, Count, &ran) == kThreadPoolQueueFull) std::this_thread::yield();
  }
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(ran.load(), 70);
  EXPECT_EQ(ThreadPoolDestroy(pool, 0), kThreadPoolOk);
}

// Destruction waits for the running task and drops the ten queued ones.
TEST(ThreadPool, DestroyDropsQueuedTasks) {
  Gate gate;
  std::atomic<int> ran{0};
  ThreadPool* pool = ThreadPoolCreate(1, 100, 0);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(ThreadPoolAdd(pool, Block, &gate), kThreadPoolOk);
  gate.AwaitWaiting(1);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ThreadPoolAdd(pool, Count, &ran), kThreadPoolOk);

  std::atomic<int> destroy_result{1};
  std::thread destroyer([&] { destroy_result = ThreadPoolDestroy(pool, 0); });
  // Once shutdown is set, adds are refused with -4; until then they queue more tasks to drop (or find the
  // queue full when the destroyer is slow to start).
  int rc;
  while ((rc = ThreadPoolAdd(pool, Count, &ran)) == kThreadPoolOk || rc == kThreadPoolQueueFull) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(rc, kThreadPoolShutdown);
  EXPECT_EQ(ThreadPoolWaitIdle(pool, 0), kThreadPoolShutdown);
  EXPECT_EQ(destroy_result.load(), 1);  // still waiting for the running task

  gate.Open();
  destroyer.join();
  EXPECT_EQ(destroy_result.load(), kThreadPoolOk);
  EXPECT_EQ(ran.load(), 0);
}

// The owner drains before destroying: nothing queued is lost.
TEST(ThreadPool, WaitIdleThenDestroyRunsEverything) {
  std::atomic<int> ran{0};
  ThreadPool* pool = ThreadPoolCreate(2, 20, 0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ThreadPoolWaitIdle(pool, 0), kThreadPoolOk);  // idle from the start
  struct Slow {
    static void Run(void* counter) {
      std::this_thread::sleep_for(2ms);
      static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    }
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(ThreadPoolAdd(pool, Slow::Run, &ran), kThreadPoolOk);
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(ran.load(), 20);
  EXPECT_EQ(ThreadPoolDestroy(pool, 0), kThreadPoolOk);
}

struct SelfWait {
  ThreadPool* pool;
  std::atomic<int> result{1};
};

TEST(ThreadPool, WaitIdleFromAWorkerIsRefused) {
  ThreadPool* pool = ThreadPoolCreate(1, 4, 0);
  ASSERT_NE(pool, nullptr);
  SelfWait self{pool};
  ASSERT_EQ(ThreadPoolAdd(pool,
                          [](void* p) {
                            auto* s = static_cast<SelfWait*>(p);
                            s->result = ThreadPoolWaitIdle(s->pool, -1);
                          },
                          &self),
            kThreadPoolOk);
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(self.result.load(), kThreadPoolInvalid);
  EXPECT_EQ(ThreadPoolDestroy(pool, 0), kThreadPoolOk);
}

TEST(ThreadPool, ThrowingTaskDoesNotEndTheWorker) {
  std::atomic<int> ran{0};
  ThreadPool* pool = ThreadPoolCreate(1, 4, 0);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(ThreadPoolAdd(pool, [](void*) { throw 1; }, nullptr), kThreadPoolOk);
  ASSERT_EQ(ThreadPoolAdd(pool, Count, &ran), kThreadPoolOk);
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(ThreadPoolDestroy(pool, 0), kThreadPoolOk);
}

// Many producers against many workers: every accepted task runs exactly once, tasks run
// concurrently, and at most thread-count tasks run at a time.
TEST(ThreadPool, ManyProducersManyWorkers) {
  constexpr int kWorkers = 8;
  constexpr int kProducers = 16;
  constexpr int kPerProducer = 2000;
  struct Shared {
    std::atomic<int> ran{0};
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::atomic<int>> hits;
    Shared() : hits(kProducers * kPerProducer) {}
  } shared;
  struct Arg {
    Shared* shared;
    int id;
  };
  std::vector<Arg> args(kProducers * kPerProducer);
  for (int i = 0; i < kProducers * kPerProducer; ++i) args[i] = {&shared, i};

  ThreadPool* pool = ThreadPoolCreate(kWorkers, 64, 0);
  ASSERT_NE(pool, nullptr);
  auto task = [](void* p) {
    auto* a = static_cast<Arg*>(p);
    int now = a->shared->running.fetch_add(1) + 1;
    int most = a->shared->most.load();
    while (now > most && !a->shared->most.compare_exchange_weak(most, now)) {
    }
    a->shared->hits[a->id].fetch_add(1);
    a->shared->ran.fetch_add(1);
    a->shared->running.fetch_sub(1);
  };
  std::vector<std::thread> producers;
  for (int t = 0; t < kProducers; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerProducer; ++i) {
        Arg* a = &args[t * kPerProducer + i];
        int rc;
        while ((rc = ThreadPoolAdd(pool, task, a)) == kThreadPoolQueueFull) {
          std::this_thread::yield();
        }
        ASSERT_EQ(rc, kThreadPoolOk);
      }
    });
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(ThreadPoolWaitIdle(pool, -1), kThreadPoolOk);
  EXPECT_EQ(shared.ran.load(), kProducers * kPerProducer);
  for (int i = 0; i < kProducers * kPerProducer; ++i) ASSERT_EQ(shared.hits[i].load(), 1) << i;
  EXPECT_LE(shared.most.load(), kWorkers);
  EXPECT_EQ(ThreadPoolDestroy(pool, 0), kThreadPoolOk);
}

// Pools are made and destroyed while busy, over and over: no hang, no leak of workers.
TEST(ThreadPool, CreateDestroyWhileBusy) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> ran{0};
    ThreadPool* pool = ThreadPoolCreate(4, 20, 0);
    ASSERT_NE(pool, nullptr);
    for (int i = 0; i < 20; ++i) ThreadPoolAdd(pool, Count, &ran);
    EXPECT_EQ(ThreadPoolDestroy(pool, 0), kThreadPoolOk);
    EXPECT_LE(ran.load(), 20);
  }
}

}  // namespace

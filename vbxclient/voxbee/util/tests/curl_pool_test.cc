/*
 * Exercises the pool of curl handles through its life: create, start, acquire and release, stop,
 * start again, free. Handles are handed out only between start and stop, and acquiring from an
 * exhausted pool fails at once instead of waiting. The last test lets many threads compete for a
 * few handles and keeps its own record, under a mutex, of who holds what.
 */
#include "vbxclient/voxbee/util/curl_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(CurlPool, CapacityAndReuse) {
  CurlPool* pool = CurlPoolCreate(4);
  ASSERT_NE(pool, nullptr);
  // A marker that is never dereferenced; it shows whether a failed call writes to the argument. A
  // pool not started leaves it alone, an exhausted one sets it to null (see fifth below).
  CURL* h = reinterpret_cast<CURL*>(0x1);
  EXPECT_FALSE(CurlPoolAcquire(pool, &h));  // not started
  EXPECT_EQ(h, reinterpret_cast<CURL*>(0x1));

  EXPECT_TRUE(CurlPoolStart(pool));
  EXPECT_FALSE(CurlPoolStart(pool));
  std::set<CURL*> handles;
  for (int i = 0; i < 4; ++i) {
    CURL* got = nullptr;
    ASSERT_TRUE(CurlPoolAcquire(pool, &got)) << i;
    ASSERT_NE(got, nullptr);
    handles.insert(got);
  }
  // The set drops duplicates, so four entries prove that four different handles were given out.
  EXPECT_EQ(handles.size(), 4u);
  CURL* fifth = reinterpret_cast<CURL*>(0x1);
  EXPECT_FALSE(CurlPoolAcquire(pool, &fifth));
  EXPECT_EQ(fifth, nullptr);

  // With the other three still out, this is the one free handle, so the next acquire has to return
  // it.
  CURL* back = *handles.rbegin();
  curl_easy_setopt(back, CURLOPT_URL, "http://127.0.0.1:1/");
  EXPECT_TRUE(CurlPoolRelease(pool, back));
  CURL* again = nullptr;
  ASSERT_TRUE(CurlPoolAcquire(pool, &again));
  EXPECT_EQ(again, back);
  // The handle was reset: performing it without a URL fails as unset.
  EXPECT_EQ(curl_easy_perform(again), CURLE_URL_MALFORMAT);

  CURL* foreign = curl_easy_init();
  EXPECT_FALSE(CurlPoolRelease(pool, foreign));
  EXPECT_FALSE(CurlPoolRelease(pool, nullptr));
  curl_easy_cleanup(foreign);

  EXPECT_TRUE(CurlPoolStop(pool));
  EXPECT_FALSE(CurlPoolStop(pool));
  CURL* after = reinterpret_cast<CURL*>(0x1);
  EXPECT_FALSE(CurlPoolAcquire(pool, &after));
  // After a stop even a handle that came from this pool is refused; here the old pointer serves
  // just as an argument and is not used with curl again.
  EXPECT_FALSE(CurlPoolRelease(pool, again));

  // A stopped pool starts again with fresh handles.
  EXPECT_TRUE(CurlPoolStart(pool));
  CURL* fresh = nullptr;
  EXPECT_TRUE(CurlPoolAcquire(pool, &fresh));
  CurlPoolFree(pool);
  CurlPoolFree(nullptr);
}

// Capacity 1 still holds the two handles that starting makes.
TEST(CurlPool, StartAlwaysMakesTwo) {
  CurlPool* pool = CurlPoolCreate(1);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(CurlPoolStart(pool));
  CURL* a = nullptr;
  CURL* b = nullptr;
  CURL* c = nullptr;
  EXPECT_TRUE(CurlPoolAcquire(pool, &a));
  EXPECT_TRUE(CurlPoolAcquire(pool, &b));
  EXPECT_NE(a, b);
  EXPECT_FALSE(CurlPoolAcquire(pool, &c));
  CurlPoolFree(pool);  // frees a started pool
}

// Many threads share a small pool: a handle is never held by two callers at once.
TEST(CurlPool, SharedByManyThreads) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 500;
  CurlPool* pool = CurlPoolCreate(4);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(CurlPoolStart(pool));
  std::mutex m;
  std::set<CURL*> held;
  std::set<CURL*> seen;
  std::atomic<bool> clash{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // Acquire does not block, so each thread retries and yields until one of the 4 handles
        // comes free.
        CURL* h = nullptr;
        while (!CurlPoolAcquire(pool, &h)) std::this_thread::yield();
        {
          std::lock_guard<std::mutex> lk(m);
          if (!held.insert(h).second) clash = true;
          seen.insert(h);
        }
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5L);
        {
          // The record is cleared before the release. The other way round, another thread could
          // acquire the handle and insert it while it still counted as held, a false clash.
          std::lock_guard<std::mutex> lk(m);
          held.erase(h);
        }
        ASSERT_TRUE(CurlPoolRelease(pool, h));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(clash.load());
  // An upper bound, since scheduling may leave some of the four handles unused.
  EXPECT_LE(seen.size(), 4u);
  CurlPoolFree(pool);
}

}  // namespace

// The loader with a double library of its own: nothing is loaded until the first call, which
// reaches the function with every argument as the caller passed it, from any thread.
#include "platform/on_demand/on_demand.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

extern "C" {
struct od_five {
  long a, b, c, d, e;
};
double od_weigh(int i1, double d1, int i2, double d2, int i3, double d3, int i4, double d4, int i5, double d5,
                int i6, double d6, int i7, double d7, int i8, double d8, double d9);
struct od_five od_five(long start);
double od_vsum(int count, ...);
long od_twice(long value);
const char* od_name(void);
void od_absent(void);
void od_missing(void);
}

namespace {

bool DoubleLoaded() {
  void* handle = dlopen(ON_DEMAND_DOUBLE, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// The table whose first function is `name`.
on_demand::Library* TableOf(const char* name) {
  for (on_demand::Library* library : on_demand::Libraries())
    if (library->count > 0 && std::strcmp(library->names[0], name) == 0) return library;
  return nullptr;
}

TEST(OnDemandTest, LoadsAtTheFirstCallWithEveryArgumentInItsPlace) {
  EXPECT_FALSE(DoubleLoaded()) << "loaded with the program";
  // Each argument a different power of two, so a sum tells which argument went where.
  const double sum = od_weigh(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  EXPECT_TRUE(DoubleLoaded());
  EXPECT_EQ(sum, 131071.0);
  EXPECT_EQ(od_weigh(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0.5), 128.0 + 32768.0);
  EXPECT_STREQ(od_name(), "on demand double") << "the table's other functions are bound with the first";
}

// The first call of each table goes through the loader: what it keeps for the call is checked
// for each kind of call.
TEST(OnDemandTest, AFirstCallReturningInMemory) {
  const struct od_five five = od_five(40);
  EXPECT_EQ(five.a, 40);
  EXPECT_EQ(five.e, 44);
}

TEST(OnDemandTest, AFirstVariadicCallOfDoubles) {
  EXPECT_EQ(od_vsum(9, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5), 40.5);
  EXPECT_EQ(od_vsum(2, 3.0, 4.0), 11.0);
}

TEST(OnDemandTest, ThreadsMeetingAtTheFirstCallAllReachTheFunction) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<long> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = od_twice(i + 100);
    });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], 2 * (i + 100));
}

TEST(OnDemandTest, ATableWithAFunctionTheLibraryLacksBindsNothing) {
  on_demand::Library* partial = TableOf("od_missing");
  ASSERT_NE(partial, nullptr);
  EXPECT_FALSE(on_demand::Load(*partial));
  EXPECT_NE(std::string(partial->error).find("od_missing"), std::string::npos) << partial->error;
  EXPECT_DEATH(od_missing(), "无法加载 .*on_demand_double.*od_missing");
}

TEST(OnDemandTest, AMissingLibraryEndsTheProcessWithItsName) {
  on_demand::Library* absent = TableOf("od_absent");
  ASSERT_NE(absent, nullptr);
  EXPECT_FALSE(on_demand::Load(*absent));
  EXPECT_DEATH(od_absent(), "无法加载 libvbx_absent.so.9：");
}

TEST(OnDemandTest, EveryTableOfTheProgramIsListed) {
  std::vector<std::string> first;
  for (on_demand::Library* library : on_demand::Libraries()) first.emplace_back(library->names[0]);
  EXPECT_EQ(first.size(), 6u);
  for (const char* name : {"od_weigh", "od_five", "od_vsum", "od_twice", "od_absent", "od_missing"})
    EXPECT_NE(std::find(first.begin(), first.end(), name), first.end()) << name;
}

}  // namespace

// The double while a test changes its fixture between requests (as the client tests do): every
// request reads the fixture whole, as one edit or the next left it.
#include "testing/school_service/school_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(SchoolServiceTest, FixtureChangedWhileServingIsReadWhole) {
  school_service::SchoolService service;
  const std::string small(100, 'a'), large(40000, 'b');
  service.fixture().downloads["x.bin"] = small;
  service.fixture().pagedItems["vbxGate/api/data/task/getCurrentTaskList"] = R"([{"taskId":1}])";
  ASSERT_TRUE(service.Start());
  std::atomic<bool> done{false};
  std::atomic<int> answers{0}, torn{0};
  std::thread client([&] {
    httplib::Client http("127.0.0.1", service.port());
    while (!done.load()) {
      auto file = http.Get("/dl/x.bin");
      if (file && file->status == 200) {
        ++answers;
        if (file->body != small && file->body != large) ++torn;
      }
    }
  });
  for (int i = 0; i < 200; ++i) {
    service.fixture().downloads["x.bin"] = i % 2 ? small : large;
    service.fixture().pageSize = 1 + i % 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  done.store(true);
  client.join();
  service.Stop();
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

// An edit reaches the next request; what the test reads back is what it wrote.
TEST(SchoolServiceTest, AnEditReachesTheNextRequest) {
  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  httplib::Client http("127.0.0.1", service.port());
  EXPECT_EQ(http.Get("/dl/y.bin")->status, 404);
  service.fixture().downloads["y.bin"] = "first";
  EXPECT_EQ(http.Get("/dl/y.bin")->body, "first");
  service.fixture().downloads["y.bin"] = "second";
  EXPECT_EQ(http.Get("/dl/y.bin")->body, "second");
  EXPECT_EQ(service.fixture().downloads["y.bin"], "second");
  EXPECT_EQ(service.Served()->downloads.at("y.bin"), "second");
  service.Stop();
}

}  // namespace

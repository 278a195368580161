/*
 * Checks the process-wide log and the argument handling of the C interface. The log tests create
 * handles whose config names a file in a temporary directory, provoke lines through library calls
 * and TRV_LOG, delete the handles and then read the file back. Threshold and output belong to the
 * process rather than to a handle, so what one test sets carries over to the next. The remaining
 * tests call the interface with null or undersized arguments and need no file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/fixtures/files.h"
#include "trelv/src/egn/trv_log.h"
#include "trelv/src/sdk/trelv.h"

namespace {

TEST(TrvLog, StampIsUtcPlusEight) {
  // Adding eight hours to 23:30 crosses midnight, so the date must move on as well. The expected
  // text ends in a space, which belongs to the stamp.
  char out[64];
  // 2026-12-18 23:30:00.250 UTC
  trv_log_stamp(1797636600250LL, out);
  EXPECT_STREQ(out, "2026-12-19 07:30:00.250 ");
}

TEST(TrvLog, FileThresholdAndSecretNeverLogged) {
  vbx_fixtures::TempDir dir("trelv_log");
  std::string path = dir / "log.txt";
  {
    // The inner block closes the stream, so the old text is on disk before the library opens the
    // file.
    std::ofstream old(path);
    old << "old content\n";
  }
  std::string cfg = R"({"appKey":"app1","secretKey":"S3CRET-A","cloud":{"sdkCfgAddr":""},)"
                    R"("sdkLog":{"enable":1,"output":")" + path + R"(","level":3}})";
  trelv_handle* h = trelv_new(cfg.c_str());
  ASSERT_NE(h, nullptr);
  // Both secrets begin with S3CRET, so one search below covers the accepted and the refused
  // config.
  EXPECT_EQ(trelv_new(R"({"secretKey":"S3CRET-B","appKey":7})"), nullptr);
  EXPECT_EQ(trelv_stop(nullptr), -1);
  trv_log_set_threshold(0);
  TRV_LOG(TRV_LOG_DEBUG, "hidden line");
  // Raised again before the delete, whose own line is expected below.
  trv_log_set_threshold(3);
  EXPECT_EQ(trelv_delete(h), 0);
  std::string text = vbx_fixtures::ReadFile(path);
  EXPECT_EQ(text.find("old content"), std::string::npos);  // emptied at open
  EXPECT_EQ(text.find("S3CRET"), std::string::npos);
  EXPECT_NE(text.find("\"secretKey\":\"***\""), std::string::npos);
  EXPECT_NE(text.find("trelv_stop failed"), std::string::npos);
  EXPECT_NE(text.find(" LOG_ERROR |"), std::string::npos);
  EXPECT_NE(text.find(" LOG_DEBUG |"), std::string::npos);
  EXPECT_NE(text.find("trelv_delete"), std::string::npos);
  EXPECT_EQ(text.find("hidden line"), std::string::npos);
  // Line layout: level name right-aligned in ten characters, stamp, file#line place().
  EXPECT_NE(text.find("trelv.c#"), std::string::npos);
  EXPECT_NE(text.find(" trelv.c:"), std::string::npos);
  trv_log_set_threshold(1);
}

// One log per process, shared by every handle: deleting one of two handles leaves the log open
// for the other; it closes with the last handle, whichever of them asked for the file.
TEST(TrvLog, FileClosesWithTheLastHandle) {
  struct Case {
    bool second_logs;           // the second handle names a file too (it becomes the output)
    bool delete_second_first;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  vbx_fixtures::TempDir dir("trelv_log_shared");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "second_logs " << c.second_logs << ", delete_second_first "
                                    << c.delete_second_first);
    std::string a = dir / ("a" + std::to_string(n) + ".log"), b = dir / ("b" + std::to_string(n) + ".log");
    // Fresh file names per case, so lines of an earlier case cannot satisfy the checks.
    n++;
    auto cfg = [](const std::string& log) {
      std::string text = R"({"appKey":"app1","secretKey":"s","cloud":{"sdkCfgAddr":""})";
      if (!log.empty()) text += R"(,"sdkLog":{"enable":1,"output":")" + log + R"("})";
      return text + "}";
    };
    trelv_handle* first = trelv_new(cfg(a).c_str());
    ASSERT_NE(first, nullptr);
    trelv_handle* second = trelv_new(cfg(c.second_logs ? b : "").c_str());
    ASSERT_NE(second, nullptr);
    const std::string& output = c.second_logs ? b : a;
    EXPECT_EQ(trelv_delete(c.delete_second_first ? second : first), 0);
    TRV_LOG(TRV_LOG_ERROR, "still open");
    EXPECT_EQ(trelv_delete(c.delete_second_first ? first : second), 0);
    TRV_LOG(TRV_LOG_ERROR, "after the last handle");
    std::string text = vbx_fixtures::ReadFile(output);
    EXPECT_NE(text.find("still open"), std::string::npos);
    EXPECT_EQ(text.find("after the last handle"), std::string::npos);
  }
}

TEST(TrelvOpt, VersionAndBounds) {
  char buf[64];
  // The return value is the text length without its terminator: 21 characters, so 22 bytes are
  // needed and the ten of the next buffer are too few.
  EXPECT_EQ(trelv_opt(nullptr, 1, buf, sizeof(buf)), 21);
  EXPECT_STREQ(buf, "{\"version\": \"2.0.28\"}");
  char small[10];
  EXPECT_LT(trelv_opt(nullptr, 1, small, sizeof(small)), 0);
  char keep[4] = "abc";
  EXPECT_EQ(trelv_opt(nullptr, 2, keep, sizeof(keep)), 0);
  EXPECT_STREQ(keep, "abc");
}

TEST(TrelvInterface, NullArgumentsAreRefused) {
  char id[64];
  EXPECT_EQ(trelv_delete(nullptr), -1);
  EXPECT_EQ(trelv_feed(nullptr, "x", 1), -1);
  EXPECT_EQ(trelv_cancel(nullptr), -1);
  EXPECT_EQ(trelv_start(nullptr, "{}", id, nullptr, nullptr), -1);
  EXPECT_EQ(trelv_get_device_id(nullptr), -1);
  EXPECT_EQ(trelv_new(nullptr), nullptr);
}

}  // namespace

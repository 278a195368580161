/*
 * Tests the version order and the appcast parser on literal text, then runs whole checks against
 * an HTTP server on a loopback port. The server thread hands out the appcast a test has set and
 * records the hits and the user agent, while the checker fetches on a thread of its own. A check
 * needs the address and Init first, then the test waits for its result. The checker's state is
 * process-wide, so TearDown clears it for the next test.
 */
#include "platform/update/update.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string Appcast(const std::string& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
         "sparkle\"><channel><title>Voxbee</title>" +
         items + "</channel></rss>";
}

// The version also goes into the title and the notes address, so a test can tell which item those
// fields came from.
std::string Item(const std::string& version, const std::string& url) {
  return "<item><title>Version " + version + "</title><sparkle:releaseNotesLink>http://notes/" + version +
         "</sparkle:releaseNotesLink><enclosure url=\"" + url + "\" sparkle:version=\"" + version +
         "\" length=\"1\" type=\"application/octet-stream\"/></item>";
}

TEST(UpdateVersions, ComparePartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"9.9.2", "9.9.2", 0},    {"9.10.0", "9.9.2", 1}, {"9.9", "9.9.0", 0},    {"9.9.1", "9.9", 1},
      {"10", "9.99", 1},        {"1.0", "1.0beta", 1},  {"1.0b2", "1.0b10", -1}, {"009.1", "9.1", 0},
      {"1.2-rc", "1.2-beta", 1}, {"", "0", 0},           {"99999999999999999999.1", "9.1", 1},
  };
  // Only the sign is promised, so results are reduced to -1, 0 or 1, and each pair is also
  // compared the other way round. The 20-digit part shows that a number too long for 64 bits still
  // ranks above 9.
  for (const Case& c : cases) {
    const int r = update::CompareVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    const int back = update::CompareVersions(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(UpdateAppcast, TakesTheHighestVersionOfAllItems) {
  update::Release r;
  // The highest version stands in the middle and would lose to 9.9.9 as plain text, so taking the
  // first item, the last item or the text order would fail here.
  ASSERT_TRUE(update::ParseAppcast(
      Appcast(Item("9.9.3", "http://dl/3") + Item("9.10.0", "http://dl/10") + Item("9.9.9", "http://dl/9")), r));
  EXPECT_EQ(r.version, "9.10.0");
  EXPECT_EQ(r.download_url, "http://dl/10");
  EXPECT_EQ(r.title, "Version 9.10.0");
  EXPECT_EQ(r.notes_url, "http://notes/9.10.0");
  // The version may also stand in an element of its own.
  ASSERT_TRUE(update::ParseAppcast(
      Appcast("<item><sparkle:version>2.0</sparkle:version><enclosure url=\"http://dl/2\"/></item>"), r));
  // r still held 9.10.0 from the parse above; the lower 2.0 replaces it because the first
  // versioned item of a parse is taken without comparison.
  EXPECT_EQ(r.version, "2.0");
  EXPECT_FALSE(update::ParseAppcast(Appcast(""), r));
  EXPECT_FALSE(update::ParseAppcast(Appcast("<item><title>no version</title></item>"), r));
  EXPECT_FALSE(update::ParseAppcast("not xml <", r));
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/appcast.xml", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      std::lock_guard<std::mutex> lock(mutex_);
      user_agent_ = req.get_header_value("User-Agent");
      res.set_content(appcast_, "application/rss+xml");
    });
    // Binding first makes the port known before the server thread starts. The loop below waits
    // until the server runs, so that no request or stop() comes too early.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    update::SetAppDetails("Voxbee Ltd", "Voxbee", "9.9.2");
  }
  void TearDown() override {
    // Cleanup joins the checker while the server can still answer it; stop() then ends
    // listen_after_bind, without which the join below would block.
    update::Cleanup();
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The server's threads and the test share the appcast and the last user agent.
  void SetAppcast(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    appcast_ = text;
  }
  std::string UserAgent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_agent_;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string appcast_;
  std::atomic<int> hits_{0};
  std::string user_agent_;
};

TEST_F(UpdateCheckTest, ANewerReleaseIsReportedAndNothingIsDownloaded) {
  SetAppcast(Appcast(Item("9.9.1", Url("/old.exe")) + Item("9.10.0", Url("/new.exe"))));
  update::Release reported;
  std::atomic<int> calls{0};
  update::SetUpdateAvailableCallback([&](const update::Release& r) {
    reported = r;
    ++calls;
  });
  update::SetAppcastUrl(Url("/appcast.xml"));
  update::Init();
  update::CheckUpdateWithoutUi();
  update::Release found;
  EXPECT_EQ(update::WaitForCheck(10000, &found), update::CheckResult::kUpdateAvailable);
  EXPECT_EQ(found.version, "9.10.0");
  EXPECT_EQ(found.download_url, Url("/new.exe"));
  update::Cleanup();  // joins the checker, so the callback has run
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reported.version, "9.10.0");
  EXPECT_EQ(hits_, 1);  // the appcast only, never the installer
  EXPECT_EQ(UserAgent(), "Voxbee/9.9.2");
}

// No Cleanup runs between the rounds. The second check can start because the first has left
// kRunning, and it sets kRunning before returning, so the wait cannot pick up the first round's
// result.
TEST_F(UpdateCheckTest, TheSameOrAnOlderVersionIsUpToDate) {
  for (const char* version : {"9.9.2", "9.9.1"}) {
    SetAppcast(Appcast(Item(version, Url("/x.exe"))));
    update::SetAppcastUrl(Url("/appcast.xml"));
    update::Init();
    update::CheckUpdateWithoutUi();
    EXPECT_EQ(update::WaitForCheck(10000), update::CheckResult::kUpToDate) << version;
  }
}

TEST_F(UpdateCheckTest, FailuresAndMissingSetupAreReported) {
  update::SetAppcastUrl(Url("/appcast.xml"));
  update::CheckUpdateWithoutUi();  // before Init: nothing happens
  // The call returned without starting a thread, so even a wait of 0 ms sees the final state.
  EXPECT_EQ(update::WaitForCheck(0), update::CheckResult::kNotChecked);
  EXPECT_EQ(hits_, 0);
  update::Init();
  // No handler is registered for this path, so the server answers 404. The next appcast arrives
  // with 200 but names no release, which is a failure too, not kUpToDate.
  update::SetAppcastUrl(Url("/missing.xml"));
  update::CheckUpdateWithoutUi();
  EXPECT_EQ(update::WaitForCheck(10000), update::CheckResult::kFailed);
  SetAppcast("<rss><channel></channel></rss>");
  update::SetAppcastUrl(Url("/appcast.xml"));
  update::CheckUpdateWithoutUi();
  EXPECT_EQ(update::WaitForCheck(10000), update::CheckResult::kFailed);
  update::SetAppcastUrl("file:///etc/passwd");
  update::CheckUpdateWithoutUi();
  EXPECT_EQ(update::WaitForCheck(10000), update::CheckResult::kFailed);
}

}  // namespace

/*
 * Drives net::Perform against a real HTTP server on the loopback address, which the fixture starts
 * before each test and stops after it. Most tests fill a Request, collect the answer through
 * StringSink and compare the result with a table row or with what the server saw. The /echo
 * handler runs on a server thread and leaves its request in last_, which tests read through Last()
 * once Perform has returned.
 */
#include "platform/net/curl_request.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A loopback server with the paths the cases need; it records what the last request carried.
class CurlRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    // 307 makes the client repeat the method and the body; after a 302 libcurl would by default
    // turn the POST into a GET.
    server_.Post("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads while Last() is called from the test's.
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = req;
      res.set_header("X-Seen", "yes");
      // The answer spells out method and body, so a test can tell "POST a=1" from "GET " by the
      // reply alone.
      res.set_content(req.method + " " + req.body, "text/plain");
    };
    server_.Post("/echo", echo);
    server_.Put("/echo", echo);
    server_.Get("/echo", echo);
    // The system picks a free port, so test runs side by side do not collide. Binding comes before
    // the thread starts because Url() needs the number.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks until stop(), hence a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // The stop must come first: it ends listen_after_bind, without which the join would wait
    // forever.
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  httplib::Request Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  // Guarded by mutex_; holds only the latest request to /echo.
  httplib::Request last_;
};

TEST_F(CurlRequestTest, RedirectsFollowedOnlyWhenAsked) {
  struct Case {
    const char* path;
    bool post;
    long max_redirects;
    long status;
    const char* body;
  } cases[] = {
      {"/moved", false, 0, 302, ""},
      {"/moved", false, 3, 200, "hello"},
      // A POST that is not to follow never resends its body to where the answer points.
      {"/moved", true, 0, 307, ""},
      {"/moved", true, 3, 200, "POST token=1"},
  };
  for (const Case& c : cases) {
    std::string body;
    // Request keeps just a pointer to the body, so the string has to live until Perform returns.
    const std::string post = "token=1";
    net::Request r;
    r.url = Url(c.path);
    r.max_redirects = c.max_redirects;
    if (c.post) r.post_body = &post;
    r.sink = net::StringSink(body, 1 << 20);
    const net::Result result = net::Perform(r);
    EXPECT_EQ(result.code, CURLE_OK) << c.path << " " << c.max_redirects;
    EXPECT_EQ(result.status, c.status) << c.path << " " << c.max_redirects;
    // For the rows that stop at the redirect only the status is compared, not the body.
    if (c.status == 200) {
      EXPECT_EQ(body, c.body);
    }
  }
}

TEST_F(CurlRequestTest, WebOnlyRefusesOtherSchemes) {
  struct Case {
    std::string url;
    bool web_only;
    CURLcode code;
  } cases[] = {
      {"file:///etc/hostname", true, CURLE_UNSUPPORTED_PROTOCOL},
      {Url("/to-file"), true, CURLE_UNSUPPORTED_PROTOCOL},
      {Url("/hello"), true, CURLE_OK},
      {Url("/hello"), false, CURLE_OK},
  };
  for (const Case& c : cases) {
    std::string body;
    net::Request r;
    r.url = c.url;
    r.web_only = c.web_only;
    // Needed for the /to-file row: its first address is plain http and passes, so the refusal can
    // only come from following the redirect to file:.
    r.max_redirects = 3;
    r.sink = net::StringSink(body, 1 << 20);
    EXPECT_EQ(net::Perform(r).code, c.code) << c.url;
  }
}

// /big is 4096 bytes long, so the rows sit on both sides of each bound: a sink limit of 4096 just
// fits and 4095 is one short, and likewise for max_body. Only the sink's refusal sets the overflow
// flag; a refusal by declared length never reaches the sink.
TEST_F(CurlRequestTest, ReplyBounds) {
  struct Case {
    const char* path;
    size_t sink_limit;
    uint64_t max_body;
    CURLcode code;
    bool overflow;
  } cases[] = {
      {"/big", 4096, 0, CURLE_OK, false},
      {"/big", 4095, 0, CURLE_WRITE_ERROR, true},
      // A declared length above the bound is refused before any byte of the body.
      {"/big", 1 << 20, 4095, CURLE_FILESIZE_EXCEEDED, false},
      {"/big", 1 << 20, 4096, CURLE_OK, false},
  };
  for (const Case& c : cases) {
    std::string body;
    bool overflow = false;
    net::Request r;
    r.url = Url(c.path);
    r.sink = net::StringSink(body, c.sink_limit, &overflow);
    r.max_body = c.max_body;
    EXPECT_EQ(net::Perform(r).code, c.code) << c.sink_limit << " " << c.max_body;
    EXPECT_EQ(overflow, c.overflow) << c.sink_limit << " " << c.max_body;
    // Holds after a refusal as well, since a chunk that does not fit is not appended in part.
    EXPECT_LE(body.size(), c.sink_limit);
  }
}

TEST_F(CurlRequestTest, MethodHeadersAndUploadReachTheServer) {
  const std::string data = "0123456789";
  size_t offset = 0;
  std::string body, headers;
  net::Request r;
  r.url = Url("/echo");
  r.method = "POST";
  // "Expect:" with no value removes the header libcurl may add to uploads; the last check confirms
  // it.
  r.headers = {"X-Key: k1", "Expect:"};
  r.user_agent = "tester/1";
  r.referer = "http://site/";
  r.source = [&](char* buffer, size_t size) {
    // Once offset reaches 10 this gives 0, which tells libcurl the upload is complete.
    const size_t n = std::min(size, data.size() - offset);
    data.copy(buffer, n, offset);
    offset += n;
    return n;
  };
  r.upload_size = static_cast<int64_t>(data.size());
  r.sink = net::StringSink(body, 1 << 20);
  // append copies the line, which is needed because the view ends with the call.
  r.on_header = [&](std::string_view line) { headers.append(line); };
  const net::Result result = net::Perform(r);
  ASSERT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 200);
  // An upload would go out as PUT by default, so "POST" here shows that r.method took effect.
  EXPECT_EQ(body, "POST 0123456789");
  EXPECT_NE(headers.find("X-Seen: yes\r\n"), std::string::npos);
  const httplib::Request seen = Last();
  EXPECT_EQ(seen.get_header_value("X-Key"), "k1");
  EXPECT_EQ(seen.get_header_value("User-Agent"), "tester/1");
  EXPECT_EQ(seen.get_header_value("Referer"), "http://site/");
  EXPECT_FALSE(seen.has_header("Expect"));
}

TEST_F(CurlRequestTest, ConnectToKeepsTheHostName) {
  std::string body;
  const std::string port = std::to_string(port_);
  net::Request r;
  // Names under .invalid are reserved never to resolve, so the request can succeed only if
  // connect_to sends the connection to the loopback address.
  r.url = "http://bucket.example.invalid:" + port + "/echo";
  r.connect_to = {"bucket.example.invalid:" + port + ":127.0.0.1:" + port};
  r.sink = net::StringSink(body, 1 << 20);
  const net::Result result = net::Perform(r);
  ASSERT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(Last().get_header_value("Host"), "bucket.example.invalid:" + port);
}

// A callback that refuses or throws fails the transfer; nothing reaches libcurl's C frames.
TEST_F(CurlRequestTest, CallbacksEndTheTransfer) {
  struct Case {
    const char* name;
    bool throw_in_sink;
    bool refuse_progress;
    CURLcode code;
  } cases[] = {
      {"sink throws", true, false, CURLE_WRITE_ERROR},
      {"progress refuses", false, true, CURLE_ABORTED_BY_CALLBACK},
  };
  for (const Case& c : cases) {
    net::Request r;
    r.url = Url("/big");
    // Takes every chunk unless the row wants a throw, so that in the second row the failure can
    // come only from the progress callback.
    r.sink = [&](const char*, size_t n) -> size_t {
      if (c.throw_in_sink) throw std::runtime_error("sink");
      return n;
    };
    r.on_progress = [&](const net::Progress&) { return !c.refuse_progress; };
    EXPECT_EQ(net::Perform(r).code, c.code) << c.name;
  }
}

// A pooled handle serves one request after another, each with only its own settings.
TEST_F(CurlRequestTest, ReusedHandle) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  ASSERT_TRUE(handle);
  const std::string post = "a=1";
  std::string first, second;
  net::Request r1;
  r1.url = Url("/echo");
  r1.post_body = &post;
  r1.sink = net::StringSink(first, 1 << 20);
  EXPECT_EQ(net::Perform(r1, handle.get()).status, 200);
  // Without this the handle would still hold r1's post body, and the second request would go out
  // as a POST.
  net::ResetHandle(handle.get(), true);
  net::Request r2;
  r2.url = Url("/echo");
  r2.sink = net::StringSink(second, 1 << 20);
  EXPECT_EQ(net::Perform(r2, handle.get()).status, 200);
  EXPECT_EQ(first, "POST a=1");
  EXPECT_EQ(second, "GET ");
  // A null handle is reported as a failure; this overload does not make one of its own instead.
  EXPECT_EQ(net::Perform(r2, nullptr).code, CURLE_FAILED_INIT);
}

}  // namespace

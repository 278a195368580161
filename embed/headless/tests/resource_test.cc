/*
 * Drives resource loading from request to received body, with handlers, factories and providers
 * that answer from other threads. The scheme tests register a factory and fetch through it, once
 * with a handler that alternates data and waiting, once with streams whose announced length may be
 * wrong. The manager tests go through a client that hands its request hooks to a ResourceManager,
 * whose providers tag their answers so that the body tells who replied. Each browser test starts
 * and shuts down the whole library.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "embed/api/resource_loader.h"
#include "embed/api/resource_manager.h"
#include "embed/api/testing/made_stream.h"
#include "embed/api/threads.h"
#include "embed/headless/headless.h"

namespace embed {
namespace {

// Serves a fixed body, honouring "Range: bytes=a-b", and delivers it in small pieces with
// a pause after each, as a handler waiting for disk would.
class RangeHandler : public ResourceHandler {
 public:
  explicit RangeHandler(std::string body) : body_(std::move(body)) {}
  // Turns the header's inclusive range into the half-open one used below: "bytes=2-6" gives begin_
  // 2 and end_ 7, and "bytes=2-" leaves end_ at the body's size.
  bool ProcessRequest(RefPtr<Request> request, RefPtr<ResourceCallback> callback) override {
    EXPECT_TRUE(CurrentlyOn(ThreadId::kIO));
    std::string range = request->GetHeaderByName("range");
    end_ = body_.size();
    if (range.rfind("bytes=", 0) == 0) {
      // stoul stops at the dash, so the rest of the header need not be cut off first.
      begin_ = std::stoul(range.substr(6));
      auto dash = range.find('-');
      if (dash + 1 < range.size()) end_ = std::stoul(range.substr(dash + 1)) + 1;
      partial_ = true;
    }
    pos_ = begin_;
    // Continue comes from another thread and may arrive while this call is still returning, so all
    // the state is set before the post.
    PostTask(ThreadId::kFILE, [callback] { callback->Continue(); });
    return true;
  }
  void GetResponseHeaders(RefPtr<Response> response, int64_t& length, std::string&) override {
    response->SetMimeType("audio/wav");
    response->SetStatus(partial_ ? 206 : 200);
    if (partial_)
      response->SetHeaderByName("Content-Range",
                                "bytes " + std::to_string(begin_) + "-" + std::to_string(end_ - 1) + "/" +
                                    std::to_string(body_.size()),
                                true);
    // With 2 and 7 this is 5 bytes, while Content-Range names the last byte itself and so says
    // 2-6.
    length = int64_t(end_ - begin_);
  }
  // Gives one of three answers: false at the end, true with nothing read when the callback will
  // call again, and true with data. A ten-byte body leaves in pieces of 3, 3, 3 and 1 with a wait
  // after each.
  bool ReadResponse(void* out, int want, int& got, RefPtr<ResourceCallback> callback) override {
    got = 0;
    if (pos_ >= end_) return false;
    if (wait_) {
      // Cleared before the post, so that the read following Continue brings data and does not wait
      // again.
      wait_ = false;
      PostTask(ThreadId::kFILE, [callback] { callback->Continue(); });
      return true;
    }
    wait_ = true;
    // The end was ruled out above, so the remainder is at least 1 and the subtraction cannot wrap.
    size_t n = std::min<size_t>({size_t(want), end_ - pos_, 3});
    std::memcpy(out, body_.data() + pos_, n);
    pos_ += n;
    got = int(n);
    return true;
  }
  void Cancel() override {}

 private:
  std::string body_;
  // Positions in body_, with end_ one past the last byte to send; pos_ moves from begin_ to end_.
  size_t begin_ = 0, end_ = 0, pos_ = 0;
  bool partial_ = false, wait_ = false;
};

// Files of a stream handler by path: "/whole" from memory, "/shrunk" cut short.
class StreamFactory : public SchemeHandlerFactory {
 public:
  // Makes a new handler and stream for each request, since reading moves the stream.
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string&, RefPtr<Request> r) override {
    UrlParts url;
    ParseUrl(r->GetURL(), url);
    // This stream announces 200000 bytes and yields 70000, so the load has to end in an error
    // after the data it did get.
    if (url.path == "/shrunk")
      return MakeRef<StreamResourceHandler>("text/plain", MakeRef<testing::MadeStream>(200000, 70000));
    auto data = StreamReader::CreateForData("whole body", 10);
    // Two bytes are taken before the handler sees the stream; of "whole body" the 8 bytes "ole
    // body" remain, and that is the length to tell.
    char skipped[2];
    data->Read(skipped, 1, 2);  // told from where the stream stands
    return MakeRef<StreamResourceHandler>("text/plain", data);
  }
};

// What the handler tells of its length and what a sink receives.
class LengthSink : public ResponseSink {
 public:
  void OnResponse(RefPtr<Response>, int64_t length) override { told = length; }
  bool OnData(const char* data, size_t size) override {
    body.append(data, size);
    return true;
  }
  void OnComplete() override { done = true; }
  void OnError(ErrorCode code) override {
    // Stored before done, because the test reads this field as soon as it sees done set.
    error = code;
    done = true;
  }
  // The waiting test polls this flag. The other fields are plain and are read only after it turns
  // true, so it must be the last thing written.
  std::atomic<bool> done{false};
  // Starts at a value no case expects, so a response that never came cannot pass.
  int64_t told = -2;
  std::string body;
  ErrorCode error = ErrorCode::kNone;
};

class Factory : public SchemeHandlerFactory {
 public:
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string& scheme,
                                 RefPtr<Request>) override {
    EXPECT_EQ(scheme, "vbxapp");
    return MakeRef<RangeHandler>("0123456789");
  }
};

// Answers with its tag for URLs beginning with its prefix, asynchronously from FILE.
class TagProvider : public ResourceManager::Provider {
 public:
  TagProvider(std::string prefix, std::string tag) : prefix_(std::move(prefix)), tag_(std::move(tag)) {}
  // Returning false declines and leaves the request to the next provider; true promises an answer
  // through Continue later.
  bool OnRequest(RefPtr<ResourceManager::ProviderRequest> request) override {
    if (request->url().rfind(prefix_, 0) != 0) return false;
    // Built before the task is posted and copied into it. It names the URL as the manager passed
    // it on, which shows whether the filter was applied.
    std::string body = tag_ + " " + request->url() + " " + request->mime_type_resolver()(request->url());
    PostTask(ThreadId::kFILE, [request, body] {
      request->Continue(MakeRef<StreamResourceHandler>("text/plain", StreamReader::CreateForData(body.data(), body.size())));
    });
    return true;
  }

 private:
  std::string prefix_, tag_;
};

// Passes both resource hooks to one manager, so that what it decides before the load is still
// known when a handler is asked for.
class ManagedClient : public Client, public RequestHandler {
 public:
  ManagedClient() : manager_(ResourceManager::Create()) {}
  RequestHandler* GetRequestHandler() override { return this; }
  ReturnValue OnBeforeResourceLoad(RefPtr<Browser> b, RefPtr<Frame> f, RefPtr<Request> r,
                                   RefPtr<RequestCallback> cb) override {
    return manager_->OnBeforeResourceLoad(b, f, r, cb);
  }
  RefPtr<ResourceHandler> GetResourceHandler(RefPtr<Browser> b, RefPtr<Frame> f, RefPtr<Request> r) override {
    return manager_->GetResourceHandler(b, f, r);
  }
  RefPtr<ResourceManager> manager_;
};

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Initialize(Settings(), nullptr));
    client_ = MakeRef<ManagedClient>();
    browser_ = CreateBrowserSync(WindowInfo(), client_, "", BrowserSettings());
  }
  void TearDown() override {
    // The browser is let go while the library still runs.
    browser_ = nullptr;
    Shutdown();
  }
  RefPtr<ManagedClient> client_;
  RefPtr<Browser> browser_;
};

TEST(StreamReaderTest, MemoryStreamReadsWhatItHolds) {
  char out[8] = {};
  // No data and no size is a valid, empty stream, already at its end after a read.
  auto empty = StreamReader::CreateForData(nullptr, 0);
  EXPECT_EQ(0u, empty->Read(out, 1, sizeof(out)));
  EXPECT_EQ(0u, empty->Read(nullptr, 1, 0));
  EXPECT_TRUE(empty->Eof());
  auto bytes = StreamReader::CreateForData("abcde", 5);
  EXPECT_EQ(2u, bytes->Read(out, 2, 4));  // whole items only
  EXPECT_EQ(0, std::memcmp(out, "abcd", 4));
  // The item read above left the odd fifth byte unread; it comes out here once the item size is 1.
  EXPECT_EQ(1u, bytes->Read(out, 1, 4));
  EXPECT_EQ(0u, bytes->Read(out, 1, 4));
}

TEST_F(ResourceTest, SchemeHandlerStreamsRangesInPieces) {
  RegisterSchemeHandlerFactory("vbxapp", "webapps", MakeRef<Factory>());
  auto whole = headless::Fetch(browser_, "vbxapp://webapps/a.wav");
  EXPECT_EQ(whole.error, ErrorCode::kNone);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");

  // The name is written in another case than the handler asks for, and the host below in another
  // case than the factory was registered with; both have to match.
  HeaderMap range{{"Range", "bytes=2-6"}};
  auto part = headless::Fetch(browser_, "vbxapp://WebApps/a.wav", range);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "23456");
  EXPECT_EQ(part.headers.find("content-range")->second, "bytes 2-6/10");

  // A custom scheme without a matching factory is an unknown scheme, while plain http fails at
  // resolving the host.
  EXPECT_EQ(headless::Fetch(browser_, "vbxapp://other/a.wav").error, ErrorCode::kUnknownUrlScheme);
  EXPECT_EQ(headless::Fetch(browser_, "http://webapps/a.html").error, ErrorCode::kNameNotResolved);
}

// A stream's answer tells its length, and one that ends short of it fails: a file cut while
// read never passes for whole.
TEST_F(ResourceTest, StreamAnswersTellTheirLengthAndFailWhenCutShort) {
  RegisterSchemeHandlerFactory("vbxapp", "webapps", MakeRef<StreamFactory>());
  const struct {
    const char* url;
    int64_t told;
    size_t received;
    ErrorCode error;
  } kCases[] = {
      {"vbxapp://webapps/whole", 8, 8, ErrorCode::kNone},
      {"vbxapp://webapps/shrunk", 200000, 70000, ErrorCode::kFailed},
  };
  for (const auto& c : kCases) {
    auto request = Request::Create();
    request->SetURL(c.url);
    auto sink = MakeRef<LengthSink>();
    // The job finishes on other threads, and being idle here does not mean they are, hence the
    // loop on done.
    ResourceJob::Start(browser_, nullptr, nullptr, request, sink);
    while (!sink->done) headless::RunUntilIdle();
    EXPECT_EQ(sink->told, c.told) << c.url;
    EXPECT_EQ(sink->body.size(), c.received) << c.url;
    EXPECT_EQ(sink->error, c.error) << c.url;
  }
  EXPECT_EQ(headless::Fetch(browser_, "vbxapp://webapps/whole").body, "ole body");
}

TEST_F(ResourceTest, ManagerFiltersThenAsksProvidersInOrder) {
  auto m = client_->manager_;
  m->SetUrlFilter([](const std::string& url) {
    return url == "http://sso/login?code=1" ? std::string("http://webapps/web/sso_success.html") : url;
  });
  // Added before the provider of order 0, yet asked after it. The third one shares order 10 and
  // prefix with this one and must never win, as the earlier one added goes first.
  m->AddProvider(new TagProvider("http://webapps/", "late"), 10, "");
  m->AddProvider(new TagProvider("http://webapps/web/", "early"), 0, "first");
  m->AddProvider(new TagProvider("http://webapps/", "same-order-later"), 10, "");
  // Lets work posted by AddProvider run before the first fetch.
  headless::RunUntilIdle();

  EXPECT_EQ(headless::Fetch(browser_, "http://webapps/web/a.css").body, "early http://webapps/web/a.css text/css");
  // The query must not hide the extension when the type is worked out.
  EXPECT_EQ(headless::Fetch(browser_, "http://webapps/img/b.png?x=1").body,
            "late http://webapps/img/b.png?x=1 image/png");
  EXPECT_EQ(headless::Fetch(browser_, "http://sso/login?code=1").body,
            "early http://webapps/web/sso_success.html text/html");

  // The identifier takes out only the provider of order 0; the URL it used to answer now falls to
  // the next one with a fitting prefix.
  m->RemoveProviders("first");
  headless::RunUntilIdle();
  EXPECT_EQ(headless::Fetch(browser_, "http://webapps/web/a.css").body, "late http://webapps/web/a.css text/css");
  // No provider answers and no factory serves the scheme: the request fails.
  EXPECT_EQ(headless::Fetch(browser_, "http://elsewhere/x").error, ErrorCode::kNameNotResolved);
}

}  // namespace
}  // namespace embed

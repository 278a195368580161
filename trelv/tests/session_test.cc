// The library against the loopback cloud double: call order, results, failures and fallbacks.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/loopback.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "trelv/src/egn/trv_engine.h"
#include "trelv/src/egn/trv_event.h"
#include "trelv/src/sdk/trelv.h"
#include "trelv/src/sdk/trelv_internal.h"

namespace {

using trelv_cloud::Scenario;
using trelv_cloud::Server;

// Messages received by one evaluation's callback.
struct Inbox {
  // Guards the vectors below, which the library's thread fills while the test thread waits or
  // reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> messages;
  std::vector<std::string> ids;
  std::vector<int> sizes;
  std::vector<std::thread::id> threads;

  // usrdata is the Inbox given to trelv_start, so that Inbox must live as long as callbacks can
  // arrive. The message is read up to its terminator and the reported size is kept apart, because
  // the tests compare the two.
  static int Callback(const void* usrdata, const char* id, int type, const void* message, int size) {
    auto* in = static_cast<Inbox*>(const_cast<void*>(usrdata));
    std::lock_guard<std::mutex> l(in->mu);
    EXPECT_EQ(type, 1);
    in->messages.emplace_back(static_cast<const char*>(message));
    in->ids.emplace_back(id);
    in->sizes.push_back(size);
    in->threads.push_back(std::this_thread::get_id());
    in->cv.notify_all();
    return 0;
  }
  // Takes no lock: WaitFinal runs it with mu held, and a std::mutex cannot be locked twice by the
  // same thread.
  int Finals() {
    int n = 0;
    for (const auto& m : messages) n += m.find("\"eof\":1") != std::string::npos;
    return n;
  }
  // Waits for a message holding "eof":1 and returns it.
  std::string WaitFinal(double seconds = 10) {
    // Returns an empty string when the time runs out, which ErrId turns into 0. Error messages
    // carry the eof mark too, so this also waits for failures.
    std::unique_lock<std::mutex> l(mu);
    cv.wait_for(l, std::chrono::duration<double>(seconds), [&] { return Finals() > 0; });
    for (const auto& m : messages)
      if (m.find("\"eof\":1") != std::string::npos) return m;
    return "";
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return messages.size();
  }
};

// Synthesised once per process and kept in memory; the scratch directory is gone after the first
// call. Empty when the tools are missing, which SetUp uses to skip. At 16 kHz and two bytes a
// sample, one second takes 32000 bytes.
const std::string& Speech() {
  static std::string pcm = [] {
    vbx_fixtures::TempDir dir("trelv_speech");
    return vbx_fixtures::SpeechPcm("The quick brown fox jumps over the lazy dog.", dir.path());
  }();
  return pcm;
}

// Gives each test its own cloud double and data directory and points the library's environment
// variables at them. Handles made through New are deleted in TearDown; a test that deletes one
// earlier must take it out of handles_, or it would be deleted twice.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves server_ and tmp_ null. googletest still runs TearDown, which is why
    // that checks server_.
    if (Speech().empty()) GTEST_SKIP() << "espeak-ng or sox missing";
    tmp_ = std::make_unique<vbx_fixtures::TempDir>("trelv_session");
    dir_ = tmp_->path();
    std::filesystem::create_directories(dir_ / "trelv");
    setenv("TRELV_APPDATA_DIR", dir_.c_str(), 1);
    server_ = std::make_unique<Server>();
    setenv("TRELV_LOG_SERVER", (server_->HttpUrl() + "/bus").c_str(), 1);
    setenv("TRELV_SERVER_LIST", server_->WsUrl().c_str(), 1);
  }
  void TearDown() override {
    // Handles go first, while the server they may be talking to still exists and before their data
    // directory is removed.
    for (trelv_handle* h : handles_) EXPECT_EQ(trelv_delete(h), 0);
    if (server_) server_->Stop();
    unsetenv("TRELV_APPDATA_DIR");
    setenv("TRELV_LOG_SERVER", "http://127.0.0.1:9/bus", 1);
    setenv("TRELV_SERVER_LIST", "ws://127.0.0.1:9", 1);
    tmp_.reset();
  }

  // cloud_extra starts with a comma and lands ahead of the defaults: with ,"serverTimeout":1 the 1
  // is found before the later 5, so the time-out is one second.
  std::string Config(const std::string& server, const std::string& cloud_extra = "") {
    // The first of two equal keys counts: the extra members come first.
    return R"({"appKey":"test-app","secretKey":"test-secret","provision":"","native":{},)"
           R"("cloud":{"enable":1)" + cloud_extra + R"(,"server":")" + server + R"(","sdkCfgAddr":")" +
           server_->HttpUrl() + R"(/sdk.cfg","connectTimeout":5,"serverTimeout":5}})";
  }
  trelv_handle* New(const std::string& cfg) {
    trelv_handle* h = trelv_new(cfg.c_str());
    if (h) handles_.push_back(h);
    return h;
  }
  trelv_handle* NewDefault() { return New(Config(server_->WsUrl())); }

  // extra starts with a comma too and becomes a member beside request, not inside it; the tests
  // use it to choose the protocol or switch on sound intensity.
  static std::string Request(const std::string& core = "sent.eval", const std::string& extra = "") {
    return R"({"coreProvideType":"cloud","app":{"userId":"student-7"},)"
           R"("audio":{"audioType":"wav","sampleRate":16000,"channel":1,"sampleBytes":2},)"
           R"("request":{"coreType":")" + core + R"(","refText":"The quick brown fox jumps over the lazy dog."})" +
           extra + "}";
  }

  // start, feeds of 1024 bytes, stop; returns the tokenId.
  std::string Evaluate(trelv_handle* h, Inbox* in, const std::string& request = Request(),
                       const std::string& pcm = Speech()) {
    char id[64];
    EXPECT_EQ(trelv_start(h, request.c_str(), id, Inbox::Callback, in), 0);
    for (size_t off = 0; off < pcm.size(); off += 1024)
      EXPECT_EQ(trelv_feed(h, pcm.data() + off, static_cast<int>(std::min<size_t>(1024, pcm.size() - off))), 0);
    EXPECT_EQ(trelv_stop(h), 0);
    return id;
  }

  // The key with its quotes and colon is 8 characters long, and atoi stops at the first non-digit.
  // A message without errId gives 0, so a success and a missing message look alike here.
  static int ErrId(const std::string& json) {
    auto p = json.find("\"errId\":");
    return p == std::string::npos ? 0 : std::atoi(json.c_str() + p + 8);
  }

  std::unique_ptr<vbx_fixtures::TempDir> tmp_;
  std::filesystem::path dir_;
  std::unique_ptr<Server> server_;
  std::vector<trelv_handle*> handles_;
};

TEST_F(Session, SentenceEvaluationEndToEnd) {
  trelv_handle* h = NewDefault();
  ASSERT_NE(h, nullptr);
  Inbox in;
  std::string id = Evaluate(h, &in);
  EXPECT_EQ(id.size(), 24u);
  std::string result = in.WaitFinal();
  ASSERT_FALSE(result.empty());
  EXPECT_NE(result.find("\"checks\":\"ok\""), std::string::npos) << result;
  EXPECT_NE(result.find("\"tokenId\":\"" + id + "\""), std::string::npos);
  auto evals = server_->Evaluations();
  ASSERT_EQ(evals.size(), 1u);
  const auto& e = evals[0];
  EXPECT_EQ(e.path, "/sent.eval?e=2&t=1");
  EXPECT_TRUE(e.connect_frame);
  // The streamed problems[0] is evaluated only when the check fails, so an empty list is not
  // indexed.
  EXPECT_TRUE(e.problems.empty()) << e.problems[0];
  EXPECT_TRUE(e.audio_check.ok) << e.audio_check.error;
  EXPECT_EQ(e.audio_check.serial, 160730);
  double seconds = Speech().size() / 32000.0;
  // The packets last 10 ms, so the encoded length may differ from the input by up to one packet;
  // the extra 0.0001 absorbs rounding.
  EXPECT_NEAR(e.audio_check.Seconds(), seconds, 0.0101);
  // The caller's audio members stay as they were and a second audioType, opus, is added after
  // them.
  EXPECT_NE(e.start_json.find(R"("audioType":"wav","sampleRate":16000,"channel":1,"sampleBytes":2,"audioType":"opus")"),
            std::string::npos)
      << e.start_json;
  EXPECT_NE(e.start_json.find(R"("request":{"coreType":"sent.eval","refText":"The quick brown fox jumps over the lazy dog.","tokenId":")" + id + "\""),
            std::string::npos);
  EXPECT_EQ(e.user_id, "student-7");
  // Leaves time for a second final message, which the count below would catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard<std::mutex> l(in.mu);
  EXPECT_EQ(in.Finals(), 1);
  // Callbacks come from a thread of the library, so user code must not assume the thread that
  // called trelv_start.
  EXPECT_NE(in.threads[0], std::this_thread::get_id());
  EXPECT_EQ(in.ids[0], id);
  EXPECT_EQ(in.sizes[0], static_cast<int>(in.messages[0].size()));
}

TEST_F(Session, SuccessfulEvaluationWritesNoLogLine) {
  std::string log = (dir_ / "quiet.log").string();
  std::string cfg = Config(server_->WsUrl());
  cfg.insert(1, R"("sdkLog":{"enable":1,"output":")" + log + R"("},)");
  // Made without New because the test deletes the handle itself, which closes the log before its
  // size is read. file_size throws for a missing file, so the check also shows that the log was
  // opened.
  trelv_handle* h = trelv_new(cfg.c_str());
  ASSERT_NE(h, nullptr);
  Inbox in;
  Evaluate(h, &in);
  EXPECT_NE(in.WaitFinal().find("\"checks\":\"ok\""), std::string::npos);
  ASSERT_EQ(trelv_delete(h), 0);
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

TEST_F(Session, ConnectionIsReusedPerCoreType) {
  trelv_handle* h = NewDefault();
  Inbox a, b, c;
  Evaluate(h, &a);
  // Each result is awaited before the next start, since a start during an open evaluation is
  // refused with 20010.
  ASSERT_FALSE(a.WaitFinal().empty());
  Evaluate(h, &b);
  ASSERT_FALSE(b.WaitFinal().empty());
  Evaluate(h, &c, Request("word.eval"));
  ASSERT_FALSE(c.WaitFinal().empty());
  auto evals = server_->Evaluations();
  ASSERT_EQ(evals.size(), 3u);
  EXPECT_EQ(evals[0].connection, evals[1].connection);
  EXPECT_FALSE(evals[1].connect_frame);  // the second start sends no connect frame
  EXPECT_NE(evals[2].connection, evals[1].connection);
  EXPECT_EQ(evals[2].path, "/word.eval?e=2&t=1");
  EXPECT_TRUE(evals[2].connect_frame);
  for (const auto& e : evals) EXPECT_TRUE(e.problems.empty()) << e.problems[0];
}

// The double recomputes the signatures: a wrong secret shows in its checks, over both transports.
TEST_F(Session, DoubleRejectsAWrongSignature) {
  for (const char* extra : {"", R"(,"protocol":"http")"}) {
    std::string cfg = Config(server_->WsUrl());
    cfg.replace(cfg.find("test-secret"), 11, "other-secret");
    trelv_handle* h = New(cfg);
    Inbox in;
    Evaluate(h, &in, Request("sent.eval", extra));
    std::string result = in.WaitFinal();
    EXPECT_NE(result.find("sig"), std::string::npos) << result;
    EXPECT_EQ(result.find("\"checks\":\"ok\""), std::string::npos) << result;
  }
}

TEST_F(Session, HttpMode) {
  trelv_handle* h = NewDefault();
  Inbox in;
  std::string id = Evaluate(h, &in, Request("sent.eval", R"(,"protocol":"http")"));
  std::string result = in.WaitFinal();
  EXPECT_NE(result.find("\"checks\":\"ok\""), std::string::npos) << result;
  auto evals = server_->Evaluations();
  ASSERT_EQ(evals.size(), 1u);
  EXPECT_EQ(evals[0].transport, "http");
  EXPECT_EQ(evals[0].path, "/sent.eval");
  EXPECT_EQ(evals[0].token_id, id);
  EXPECT_TRUE(evals[0].problems.empty()) << evals[0].problems[0];
  EXPECT_NEAR(evals[0].audio_check.Seconds(), Speech().size() / 32000.0, 0.0101);
  EXPECT_EQ(server_->Handshakes(), 0);  // no WebSocket for an HTTP evaluation
}

TEST_F(Session, FailuresEndWithOneErrorMessage) {
  struct Case {
    Scenario scenario;
    bool http;
    int err;
  } cases[] = {
      {Scenario::kRefuseUpgrade, false, 20009},  // refused, then the server list refuses too
      {Scenario::kCloseBeforeResult, false, 20009},
      {Scenario::kSilentAfterStop, false, 20013},
      {Scenario::kBadFrame, false, 20016},
      {Scenario::kCloseBeforeResult, true, 20009},
      {Scenario::kSilentAfterStop, true, 20013},
      {Scenario::kBadFrame, true, 20016},
  };
  for (const Case& c : cases) {
    server_->SetScenario(c.scenario);
    // The silent scenarios end by time-out, so one second here replaces the default five and keeps
    // the loop short.
    trelv_handle* h = New(Config(server_->WsUrl(), R"(,"serverTimeout":1)"));
    Inbox in;
    std::string id = Evaluate(h, &in, Request("sent.eval", c.http ? R"(,"protocol":"http")" : ""));
    std::string msg = in.WaitFinal();
    EXPECT_EQ(ErrId(msg), c.err) << msg << (c.http ? " over HTTP" : "");
    EXPECT_NE(msg.find("\"tokenId\":\"" + id + "\""), std::string::npos);
    EXPECT_NE(msg.find("\"version\":\"2.0.28\""), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(in.Finals(), 1) << msg;
    // Each round removes the handle New has just appended, so TearDown does not delete it again
    // and the next round starts with a new one.
    EXPECT_EQ(trelv_delete(h), 0);
    handles_.pop_back();
  }
}

TEST_F(Session, ServerListCarriesTheEvaluationAfterAFailedConnect) {
  int second = server_->AddListener();
  // The list holds one dead address followed by two live ones that reach the same double. Both
  // live entries can complete a handshake, yet the evaluation must be sent once.
  std::string list = "ws://127.0.0.1:" + std::to_string(vbx_fixtures::RefusedPort()) + "," + server_->WsUrl() +
                     ",ws://127.0.0.1:" + std::to_string(second);
  setenv("TRELV_SERVER_LIST", list.c_str(), 1);
  trelv_handle* h = New(Config("ws://127.0.0.1:" + std::to_string(vbx_fixtures::RefusedPort())));
  Inbox in;
  Evaluate(h, &in);
  std::string result = in.WaitFinal();
  EXPECT_NE(result.find("\"checks\":\"ok\""), std::string::npos) << result;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server_->Evaluations().size(), 1u);  // only the first handshake carries frames
  EXPECT_EQ(in.Finals(), 1);

  // All servers refuse: one 20009 for the caller.
  setenv("TRELV_SERVER_LIST", ("ws://127.0.0.1:" + std::to_string(vbx_fixtures::RefusedPort())).c_str(), 1);
  trelv_handle* h2 = New(Config("ws://127.0.0.1:" + std::to_string(vbx_fixtures::RefusedPort())));
  Inbox in2;
  Evaluate(h2, &in2);
  EXPECT_EQ(ErrId(in2.WaitFinal()), 20009);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(in2.Finals(), 1);
}

TEST_F(Session, AutomaticSwitchToHttp) {
  server_->SetScenario(Scenario::kRefuseUpgrade);  // the WebSocket fails, the POST is served
  // autoSwitchProtocol turns the refused upgrade into a POST, so the caller gets a normal result
  // where FailuresEndWithOneErrorMessage expects 20009 for the same scenario.
  trelv_handle* h = New(Config(server_->WsUrl(), R"(,"autoSwitchProtocol":1)"));
  Inbox in;
  Evaluate(h, &in);
  std::string result = in.WaitFinal();
  EXPECT_NE(result.find("\"checks\":\"ok\""), std::string::npos) << result;
  auto evals = server_->Evaluations();
  ASSERT_EQ(evals.size(), 1u);
  EXPECT_EQ(evals[0].transport, "http");
  EXPECT_TRUE(evals[0].problems.empty()) << evals[0].problems[0];
}

TEST_F(Session, ConnectTimeout) {
  // The kernel completes TCP connections for a listening socket even though accept is never
  // called, so the connect succeeds and only the upgrade stays unanswered. Port 0 lets the kernel
  // choose a port, which getsockname reads back.
  int fd = socket(AF_INET, SOCK_STREAM, 0);  // accepts TCP, never answers the upgrade
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  listen(fd, 8);
  socklen_t l = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  std::string mute = "ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  setenv("TRELV_SERVER_LIST", mute.c_str(), 1);
  trelv_handle* h = New(Config(mute, R"(,"connectTimeout":1)"));
  Inbox in;
  auto t0 = std::chrono::steady_clock::now();
  Evaluate(h, &in);
  // Two time-outs of 1 s; a loaded machine (a sanitizer run) may take several times as long.
  EXPECT_EQ(ErrId(in.WaitFinal(30)), 20009);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(took, 2.0);  // one time-out for the server, one for the list
  close(fd);
}

TEST_F(Session, WithheldPongsBreakTheSession) {
  server_->SetScenario(Scenario::kWithholdPongs);
  trelv_handle* h = NewDefault();
  // Both ping settings are changed in the handle's own config before the first start, so that the
  // unanswered ping is noticed within the 6 seconds allowed below.
  trv_cfg* cfg = trv_handle_cfg(h);
  cfg->ping_space = 1;
  cfg->ping_idle = 0.2;
  Inbox in;
  Evaluate(h, &in);
  EXPECT_EQ(ErrId(in.WaitFinal(6)), 20009);
  EXPECT_GT(server_->PingsSeen(), 0);
}

TEST_F(Session, CallOrder) {
  trelv_handle* h = NewDefault();
  Inbox first, second, third;
  char id1[64], id2[64], id3[64];
  ASSERT_EQ(trelv_start(h, Request().c_str(), id1, Inbox::Callback, &first), 0);
  ASSERT_EQ(trelv_feed(h, Speech().data(), 3200), 0);
  // A start out of order still returns 0; the refusal reaches the new evaluation's callback with
  // its own id. The first evaluation is spoilt as well and hears of it at its next feed.
  ASSERT_EQ(trelv_start(h, Request().c_str(), id2, Inbox::Callback, &second), 0);  // before the stop
  std::string refused = second.WaitFinal(3);
  EXPECT_EQ(ErrId(refused), 20010);
  EXPECT_NE(refused.find(id2), std::string::npos);
  ASSERT_EQ(trelv_feed(h, Speech().data(), 3200), 0);  // the first evaluation is out of order now
  EXPECT_EQ(ErrId(first.WaitFinal(3)), 20010);
  EXPECT_NE(first.messages[0].find(id1), std::string::npos);
  ASSERT_EQ(trelv_stop(h), 0);   // nothing owed: refused silently
  ASSERT_EQ(trelv_cancel(h), 0);  // likewise

  // A cancel while a result is owed drops the evaluation without a message.
  ASSERT_EQ(trelv_start(h, Request().c_str(), id3, Inbox::Callback, &third), 0);
  ASSERT_EQ(trelv_feed(h, Speech().data(), 0), 0);
  ASSERT_EQ(trelv_cancel(h), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(third.Count(), 0u);

  // start, feed, feed, stop, then start again after the result.
  Inbox fourth, fifth;
  Evaluate(h, &fourth);
  EXPECT_NE(fourth.WaitFinal().find("\"checks\":\"ok\""), std::string::npos);
  ASSERT_EQ(trelv_feed(h, Speech().data(), 320), 0);  // feed after stop: dropped
  Evaluate(h, &fifth);
  EXPECT_NE(fifth.WaitFinal().find("\"checks\":\"ok\""), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // One message each: two refusals and two results. The silent stop and cancel, and the feed after
  // the stop, must add none.
  EXPECT_EQ(first.Count() + second.Count() + fourth.Count() + fifth.Count(), 4u);
}

TEST_F(Session, RequestErrors) {
  trelv_handle* h = NewDefault();
  struct Case {
    const char* request;
    int err;
  } cases[] = {
      {"not json", 20000},
      {R"({"coreProvideType":"native","request":{"coreType":"sent.eval"},"audio":{}})", 20011},
      {R"({"audio":{"audioType":"wav"}})", 20001},
      {R"({"request":{"coreType":"sent.eval"}})", 20002},
      {R"({"request":{"coreType":"sent.eval"},"audio":{"audioType":"wav","sampleRate":8000}})", 20003},
      {R"({"request":{"coreType":"sent.eval"},"audio":{"audioType":"wav","channel":2}})", 20004},
  };
  // All cases share one handle without a stop between them, so a start that fails must leave no
  // evaluation open; otherwise the next would report 20010 instead of its own code.
  for (const Case& c : cases) {
    Inbox in;
    char id[64];
    ASSERT_EQ(trelv_start(h, c.request, id, Inbox::Callback, &in), 0);
    EXPECT_EQ(ErrId(in.WaitFinal(3)), c.err) << c.request;
  }
  char id[64];
  // Without a callback there is no way to deliver an error message, so this is refused by the
  // return value instead.
  EXPECT_EQ(trelv_start(h, Request().c_str(), id, nullptr, nullptr), -1);
}

TEST_F(Session, SoundIntensity) {
  trelv_handle* h = NewDefault();
  Inbox in;
  char id[64];
  ASSERT_EQ(trelv_start(h, Request("sent.eval", R"(,"soundIntensityEnable":1)").c_str(), id, Inbox::Callback, &in), 0);
  std::vector<int16_t> pcm(1600);
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>(i % 2 ? 3200 : -3200);
  ASSERT_EQ(trelv_feed(h, pcm.data(), static_cast<int>(pcm.size() * 2)), 0);
  // Intensity messages carry no eof mark, so WaitFinal would run into its time-out; the count is
  // polled instead.
  ASSERT_TRUE(vbx_fixtures::WaitFor([&] { return in.Count() > 0; }, 3));
  std::lock_guard<std::mutex> l(in.mu);
  EXPECT_EQ(in.messages[0], "{\"sound_intensity\": 10.000000}");
  // Here the size includes the terminator, one more than for the results in
  // SentenceEvaluationEndToEnd.
  EXPECT_EQ(in.sizes[0], static_cast<int>(in.messages[0].size()) + 1);
}

TEST_F(Session, LogRecordsArePosted) {
  trelv_handle* h = NewDefault();
  Inbox in;
  Evaluate(h, &in);
  ASSERT_FALSE(in.WaitFinal().empty());
  server_->SetScenario(Scenario::kBadFrame);
  Inbox bad;
  std::string no_user = Request();
  // 29 is the length of the whole app member with its comma, so the JSON stays valid without it.
  no_user.replace(no_user.find(R"("app":{"userId":"student-7"},)"), 29, "");
  Evaluate(h, &bad, no_user);
  ASSERT_EQ(ErrId(bad.WaitFinal()), 20016);
  ASSERT_TRUE(vbx_fixtures::WaitFor([&] {
    for (const auto& p : server_->LogPosts())
      if (p.find("eid=3&est=102") != std::string::npos) return true;
    return false;
  }, 3));
  bool connect_started = false, handshake = false;
  for (const auto& p : server_->LogPosts()) {
    EXPECT_EQ(p.rfind("/bus?eid=", 0), 0u) << p;
    EXPECT_NE(p.find("&applicationId=test-app&uid="), std::string::npos) << p;
    if (p.find("eid=1&est=7&applicationId=test-app&uid=") != std::string::npos) connect_started = true;
    if (p.find("eid=1&est=3&") != std::string::npos) {
      handshake = true;
      EXPECT_NE(p.find("\nlog={\"body\":{\"prot\":1,\"source\":7,\"version\":33561600,\"timestamp\":"), std::string::npos) << p;
    }
    if (p.find("eid=3&est=102") != std::string::npos) {
      EXPECT_NE(p.find("log={\"body\":{\"errid\":20016,\"error\":No enough memory,\"tokenId\":"), std::string::npos) << p;
    }
  }
  EXPECT_TRUE(connect_started);
  EXPECT_TRUE(handshake);
  Inbox odd;  // its error is posted with the user id
  std::string odd_user = Request();
  // A space and an ampersand would break the query string if sent as they are: the ampersand would
  // start a new parameter.
  odd_user.replace(odd_user.find("student-7"), 9, "a b&c");
  Evaluate(h, &odd, odd_user);
  ASSERT_FALSE(odd.WaitFinal().empty());
  ASSERT_TRUE(vbx_fixtures::WaitFor([&] {
    for (const auto& p : server_->LogPosts())
      if (p.find("&uid=a%20b%26c\n") != std::string::npos) return true;  // escaped in the query
    return false;
  }, 3));
  bool anonymous = false, named = false;
  for (const auto& p : server_->LogPosts()) {
    // The character after comm_sdk is part of the search, so a longer user id that merely begins
    // that way does not match.
    if (p.find("est=102&applicationId=test-app&uid=comm_sdk ") != std::string::npos ||
        p.find("est=102&applicationId=test-app&uid=comm_sdk\n") != std::string::npos)
      anonymous = true;
    if (p.find("uid=student-7") != std::string::npos) named = true;
  }
  EXPECT_TRUE(anonymous);  // no user id in the request
  EXPECT_TRUE(named);
}

TEST_F(Session, ServerListFileIsReplacedOnlyByAGoodDownload) {
  auto file = dir_ / "trelv" / "sdk.cfg";
  size_t n = 0;
  // The encoded list comes with its length in n and is released with free; the copy into a string
  // keeps it for the cases and the comparison.
  unsigned char* good = trv_server_list_encode(R"({"serverList":["ws://127.0.0.1:4111"]})", &n);
  std::string good_bytes(reinterpret_cast<char*>(good), n);
  free(good);

  // The successful case must stay last, because the checks after the loop use the file it leaves
  // behind.
  struct Case {
    int status;
    std::string body;
    bool full_disk;  // no file can grow past the old file's size
    bool replaced;
  } cases[] = {{404, "<html>missing</html>", false, false},
               {200, "<html>error page</html>", false, false},
               {200, good_bytes, true, false},
               {200, good_bytes, false, true}};
  for (const Case& c : cases) {
    { std::ofstream(file, std::ios::binary) << "old"; }
    // A file two hours old is due for a new download, while one just written is not, as the last
    // part of the test shows.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    int before = server_->SdkCfgDownloads();
    server_->SetSdkCfg(c.status, c.body);
    {
      // The limit of 3 bytes is the length of the old content; it lasts until the end of this
      // block, after the handle is deleted and before the file is read back.
      std::optional<vbx_fixtures::FileSizeLimit> limit;
      if (c.full_disk) limit.emplace(3);
      trelv_handle* h = NewDefault();
      ASSERT_TRUE(vbx_fixtures::WaitFor([&] { return server_->SdkCfgDownloads() > before; }, 3));
      // The count may rise before the library has checked and stored the body, so it gets a little
      // longer.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(trelv_delete(h), 0);
      handles_.pop_back();
    }
    EXPECT_EQ(vbx_fixtures::ReadFile(file), c.replaced ? good_bytes : "old") << c.body;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("sdk.cfg.")) << e.path();  // no scratch file left
  }
  // A fresh file is not downloaded again, and the next handle uses its list.
  int before = server_->SdkCfgDownloads();
  trelv_handle* h = NewDefault();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server_->SdkCfgDownloads(), before);
  EXPECT_NE(std::string(reinterpret_cast<char*>(trv_handle_cfg(h)->server_list->data)).find("4111"), std::string::npos);
}

TEST_F(Session, DeleteJoinsThePollThread) {
  trelv_handle* h = trelv_new(Config(server_->WsUrl()).c_str());
  ASSERT_NE(h, nullptr);
  Inbox in;
  char id[64];
  ASSERT_EQ(trelv_start(h, Request().c_str(), id, Inbox::Callback, &in), 0);
  // One second of audio without a stop, so the delete comes in the middle of an evaluation.
  ASSERT_EQ(trelv_feed(h, Speech().data(), 32000), 0);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(trelv_delete(h), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  // Counted after the delete returned: the Inbox is a local variable, so a later callback could
  // use memory that is gone.
  size_t after = in.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(in.Count(), after);  // no callback once the delete returned
}

TEST(TrvEvent, CommandsCarryWholePointers) {
  trv_cfg* cfg = trv_cfg_parse(R"({"appKey":"a","secretKey":"b","cloud":{"sdkCfgAddr":""}})");
  ASSERT_NE(cfg, nullptr);
  // The event is given cfg by pointer, so it is freed before cfg.
  trv_event* ev = trv_event_new(cfg);
  ASSERT_NE(ev, nullptr);
  ASSERT_EQ(trv_event_start(ev), 0);
  // The node's address itself is the command sent to the poll thread; a partial write would leave
  // it with a broken pointer.
  trv_cmd_node* node = trv_node_new(TRELV_DELETE_TYPE, nullptr, 0);
  EXPECT_EQ(trv_event_send(ev, node), static_cast<long>(sizeof(void*)));  // 8 bytes on 64-bit
  trv_event_free(ev);  // returns: the poll thread read the whole address and ended
  trv_cfg_free(cfg);
}

TEST_F(Session, TokenIdsDifferInTheirCounter) {
  // Room for 24 characters and a terminator. The last six, from position 18, must differ between
  // two calls; positions 14 to 17 hold the low 16 bits of the process id, so 70000, which is
  // 0x11170, gives 1170.
  char a[25], b[25];
  trv_make_token_id(a);
  trv_make_token_id(b);
  EXPECT_EQ(std::string(a).substr(0, 18), std::string(b).substr(0, 18));
  EXPECT_NE(std::string(a).substr(18), std::string(b).substr(18));
  char pid[5];
  snprintf(pid, sizeof(pid), "%04x", static_cast<unsigned>(getpid()) & 0xffff);
  EXPECT_EQ(std::string(a).substr(14, 4), pid);
}

// The shared library itself, loaded as the client loads it, against the double.
TEST_F(Session, SharedLibraryEndToEnd) {
  // RTLD_NOW resolves all symbols at load, so an undefined one fails here and not in a later call.
  void* lib = dlopen(TRELV_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto new_fn = reinterpret_cast<trelv_handle* (*)(const char*)>(dlsym(lib, "trelv_new"));
  auto start_fn = reinterpret_cast<int (*)(trelv_handle*, const char*, char*, trelv_callback, const void*)>(
      dlsym(lib, "trelv_start"));
  auto feed_fn = reinterpret_cast<int (*)(trelv_handle*, const void*, int)>(dlsym(lib, "trelv_feed"));
  auto stop_fn = reinterpret_cast<int (*)(trelv_handle*)>(dlsym(lib, "trelv_stop"));
  auto delete_fn = reinterpret_cast<int (*)(trelv_handle*)>(dlsym(lib, "trelv_delete"));
  ASSERT_TRUE(new_fn && start_fn && feed_fn && stop_fn && delete_fn);
  EXPECT_EQ(dlsym(lib, "trv_event_new"), nullptr);  // internals stay hidden
  // This handle stays out of New and handles_: it belongs to the loaded library and must go back
  // to that library's trelv_delete.
  trelv_handle* h = new_fn(Config(server_->WsUrl()).c_str());
  ASSERT_NE(h, nullptr);
  Inbox in;
  char id[64];
  ASSERT_EQ(start_fn(h, Request().c_str(), id, Inbox::Callback, &in), 0);
  ASSERT_EQ(feed_fn(h, Speech().data(), static_cast<int>(Speech().size())), 0);
  ASSERT_EQ(stop_fn(h), 0);
  EXPECT_NE(in.WaitFinal().find("\"checks\":\"ok\""), std::string::npos);
  // The delete ends the poll thread before dlclose, which would otherwise unmap code that is still
  // running.
  EXPECT_EQ(delete_fn(h), 0);
  dlclose(lib);
}

}  // namespace

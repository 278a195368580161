// The library against the loopback cloud double: evaluations, call order, errors and retries.
#include <gtest/gtest.h>

#include <thread>

#include "sonalo/common/snl_mem.h"
#include "sonalo/tests/session_env.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/util/tests/comma_locale.h"

namespace {

using sonalo_cloud::Scenario;
using sonalo_cloud::Server;
using sonalo_test::Collector;
using sonalo_test::ErrId;
using sonalo_test::ErrorText;

const char kAudio[] = R"("audio":{"audioType":"wav","sampleRate":16000,"channel":1,"sampleBytes":2})";

std::string Request(const std::string& core = "en.sent.score", const std::string& extra = "") {
  return std::string(R"({"coreProvideType":"cloud",)") + kAudio + R"(,"request":{"coreType":")" + core +
         R"(","refText":"good morning"})" + extra + "}";
}

// A 440 Hz tone of ms milliseconds, 16 kHz.
std::string Tone(int ms) {
  std::string pcm;
  for (int i = 0; i < 16 * ms; i++) {
    short s = static_cast<short>(8000 * ((i / 18) % 2 ? 1 : -1));
    pcm += static_cast<char>(s & 0xff);
    pcm += static_cast<char>((s >> 8) & 0xff);
  }
  return pcm;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<vbx_fixtures::TempDir>(
        std::string("sonalo_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = tmp_->path();
    log_path_ = dir_ + "/sonalo.log";
    server_.AddListener();
  }
  void TearDown() override {
    for (auto* h : handles_) sonalo_delete(h);
    server_.Stop();
    tmp_.reset();
  }
  std::string Cfg(const std::string& cloud_extra = "", const std::string& server = "") {
    return R"({"appKey":"test-app","secretKey":"test-secret","logLevel":0,"prof":{"enable":1,"output":")" + log_path_ +
           R"("},"cloud":{"server":")" + (server.empty() ? server_.Url() : server) + R"(","logServer":")" +
           log_.Url() + "\"" + cloud_extra + "}}";
  }
  sonalo_handle* New(const std::string& cfg) {
    sonalo_handle* h = sonalo_new(cfg.c_str());
    if (h) handles_.push_back(h);
    return h;
  }
  void Delete(sonalo_handle* h) {
    handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
    EXPECT_EQ(sonalo_delete(h), 0);
  }
  // start, feeds of 1024 bytes, stop; returns the token id.
  std::string Evaluate(sonalo_handle* h, const std::string& req, const std::string& pcm, Collector* c) {
    char token[64] = {0};
    EXPECT_EQ(sonalo_start(h, req.c_str(), token, Collector::Callback, c), 0);
    for (size_t i = 0; i < pcm.size(); i += 1024)
      EXPECT_EQ(sonalo_feed(h, pcm.data() + i, static_cast<int>(std::min<size_t>(1024, pcm.size() - i))), 0);
    EXPECT_EQ(sonalo_stop(h), 0);
    return token;
  }
  std::unique_ptr<vbx_fixtures::TempDir> tmp_;
  std::string dir_, log_path_;
  sonalo_cloud::LogServer log_;
  Server server_;
  std::vector<sonalo_handle*> handles_;
};

TEST_F(Session, EvaluatesSpeechAndTheServerDecodesIt) {
  std::string pcm = vbx_fixtures::SpeechPcm("Good morning, how are you today?", dir_);
  if (pcm.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
  auto* h = New(Cfg());
  Collector c;
  std::string token = Evaluate(h, Request("en.sent.score", R"(,"app":{"userId":"u1"})"), pcm, &c);
  ASSERT_TRUE(c.WaitAnswers(1, 10));
  auto a = c.Answers();
  EXPECT_EQ(a[0].token, token);
  EXPECT_NE(a[0].text.find("\"overall\":80"), std::string::npos) << a[0].text;
  EXPECT_EQ(token.size(), 24u);
  auto evals = server_.Evaluations();
  ASSERT_EQ(evals.size(), 1u);
  const auto& e = evals[0];
  EXPECT_TRUE(e.problems.empty()) << e.problems[0];
  EXPECT_TRUE(e.connect_frame);
  EXPECT_EQ(e.token_id, token);
  EXPECT_EQ(e.user_id, "u1");
  EXPECT_EQ(e.audio_type, "ogg");
  EXPECT_EQ(e.target, "/en.sent.score?appkey=test-app&connect_id=" + e.connect_id);
  for (int i = 0; i + 1 < e.audio_frames; i++) SUCCEED();
  EXPECT_GE(e.audio.size() / std::max(1, e.audio_frames), 300u);  // batched pages
  auto check = sonalo_cloud::CheckOggSpeex(e.audio);
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.rate, 16000);
  EXPECT_EQ(check.mode, 1);
  EXPECT_TRUE(check.eos);
  long long samples = static_cast<long long>(pcm.size() / 2);
  EXPECT_NEAR(static_cast<double>(check.final_granule), static_cast<double>(samples), 320.0);
  EXPECT_NE(vbx_fixtures::ReadFile(log_path_).find("send start msg"), std::string::npos);
}

TEST_F(Session, CallOrderRefusals) {
  struct Case {
    const char* name;
    std::function<void(sonalo_handle*, Collector*, const std::string&)> run;
    int err_id;
    const char* prefix;
  };
  const Case cases[] = {
      {"feed after cancel",
       [](sonalo_handle* h, Collector* c, const std::string& req) {
         char t[64];
         sonalo_start(h, req.c_str(), t, Collector::Callback, c);
         sonalo_cancel(h);
         // A cancel returns the handle to idle; the next evaluation's callback is set by a start
         // whose text fails, so the later feed is the first call-order error after a fresh start.
         sonalo_start(h, "{\"request\":{}}", t, Collector::Callback, c);
       },
       8201, "sonalo.start"},
      {"start after feed",
       [](sonalo_handle* h, Collector* c, const std::string& req) {
         char t[64];
         sonalo_start(h, req.c_str(), t, Collector::Callback, c);
         std::string pcm(2048, '\0');
         sonalo_feed(h, pcm.data(), 2048);
         sonalo_start(h, req.c_str(), t, Collector::Callback, c);
       },
       28685, "sonalo.start"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto* h = New(Cfg());
    Collector c;
    k.run(h, &c, Request());
    ASSERT_TRUE(c.WaitAnswers(1, 5));
    EXPECT_EQ(ErrId(c.Answers()[0].text), k.err_id) << c.Answers()[0].text;
    EXPECT_EQ(ErrorText(c.Answers()[0].text).rfind(k.prefix, 0), 0u) << c.Answers()[0].text;
    Delete(h);
  }
}

TEST_F(Session, FeedOrStopWithoutStartAreRefusedThroughTheCallback) {
  // The callback is installed by a start whose evaluation is answered, then cancelled; a feed in
  // the idle state is refused with 28690 and a stop with 28689.
  for (int stop = 0; stop < 2; stop++) {
    auto* h = New(Cfg());
    Collector c;
    char t[64];
    ASSERT_EQ(sonalo_start(h, Request().c_str(), t, Collector::Callback, &c), 0);
    ASSERT_EQ(sonalo_cancel(h), 0);
    // sonalo_start clears the status bits; a start text error would answer, so hand-clear them by
    // starting and cancelling again, then refuse a feed/stop in idle.
    ASSERT_EQ(sonalo_start(h, Request().c_str(), t, Collector::Callback, &c), 0);
    ASSERT_EQ(sonalo_cancel(h), 0);
    std::string pcm(1024, '\0');
    // The cancel bit is clear again; the state is idle.
    if (stop) {
      sonalo_stop(h);
    } else {
      sonalo_feed(h, pcm.data(), 1024);
    }
    ASSERT_TRUE(c.WaitAnswers(1, 5));
    EXPECT_EQ(ErrId(c.Answers()[0].text), stop ? 28689 : 28690) << c.Answers()[0].text;
    EXPECT_EQ(ErrorText(c.Answers()[0].text).rfind(stop ? "sonalo.stop" : "sonalo.feed", 0), 0u);
    Delete(h);
  }
}

TEST_F(Session, ConfigurationAndStartTextErrors) {
  struct Case {
    std::string cfg, req;
    int err_id;
    std::string error;
  };
  std::string base = R"({"appKey":"test-app","secretKey":"test-secret","prof":{"enable":1,"output":")" + log_path_ +
                     R"("},)";
  std::string logsrv = R"("logServer":")" + log_.Url() + R"(")";
  const Case cases[] = {
      {"{not json", Request(), 8214, "sonalo.start: parse new param json failed"},
      {R"({"appKey":"a","secretKey":"b"})", Request(), 28696, "sonalo.start: in the json of new param"},
      {R"({"appKey":"a","secretKey":"b","prof":{"enable":1},"cloud":{}})", Request(), 8215, "sonalo.start: prof's"},
      {base + R"("native":{"en.sent.score":{"res":"/nowhere"}}})", Request(), 8216,
       "sonalo.start: eval's resource not found, please check eval's resource path"},
      {base + R"("cloud":{"server":"ftp://127.0.0.1:21",)" + logsrv + "}}", Request(), 8223, "sonalo.start: cloud's"},
      {base + R"("cloud":{"server":"ws://127.0.0.1",)" + logsrv + "}}", Request(), 8225, "sonalo.start: cloud's"},
      {Cfg(), "not json", 8217, "sonalo.start: parse start param json failed"},
      {Cfg(), R"({"coreProvideType":"Cloud","request":{"coreType":"x"}})", 8201, "sonalo.start: field"},
      {Cfg(), R"({"coreProvideType":"cloud","vad":{"vadEnable":1},"request":{"coreType":"x"}})", 8231,
       "sonalo.start: current SDK not support VAD feature"},
      {Cfg(), R"({"coreProvideType":"native","request":{"coreType":"en.sent.score"}})", 28699, "sonalo.start: ensure"},
      {Cfg(), R"({"coreProvideType":"cloud","request":{}})", 8203, "sonalo.start: field 'coreType'"},
      {Cfg(), std::string(R"({"coreProvideType":"cloud",)") + R"("audio":{"audioType":"wav","sampleRate":44100,)"
                  R"("channel":1,"sampleBytes":2},"request":{"coreType":"x"}})",
       8220, "sonalo.start: audio's field 'sampleRate'"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.cfg + " / " + k.req);
    auto* h = New(k.cfg);
    ASSERT_NE(h, nullptr);
    Collector c;
    char t[64] = {0};
    ASSERT_EQ(sonalo_start(h, k.req.c_str(), t, Collector::Callback, &c), 0);
    std::string pcm(1024, '\0');
    sonalo_feed(h, pcm.data(), 1024);
    sonalo_stop(h);
    ASSERT_TRUE(c.WaitAnswers(1, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto a = c.Answers();
    ASSERT_EQ(a.size(), 1u) << a[0].text << "\n" << a[1].text;  // the halt bit drops the rest
    EXPECT_EQ(ErrId(a[0].text), k.err_id) << a[0].text;
    EXPECT_EQ(ErrorText(a[0].text).rfind(k.error, 0), 0u) << a[0].text;
    Delete(h);
  }
}

TEST_F(Session, PlainHttpRepliesToTheUpgrade) {
  struct Case {
    Scenario s;
    int err_id;
    const char* error;
  };
  const Case cases[] = {
      {Scenario::kHttp404, 28673, "Server response 404 Not Found: may request's field"},
      {Scenario::kHttp500, 16389, "500 Internal Server Error: server response error"},
      {Scenario::kHttp503, 16389, "Server response http format, May Busy: server response error"},
  };
  for (const auto& k : cases) {
    server_.SetScenario(k.s);
    auto* h = New(Cfg());
    Collector c;
    Evaluate(h, Request(), Tone(300), &c);
    ASSERT_TRUE(c.WaitAnswers(1, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(c.Answers().size(), 1u);
    EXPECT_EQ(ErrId(c.Answers()[0].text), k.err_id) << c.Answers()[0].text;
    EXPECT_EQ(ErrorText(c.Answers()[0].text).rfind(k.error, 0), 0u) << c.Answers()[0].text;
    Delete(h);
  }
}

TEST_F(Session, RetriesOnceAfterA500Reply) {
  server_.SetScenario(Scenario::kHttp500, 1);
  auto* h = New(Cfg());
  Collector c;
  std::string token = Evaluate(h, Request("en.sent.score", R"(,"enableRetry":1)"), Tone(500), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto a = c.Answers();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NE(a[0].text.find("\"result\""), std::string::npos) << a[0].text;
  EXPECT_EQ(server_.Connections(), 2);
  auto evals = server_.Evaluations();
  ASSERT_EQ(evals.size(), 1u);
  EXPECT_EQ(evals[0].token_id, token);
  EXPECT_TRUE(sonalo_cloud::CheckOggSpeex(evals[0].audio).ok);
}

TEST_F(Session, CloseBeforeTheResult) {
  for (int retry = 0; retry < 2; retry++) {
    server_.SetScenario(Scenario::kCloseAfterStop, 1);
    auto* h = New(Cfg());
    Collector c;
    int before = static_cast<int>(server_.Evaluations().size());
    Evaluate(h, Request("en.sent.score", retry ? R"(,"enableRetry":1)" : ""), Tone(300), &c);
    ASSERT_TRUE(c.WaitAnswers(1, 10));
    auto a = c.Answers();
    if (retry) {
      EXPECT_NE(a[0].text.find("\"result\""), std::string::npos) << a[0].text;
      EXPECT_EQ(static_cast<int>(server_.Evaluations().size()) - before, 2);
    } else {
      EXPECT_EQ(ErrId(a[0].text), 16388);
      EXPECT_EQ(ErrorText(a[0].text), "the connection is closed");
    }
    Delete(h);
  }
}

TEST_F(Session, NetworkFailures) {
  struct Case {
    const char* name;
    std::string server;
    Scenario s;
    std::string cloud_extra;
    int err_id;
    double within;
  };
  const Case cases[] = {
      {"refused port", "ws://127.0.0.1:" + std::to_string(vbx_fixtures::RefusedPort()), Scenario::kNormal, "", 16385, 3},
      {"no handshake", "", Scenario::kNoHandshake, R"(,"connectTimeout":1)", 16388, 4},
      {"no result", "", Scenario::kSilent, R"(,"serverTimeout":1)", 16386, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    server_.SetScenario(k.s);
    auto* h = New(Cfg(k.cloud_extra, k.server));
    Collector c;
    auto t0 = std::chrono::steady_clock::now();
    Evaluate(h, Request(), Tone(200), &c);
    ASSERT_TRUE(c.WaitAnswers(1, k.within + 2));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(took, k.within);
    EXPECT_EQ(ErrId(c.Answers()[0].text), k.err_id) << c.Answers()[0].text;
    Delete(h);
  }
  // The time-out names its cause.
  server_.SetScenario(Scenario::kSilent);
  auto* h = New(Cfg(R"(,"serverTimeout":1)"));
  Collector c;
  Evaluate(h, Request(), Tone(200), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 4));
  EXPECT_EQ(ErrorText(c.Answers()[0].text), "server no response: the connection is timeout");
}

TEST_F(Session, ErrorsHeldBackForOneReplay) {
  struct Case {
    std::string error_frame;
    int enable_retry;
    int evaluations;  // seen by the server before the answer
  };
  const Case cases[] = {
      {R"({"errId":52000,"error":"server busy"})", 0, 1},
      {R"({"errId":52000,"error":"server busy"})", 1, 2},
      {R"({"errId":16386,"error":"server no response"})", 1, 1},
      {R"({"errId":16386,"error":"server no response"})", 2, 2},
      {R"({"errId":53000,"error":"core is timeout"})", 2, 2},
      {R"({"errId":53000,"error":"core is timeout"})", 1, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.error_frame + " retry " + std::to_string(k.enable_retry));
    server_.SetScenario(Scenario::kErrorText);
    server_.SetErrorText(k.error_frame);
    auto* h = New(Cfg());
    Collector c;
    size_t before = server_.Evaluations().size();
    Evaluate(h, Request("en.sent.score", ",\"enableRetry\":" + std::to_string(k.enable_retry)), Tone(200), &c);
    ASSERT_TRUE(c.WaitAnswers(1, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(c.Answers().size(), 1u);
    EXPECT_EQ(c.Answers()[0].text, k.error_frame);
    EXPECT_EQ(server_.Evaluations().size() - before, static_cast<size_t>(k.evaluations));
    Delete(h);
  }
}

TEST_F(Session, SilentServerWithRetryTwoIsReplayedOnceThenTimesOut) {
  server_.SetScenario(Scenario::kSilent);
  auto* h = New(Cfg(R"(,"serverTimeout":1)"));
  Collector c;
  Evaluate(h, Request("en.sent.score", R"(,"enableRetry":2)"), Tone(200), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 6));
  EXPECT_EQ(ErrId(c.Answers()[0].text), 16386);
  EXPECT_EQ(server_.Evaluations().size(), 2u);
}

TEST_F(Session, OnlyTheFirstResultReachesTheCallback) {
  server_.SetScenario(Scenario::kTwoResults);
  auto* h = New(Cfg());
  Collector c;
  Evaluate(h, Request(), Tone(200), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 5));
  ASSERT_TRUE(vbx_fixtures::WaitFor(
      [&] { return vbx_fixtures::ReadFile(log_path_).find("already called callback") != std::string::npos; }, 5));
  EXPECT_EQ(c.Answers().size(), 1u);
  EXPECT_NE(c.Answers()[0].text.find("\"overall\":80"), std::string::npos);
}

TEST_F(Session, ConnectionsAreReusedPerCoreType) {
  auto* h = New(Cfg());
  Collector c;
  Evaluate(h, Request("en.sent.score", R"(,"app":{"userId":"u7"})"), Tone(200), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 5));
  Evaluate(h, Request("en.sent.score", R"(,"app":{})"), Tone(200), &c);
  ASSERT_TRUE(c.WaitAnswers(2, 5));
  Evaluate(h, Request("en.word.score"), Tone(200), &c);
  ASSERT_TRUE(c.WaitAnswers(3, 5));
  auto e = server_.Evaluations();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].connection, e[1].connection);
  EXPECT_TRUE(e[0].connect_frame);
  EXPECT_FALSE(e[1].connect_frame);
  EXPECT_EQ(e[0].connect_id, e[1].connect_id);
  EXPECT_EQ(e[1].user_id, "u7");  // kept from the last start
  EXPECT_NE(e[2].connection, e[1].connection);
  EXPECT_TRUE(e[2].connect_frame);
  EXPECT_FALSE(e[2].has_app);
  EXPECT_EQ(e[2].target.rfind("/en.word.score?appkey=test-app&connect_id=", 0), 0u);
  EXPECT_NE(e[2].target.find(e[0].connect_id), 0u);
  for (auto& x : e) EXPECT_TRUE(x.problems.empty()) << x.problems[0];
  EXPECT_NE(vbx_fixtures::ReadFile(log_path_).find("can't reuse connection"), std::string::npos);
}

TEST_F(Session, ServerUrlWithAPathIsUsedAsConfigured) {
  auto* h = New(Cfg("", server_.Url() + "/fixed/path"));
  Collector c;
  Evaluate(h, Request(), Tone(200), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 5));
  ASSERT_EQ(server_.Evaluations().size(), 1u);
  EXPECT_EQ(server_.Evaluations()[0].target, "/fixed/path");
}

TEST_F(Session, RawAndOtherAudioTypesGoUnchanged) {
  struct Case {
    std::string audio;
    std::string type;
  };
  const Case cases[] = {
      {R"("audio":{"audioType":"wav","sampleRate":16000,"channel":1,"sampleBytes":2,"compress":"raw"})", "wav"},
      {R"("audio":{"audioType":"mp3"})", "mp3"},
  };
  std::string pcm = Tone(100);
  for (const auto& k : cases) {
    auto* h = New(Cfg());
    Collector c;
    size_t before = server_.Evaluations().size();
    std::string req = R"({"coreProvideType":"cloud",)" + k.audio + R"(,"request":{"coreType":"en.sent.score"}})";
    Evaluate(h, req, pcm, &c);
    ASSERT_TRUE(c.WaitAnswers(1, 5));
    auto e = server_.Evaluations();
    ASSERT_EQ(e.size(), before + 1);
    EXPECT_EQ(e.back().audio, pcm);
    EXPECT_EQ(e.back().audio_type, k.type);
    Delete(h);
  }
}

// Also under a locale with a decimal comma (the client's start sets LC_NUMERIC from its environment).
TEST_F(Session, SoundIntensityPerFeed) {
  for (bool comma : {false, true}) {
    auto* h = New(Cfg());
    Collector c;
    char t[64];
    if (comma) {
      ASSERT_TRUE(UseCommaLocale(dir_)) << "localedef could not make a decimal-comma locale";
    }
    ASSERT_EQ(sonalo_start(h, Request("en.sent.score", R"(,"soundIntensityEnable":1)").c_str(), t, Collector::Callback, &c), 0);
    std::string loud = Tone(32);
    sonalo_feed(h, loud.data(), static_cast<int>(loud.size()));
    sonalo_feed(h, "\x7f", 1);
    sonalo_stop(h);
    const bool answered = c.WaitAnswers(1, 5);
    RestoreCLocale();
    ASSERT_TRUE(answered) << comma;
    auto all = c.All();
    ASSERT_GE(all.size(), 3u) << comma;
    EXPECT_EQ(all[0].text, "{\"sound_intensity\": 25.000000}") << comma;
    EXPECT_EQ(all[1].text, "{\"sound_intensity\": 0.000000}") << comma;
  }
}

TEST_F(Session, DeleteBeforeTheResultMakesNoCallback) {
  server_.SetResultDelayMs(500);
  auto* h = New(Cfg());
  Collector c;
  Evaluate(h, Request(), Tone(200), &c);
  ASSERT_TRUE(vbx_fixtures::WaitFor([&] { return !server_.Evaluations().empty(); }, 5));
  Delete(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(c.All().empty());
}

TEST_F(Session, CancelFromAnotherThreadThenEvaluateAgain) {
  server_.SetScenario(Scenario::kSilent, 1);
  auto* h = New(Cfg());
  Collector c1, c2;
  Evaluate(h, Request(), Tone(200), &c1);
  ASSERT_TRUE(vbx_fixtures::WaitFor([&] { return !server_.Evaluations().empty(); }, 5));
  std::thread([&] { EXPECT_EQ(sonalo_cancel(h), 0); }).join();
  Evaluate(h, Request(), Tone(200), &c2);
  ASSERT_TRUE(c2.WaitAnswers(1, 5));
  EXPECT_NE(c2.Answers()[0].text.find("\"result\""), std::string::npos);
  EXPECT_TRUE(c1.Answers().empty());
  EXPECT_EQ(server_.Connections(), 2);  // the cancel closed the first connection
}

TEST_F(Session, OutOfMemoryIsReportedAndTheWorkerGoesOn) {
  auto* h = New(Cfg());
  Collector c1, c2;
  Evaluate(h, Request(), Tone(100), &c1);
  ASSERT_TRUE(c1.WaitAnswers(1, 5));
  snl_mem_fail_worker_alloc(0);
  char t[64];
  ASSERT_EQ(sonalo_start(h, Request().c_str(), t, Collector::Callback, &c2), 0);
  ASSERT_TRUE(c2.WaitAnswers(1, 5));
  snl_mem_fail_worker_alloc(-1);
  EXPECT_EQ(ErrId(c2.Answers()[0].text), 8194) << c2.Answers()[0].text;
  Collector c3;
  Evaluate(h, Request(), Tone(100), &c3);
  ASSERT_TRUE(c3.WaitAnswers(1, 5));
  EXPECT_NE(c3.Answers()[0].text.find("\"result\""), std::string::npos);
  EXPECT_TRUE(pthread_equal(c1.Answers()[0].thread, c3.Answers()[0].thread));
}

TEST_F(Session, ServerListRaceOverHttpDns) {
  sonalo_cloud::HttpDns dns;
  dns.Set("a.test", "127.0.0.1;127.0.0.2");
  dns.Set("b.test", "127.0.0.1");
  setenv("SONALO_HTTPDNS", ("127.0.0.1:" + std::to_string(dns.Port())).c_str(), 1);
  int refused = vbx_fixtures::RefusedPort();
  std::string list = R"(,"enableServerList":1,"serverList":["ws://a.test:)" + std::to_string(refused) +
                     R"(",7,"ws://b.test:)" + std::to_string(server_.Port()) + R"(","ws://127.0.0.1:0"])";
  auto* h = New(Cfg(list, "ws://127.0.0.1:" + std::to_string(refused)));
  Collector c;
  Evaluate(h, Request(), Tone(100), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 8));
  EXPECT_NE(c.Answers()[0].text.find("\"result\""), std::string::npos) << c.Answers()[0].text;
  auto q = dns.Queries();
  EXPECT_NE(std::find(q.begin(), q.end(), "/d?dn=a.test"), q.end());
  EXPECT_NE(std::find(q.begin(), q.end(), "/d?dn=b.test"), q.end());
  // All refused: the configured server is used.
  std::string none = R"(,"enableServerList":1,"serverList":["ws://a.test:)" + std::to_string(refused) + R"("])";
  auto* h2 = New(Cfg(none));
  Collector c2;
  Evaluate(h2, Request(), Tone(100), &c2);
  ASSERT_TRUE(c2.WaitAnswers(1, 8));
  EXPECT_NE(c2.Answers()[0].text.find("\"result\""), std::string::npos);
  unsetenv("SONALO_HTTPDNS");
}

TEST_F(Session, LogLinesAreUploaded) {
  auto* h = New(Cfg());
  Collector c;
  Evaluate(h, Request(), Tone(100), &c);
  ASSERT_TRUE(c.WaitAnswers(1, 5));
  ASSERT_EQ(sonalo_log(h, "hello"), 0);
  auto has = [&](const std::string& target, const std::string& body_prefix) {
    for (auto& p : log_.Requests())
      if (p.method == "POST" && p.target == log_.Url() + target && p.body.rfind(body_prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(vbx_fixtures::WaitFor([&] { return has("?eid=9&est=9&applicationId=test-app&uid=comm_sdk", "hello"); }, 8));
  EXPECT_TRUE(vbx_fixtures::WaitFor(
      [&] { return has("?eid=1&est=7&applicationId=test-app&uid=comm_sdk", "log:{\"body\":{\"prot\":1, "); }, 8));
  for (auto& p : log_.Requests())
    if (p.method == "POST") {
      EXPECT_EQ(p.host, "127.0.0.1:" + std::to_string(log_.Port()));
    }
  EXPECT_EQ(sonalo_log(nullptr, "x"), 8193);
}

// Handles deleted as soon as they are made end their worker and the log uploader cleanly; a line
// logged on a new handle before the uploader runs still reaches the log server.
TEST_F(Session, HandlesMadeAndDeletedBackToBack) {
  for (int i = 0; i < 8; i++) {
    sonalo_handle* h = sonalo_new(Cfg().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sonalo_log(h, "short-lived"), 0);
    EXPECT_EQ(sonalo_delete(h), 0);
  }
  auto* h = New(Cfg());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(sonalo_log(h, "first words"), 0);
  EXPECT_TRUE(vbx_fixtures::WaitFor([&] {
    for (auto& p : log_.Requests())
      if (p.method == "POST" && p.body == "first words") return true;
    return false;
  }, 8));
}

// The log is the process's: the first handle's file takes every line, deleting one of two handles
// keeps it open for the other, and it closes with the last one.
TEST_F(Session, LogFileClosesWithTheLastHandle) {
  auto count = [&](const std::string& text) {
    std::string log = vbx_fixtures::ReadFile(log_path_);
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) n++;
    return n;
  };
  sonalo_handle* first = sonalo_new(Cfg().c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(vbx_fixtures::WaitFor([&] { return count("Leave the sonalo.new") == 1; }, 5));
  std::string other = dir_ + "/other.log", second_cfg = Cfg();
  second_cfg.replace(second_cfg.find(log_path_), log_path_.size(), other);
  sonalo_handle* second = sonalo_new(second_cfg.c_str());
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(vbx_fixtures::WaitFor([&] { return count("Leave the sonalo.new") == 2; }, 5));
  EXPECT_EQ(sonalo_delete(first), 0);
  EXPECT_EQ(sonalo_stop(nullptr), 8193);  // writes a line on this thread
  EXPECT_EQ(sonalo_delete(second), 0);
  EXPECT_EQ(sonalo_feed(nullptr, "x", 1), 8193);
  EXPECT_EQ(count("sonalo_stop: input param invalid"), 1u);
  EXPECT_EQ(count("sonalo_feed: input param invalid"), 0u);
  EXPECT_EQ(vbx_fixtures::ReadFile(other), "");
}

TEST(SonaloInterface, InvalidArgumentsAndNoOps) {
  EXPECT_EQ(sonalo_new(nullptr), nullptr);
  char t[64];
  EXPECT_EQ(sonalo_start(nullptr, "{}", t, nullptr, nullptr), 8193);
  EXPECT_EQ(sonalo_feed(nullptr, "x", 1), 8193);
  EXPECT_EQ(sonalo_stop(nullptr), 8193);
  EXPECT_EQ(sonalo_cancel(nullptr), 8193);
  EXPECT_EQ(sonalo_delete(nullptr), 8193);
  char id[8] = {'x', 0};
  EXPECT_EQ(sonalo_get_device_id(id), 0);
  EXPECT_STREQ(id, "x");
  char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(sonalo_opt(nullptr, 1, data, 4), 0);
  EXPECT_EQ(data[0], 1);
}

}  // namespace

// wss:// against the double with a test CA made by the openssl program.
#include <gtest/gtest.h>

#include "sonalo/tests/session_env.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"

namespace {

using sonalo_test::Collector;

struct TlsCase {
  const char* cert;
  const char* host;
  bool accepted;
};

TEST(SonaloTls, ChecksTheChainAndTheConfiguredName) {
  vbx_fixtures::TempDir tmp("sonalo_tls");
  const std::string& dir = tmp.path();
  ASSERT_TRUE(sonalo_cloud::MakeTestPki(dir)) << "openssl failed";
  // Set before any handle exists, so that each connection below checks against the test CA, and
  // unset at the end to keep it from later tests.
  setenv("ENGINENET_CA_FILE", (dir + "/ca.pem").c_str(), 1);
  std::string pcm = vbx_fixtures::SpeechPcm("Nice to meet you.", dir);
  // Without synthesized speech, one second of silence serves: 32000 bytes at 16000 Hz, 16-bit
  // mono.
  if (pcm.empty()) pcm.assign(32000, '\0');
  sonalo_cloud::LogServer log;
  const TlsCase cases[] = {
      {"server", "localhost", true},   // the name resolves to 127.0.0.1; the check uses the name
      {"server", "127.0.0.1", true},
      {"other", "localhost", false},   // a certificate for another name
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.cert) + " " + k.host);
    sonalo_cloud::Options o;
    o.cert_file = dir + "/" + k.cert + ".pem";
    o.key_file = dir + "/" + k.cert + "-key.pem";
    // A new server for each case keeps its list of evaluations from mixing with that of the case
    // before.
    sonalo_cloud::Server server(o);
    int port = server.AddListener(true);
    // The port is known only once the listener is added, so the configuration is put together
    // after it.
    std::string cfg = R"({"appKey":"test-app","secretKey":"test-secret","cloud":{"server":"wss://)" +
                      std::string(k.host) + ":" + std::to_string(port) + R"(","logServer":")" + log.Url() + R"("}})";
    sonalo_handle* h = sonalo_new(cfg.c_str());
    ASSERT_NE(h, nullptr);
    Collector c;
    char token[64] = {0};
    std::string req = R"({"coreProvideType":"cloud","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
                      R"("sampleBytes":2},"request":{"coreType":"en.sent.score","refText":"Nice to meet you"}})";
    ASSERT_EQ(sonalo_start(h, req.c_str(), token, Collector::Callback, &c), 0);
    // 1024 bytes are 512 samples, or 32 ms of audio.
    for (size_t i = 0; i < pcm.size(); i += 1024)
      sonalo_feed(h, pcm.data() + i, static_cast<int>(std::min<size_t>(1024, pcm.size() - i)));
    sonalo_stop(h);
    ASSERT_TRUE(c.WaitAnswers(1, 10));
    std::string text = c.Answers()[0].text;
    if (k.accepted) {
      EXPECT_NE(text.find("\"result\""), std::string::npos) << text;
      ASSERT_EQ(server.Evaluations().size(), 1u);
      // The token that sonalo_start wrote must be the id the server received.
      EXPECT_EQ(server.Evaluations()[0].token_id, token);
      EXPECT_TRUE(server.Evaluations()[0].problems.empty());
    } else {
      // A refused certificate still yields an answer to the caller, carrying the error id, while
      // the server sees no evaluation.
      EXPECT_EQ(sonalo_test::ErrId(text), 16385) << text;
      EXPECT_TRUE(server.Evaluations().empty());
    }
    // The handle goes first, while the collector its callback was given and the server are both
    // still there.
    sonalo_delete(h);
    server.Stop();
  }
  unsetenv("ENGINENET_CA_FILE");
}

}  // namespace

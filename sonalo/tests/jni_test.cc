// The Java bindings from a small Java program against the cloud double.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "sonalo/tests/session_env.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(SonaloJni, EvaluatesFromJavaAndRetriesAfterA500) {
  if (std::system("command -v java > /dev/null") != 0) GTEST_SKIP() << "no java";
  std::string dir = sonalo_test::TempDir("jni");
  std::string pcm = sonalo_cloud::SpeechPcm("Good morning, how are you today?", dir);
  if (pcm.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
  std::string pcm_path = dir + "/speech.pcm";
  std::ofstream(pcm_path, std::ios::binary) << pcm;
  sonalo_cloud::LogServer log;
  sonalo_cloud::Server server;
  server.AddListener();
  server.SetScenario(sonalo_cloud::Scenario::kHttp500, 1);
  std::string cfg = R"({"appKey":"test-app","secretKey":"test-secret","cloud":{"server":")" + server.Url() +
                    R"(","logServer":")" + log.Url() + R"("}})";
  std::string req = R"({"coreProvideType":"cloud","enableRetry":1,"app":{"userId":"j"},"audio":{"audioType":"wav",)"
                    R"("sampleRate":16000,"channel":1,"sampleBytes":2},"request":{"coreType":"en.sent.score"}})";
  std::string cmd = "java -Xss1m -cp " + Quote(SONALO_JAVA_CLASSES) + " SonaloJniTest " + Quote(SONALO_SHARED_LIBRARY) +
                    " " + Quote(cfg) + " " + Quote(pcm_path) + " " + Quote(req) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (fgets(buf, sizeof(buf), p)) out += buf;
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  auto token = out.find("TOKEN ");
  ASSERT_NE(token, std::string::npos) << out;
  std::string id = out.substr(token + 6, 24);
  EXPECT_EQ(out.substr(token + 6 + 25, 24), id) << out;  // the callback saw the same token id
  EXPECT_NE(out.find("RESULT {\"tokenId\":\"" + id + "\""), std::string::npos) << out;
  for (const char* line : {"DEVICE 0", "OPT 0", "LOG 0", "NULLCB 0", "DELETE 0"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(server.Connections(), 2);
  auto evals = server.Evaluations();
  ASSERT_GE(evals.size(), 1u);
  EXPECT_EQ(evals[0].token_id, id);
  EXPECT_TRUE(evals[0].problems.empty());
  server.Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace

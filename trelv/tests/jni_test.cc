// The JNI bridge from a small Java program against the cloud double.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/trelv_cloud/trelv_cloud.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(TrelvJni, EvaluatesFromJava) {
  if (std::system("command -v java > /dev/null") != 0) GTEST_SKIP() << "no java";
  auto dir = std::filesystem::temp_directory_path() / ("trelv_jni_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string pcm = trelv_cloud::SpeechPcm16k("Good morning, how are you today?", dir.string());
  if (pcm.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
  std::string pcm_path = (dir / "speech.pcm").string();
  std::ofstream(pcm_path, std::ios::binary) << pcm;
  trelv_cloud::Server server;
  std::string cfg = R"({"appKey":"test-app","secretKey":"test-secret","cloud":{"server":")" + server.WsUrl() +
                    R"(","sdkCfgAddr":")" + server.HttpUrl() + R"(/sdk.cfg"}})";
  std::string req = R"({"coreProvideType":"cloud","app":{"userId":"j"},"audio":{"audioType":"wav","sampleRate":16000,)"
                    R"("channel":1,"sampleBytes":2},"request":{"coreType":"sent.eval","refText":"Good morning"}})";
  std::string cmd = "TRELV_APPDATA_DIR=" + Quote(dir.string()) + " TRELV_LOG_SERVER=" + Quote(server.HttpUrl() + "/bus") +
                    " TRELV_SERVER_LIST=" + Quote(server.WsUrl()) + " java -cp " + Quote(TRELV_JAVA_CLASSES) +
                    " TrelvJniTest " + Quote(TRELV_SHARED_LIBRARY) + " " + Quote(cfg) + " " + Quote(pcm_path) + " " +
                    Quote(req) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (fgets(buf, sizeof(buf), p)) out += buf;
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("OPT 21 {\"version\": \"2.0.28\"}"), std::string::npos) << out;
  EXPECT_NE(out.find("NULLCB -1"), std::string::npos) << out;
  EXPECT_NE(out.find("DEVICE 0 "), std::string::npos) << out;
  auto token = out.find("TOKEN ");
  ASSERT_NE(token, std::string::npos);
  std::string id = out.substr(token + 6, 24);
  EXPECT_EQ(out.substr(token + 6 + 25, 24), id);  // the callback saw the same tokenId
  ASSERT_EQ(server.Evaluations().size(), 1u);
  EXPECT_TRUE(server.Evaluations()[0].problems.empty());
  EXPECT_EQ(server.Evaluations()[0].token_id, id);
  server.Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace

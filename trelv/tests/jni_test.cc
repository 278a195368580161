// The JNI bridge from a small Java program against the cloud double.
#include <gtest/gtest.h>

#include <string>

#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/trelv_cloud/trelv_cloud.h"

namespace {

TEST(TrelvJni, EvaluatesFromJava) {
  if (!vbx_fixtures::HaveProgram("java")) GTEST_SKIP() << "no java";
  vbx_fixtures::TempDir dir("trelv_jni");
  std::string pcm = vbx_fixtures::SpeechPcm("Good morning, how are you today?", dir.path());
  if (pcm.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
  std::string pcm_path = dir / "speech.pcm";
  ASSERT_TRUE(vbx_fixtures::WriteFile(pcm_path, pcm));
  trelv_cloud::Server server;
  std::string cfg = R"({"appKey":"test-app","secretKey":"test-secret","cloud":{"server":")" + server.WsUrl() +
                    R"(","sdkCfgAddr":")" + server.HttpUrl() + R"(/sdk.cfg"}})";
  std::string req = R"({"coreProvideType":"cloud","app":{"userId":"j"},"audio":{"audioType":"wav","sampleRate":16000,)"
                    R"("channel":1,"sampleBytes":2},"request":{"coreType":"sent.eval","refText":"Good morning"}})";
  std::string out;
  vbx_fixtures::RunOptions o;
  o.output = &out;
  o.stderr_to_output = true;
  o.env = {"TRELV_APPDATA_DIR=" + dir.path(), "TRELV_LOG_SERVER=" + server.HttpUrl() + "/bus",
           "TRELV_SERVER_LIST=" + server.WsUrl()};
  // Without the JVM's performance-data file in /tmp.
  int status = vbx_fixtures::RunProgram(
      {"java", "-XX:-UsePerfData", "-cp", TRELV_JAVA_CLASSES, "TrelvJniTest", TRELV_SHARED_LIBRARY, cfg, pcm_path,
       req},
      o);
  EXPECT_EQ(status, 0) << out;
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
}

}  // namespace

// The Java bindings from a small Java program, against the cloud double and offline.
#include <gtest/gtest.h>

#include "sonalo/tests/session_env.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/native_resources/native_resources.h"

namespace {

// Runs SonaloJniTest with the library; gives the token id of its evaluation (empty when missing)
// after checking that the callback saw it and that the program ran to its end.
std::string RunJava(const std::string& cfg, const std::string& pcm_path, const std::string& req, std::string* out) {
  vbx_fixtures::RunOptions o;
  o.output = out;
  // A Java stack trace then appears in the text that the failing checks print.
  o.stderr_to_output = true;
  // Without the JVM's performance-data file in /tmp.
  int status = vbx_fixtures::RunProgram(
      {"java", "-XX:-UsePerfData", "-Xss1m", "-cp", SONALO_JAVA_CLASSES, "SonaloJniTest", SONALO_SHARED_LIBRARY, cfg,
       pcm_path, req},
      o);
  EXPECT_EQ(status, 0) << *out;
  // The program prints one such line for each call, with its return code. A missing line shows how
  // far it got.
  for (const char* line : {"DEVICE 0", "OPT 0", "LOG 0", "NULLCB 0", "DELETE 0"})
    EXPECT_NE(out->find(line), std::string::npos) << line << "\n" << *out;
  // The line holds the id twice. After the 6 characters of "TOKEN " come 24 of the id from the
  // start call, one separator, and 24 of the id the callback received, which therefore begin at
  // offset 31.
  auto token = out->find("TOKEN ");
  if (token == std::string::npos) return "";
  std::string id = out->substr(token + 6, 24);
  EXPECT_EQ(out->substr(token + 6 + 25, 24), id) << *out;  // the callback saw the same token id
  return id;
}

TEST(SonaloJni, EvaluatesFromJavaAndRetriesAfterA500) {
  // Without a Java runtime or the speech tools the test is skipped, not failed.
  if (!vbx_fixtures::HaveProgram("java")) GTEST_SKIP() << "no java";
  vbx_fixtures::TempDir dir("sonalo_jni");
  std::string pcm = vbx_fixtures::SpeechPcm("Good morning, how are you today?", dir.path());
  if (pcm.empty()) GTEST_SKIP() << "espeak-ng or sox missing";
  std::string pcm_path = dir / "speech.pcm";
  ASSERT_TRUE(vbx_fixtures::WriteFile(pcm_path, pcm));
  sonalo_cloud::LogServer log;
  sonalo_cloud::Server server;
  server.AddListener();
  // The first connection is answered with an HTTP 500, the next one normally. The request sets
  // enableRetry to 1, so snl_result_callback holds the error back and the evaluation is replayed.
  server.SetScenario(sonalo_cloud::Scenario::kHttp500, 1);
  std::string cfg = R"({"appKey":"test-app","secretKey":"test-secret","cloud":{"server":")" + server.Url() +
                    R"(","logServer":")" + log.Url() + R"("}})";
  std::string req = R"({"coreProvideType":"cloud","enableRetry":1,"app":{"userId":"j"},"audio":{"audioType":"wav",)"
                    R"("sampleRate":16000,"channel":1,"sampleBytes":2},"request":{"coreType":"en.sent.score"}})";
  std::string out;
  std::string id = RunJava(cfg, pcm_path, req, &out);
  ASSERT_FALSE(id.empty()) << out;
  // Only the result of the replay shows, under the id that sonalo_start gave out.
  EXPECT_NE(out.find("RESULT {\"tokenId\":\"" + id + "\""), std::string::npos) << out;
  // One connection for the failed attempt and one for the replay.
  EXPECT_EQ(server.Connections(), 2);
  auto evals = server.Evaluations();
  ASSERT_GE(evals.size(), 1u);
  // The replay sends the same token id and, by the next check, an evaluation the server finds no
  // problems in.
  EXPECT_EQ(evals[0].token_id, id);
  EXPECT_TRUE(evals[0].problems.empty());
  server.Stop();
}

// The same program evaluates offline with a generated resource folder.
TEST(SonaloJni, EvaluatesOfflineFromJava) {
  if (!vbx_fixtures::HaveProgram("java")) GTEST_SKIP() << "no java";
  vbx_fixtures::TempDir dir("sonalo_jni_native");
  // Default resources are enough, as this test looks at the shape of the answer and not at scores.
  native_resources::ResourceSpec spec;
  auto folder = native_resources::WriteResourceSet(dir.path(), spec);
  std::string pcm_path = dir / "voice.pcm";
  // 150 units of 10 ms give the wave time of 1500 that the last check expects.
  ASSERT_TRUE(vbx_fixtures::WriteFile(pcm_path, sonalo_test::Voice(150)));
  std::string cfg = R"({"appKey":"test-app","secretKey":"test-secret","native":{"en.sent.score":{"resDirPath":")" +
                    folder.dir + R"("}}})";
  std::string req = R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
                    R"("sampleBytes":2},"request":{"coreType":"en.sent.score","refText":"good morning"}})";
  std::string out;
  std::string id = RunJava(cfg, pcm_path, req, &out);
  ASSERT_FALSE(id.empty()) << out;
  auto result = out.find("RESULT ");
  ASSERT_NE(result, std::string::npos) << out;
  // Cuts the message out of its line: 7 characters of "RESULT " are skipped and the newline is
  // left out. With the label at 100 and the newline at 160, it takes 53 characters from 107.
  std::string line = out.substr(result + 7, out.find('\n', result) - result - 7);
  // rfind with position 0 matches at the start only, so this is a prefix check. The message
  // carries the id of the start call ahead of the start text.
  EXPECT_EQ(line.rfind("{\"version\": \"1.0.6\", \"tokenId\": \"" + id + "\", \"eof\":1, \"params\":{", 0), 0u) << line;
  EXPECT_NE(line.find(", \"result\": {\"version\":"), std::string::npos) << line;
  EXPECT_NE(line.find("\"res\":\"asr.0.1\",\"pretime\":"), std::string::npos) << line;
  // The result's own time counts audio milliseconds, so it does not depend on the speed of the
  // machine.
  EXPECT_NE(line.find("\"wavetime\":1500,"), std::string::npos) << line;
}

}  // namespace

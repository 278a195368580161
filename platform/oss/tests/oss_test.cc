/*
 * Runs the client against an object store started on the loopback address for each test, and
 * checks the signing helpers and Init on their own. The fixture gives each test a scratch
 * directory, one account, one bucket and a client ready for them; results are compared with what
 * the store kept and the requests it recorded. The last test leaves the client out and uploads
 * with openssl and curl, to show that the store really checks signatures, digests and dates. Some
 * tests therefore need bash, curl, cmp, openssl and base64 on the machine.
 */
#include "platform/oss/oss.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/object_store/object_store.h"

namespace {

namespace fs = std::filesystem;

class OssTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's files.
    dir_ = vbx_fixtures::ScratchBase() / ("oss_test_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    ASSERT_TRUE(store_.Start());
    store_.AddAccount("id1", "secret/key+1");
    store_.AddBucket("vbx-bucket");
    ASSERT_EQ(client_.Init("id1", "secret/key+1", "http://" + store_.Endpoint()), 0);
  }
  void TearDown() override {
    store_.Stop();
    fs::remove_all(dir_);
  }
  std::string MakeFile(const std::string& name, size_t size) {
    std::string data(size, '\0');
    // Seeded by the size: the same size gives the same bytes on every run, while files of
    // different sizes differ in content too.
    std::mt19937 rng(static_cast<unsigned>(size));
    for (auto& c : data) c = static_cast<char>(rng());
    std::string file = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // name is returned.
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return file;
  }
  static std::string Slurp(const std::string& file) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs a shell script; its exit status.
  static int Shell(const std::string& script) {
    int rc = std::system(("bash -c '" + script + "'").c_str());
    // -1 when the shell did not exit by itself, for instance when a signal ended it.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  fs::path dir_;
  object_store::ObjectStore store_;
  oss::Client client_;
};

TEST(OssSign, KnownSignatureAndForms) {
  // A signature worked by hand with openssl dgst -sha1 -hmac "key" -binary | base64.
  std::string text = oss::StringToSign("PUT", "", "audio/mpeg", "Thu, 01 Jan 2026 00:00:00 GMT", "", "/b/k.mp3");
  EXPECT_EQ(text, "PUT\n\naudio/mpeg\nThu, 01 Jan 2026 00:00:00 GMT\n/b/k.mp3");
  // The doubled backslashes leave \n for the shell's printf to turn into newlines. printf adds
  // none at the end, which matters because one more byte would change the HMAC.
  FILE* p = popen("printf 'PUT\\n\\naudio/mpeg\\nThu, 01 Jan 2026 00:00:00 GMT\\n/b/k.mp3' | "
                  "openssl dgst -sha1 -hmac key -binary | base64", "r");
  ASSERT_NE(p, nullptr);
  char buf[128] = {};
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  pclose(p);
  std::string expected(buf);
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(oss::Sign("key", text), expected);

  // 1767225600 / 86400 is 20454 whole days, and 20454 is 7 * 2922, so the weekday is that of 1
  // January 1970, a Thursday.
  EXPECT_EQ(oss::HttpDate(1767225600), "Thu, 01 Jan 2026 00:00:00 GMT");
  // The two high bytes are not valid UTF-8; the key is encoded byte by byte, whatever its charset.
  EXPECT_EQ(oss::EncodeKey("a b/\xC4\xE3+~.mp3"), "a%20b/%C4%E3%2B~.mp3");
  EXPECT_STREQ(oss::ContentTypeFor("x/y.MP3"), "audio/mpeg");
  EXPECT_STREQ(oss::ContentTypeFor("y.webm"), "video/webm");
  EXPECT_STREQ(oss::ContentTypeFor("dir.mp4/noext"), "application/octet-stream");
}

TEST(OssInit, AcceptsOnlyCompleteAccountsAndSafeEndpoints) {
  struct Case {
    const char *id, *key, *endpoint;
    bool ok;
  } cases[] = {
      {"i", "k", "oss.voxbee.example", true},
      {"i", "k", "https://oss.voxbee.example:8443/", true},
      {"i", "k", "http://127.0.0.1:9000", true},
      {"", "k", "oss.voxbee.example", false},
      {"i", "", "oss.voxbee.example", false},
      {"i", "k", "", false},
      {"i", "k", "http://oss.voxbee.example", false},  // plain http only to the loopback address
      {"i", "k", "oss.voxbee.example:99999", false},
      {"i", "k", "host/with/path", false},
      {"i", "k", "bad host", false},
  };
  for (const auto& c : cases) {
    oss::Client client;
    // Only success or failure is compared, not which negative code Init gave.
    EXPECT_EQ(client.Init(c.id, c.key, c.endpoint) == 0, c.ok) << c.endpoint;
  }
  oss::Client unready;
  // The client was never initialised, so Send answers 0 before it opens the file.
  EXPECT_EQ(unready.PutObject("b", "/etc/hostname", "k"), 0);
}

TEST_F(OssTest, PutStoresTheFileByteForByteWithProgress) {
  // 3145745 bytes: 48 full reads of the 64 KiB hash buffer, or 6 of the 512 KiB upload buffer, and
  // 17 bytes over. Both loops run several times and end on a partial read.
  std::string file = MakeFile("rec.mp3", 3 * 1024 * 1024 + 17);
  int64_t last_sent = 0, total = 0;
  // The blank, the plus and the high bytes differ between the signed key and the URL, so a 200
  // shows that each side used the right form.
  int status = client_.PutObject("vbx-bucket", file, "task/\xC4\xE3 a+b.mp3", [&](int64_t sent, int64_t all) {
    last_sent = sent;
    total = all;
    return true;
  });
  EXPECT_EQ(status, 200) << client_.LastReply();
  auto object = store_.Object("vbx-bucket", "task/\xC4\xE3 a+b.mp3");
  ASSERT_TRUE(object);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary.
  EXPECT_TRUE(*object == Slurp(file));
  EXPECT_EQ(total, static_cast<int64_t>(object->size()));
  EXPECT_EQ(last_sent, total);
  auto requests = store_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "audio/mpeg");
  EXPECT_EQ(requests[0].Header("Host"), "vbx-bucket." + store_.Endpoint());
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(requests[0].Header("Authorization").rfind("OSS id1:", 0), 0u);
  EXPECT_EQ(requests[0].Header("Expect"), "");

  // Read back with curl and compared with cmp.
  std::string out = (dir_ / "back.bin").string();
  std::string host = "vbx-bucket." + store_.Endpoint();
  // curl's -f makes an HTTP error a failing exit, so 0 means both that the download worked and
  // that cmp found no difference. The URL holds the key encoded by hand, independently of
  // EncodeKey.
  EXPECT_EQ(Shell("curl -sf --connect-to " + host + ":127.0.0.1:" + std::to_string(store_.Port()) + " -o " + out +
                  " http://" + host + "/task/%C4%E3%20a%2Bb.mp3 && cmp " + out + " " + file),
            0);
}

TEST_F(OssTest, RefusalsAnswerTheirStatus) {
  std::string file = MakeFile("a.wav", 1000);
  struct Case {
    const char *id, *key, *bucket;
    int status;
  } cases[] = {
      {"id1", "wrong", "vbx-bucket", 403},
      {"nobody", "secret/key+1", "vbx-bucket", 403},
      {"id1", "secret/key+1", "other-bucket", 404},
  };
  // A wrong key and an unknown id both give 403; the last case is signed correctly and fails only
  // on the bucket.
  for (const auto& c : cases) {
    oss::Client client;
    ASSERT_EQ(client.Init(c.id, c.key, "http://" + store_.Endpoint()), 0);
    EXPECT_EQ(client.PutObject(c.bucket, file, "a.wav"), c.status) << c.id << " " << c.bucket;
  }
  EXPECT_FALSE(store_.Object("vbx-bucket", "a.wav"));
  // No status comes for a file that cannot be opened or for an empty key, as Send gives up before
  // any request.
  EXPECT_EQ(client_.PutObject("vbx-bucket", (dir_ / "missing.wav").string(), "m.wav"), 0);
  EXPECT_EQ(client_.PutObject("vbx-bucket", file, ""), 0);
}

TEST_F(OssTest, FoldersAndAppends) {
  EXPECT_EQ(client_.CreateDirectory("vbx-bucket", "user/7"), 200) << client_.LastReply();
  auto folder = store_.Object("vbx-bucket", "user/7/");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->empty());

  std::string a = MakeFile("a.txt", 1000), b = MakeFile("b.txt", 2345);
  int64_t next = -1;
  EXPECT_EQ(client_.AppendObject("vbx-bucket", a, "log.txt", 0, nullptr, &next), 200);
  EXPECT_EQ(next, 1000);
  // next is both the position and the output. The position is passed by value, so writing the
  // answer cannot disturb it: 1000 + 2345 = 3345.
  EXPECT_EQ(client_.AppendObject("vbx-bucket", b, "log.txt", next, nullptr, &next), 200);
  EXPECT_EQ(next, 3345);
  // The object ends at 3345, so position 5 is a conflict, and next keeps its value.
  EXPECT_EQ(client_.AppendObject("vbx-bucket", a, "log.txt", 5, nullptr, &next), 409);
  EXPECT_EQ(next, 3345);
  EXPECT_TRUE(*store_.Object("vbx-bucket", "log.txt") == Slurp(a) + Slurp(b));
  EXPECT_EQ(store_.Requests().back().query, "append&position=5");
  // Bytes in memory append as a file's do; nothing is no request.
  EXPECT_EQ(client_.AppendData("vbx-bucket", "line one\n", "text.log", 0, &next), 200);
  EXPECT_EQ(next, 9);
  // The object already holds the 9 bytes of the first line, so position 0 is refused; next is
  // still 9 for the retry below.
  EXPECT_EQ(client_.AppendData("vbx-bucket", "line two\n", "text.log", 0, &next), 409);
  EXPECT_EQ(client_.AppendData("vbx-bucket", "line two\n", "text.log", next, &next), 200);
  EXPECT_EQ(store_.Object("vbx-bucket", "text.log").value_or(""), "line one\nline two\n");
  // Counted before the empty append, to prove that it sent nothing.
  const size_t requests = store_.Requests().size();
  EXPECT_EQ(client_.AppendData("vbx-bucket", "", "text.log", next, &next), 0);
  EXPECT_EQ(store_.Requests().size(), requests);
}

TEST_F(OssTest, ServerFailuresStallsAndSlowReaders) {
  std::string file = MakeFile("s.mp3", 256 * 1024);
  store_.SetScenario(object_store::Scenario::kError500);
  // An HTTP error is still an answer: the status comes back as it is, unlike the 0 of a broken
  // transfer.
  EXPECT_EQ(client_.PutObject("vbx-bucket", file, "s.mp3"), 500);

  store_.SetScenario(object_store::Scenario::kStall);
  client_.SetLowSpeedTime(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_.PutObject("vbx-bucket", file, "s.mp3"), 0);
  // Far above the one second set, to allow for a busy machine, yet well below the default of 60.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  store_.SetScenario(object_store::Scenario::kSlowReader);
  store_.SetSlowReadPauseMs(5);
  // The same client goes on, so the short limit is lifted before the slow transfer.
  client_.SetLowSpeedTime(60);
  int calls = 0;
  // The call limit only ends a transfer that would never finish; the function says go on for the
  // first 999999 calls.
  EXPECT_EQ(client_.PutObject("vbx-bucket", file, "s.mp3", [&](int64_t, int64_t) { return ++calls < 1000000; }), 200);
  EXPECT_TRUE(*store_.Object("vbx-bucket", "s.mp3") == Slurp(file));
  // A progress function that says stop ends the transfer.
  EXPECT_EQ(client_.PutObject("vbx-bucket", file, "t.mp3", [](int64_t, int64_t) { return false; }), 0);
}

TEST_F(OssTest, DoubleChecksWhatOpensslSignedAndCurlSent) {
  // The script takes its inputs from shell variables: R is the resource to sign and WANT the
  // expected status, while D and M replace the current date and the file's real MD5 when set. Its
  // last command compares the status, so Shell answers 0 when the store replied as expected.
  std::string file = MakeFile("cli.webm", 50000);
  std::string host = "vbx-bucket." + store_.Endpoint();
  // $1: the resource signed; the object is always sent to /cli.webm.
  std::string script =
      "set -e; f=" + file + "; d=${D:-$(LC_ALL=C date -u \"+%a, %d %b %Y %H:%M:%S GMT\")}; "
      "m=${M:-$(openssl dgst -md5 -binary $f | base64)}; t=video/webm; "
      "s=$(printf \"PUT\\n%s\\n%s\\n%s\\n%s\" \"$m\" $t \"$d\" \"$R\" | openssl dgst -sha1 -hmac secret/key+1 -binary | base64); "
      "code=$(curl -s -o /dev/null -w \"%{http_code}\" --connect-to " + host + ":127.0.0.1:" +
      std::to_string(store_.Port()) + " -T $f -H \"Date: $d\" -H \"Content-Type: $t\" -H \"Content-MD5: $m\" "
      "-H \"Authorization: OSS id1:$s\" -H \"Expect:\" http://" + host + "/cli.webm); test $code = $WANT";
  // Single quotes inside the script would end the bash -c argument.
  ASSERT_EQ(script.find('\''), std::string::npos);
  // The unchanged upload must pass first; otherwise the refusals below could come from a mistake
  // in the script.
  EXPECT_EQ(Shell("R=/vbx-bucket/cli.webm WANT=200; " + script), 0);
  ASSERT_TRUE(store_.Object("vbx-bucket", "cli.webm"));
  EXPECT_TRUE(*store_.Object("vbx-bucket", "cli.webm") == Slurp(file));
  // One byte of the signed text changed.
  EXPECT_EQ(Shell("R=/vbx-bucket/cli.webn WANT=403; " + script), 0);
  EXPECT_EQ(store_.Requests().back().status, 403);
  // A signed but wrong Content-MD5, and a date more than 15 minutes off.
  EXPECT_EQ(Shell("M=AAAAAAAAAAAAAAAAAAAAAA== R=/vbx-bucket/cli.webm WANT=400; " + script), 0);
  // The signature matches this old date, so the refusal comes from the date alone.
  EXPECT_EQ(Shell("D=\"Thu, 01 Jan 2026 00:00:00 GMT\" R=/vbx-bucket/cli.webm WANT=403; " + script), 0);
}

}  // namespace

#include "vbxclient/voxbee/util/log_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/util/tests/comma_locale.h"
#include "testing/fixtures/files.h"

namespace fs = std::filesystem;

// This test program's own logger settings: logging on, into a folder of its own. The folder
// outlives the process-wide logger, which is built after it and so destroyed before it.
LogSettings ProgramLogSettings() {
  struct Folder {
    vbx_fixtures::TempDir dir{"log_helper_process"};
    fs::path path = dir.path();
    Folder() { std::ofstream(path / "log_config.ini") << "[voxbee]\nenable=1\n"; }
  };
  static Folder folder;
  LogSettings s;
  s.config_file = path::FsPath::FromSystem(folder.path / "log_config.ini");
  s.log_file = path::FsPath::FromSystem(folder.path / "vbxclient.exe.log");
  s.debug_output = false;
  return s;
}

namespace {

class LogHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
  }

  LogSettings Settings(const std::string& config_text, bool debug_output = false) {
    std::ofstream(dir_ / "log_config.ini", std::ios::binary) << config_text;
    LogSettings s;
    s.config_file = path::FsPath::FromSystem(dir_ / "log_config.ini");
    s.log_file = path::FsPath::FromSystem(LogPath());
    s.debug_output = debug_output;
    return s;
  }
  std::string LogPath() const { return (dir_ / "vbxclient.exe.log").string(); }
  std::string LogText() const {
    std::ifstream in(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  vbx_fixtures::TempDir temp_{"log_helper_test"};
  fs::path dir_;
};

const char kEnabled[] = "[voxbee]\nenable=1\n";
const std::string kTime = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{1,3}  )";

TEST_F(LogHelperTest, LineFormat) {
  struct Case {
    const char* file;
    const char* function;
    int line;
    std::string expected;  // after the time prefix
  };
  const Case cases[] = {
      {"a.cpp", "F", 12, " a.cpp F 12: x"},
      {"a.cpp", "", 12, " a.cpp 12: x"},
      {"", "ns::F", 7, " ns::F 7: x"},
      {nullptr, nullptr, 0, " 0: x"},
      {"a.cpp", "F", 1234567890, " a.cpp F 123456789: x"},  // nine digits at most
  };
  for (const Case& c : cases) {
    fs::remove(LogPath());
    {
      CLogHelper log(Settings(kEnabled));
      EXPECT_TRUE(log.enabled());
      EXPECT_EQ(log.Write(c.file, c.function, c.line, "x"), 0);
    }
    std::regex re("^" + kTime + std::regex_replace(c.expected, std::regex(R"([.*:])"), R"(\$&)") +
                  "\n$");
    EXPECT_TRUE(std::regex_match(LogText(), re)) << LogText();
  }
}

TEST_F(LogHelperTest, LogFormatsAndCutsLongTexts) {
  std::string long_text(20000, 'y');
  {
    CLogHelper log(Settings(kEnabled));
    log.Log("a.cpp", "F", 3, "n=%d s=%s", 42, "abc");
    log.Log("a.cpp", "F", 4, "%s", long_text.c_str());
  }
  std::istringstream lines(LogText());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_THAT(first, ::testing::EndsWith(" a.cpp F 3: n=42 s=abc"));
  std::string tail = " a.cpp F 4: " + std::string(CLogHelper::kMaxText, 'y');
  EXPECT_THAT(second, ::testing::EndsWith(tail));
  EXPECT_EQ(second.find('y'), second.size() - CLogHelper::kMaxText);
}

TEST_F(LogHelperTest, NumbersInTheCLocale) {
  bool comma = UseCommaLocale(dir_.string());
  {
    CLogHelper log(Settings(kEnabled));
    log.Log("a.cpp", "F", 5, "%.1f", 2.5);
  }
  RestoreCLocale();
  ASSERT_TRUE(comma);
  EXPECT_THAT(LogText(), ::testing::EndsWith(" a.cpp F 5: 2.5\n"));
}

TEST_F(LogHelperTest, EmptyTextProducesNothing) {
  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings(kEnabled, true));
    log.Write("a.cpp", "F", 1, "");
    log.Write("a.cpp", "F", 1, nullptr);
    log.Log("a.cpp", "F", 1, "%s", "");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(LogHelperTest, SwitchIsReadFromTheConfiguration) {
  struct Case {
    const char* config;
    bool enabled;
  };
  const Case cases[] = {
      {"[voxbee]\nenable=1\n", true},
      {"\xEF\xBB\xBF[voxbee]\r\nenable=1\r\n", true},
      {"[other]\nenable=0\n[VoxBee]\n  Enable = 2 \n", true},
      {"[voxbee]\nenable=-1\n", true},
      {"[voxbee]\nenable=0\n", false},
      {"[voxbee]\nenable=abc\n", false},
      {"[voxbee]\n;enable=1\n", false},
      {"[other]\nenable=1\n", false},
      {"enable=1\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CLogHelper(Settings(c.config)).enabled(), c.enabled) << c.config;
  }
  LogSettings missing;
  missing.config_file = path::FsPath::FromSystem(dir_ / "absent.ini");
  EXPECT_FALSE(CLogHelper(missing).enabled());
}

TEST_F(LogHelperTest, DisabledSendsOnlyTheTextToDebugOutput) {
  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings("[voxbee]\nenable=0\n", true));
    EXPECT_TRUE(log.WantsText());
    log.Write("a.cpp", "F", 12, "x");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "x");
  EXPECT_FALSE(fs::exists(LogPath()));

  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings("", false));
    EXPECT_FALSE(log.WantsText());
    log.Write("a.cpp", "F", 12, "x");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(LogPath()));
}

// A notice reaches the user with logging off too: on stderr, with a line end, also without
// debugger output; with logging on it is a line of the file.
TEST_F(LogHelperTest, NoticeIsSeenWithLoggingOff) {
  const std::string gbk = codepage::Utf8ToAnsi("网络连接失败");
  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings("", false));
    log.Notice("a.cpp", "F", 12, "%s: HTTP %d", gbk.c_str(), 404);
    log.WriteNotice("a.cpp", "F", 13, "");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "网络连接失败: HTTP 404\n");
  EXPECT_FALSE(fs::exists(LogPath()));

  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings(kEnabled, false));
    log.Notice("a.cpp", "F", 12, "HTTP %d", 404);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(LogText(), ::testing::EndsWith(" a.cpp F 12: HTTP 404\n"));
}

// A failure to set the program up is on stderr (named by the program) with logging on or off,
// and a line of the file with logging on.
TEST_F(LogHelperTest, SetupFailureIsOnStderrAndInTheLog) {
  const std::string gbk = codepage::Utf8ToAnsi("无法启动");
  const std::string said = std::string(program_invocation_short_name) + ": 无法启动 /tmp/x 2\n";
  for (const char* enabled : {"", kEnabled}) {
    SCOPED_TRACE(*enabled ? "logging on" : "logging off");
    fs::remove(LogPath());
    ::testing::internal::CaptureStderr();
    {
      CLogHelper log(Settings(enabled, false));
      log.SetupFailure("a.cpp", "F", 12, "%s %s %d", gbk.c_str(), "/tmp/x", 2);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), said);
    if (*enabled)
      EXPECT_THAT(LogText(), ::testing::EndsWith(" a.cpp F 12: 无法启动 /tmp/x 2\n"));
    else
      EXPECT_FALSE(fs::exists(LogPath()));
  }
}

TEST_F(LogHelperTest, EnabledEchoesLinesToDebugOutputWhenAsked) {
  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings(kEnabled, true));
    log.Write("a.cpp", "F", 12, "x");
  }
  std::string echoed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed, LogText());
  EXPECT_THAT(echoed, ::testing::EndsWith(" a.cpp F 12: x\n"));
}

// Log texts are GBK, some carry the service's UTF-8 text: the terminal and the file get UTF-8
// lines ending in "\n" either way.
TEST_F(LogHelperTest, TerminalAndFileAreUtf8) {
  const std::string gbk = codepage::Utf8ToAnsi("评分 85.5");
  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings("", true));
    log.Write("a.cpp", "F", 12, gbk.c_str());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "评分 85.5");
  ::testing::internal::CaptureStderr();
  {
    CLogHelper log(Settings(kEnabled, true));
    log.Write("a.cpp", "F", 12, gbk.c_str());
  }
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::EndsWith(" a.cpp F 12: 评分 85.5\n"));
  EXPECT_THAT(LogText(), ::testing::EndsWith(" a.cpp F 12: 评分 85.5\n"));
  {
    CLogHelper log(Settings(kEnabled));
    log.Write("a.cpp", "F", 13, "网络连接失败 (UTF-8)");
  }
  std::istringstream lines(LogText());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_THAT(first, ::testing::EndsWith(" a.cpp F 12: 评分 85.5"));
  EXPECT_THAT(second, ::testing::EndsWith(" a.cpp F 13: 网络连接失败 (UTF-8)"));
  EXPECT_EQ(LogText().find('\r'), std::string::npos);
}

TEST_F(LogHelperTest, AppendsToAnExistingFile) {
  std::ofstream(LogPath(), std::ios::binary) << "old\r\n";
  {
    CLogHelper log(Settings(kEnabled));
    log.Write("a.cpp", "F", 1, "new");
  }
  std::string text = LogText();
  EXPECT_EQ(text.rfind("old\r\n", 0), 0u);
  EXPECT_THAT(text, ::testing::EndsWith(" a.cpp F 1: new\n"));
}

// The switch and the file sit in a folder whose GBK name ("学生乗") is UTF-8 on disk.
TEST_F(LogHelperTest, GbkFolderIsUtf8OnDisk) {
  const fs::path disk = dir_ / "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  const path::FsPath folder = path::FsPath::FromSystem(dir_.string());
  const std::string gbk = "\xD1\xA7\xC9\xFA\x81\x5C";
  fs::create_directory(disk);
  std::ofstream(disk / "log_config.ini", std::ios::binary) << kEnabled;
  LogSettings s;
  s.config_file = path::Join(folder, gbk + "\\log_config.ini");
  s.log_file = path::Join(folder, gbk + "\\vbxclient.exe.log");
  s.debug_output = false;
  {
    CLogHelper log(s);
    log.Write("a.cpp", "F", 1, "here");
  }
  std::ifstream in(disk / "vbxclient.exe.log", std::ios::binary);
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(in), {}), ::testing::EndsWith(" a.cpp F 1: here\n"));
}

TEST_F(LogHelperTest, UnwritableFileLosesLinesQuietly) {
  LogSettings s = Settings(kEnabled);
  s.log_file = path::FsPath::FromSystem(dir_ / "no_such_folder" / "x.log");
  CLogHelper log(s);
  log.Write("a.cpp", "F", 1, "x");
  EXPECT_FALSE(fs::exists(s.log_file.fs()));
}

// Lines of many threads all arrive, each thread's in its own order.
TEST_F(LogHelperTest, ManyThreadsKeepTheirOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  {
    CLogHelper log(Settings(kEnabled));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) log.Log("a.cpp", "F", t, "%d", i);
      });
    }
    for (auto& th : threads) th.join();
  }
  std::istringstream lines(LogText());
  std::vector<int> next(kThreads, 0);
  std::string line;
  std::regex re("^" + kTime + R"( a\.cpp F (\d+): (\d+)$)");
  int total = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, re)) << line;
    int t = std::stoi(m[1]);
    ASSERT_EQ(std::stoi(m[2]), next[t]++);
    ++total;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

// The time prefix is the local time of the TZ in force.
TEST(LogTimePrefix, UsesLocalTime) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "CST-8", 1);
  tzset();
  // Bracketed with the clock the prefix reads: time() may still show the previous second.
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  std::string prefix = CLogHelper::TimePrefix();
  clock_gettime(CLOCK_REALTIME, &after);
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();

  std::smatch m;
  ASSERT_TRUE(std::regex_match(prefix, m, std::regex(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (\d{1,3})  $)")))
      << prefix;
  EXPECT_LE(prefix.size(), 25u);
  EXPECT_LT(std::stoi(m[2]), 1000);
  auto shanghai = [](time_t t) {
    t += 8 * 3600;
    tm u{};
    gmtime_r(&t, &u);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &u);
    return std::string(buf);
  };
  EXPECT_TRUE(m[1] == shanghai(before.tv_sec) || m[1] == shanghai(after.tv_sec)) << prefix;
}

TEST(LogNames, QualifiedFunctionName) {
  // The pretty texts are what g++ gives for these kinds of function.
  static constexpr auto a = log_helper_internal::QualifiedName("int ns::C::F(int)");
  static constexpr auto b = log_helper_internal::QualifiedName("ns::C::C()");
  static constexpr auto c = log_helper_internal::QualifiedName("void F()");
  static constexpr auto d =
      log_helper_internal::QualifiedName("void ns::T<U>::G(int) [with U = std::vector<int>]");
  static constexpr auto e = log_helper_internal::QualifiedName("main()::<lambda()>");
  static constexpr auto f =
      log_helper_internal::QualifiedName("bool ns::C::operator()(int) const");
  static constexpr auto g = log_helper_internal::QualifiedName("const char* f(char)");
  static constexpr auto h = log_helper_internal::QualifiedName(
      "std::__cxx11::basic_string<char> ns::f(std::vector<int>&)");
  static constexpr auto i = log_helper_internal::QualifiedName("static CLogHelper& CLogHelper::Get()");
  EXPECT_STREQ(a.c_str(), "ns::C::F");
  EXPECT_STREQ(b.c_str(), "ns::C::C");
  EXPECT_STREQ(c.c_str(), "F");
  EXPECT_STREQ(d.c_str(), "ns::T::G");
  EXPECT_STREQ(e.c_str(), "main");
  EXPECT_STREQ(f.c_str(), "ns::C::operator()");
  EXPECT_STREQ(g.c_str(), "f");
  EXPECT_STREQ(h.c_str(), "ns::f");
  EXPECT_STREQ(i.c_str(), "CLogHelper::Get");

  static constexpr auto file = log_helper_internal::ShortFile("/src/vbxclient/voxbee/x/a.cc");
  EXPECT_STREQ(file.c_str(), "x/a.cc");
  static constexpr auto bare = log_helper_internal::ShortFile("a.cc");
  EXPECT_STREQ(bare.c_str(), "a.cc");
}

}  // namespace

namespace testns {
struct Widget {
  int Method(int value) const {
    VBX_LOG("Widget %d", value);
    return __LINE__ - 1;
  }
};
}  // namespace testns

// The macro logs through the process-wide instance with this file, the qualified function
// name and the line.
TEST(LogMacro, TagsTheLineWithItsSource) {
  ASSERT_TRUE(CLogHelper::Get().enabled());
  int line = testns::Widget().Method(77);
  std::string expected = " tests/log_helper_test.cc testns::Widget::Method " +
                         std::to_string(line) + ": Widget 77\n";
  const std::string path = ProgramLogSettings().log_file.str();
  std::string text;
  for (int i = 0; i < 500 && text.find(expected) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

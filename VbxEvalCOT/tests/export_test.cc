/*
 * Drives the scoring entry point end to end on rendered speech, and checks the log formatter and
 * the memory shares beside it. The fixture builds an application folder, a dictionary and two
 * unusable inputs in a scratch folder, then points the process-wide log settings at a file there.
 * Scoring tests go through Call, which renders text to samples, or CallWith, which takes samples
 * and paths as given; both leave their output in the fixture's two buffers. Engine and log
 * settings outlive a test, so the tests check that the engine is stopped after a call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "VbxEvalCOT/eval_cot_engine.h"
#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "VbxEvalCOT/vbx_eval_cot.h"
#include "platform/codepage/codepage.h"
#include "testing/scorer_models/scorer_models.h"

namespace {

std::string Utf8(const char* ansi) { return codepage::AnsiToUtf8(ansi); }

// A file that cannot be opened yields an empty string, so a check that searches the text fails
// instead of crashing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scorer_models::WriteAppFolder(dir_.path()));
    ASSERT_TRUE(scorer_models::WriteText(dir_ / "dict.txt", scorer_models::DictionaryText()));
    // A lone newline makes a file that passes the path check but gives no words, so the failure
    // comes from the dictionary load (164) and not from the paths (118).
    ASSERT_TRUE(scorer_models::WriteText(dir_ / "empty.txt", "\n"));
    // Passes the path check as a plain file; the engine's start is what refuses it, with id 141.
    ASSERT_TRUE(scorer_models::WriteText(dir_ / "broken.dll", "not a model"));
    // Logging must be on, because the failure cases read their ids back from this file.
    evalcot::LogSettings() = {path::FsPath::FromSystem(dir_ / "host.log"), true};
    dict_ = dir_ / "dict.txt";
    model_ = dir_ / "zefhmms.dll";
    folder_ = dir_ / "coteval";
  }
  // The settings are process-wide, so they are switched off here; code that runs after this test
  // would otherwise keep appending to its log.
  void TearDown() override { evalcot::LogSettings() = {path::FsPath::FromSystem(dir_ / "host.log"), false}; }

  // Runs the export on a rendering of `spoken`; false when it failed.
  bool Call(int kind, const std::string& spoken, const std::vector<std::string>& texts, float factor = 1.0f) {
    // Rendered afresh for each call, since scoring rewrites the samples in place.
    std::vector<int16_t> x = scorer_models::RenderText(spoken);
    return CallWith(kind, x.data(), int(x.size()), texts, dict_, model_, folder_, factor);
  }
  bool CallWith(int kind, int16_t* samples, int count, const std::vector<std::string>& texts, const std::string& dict,
                const std::string& model, const std::string& folder, float factor = 1.0f) {
    // The entry point writes a buffer only when it has text for it, so text left by an earlier
    // call in the same test would pass for new output.
    std::fill(std::begin(result_), std::end(result_), 0);
    std::fill(std::begin(error_), std::end(error_), 0);
    return VbxEvalCOT(vbxEvalCOTType(kind), samples, count, factor, texts, dict, model, folder, result_, error_);
  }

  recognizer_test::ScratchDir dir_;
  std::string dict_, model_, folder_;
  char result_[4096];
  char error_[4096];
};

// The rows follow the order of the checks. The row with no texts also has empty paths and still
// expects 96, which fixes that texts are checked before paths.
TEST_F(ExportTest, CheckedFailures) {
  int16_t one[2000] = {};
  const std::vector<std::string> texts = {"hello world"};
  struct Case {
    int kind;
    int16_t* samples;
    int count;
    std::vector<std::string> texts;
    std::string dict, model, folder;
    const char* error;
    // Tells apart failures that share one text: 106 is an empty path, 118 a missing path or one of
    // the wrong kind.
    long id;
  } cases[] = {
      {0, nullptr, 10, texts, dict_, model_, folder_, "WAV录音数据为空", 85},
      {0, one, 0, texts, dict_, model_, folder_, "WAV录音数据为空", 85},
      {0, one, 2000, {}, "", "", "", "评测样本为空", 96},
      {0, one, 2000, texts, "", model_, folder_, "文件参数错误", 106},
      {0, one, 2000, texts, dict_, model_, model_, "文件参数错误", 118},
      {0, one, 2000, texts, folder_, model_, folder_, "文件参数错误", 118},
      {0, one, 2000, texts, dict_, dir_ / "missing.dll", folder_, "文件参数错误", 118},
      {0, one, 2000, texts, dict_, dir_ / "broken.dll", folder_, "语音评测引擎初始化失败", 141},
      {0, one, 2000, texts, dir_ / "empty.txt", model_, folder_, "加载词典失败", 164},
      {3, one, 2000, texts, dict_, model_, folder_, "添加评测模版失败", 233},
      {1, one, 2000, {"hello", "the zebra", "world"}, dict_, model_, folder_, "添加评测模版失败", 233},
      {1, one, 2000, std::vector<std::string>(21, "hello"), dict_, model_, folder_, "添加评测模版失败", 233},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CallWith(c.kind, c.samples, c.count, c.texts, c.dict, c.model, c.folder)) << c.id;
    EXPECT_EQ(c.error, Utf8(error_)) << c.id;
    EXPECT_EQ("", Utf8(result_));
    // Rows up to 141 never get a started engine; the later ones do, and it must be released on the
    // way out.
    EXPECT_FALSE(evalcot::Engine().started()) << c.id;
    const std::string log = Utf8(ReadAll(dir_ / "host.log").c_str());
    EXPECT_NE(std::string::npos, log.find("VbxEvalCOT " + std::to_string(c.id) + ": " + c.error + "\n")) << c.id;
  }
  // After a model that failed to load, a good one starts the engine.
  EXPECT_TRUE(Call(0, "hello world", texts));
}

TEST_F(ExportTest, PartsScoreAndLeaveTheErrorBufferAlone) {
  // Part A loads only the first text, so "zebra", which makes a part B call fail in the table
  // above, does no harm in second place.
  ASSERT_TRUE(Call(0, "every morning the teacher is happy", {"every morning the teacher is happy", "zebra"}));
  EXPECT_EQ("语音语调得分: 12.0 信息得分: 8.0 总分: 20.0", Utf8(result_));
  EXPECT_TRUE(std::all_of(std::begin(error_), std::end(error_), [](char c) { return c == 0; }));
  EXPECT_FALSE(evalcot::Engine().started());
  EXPECT_NE(std::string::npos, Utf8(ReadAll(dir_ / "host.log").c_str()).find("测评结果：语音语调得分: 12.0"));

  ASSERT_TRUE(Call(1, "a red apple", {"the cat is big", "a red apple", "hello world"}));
  EXPECT_EQ("发音: 1.0 信息: 1.0 总分: 2.0", Utf8(result_));
  ASSERT_TRUE(Call(2, "hello world", {"hello world", "zebra"}));
  // Reading both words in full still scores 0.0 in part C.
  EXPECT_EQ("信息点得分: 0.0 综合得分: 0.0 总分: 0.0", Utf8(result_));
}

TEST_F(ExportTest, FactorOutsideItsRangeCountsAsOne) {
  // Three words of four read: information 75 percent.
  const std::vector<std::string> texts = {"the cat is big"};
  auto information = [&](float factor) {
    EXPECT_TRUE(Call(0, "the cat is red", texts, factor));
    const std::string r = Utf8(result_);
    // Compares the information score and the total behind it, but not the intonation score in
    // front.
    return r.substr(r.find("信息得分"));
  };
  // 0.49 and 1.51 lie just outside the range and must score like 1.0; 0.5 and 1.5 belong to it and
  // must change the score.
  const std::string one = information(1.0f);
  EXPECT_EQ(one, information(0.49f));
  EXPECT_EQ(one, information(1.51f));
  EXPECT_NE(one, information(0.5f));
  EXPECT_NE(one, information(1.5f));
}

TEST_F(ExportTest, LogLines) {
  // The padding is 66 less the lengths of id and name: 66 - 2 - 10 = 54.
  EXPECT_EQ(" VbxEvalCOT.cc" + std::string(54, ' ') + "VbxEvalCOT 85: x\n", evalcot::LogLineBody("VbxEvalCOT", 85, "x"));
  EXPECT_EQ(" VbxEvalCOT.cc" + std::string(1, ' ') + std::string(63, 'f') + " 47: x\n",
            evalcot::LogLineBody(std::string(63, 'f').c_str(), 47, "x"));
  // 66 - 3 - 70 is negative, so there is no padding and the name is not cut.
  EXPECT_EQ(" VbxEvalCOT.cc" + std::string(70, 'f') + " 305: x\n",
            evalcot::LogLineBody(std::string(70, 'f').c_str(), 305, "x"));

  // Empty and null texts return before the file is opened, so the log must not exist yet.
  evalcot::WriteLog("VbxEvalCOT", 1, "");
  evalcot::WriteLog("VbxEvalCOT", 1, nullptr);
  EXPECT_NE(0, access((dir_ / "host.log").c_str(), F_OK));
  evalcot::WriteLog("LimitUseMemory", 47, "line");
  const std::string log = ReadAll(dir_ / "host.log");
  ASSERT_EQ('\n', log.back());
  // "YYYY-MM-DD hh:mm:ss ms  " then the body.
  EXPECT_EQ(' ', log[10]);
  EXPECT_EQ(':', log[13]);
  // Two of the three blanks end the time stamp, the third starts the body.
  EXPECT_NE(std::string::npos, log.find("   VbxEvalCOT.cc"));
  EXPECT_NE(std::string::npos, log.find("LimitUseMemory 47: line\n"));

  evalcot::LogSettings().enabled = false;
  std::remove((dir_ / "host.log").c_str());
  EXPECT_TRUE(Call(0, "hello world", {"hello world"}));
  EXPECT_NE(0, access((dir_ / "host.log").c_str(), F_OK));
}

// The application folder "学生乗" (the last trail byte 0x5C): GBK paths in, UTF-8 names on disk.
TEST_F(ExportTest, NonAsciiApplicationFolder) {
  const std::string disk = dir_ / "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  // 0x5C is also the backslash, so code that looks for separators byte by byte would split the
  // last character of the folder name.
  const std::string gbk = dir_.path() + "\\\xD1\xA7\xC9\xFA\x81\x5C";
  ASSERT_TRUE(scorer_models::WriteAppFolder(disk));
  ASSERT_TRUE(scorer_models::WriteText(disk + "/dict.txt", scorer_models::DictionaryText()));
  evalcot::LogSettings() = {path::Join(path::FsPath::FromSystem(dir_.path()), "\xD1\xA7\xC9\xFA\x81\x5C\\host.log"),
                            true};
  std::vector<int16_t> x = scorer_models::RenderText("hello world");
  ASSERT_TRUE(CallWith(0, x.data(), int(x.size()), {"hello world"}, gbk + "\\dict.txt", gbk + "\\zefhmms.dll",
                       gbk + "\\coteval"))
      << Utf8(error_);
  EXPECT_NE(std::string::npos, Utf8(result_).find("总分"));
  EXPECT_NE(std::string::npos, Utf8(ReadAll(disk + "/host.log").c_str()).find("测评结果"));
}

TEST(MemoryBudgetTest, Shares) {
  // 499 * 0.62 is 309.38, cut to 309. The other values sit exactly on the steps and show that each
  // bound belongs to the higher share.
  EXPECT_EQ(int(499 * 0.62), evalcot::MemoryBudgetMb(499));
  EXPECT_EQ(350, evalcot::MemoryBudgetMb(500));
  EXPECT_EQ(750, evalcot::MemoryBudgetMb(1000));
  EXPECT_EQ(1600, evalcot::MemoryBudgetMb(2000));
}

}  // namespace

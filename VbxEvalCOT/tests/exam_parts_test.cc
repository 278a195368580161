/*
 * Tests the grading of exam parts A, B and C, from the step tables up to the result texts. The
 * fixture initialises the engine behind the free functions and releases it after each test; a test
 * adds templates, renders speech and passes the samples to a part function. That function returns
 * its text in the ANSI code page, so it is converted to UTF-8 before being compared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "VbxEvalCOT/eval_cot_engine.h"
#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "platform/codepage/codepage.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/util/tests/comma_locale.h"

namespace evalcot {
namespace {

TEST(GradeByStepTableTest, Cases) {
  struct Case {
    const StepTable* table;
    // A step includes its lower bound: 39.9 still grades 0 and 40 grades 1.
    float percent;
    // Multiplies the percentage, not the grade: 40 at 1.5 is looked up as 60 and gives 6, whereas
    // scaling the grade of 1 would give 1.5.
    float factor;
    // -1 answers a negative or NaN percentage and is distinct from 0, the grade below the first
    // step.
    float grade;
  } cases[] = {
      {&kPartAPronunciation, 39.9f, 1, 0},  {&kPartAPronunciation, 40, 1, 1},
      {&kPartAPronunciation, 90, 1, 12},    {&kPartAPronunciation, 100, 1, 12},
      {&kPartAPronunciation, 40, 1.5f, 6},  {&kPartAPronunciation, -1, 1, -1},
      {&kPartAPronunciation, NAN, 1, -1},   {&kPartAInformation, 85, 1, 8},
      {&kPartBPronunciation, 55, 1, 0.5f},  {&kPartBInformation, 75, 1, 1.0f},
      {&kPartBInformation, 69, 1, 0.5f},    {&kPartBPronunciation, 0, 1, 0},
      {&kPartCInfoPoint, 100, 1, 1.5f},     {&kPartCInfoPoint, 33, 1, 1.0f},
      {&kPartCInfoPoint, 9, 1, 0},          {&kPartCOverall, 100, 1, 9},
      {&kPartCOverall, 54, 1, 8},           {&kPartCOverall, 10, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.grade, GradeByStepTable(*c.table, c.percent, c.factor)) << c.percent << " x" << c.factor;
  }
}

class ExamPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scorer_models::WriteAppFolder(dir_.path()));
    // "zzzz" has a pronunciation without any phone: a word that yields no word result.
    ASSERT_TRUE(scorer_models::WriteText(dir_ / "dict.txt", scorer_models::DictionaryText() + "zzzz xyo\n"));
    ASSERT_EQ(0, InitEngine(dir_ / "zefhmms.dll", dir_ / "coteval"));
    ASSERT_GT(Engine().LoadDictionary(dir_ / "dict.txt"), 0);
  }
  // Frees the shared engine so that InitEngine in the next SetUp can report 0 again.
  void TearDown() override { ReleaseEngine(); }

  // Serves parts A and C, which take a single template index; part B takes an array of indices and
  // is called directly.
  std::string Run(const char* (*part)(int16_t*, int, int, float), const std::string& spoken, int index) {
    std::vector<int16_t> x = scorer_models::RenderText(spoken);
    return codepage::AnsiToUtf8(part(x.data(), int(x.size()), index, 1.0f));
  }

  recognizer_test::ScratchDir dir_;
};

// Exactly 20 words, all counted as long, three letters being enough. Cutting at the last space
// drops "good" and leaves 19, one too few for a split.
constexpr char kTwentyLong[] =
    "hello world the cat dog sun big red blue green apple tree house water happy friend school "
    "teacher morning good";

TEST_F(ExamPartsTest, SplitInfoPoints) {
  ASSERT_EQ("", Engine().AddTemplate("a big red cat is a good dog"));
  ASSERT_EQ("", Engine().AddTemplate(std::string(kTwentyLong) + " a is book read every day river"));
  ASSERT_EQ("", Engine().AddTemplate(std::string(kTwentyLong).substr(0, std::string(kTwentyLong).rfind(' '))));
  EXPECT_FALSE(SplitInfoPoints(0));
  EXPECT_FALSE(SplitInfoPoints(2));  // 19 long words
  // No template has this index, and the call answers false instead of reading past the list.
  EXPECT_FALSE(SplitInfoPoints(7));
  ASSERT_TRUE(SplitInfoPoints(1));   // 25 long words
  std::vector<size_t> sizes;
  for (const auto& g : InfoPointGroups()) sizes.push_back(g.size());
  // 25 words over ten groups give 2 each with 5 left over, and the last five groups take one more:
  // 5 * 2 + 5 * 3 = 25.
  EXPECT_EQ((std::vector<size_t>{2, 2, 2, 2, 2, 3, 3, 3, 3, 3}), sizes);
  // Groups hold word positions in the template, in reading order.
  EXPECT_EQ((std::vector<int>{0, 1}), InfoPointGroups()[0]);
  EXPECT_EQ((std::vector<int>{19, 22, 23}), InfoPointGroups()[8]);  // "a" and "is" are short
}

TEST_F(ExamPartsTest, PartAReadWellAndBadly) {
  ASSERT_EQ("", Engine().AddTemplate("every morning the teacher is happy"));
  EXPECT_EQ("语音语调得分: 12.0 信息得分: 8.0 总分: 20.0",
            Run(EvalCOTPartA, "every morning the teacher is happy", 0));
  // Silence grades 0 in both parts, not the -1 of an invalid percentage.
  EXPECT_EQ("语音语调得分: 0.0 信息得分: 0.0 总分: 0.0", Run(EvalCOTPartA, "", 0));
  const std::string bad = Run(EvalCOTPartA, "mountain river garden window yellow flower", 0);
  EXPECT_NE(std::string::npos, bad.find("信息得分: 0.0")) << bad;
}

// The client may run under a locale with a decimal comma: its result texts keep the point.
TEST_F(ExamPartsTest, ResultTextsWriteAPointUnderACommaLocale) {
  ASSERT_EQ("", Engine().AddTemplate("every morning the teacher is happy"));
  const bool comma = UseCommaLocale(dir_.path());
  const std::string text = Run(EvalCOTPartA, "every morning the teacher is happy", 0);
  // Restored before the assertions, because a failing ASSERT leaves the test at once and would
  // keep the comma locale for the tests after it.
  RestoreCLocale();
  ASSERT_TRUE(comma) << "localedef could not make a decimal-comma locale";
  EXPECT_EQ("语音语调得分: 12.0 信息得分: 8.0 总分: 20.0", text);
}

TEST_F(ExamPartsTest, PartBPicksTheAnswer) {
  ASSERT_EQ("", Engine().AddTemplate("the cat is big"));
  ASSERT_EQ("", Engine().AddTemplate("a red apple"));
  const int indices[] = {0, 1};
  std::vector<int16_t> x = scorer_models::RenderText("a red apple");
  // Both templates are candidates, and the text reports the grades of the one that was spoken, at
  // 1.0 for each half.
  EXPECT_EQ("发音: 1.0 信息: 1.0 总分: 2.0", codepage::AnsiToUtf8(EvalCOTPartB(x.data(), int(x.size()), indices, 2, 1)));
  EXPECT_EQ(1, Engine().best_template());
}

TEST_F(ExamPartsTest, PartCGradesInformationPoints) {
  const std::string full = std::string(kTwentyLong) + " book read every day river";
  ASSERT_EQ("", Engine().AddTemplate(full));
  ASSERT_EQ("", Engine().AddTemplate(std::string(kTwentyLong) + " zzzz zzzz zzzz zzzz zzzz"));
  ASSERT_EQ("", Engine().AddTemplate(std::string(kTwentyLong).substr(0, std::string(kTwentyLong).rfind(' '))));

  // Ten groups at 1.5 give 15, and all words heard give the top overall grade of 9.
  EXPECT_EQ("信息点得分: 15.0 综合得分: 9.0 总分: 24.0", Run(EvalCOTPartC, full, 0));
  for (float g : InfoPointGrades()) EXPECT_FLOAT_EQ(1.5f, g);

  // The five words without a word result were not heard: group 8 keeps one of three, group 9
  // none; 20 of 25 words are heard.
  EXPECT_EQ("信息点得分: 13.0 综合得分: 9.0 总分: 22.0", Run(EvalCOTPartC, kTwentyLong, 1));
  // Group 8 holds words 19 to 21, of which only 19 is heard: 33 percent grades 1.0. The eight full
  // groups add 12, which makes the 13.0 above, and 80 percent of all words still earns the overall
  // 9.
  EXPECT_FLOAT_EQ(1.0f, InfoPointGrades()[8]);
  EXPECT_FLOAT_EQ(0.0f, InfoPointGrades()[9]);

  // The template cannot be split into information points, so everything is 0 although it was read
  // in full.
  EXPECT_EQ("信息点得分: 0.0 综合得分: 0.0 总分: 0.0", Run(EvalCOTPartC, kTwentyLong, 2));  // 19 long words
}

}  // namespace
}  // namespace evalcot

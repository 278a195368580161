// Score rules: the conversion vectors, the rule choice with its thresholds, the word-correct
// limits, the word-score text and the score texts.
#include "vbxclient/voxbee/eval/score_rules.h"

#include <gtest/gtest.h>

#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/score_formulas.h"

namespace {

// The raw score is clamped to 0..100, put through the formula or the default curve, and clamped
// again. With "x+5", 98 becomes 103 and then 100.0. The variable may be written in either case,
// and a formula that cannot be used falls back to the curve instead of failing.
TEST(ScoreRules, ConversionVectors) {
  const struct {
    float raw;
    const char* formula;
    const char* text;
  } cases[] = {
      {50, "", "50.8"},        // 50.75, a tie rounded away from zero
      {80, "", "83.4"},        // 83.36
      {100, "", "100.0"},      // 106 clamped
      {0, "", "0.0"},
      {15, "", "14.8"},
      {60, "", "61.4"},
      {120, "", "100.0"},      // raw clamped before the curve
      {90, "X*1.1", "99.0"},
      {30, "100-x", "70.0"},
      {42, "x", "42.0"},
      {0, "x+5", "5.0"},
      {98, "x+5", "100.0"},
      {10, "x-15", "0.0"},     // -5 clamped
      {80, "x*", "83.4"},      // ends in an operator: the curve
      {80, "y+1", "83.4"},     // unknown variable: the curve
  };
  for (const auto& c : cases) EXPECT_EQ(eval::OneDecimal(eval::ConvertScore(c.raw, c.formula)), c.text) << c.formula << " " << c.raw;
  // The unrounded values are checked too, because the text "50.8" would also accept a slightly
  // different curve.
  EXPECT_FLOAT_EQ(eval::ConvertScore(50, ""), 50.75f);
  EXPECT_FLOAT_EQ(eval::ConvertScore(80, ""), 83.36f);
}

TEST(ScoreRules, TextsOfNumbers) {
  // 4.25 is exact in binary, so it is a real tie and goes up; rounding ties to even would give
  // 4.2.
  EXPECT_EQ(eval::OneDecimal(4.25), "4.3");
  EXPECT_EQ(eval::OneDecimal(4.35), "4.3");  // 4.3499.. in binary: no tie
  EXPECT_EQ(eval::OneDecimal(0.05), "0.1");
  EXPECT_EQ(eval::OneDecimal(3.85417), "3.9");
  EXPECT_EQ(eval::OneDecimal(4), "4.0");
  EXPECT_EQ(eval::StreamNumber(17.5 / 20 * 4), "3.5");
  EXPECT_EQ(eval::StreamNumber(20.0 / 20 * 4), "4");
  // Stream form keeps six significant digits and drops trailing zeros, so 3.854166... becomes
  // 3.85417 and 4.0 becomes "4".
  EXPECT_EQ(eval::StreamNumber(18.5 / 24 * 5), "3.85417");
  EXPECT_EQ(eval::StreamNumber(0), "0");
  EXPECT_DOUBLE_EQ(eval::ParseScore("83.4"), 83.4);
  EXPECT_DOUBLE_EQ(eval::ParseScore(""), 0);
}

TEST(ScoreRules, WordCorrectLimits) {
  // The arguments are score, limit and rate, and a rate equal to the limit already fails. With the
  // limit -999, even a rate of 0 passes.
  EXPECT_TRUE(eval::FailsWordCorrectCheck(80, 0.6f, 0.6f));
  EXPECT_FALSE(eval::FailsWordCorrectCheck(80, 0.6f, 0.61f));
  EXPECT_TRUE(eval::FailsWordCorrectCheck(80, 0.5f, 0.5f));
  EXPECT_FALSE(eval::FailsWordCorrectCheck(80, -999, 0));
  EXPECT_TRUE(eval::FailsWordCorrectCheck(80, -10, -10));
  EXPECT_FALSE(eval::FailsWordCorrectCheck(0, 0.6f, 0));  // a zero score stays as it is
}

TEST(ScoreRules, WordScoreText) {
  using W = eval::WordResult;
  // State 60 turns a word with all phones good into 0, and 2 good phones of 10 are below one
  // third, which gives 0 as well. A word without phones keeps its score.
  EXPECT_EQ(eval::WordScoreText({{0.85f, 0, 4, 4}, {0.5f, 60, 4, 4}, {0.9f, 0, 10, 2}, {0.1234567f, 0, 0, 0}}, 80),
            "0.85,0,0,0.123457");
  // A sentence score below 20 sets all its words to 0; at exactly 20 they are judged one by one.
  EXPECT_EQ(eval::WordScoreText({W{0.9f, 0, 3, 3}, W{0.8f, 0, 3, 3}}, 19.9f), "0,0");
  EXPECT_EQ(eval::WordScoreText({W{0.9f, 50, 3, 1}}, 20), "0.9");  // state 50, exactly 1/3 good
  EXPECT_EQ(eval::WordScoreText({}, 90), "");
}

// The formula setters are free functions that take no runner, so the rules are shared state; the
// instance lives as long as the test.
class RuleChoice : public ::testing::Test {
 protected:
  runner::Instance runner_;
};

TEST_F(RuleChoice, TextThenCountThenStarThenDefaults) {
  const eval::SentenceRule none = eval::ChooseRule("a cat", 2);
  EXPECT_EQ(none.phoneThreshold, 0.65f);
  EXPECT_EQ(none.wordThreshold, 0.65f);
  EXPECT_EQ(none.wordCorrectLimit, -999.0f);
  EXPECT_EQ(none.formula, "");

  runner::SetWordScoreFormula("*", {0.3f, 0.4f, 0.1f, "x"});
  EXPECT_EQ(eval::ChooseRule("a cat", 2).formula, "x");
  runner::SetTypeScoreFormula(3, {0.5f, 0.5f, 0.2f, "x+1"});
  EXPECT_EQ(eval::ChooseRule("the big cat", 3).formula, "x+1");
  // No rule exists for a count of 0 and the text is empty, so the choice falls through to "*".
  EXPECT_EQ(eval::ChooseRule("", 0).formula, "x");
  runner::SetWordScoreFormula("the big cat", {0, -1, 0.6f, "x*2"});
  // Blanks at the ends and letter case are ignored when matching the text, and the match wins over
  // the rule for three words.
  const eval::SentenceRule text = eval::ChooseRule("  The BIG Cat ", 3);
  EXPECT_EQ(text.formula, "x*2");
  EXPECT_EQ(text.phoneThreshold, 0.65f);  // 0 and -1 give the local thresholds
  EXPECT_EQ(text.wordThreshold, 0.65f);
  EXPECT_FLOAT_EQ(text.wordCorrectLimit, 0.6f);
  const eval::SentenceRule star = eval::ChooseRule("a cat", 2);
  EXPECT_FLOAT_EQ(star.phoneThreshold, 0.3f);
  EXPECT_FLOAT_EQ(star.wordThreshold, 0.4f);
}

}  // namespace

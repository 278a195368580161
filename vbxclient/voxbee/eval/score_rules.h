// The service's score rules applied to the local engine's raw sentence scores: the rule chosen
// for a sentence, the conversion of a raw score by the rule's formula (or the default curve),
// and the texts the pages receive.
#pragma once

#include "vbxclient/voxbee/util/string_util.h"

#include <string>
#include <vector>

namespace eval {

using ::OneDecimal;
using ::StreamNumber;

// The rule in force for one sentence: thresholds for the engine, the word-correct limit
// (below -10 the check is off) and the formula over x ("" = the default curve).
struct SentenceRule {
  float phoneThreshold = 0.65f;
  float wordThreshold = 0.65f;
  float wordCorrectLimit = -999.0f;
  std::string formula;
};

// The runner's text rule for the sentence text, else its count rule for the word count, else
// its "*" rule, else the local defaults; thresholds of 0 or less become 0.65.
SentenceRule ChooseRule(const std::string& sentenceText, int wordCount);

// Clamps the raw score to 0..100, converts it (formula evaluated by muParser with "x" and "X";
// the curve 0.0009 x^2 + 0.97 x when the formula is empty or fails) and clamps again.
float ConvertScore(float raw, const std::string& formula);

// True when the word-correct check of the rule zeroes a score: a positive score, a limit of
// -10 or more and a share of correct words at most the limit.
bool FailsWordCorrectCheck(float score, float limit, float correctShare);

// One word of the last evaluation as the engine reports it.
struct WordResult {
  float score = 0;  // 0..1
  int state = 0;
  int phones = 0;
  int goodPhones = 0;
};
// The word scores joined by ",": a word scores 0 when its state is above 50, when fewer than
// 30 percent of its phones are good, or when the sentence score is below 20.
std::string WordScoreText(const std::vector<WordResult>& words, float sentenceScore);

// A regular expression of wide text as ECMAScript source over its ANSI bytes: a trail byte
// that is a pattern character ("[", "\\", "]", "^", "{", "|", "}") is escaped.
std::string AnsiPattern(const wchar_t* pattern);

// A score text read back as a number (0 when it is none).
double ParseScore(const std::string& text);

// The highest full marks a package may give one question or recording, far above any real one.
inline constexpr double kMaxFullMarks = 1000;
// Whether a package's full marks can be scored against: a number from 0 to kMaxFullMarks (never
// NaN, an infinity or negative).
bool IsFullMarks(double marks);

}  // namespace eval

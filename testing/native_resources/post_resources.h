// Scoring sections of the evaluator ("post") for the offline evaluator's tests: the fluency
// duration model, the "score" keys, the letter-error tables with their "errdet" section and the
// liaison rules with their "liaison" section.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testing/native_resources/native_resources.h"

namespace native_resources {

struct ScoreSpec {
  float gop_thresh = 10;
  float integrity_thresh = 40;
};
// "score={...};"
std::string ScoreSection(const ScoreSpec& spec);

// Per-phone error thresholds: the count, then "phone value" lines.
std::string ErrdetThresholdTable(const std::vector<std::pair<std::string, float>>& entries);
// Letter-to-phone probabilities: the count, one further number, then "letters_phone value" lines
// ("NULL" for letters spoken as no phone).
std::string ErrdetLetterTable(const std::vector<std::pair<std::string, float>>& entries);
// Spelling pairs of words: each letter or digit of a word to the phone at the same position, those
// past the last phone to "NULL"; probabilities by the pairs' counts per letter.
std::vector<std::pair<std::string, float>> ErrdetLettersOf(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& words);

// The fluency duration model: "phone mean deviation" lines (frames), the same for every phone.
std::string FluencyModel(const std::vector<std::string>& phones, float mean, float deviation);
struct FluencySpec {
  std::string fluency_fn;  // empty: no key
  float sil_min = 4;       // frames of a pause inside a phrase
};
// "fluency={...};"
std::string FluencySection(const FluencySpec& spec);

struct ErrdetSpec {
  std::string ibm_fn, thres_fn;  // empty: no key
};
// "errdet={...};"
std::string ErrdetSection(const ErrdetSpec& spec);

// The liaison rules: lines of phones (words for h_word) under each section mark.
struct LiaisonSpec {
  std::vector<std::string> c_pair{"t d", "d y", "t y"}, c_quad{"s t th ih"};  // "#2", "#4"
  std::vector<std::string> r_one{"ax"}, r_pair{"ay m"};                       // "#1", "#2"
  std::vector<std::string> h_word{"him"}, h_phone{"l"};                       // "#words", "#phone"
  float norm_thres = 0;
  std::string dir = "./post/liaison";  // the files' folder in the archive
};
// The three rule files' texts: each mark on its line, its lines, a blank line.
struct LiaisonTexts {
  std::string c, r, h;
};
LiaisonTexts LiaisonRuleTexts(const LiaisonSpec& spec);
// The rule files as archive items below spec.dir ("c.txt", "r.txt", "h.txt").
Items LiaisonItems(const LiaisonSpec& spec);
// "use_liaison=1;liaison={c_fn=...;r_fn=...;h_fn=...;norm_thres=...;};"
std::string LiaisonSection(const LiaisonSpec& spec);

}  // namespace native_resources

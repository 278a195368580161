// Scoring sections of the evaluator ("post") for the offline evaluator's tests: the fluency
// duration model, the "score" keys and the letter-error tables with their "errdet" section.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

}  // namespace native_resources

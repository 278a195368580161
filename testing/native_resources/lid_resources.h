// Phone-trigram tables of the language identifier: one "a_b_c value" pair a line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace native_resources {

using PhoneSequence = std::vector<std::string>;

// The trigrams of each sequence framed by "<s>" and "</s>", with their maximum-likelihood log
// probabilities ln(count(a b c) / count(a b followed by a phone)), numbers in "%.9g".
std::string PhoneTrigramTable(const std::vector<PhoneSequence>& corpus);
// The pairs as given.
std::string TrigramTable(const std::vector<std::pair<std::string, float>>& entries);

}  // namespace native_resources

/*
 * Counts phone trigrams and their two-phone histories over a corpus, then prints the log ratios
 * through TrigramTable, one key and value per line.
 */
#include "testing/native_resources/lid_resources.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace native_resources {

std::string TrigramTable(const std::vector<std::pair<std::string, float>>& entries) {
  std::string out;
  for (const auto& [key, value] : entries) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(value));
    out += key + " " + b + "\n";
  }
  return out;
}

std::string PhoneTrigramTable(const std::vector<PhoneSequence>& corpus) {
  std::map<std::string, int> trigrams, histories;
  for (const PhoneSequence& seq : corpus) {
    PhoneSequence s{"<s>"};
    s.insert(s.end(), seq.begin(), seq.end());
    s.push_back("</s>");
    // Sequence {a, b} becomes "<s> a b </s>" and gives two trigrams. An empty sequence has two
    // symbols after framing and gives none.
    for (size_t i = 0; i + 2 < s.size(); ++i) {
      ++trigrams[s[i] + "_" + s[i + 1] + "_" + s[i + 2]];
      ++histories[s[i] + "_" + s[i + 1]];
    }
  }
  std::vector<std::pair<std::string, float>> entries;
  for (const auto& [key, n] : trigrams) {
    // Cutting at the last underscore recovers the history, so the third phone must not contain
    // one. If "a_b" occurs four times and "a_b_c" three, the value is ln(3/4), about -0.288.
    const std::string history = key.substr(0, key.rfind('_'));
    entries.emplace_back(key, static_cast<float>(std::log(double(n) / histories[history])));
  }
  return TrigramTable(entries);
}

}  // namespace native_resources

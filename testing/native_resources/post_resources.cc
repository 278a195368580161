#include "post_resources.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace native_resources {

namespace {

std::string Num(float v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

std::string Lines(const std::vector<std::pair<std::string, float>>& entries) {
  std::string out;
  for (const auto& e : entries) out += e.first + " " + Num(e.second) + "\n";
  return out;
}

}  // namespace

std::string ScoreSection(const ScoreSpec& s) {
  return "score={gop_thresh=" + Num(s.gop_thresh) + ";integrity_thresh=" + Num(s.integrity_thresh) + ";};\n";
}

std::string ErrdetThresholdTable(const std::vector<std::pair<std::string, float>>& entries) {
  return std::to_string(entries.size()) + "\n" + Lines(entries);
}

std::string ErrdetLetterTable(const std::vector<std::pair<std::string, float>>& entries) {
  return std::to_string(entries.size()) + " 0\n" + Lines(entries);
}

std::vector<std::pair<std::string, float>> ErrdetLettersOf(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& words) {
  std::map<std::string, int> pairs;
  std::map<std::string, int> letters;
  for (const auto& [word, phones] : words) {
    std::vector<std::string> groups;
    for (char c : word)
      if (std::isalnum(static_cast<unsigned char>(c))) groups.emplace_back(1, c);
    for (size_t i = 0; i < groups.size(); ++i) {
      const std::string phone = phones.empty() ? "NULL" : i < phones.size() ? phones[i] : "NULL";
      ++pairs[groups[i] + "_" + phone];
      ++letters[groups[i]];
    }
  }
  std::vector<std::pair<std::string, float>> out;
  for (const auto& [key, n] : pairs)
    out.emplace_back(key, static_cast<float>(n) / static_cast<float>(letters[key.substr(0, key.find('_'))]));
  return out;
}

std::string FluencyModel(const std::vector<std::string>& phones, float mean, float deviation) {
  std::string out;
  for (const auto& p : phones) out += p + " " + Num(mean) + " " + Num(deviation) + "\n";
  return out;
}

std::string FluencySection(const FluencySpec& s) {
  std::string out = "fluency={";
  if (!s.fluency_fn.empty()) out += "fluency_fn=" + s.fluency_fn + ";";
  return out + "sil_min=" + Num(s.sil_min) + ";};\n";
}

std::string ErrdetSection(const ErrdetSpec& s) {
  std::string out = "errdet={";
  if (!s.ibm_fn.empty()) out += "ibm_fn=" + s.ibm_fn + ";";
  if (!s.thres_fn.empty()) out += "thres_fn=" + s.thres_fn + ";";
  return out + "};\n";
}

namespace {

std::string RuleText(const std::vector<std::pair<const char*, const std::vector<std::string>*>>& sections) {
  std::string out;
  for (const auto& [mark, lines] : sections) {
    out += std::string(mark) + "\n";
    for (const auto& l : *lines) out += l + "\n";
    out += "\n";
  }
  return out;
}

const char* const kLiaisonFiles[3] = {"/c.txt", "/r.txt", "/h.txt"};

}  // namespace

LiaisonTexts LiaisonRuleTexts(const LiaisonSpec& s) {
  return {RuleText({{"#2", &s.c_pair}, {"#4", &s.c_quad}}), RuleText({{"#1", &s.r_one}, {"#2", &s.r_pair}}),
          RuleText({{"#words", &s.h_word}, {"#phone", &s.h_phone}})};
}

Items LiaisonItems(const LiaisonSpec& s) {
  const LiaisonTexts t = LiaisonRuleTexts(s);
  return {{s.dir + kLiaisonFiles[0], t.c}, {s.dir + kLiaisonFiles[1], t.r}, {s.dir + kLiaisonFiles[2], t.h}};
}

std::string LiaisonSection(const LiaisonSpec& s) {
  return "use_liaison=1;liaison={c_fn=" + s.dir + kLiaisonFiles[0] + ";r_fn=" + s.dir + kLiaisonFiles[1] +
         ";h_fn=" + s.dir + kLiaisonFiles[2] + ";norm_thres=" + Num(s.norm_thres) + ";};";
}

}  // namespace native_resources

#include "vbxclient/voxbee/util/text_normalize.h"

#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr size_t kMaxDigits = 52;

constexpr const char* kUnits[] = {"zero",    "one",     "two",       "three",    "four",
                                  "five",    "six",     "seven",     "eight",    "nine",
                                  "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr const char* kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr const char* kScales[] = {"",           "thousand",    "million",          "billion",      "trillion",
                                   "quadrillion", "quintillion", "sextillion",       "septillion",   "octillion",
                                   "nonillion",   "decillion",   "undecillion",      "duodecillion", "tredecillion",
                                   "quattuordecillion", "quindecillion", "sexdecillion"};
static_assert(std::size(kScales) * 3 >= kMaxDigits);

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps `mark` only where both neighbours pass `keep`.
std::string KeepBetween(std::string_view text, char mark, bool (*keep)(char)) {
  std::string out;
  std::string_view rest = text;
  for (size_t p; (p = rest.find(mark)) != std::string_view::npos;) {
    if (p == 0) {
      rest.remove_prefix(1);
    } else if (p + 1 < rest.size() && keep(rest[p - 1]) && keep(rest[p + 1])) {
      out.append(rest.substr(0, p + 2));
      rest.remove_prefix(p + 2);
    } else {
      out.append(rest.substr(0, p));
      out.push_back(' ');
      rest.remove_prefix(p + 1);
    }
  }
  out.append(rest);
  return out;
}

}  // namespace

std::string NormalizeRefText(std::string_view text) {
  static constexpr std::string_view kReplacements[][2] = {
      {"!", " "},           {"?", " "},           {".", " "},
      {"\xA3\xAC", " "},    // full-width comma
      {"\xA1\xA3", " "},    // ideographic full stop
      {"\xA3\xBF", " "},    // full-width question mark
      {"\xA3\xA1", " "},    // full-width exclamation mark
      {"\"", " "},          {"M:", ""},           {"W:", ""},
      {"-", " "},           {"\t", ""},           {"\n", ""},
      {"\b", ""},           {"\f", ""},           {"\r", ""},
      {"\xA3\xBA", ":"},    // full-width colon
      {"\xA3\xA4", "yuan "},  // full-width yuan sign
      {"(", ""},            {")", ""},            {"[", ""},
      {"]", ""},
      {"\xA1\xAD", ""},     // ellipsis
      {"\xA1\xAE", ""},     // left single quotation mark
      {"\xA1\xAF", ""},     // right single quotation mark
      {"\xA1\xB0", ""},     // left double quotation mark
      {"\xA1\xB1", ""},     // right double quotation mark
  };
  std::string out(text);
  for (const auto& r : kReplacements) out = ReplaceString(out, r[0], r[1], true);
  return out;
}

std::string NormalizeApostrophes(std::string_view text) { return KeepBetween(text, '\'', IsAsciiLetter); }

std::string NormalizeCommas(std::string_view text) { return KeepBetween(text, ',', IsDigit); }

std::string NumberTextToWords(std::string_view digits) {
  std::vector<int> lsf;
  lsf.reserve(digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (!IsDigit(*it)) return "invalid input";
    lsf.push_back(*it - '0');
  }
  return NumberToWords(lsf);
}

std::string NumberToWords(const std::vector<int>& digits_lsf) {
  if (digits_lsf.size() > kMaxDigits) return "too long input";
  for (int d : digits_lsf) {
    if (d < 0 || d > 9) return "invalid input";
  }
  if (digits_lsf.size() == 1 && digits_lsf[0] == 0) return "zero";
  std::string out;
  auto add = [&out](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  };
  auto digit = [&digits_lsf](size_t i) { return i < digits_lsf.size() ? digits_lsf[i] : 0; };
  const size_t groups = (digits_lsf.size() + 2) / 3;
  for (size_t g = groups; g-- > 0;) {
    int h = digit(3 * g + 2), t = digit(3 * g + 1), u = digit(3 * g);
    if (h == 0 && t == 0 && u == 0) continue;
    if (h != 0) {
      add(kUnits[h]);
      add("hundred");
    }
    if (t == 1) {
      add(kUnits[10 + u]);
    } else if (t >= 2) {
      add(kTens[t]);
      if (u != 0) out.append("-").append(kUnits[u]);
    } else if (u != 0) {
      add(kUnits[u]);
    }
    if (g > 0) add(kScales[g]);
  }
  return out;
}

/*
 * Picks the scoring rule for a sentence and applies it to raw scores, and prepares related texts
 * and patterns. ChooseRule supplies the thresholds, limit and formula that ConvertScore and
 * FailsWordCorrectCheck take as plain arguments, so these functions share no state.
 */
#include "vbxclient/voxbee/eval/score_rules.h"

#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <sstream>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/score_formulas.h"

namespace eval {

SentenceRule ChooseRule(const std::string& sentenceText, int wordCount) {
  SentenceRule rule;
  if (!runner::Present()) return rule;
  ScoreFormula found = runner::WordScoreFormula(sentenceText);
  if (IsDefaultScoreFormula(found)) found = runner::TypeScoreFormula(wordCount);
  if (IsDefaultScoreFormula(found)) found = runner::WordScoreFormula("*");
  // Without a runner, or when all three lookups give the default formula, the rule keeps its
  // initial values.
  if (IsDefaultScoreFormula(found)) return rule;
  rule.phoneThreshold = found.pvValue > 0 ? found.pvValue : 0.65f;
  rule.wordThreshold = found.wvValue > 0 ? found.wvValue : 0.65f;
  rule.wordCorrectLimit = found.wcValue;
  rule.formula = found.formula;
  return rule;
}

namespace {

float Clamp(double score) { return static_cast<float>(score < 0 ? 0 : score > 100 ? 100 : score); }

// 50 gives 2.25 + 48.5 = 50.75, but 100 gives 106, which is why ConvertScore clamps the result
// again.
double Curve(double x) { return 0.0009 * x * x + 0.97 * x; }

}  // namespace

float ConvertScore(float raw, const std::string& formula) {
  const double x = Clamp(raw);
  double converted = Curve(x);
  if (!formula.empty()) {
    try {
      // Held by its base, whose destructor is virtual: the program then needs no data of the
      // library (its vtable), so the library is loaded at this first use (platform/on_demand).
      std::unique_ptr<mu::ParserBase> parser = std::make_unique<mu::Parser>();
      double variable = x;
      // The parser keeps the address of variable, which must therefore outlive Eval. Names are
      // case-sensitive, so both spellings are bound to it.
      parser->DefineVar("x", &variable);
      parser->DefineVar("X", &variable);
      parser->SetExpr(formula);
      converted = parser->Eval();
    } catch (const mu::Parser::exception_type&) {
      converted = Curve(x);
    }
  }
  return Clamp(converted);
}

bool FailsWordCorrectCheck(float score, float limit, float correctShare) {
  return score > 0 && limit >= -10 && correctShare <= limit;
}

std::string WordScoreText(const std::vector<WordResult>& words, float sentenceScore) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    const WordResult& w = words[i];
    double value = w.score;
    if (w.state > 50) value = 0;
    // 2 good phones of 7 (0.286) zero the word, 3 of 10 do not. The test on phones avoids a
    // division by zero.
    if (w.phones > 0 && double(w.goodPhones) / w.phones < 0.3) value = 0;
    if (sentenceScore < 20) value = 0;
    if (i) text += ',';
    text += StreamNumber(value);
  }
  return text;
}


std::string AnsiPattern(const wchar_t* pattern) {
  const std::string ansi = codepage::WideToAnsi(pattern);
  std::string out;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(ansi[i]);
    out += ansi[i];
    // A lead byte takes its trail byte along, so the trail is never read as a lead. The bytes 0x81
    // 0x5C become 0x81 0x5C 0x5C.
    if (c >= 0x81 && c <= 0xFE && i + 1 < ansi.size()) {
      const char trail = ansi[++i];
      if (std::string_view("[\\]^{|}").find(trail) != std::string_view::npos) out += '\\';
      out += trail;
    }
  }
  return out;
}

double ParseScore(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  return (in >> value) ? value : 0;
}

// NaN fails both comparisons, so it needs no test of its own.
bool IsFullMarks(double marks) { return marks >= 0 && marks <= kMaxFullMarks; }

}  // namespace eval

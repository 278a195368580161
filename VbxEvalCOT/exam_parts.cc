/*
 * Turns a recognition pass into exam grades and a result text. The part scorers set the engine's
 * thresholds, select templates and run the pass before they read any ratio or word result, so that
 * order must stay. Percentages become points through GradeByStepTable, and part C also splits the
 * template's longer words into groups and grades them one by one. The text, groups and grades sit
 * in file-level variables that a later pass overwrites.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VbxEvalCOT/eval_cot_engine.h"
#include "platform/codepage/codepage.h"

namespace evalcot {

// Entry i of the thresholds is the percentage from which i steps are earned, so 13 entries allow
// 12 steps. The entries must ascend.
const StepTable kPartAPronunciation{12, 1, {0, 40, 43, 47, 50, 55, 60, 65, 70, 75, 80, 85, 90}};
const StepTable kPartAInformation{8, 1, {0, 40, 50, 60, 65, 70, 75, 80, 85}};
const StepTable kPartBPronunciation{1, 0.5f, {0, 50, 60}};
const StepTable kPartBInformation{1, 0.5f, {0, 50, 70}};
const StepTable kPartCInfoPoint{1.5f, 0.5f, {0, 10, 30, 60}};
const StepTable kPartCOverall{9, 1, {0, 10, 15, 20, 25, 30, 40, 45, 50, 55, 60}};

namespace {

constexpr int kInfoPoints = 10;

char g_result[1024];
std::vector<std::vector<int>> g_groups(kInfoPoints);
std::vector<float> g_grades(kInfoPoints, 0.0f);

// Converted once, on first use; the static string keeps the returned pointer valid.
const char* PartAFormat() {
  static const std::string f = codepage::WideToAnsi(L"语音语调得分: %.1f 信息得分: %.1f 总分: %.1f");
  return f.c_str();
}
const char* PartBFormat() {
  static const std::string f = codepage::WideToAnsi(L"发音: %.1f 信息: %.1f 总分: %.1f");
  return f.c_str();
}
const char* PartCFormat() {
  static const std::string f = codepage::WideToAnsi(L"信息点得分: %.1f 综合得分: %.1f 总分: %.1f");
  return f.c_str();
}

}  // namespace

const std::vector<std::vector<int>>& InfoPointGroups() { return g_groups; }
const std::vector<float>& InfoPointGrades() { return g_grades; }

float GradeByStepTable(const StepTable& table, float percent, float factor) {
  const float d = percent * factor;
  // NaN fails ordinary comparisons, so it is tested by itself. Both cases return minus one step,
  // which differs from the 0 of a low but valid percentage.
  if (std::isnan(d) || d < table.thresholds[0]) return -table.step;
  const int counted = std::min(int(table.maximum / table.step), int(table.thresholds.size()) - 1);
  int steps = 0;
  // Reaching a threshold is enough: 65 against part A's information table passes 40, 50, 60 and 65
  // and gives 4 points.
  for (int i = 1; i <= counted && !(table.thresholds[i] > d); ++i) ++steps;
  return table.step * float(steps);
}

const char* EvalCOTPartA(int16_t* samples, int count, int index, float factor) {
  recognizer::ScorerEngine& e = Engine();
  e.SetThresholds(0.6f, 0.5f);
  e.SelectTemplates(&index, 1);
  e.RecognizeAndScore(samples, count);
  const float pronunciation = GradeByStepTable(kPartAPronunciation, 100.0f * e.phone_good_ratio(), factor);
  const float information = GradeByStepTable(kPartAInformation, 100.0f * e.word_correct_ratio(), factor);
  FormatC(g_result, sizeof g_result, PartAFormat(), pronunciation, information,
          pronunciation + information);
  return g_result;
}

const char* EvalCOTPartB(int16_t* samples, int count, const int* indices, int n, float factor) {
  recognizer::ScorerEngine& e = Engine();
  e.SetThresholds(0.65f, 0.6f);
  e.SelectTemplates(indices, n);
  e.RecognizeAndScore(samples, count);
  const float pronunciation = GradeByStepTable(kPartBPronunciation, 100.0f * e.phone_good_ratio(), factor);
  const float information = GradeByStepTable(kPartBInformation, 100.0f * e.word_correct_ratio(), factor);
  FormatC(g_result, sizeof g_result, PartBFormat(), pronunciation, information,
          pronunciation + information);
  return g_result;
}

const char* EvalCOTPartC(int16_t* samples, int count, int index, float factor) {
  recognizer::ScorerEngine& e = Engine();
  e.SetThresholds(0.65f, 0.6f);
  e.SelectTemplates(&index, 1);
  e.RecognizeAndScore(samples, count);
  const float overall = ScoreInfoPoints(index, factor);
  float points = 0;
  // With an overall grade of 0 the group grades are left out. One hit among 20 words is 5 percent
  // overall, hence 0, although its group of two reached 50 percent and graded 1.0.
  if (overall > 0) {
    for (float g : g_grades) points += g;
  }
  FormatC(g_result, sizeof g_result, PartCFormat(), points, overall, points + overall);
  return g_result;
}

bool SplitInfoPoints(int index) {
  for (auto& g : g_groups) g.clear();
  const auto& templates = Engine().templates();
  if (index < 0 || index >= int(templates.size())) return false;
  std::vector<int> long_words;
  const std::vector<std::string>& words = templates[index].words;
  for (int p = 0; p < int(words.size()); ++p) {
    if (words[p].size() > 2) long_words.push_back(p);
  }
  // Twenty words give all ten groups at least two, so the divisions by group size in
  // ScoreInfoPoints cannot meet a zero.
  if (long_words.size() < 20) return false;
  size_t next = 0;
  for (int g = 0; g < kInfoPoints; ++g) {
    const size_t left = long_words.size() - next;
    // Dividing what is left by the groups still open puts the surplus in the later ones: 25 words
    // split into five groups of 2, then five of 3.
    const size_t take = g == 0 ? long_words.size() / kInfoPoints
                               : (g == kInfoPoints - 1 ? left : left / size_t(kInfoPoints - g));
    for (size_t i = 0; i < take; ++i) g_groups[g].push_back(long_words[next++]);
  }
  return true;
}

float ScoreInfoPoints(int index, float factor) {
  // Cleared before the early returns, so a failed split does not leave the previous grades
  // visible.
  std::fill(g_grades.begin(), g_grades.end(), 0.0f);
  if (!SplitInfoPoints(index)) return 0;
  recognizer::ScorerEngine& e = Engine();
  const int best = e.best_template();
  if (best < 0 || best >= int(e.templates().size()) || e.templates()[best].word_count == 0) return 0;
  const std::vector<recognizer::WordResult>& results = e.word_results();
  int all_hits = 0, all_words = 0;
  for (int g = 0; g < kInfoPoints; ++g) {
    int hits = 0;
    for (int p : g_groups[g]) {
      // A word without a word result was not heard.
      if (p >= int(results.size())) continue;
      const recognizer::WordResult& r = results[p];
      // A word of at most two phones with a good_percent of 0 is a hit whatever its score.
      if (r.score > e.word_threshold() || (r.good_percent == 0 && r.phone_count <= 2)) ++hits;
    }
    const int size = int(g_groups[g].size());
    // The integer division drops the fraction before grading: 2 hits of 3 count as 66.
    g_grades[g] = GradeByStepTable(kPartCInfoPoint, float(hits * 100 / size), factor);
    all_hits += hits;
    all_words += size;
  }
  return GradeByStepTable(kPartCOverall, float(all_hits * 100 / all_words), factor);
}

}  // namespace evalcot

// The score-rules door: the process's runner answers.
#include "vbxclient/voxbee/runner/score_formulas.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

ScoreFormula WordScoreFormula(const std::string& word) {
  return Answer(ScoreFormula(), &VbxRunner::GetWordScoreFormula, word);
}
ScoreFormula TypeScoreFormula(int unit_type) {
  return Answer(ScoreFormula(), &VbxRunner::GetTypeScoreFormula, unit_type);
}
void SetWordScoreFormula(const std::string& word, const ScoreFormula& rule) {
  Tell(&VbxRunner::SetWordScoreFormula, word, rule);
}
void SetTypeScoreFormula(int unit_type, const ScoreFormula& rule) {
  Tell(&VbxRunner::SetTypeScoreFormula, unit_type, rule);
}
void ClearScoreRules() { Tell(&VbxRunner::ClearScoreRules); }

}  // namespace runner

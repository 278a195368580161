// The service's score-conversion rules as the runner keeps them for the current user, for
// callers that need nothing else of the runner; the process's runner (VbxRunner::Get) answers.
// Without a runner a rule read is the default rule and a store is dropped.
#pragma once

#include <string>

#include "vbxclient/voxbee/runner/score_formula.h"

namespace runner {

// The rule of a word or sentence text ("*": the rule of any text), else the default rule.
ScoreFormula WordScoreFormula(const std::string& word);
// The rule of a unit type, else the default rule.
ScoreFormula TypeScoreFormula(int unit_type);
void SetWordScoreFormula(const std::string& word, const ScoreFormula& rule);
void SetTypeScoreFormula(int unit_type, const ScoreFormula& rule);
// Drops every rule of both kinds.
void ClearScoreRules();

}  // namespace runner

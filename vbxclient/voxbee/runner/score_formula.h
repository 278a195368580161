// A score-conversion rule of the service, as the runner keeps it and the evaluations apply it.
#pragma once

#include <string>

// {0, 0, -1, ""} is the default rule.
struct ScoreFormula {
  float pvValue = 0;
  float wvValue = 0;
  float wcValue = -1.0f;
  std::string formula;
};
// True when the rule equals the default rule (exact float and text comparison).
bool IsDefaultScoreFormula(const ScoreFormula& rule);

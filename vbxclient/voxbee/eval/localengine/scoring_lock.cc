#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"

namespace localengine {

std::mutex& ScoringMutex() {
  static std::mutex mutex;
  return mutex;
}

bool ScoreExamPart(vbxEvalCOTType kind, short* samples, int count, float factor,
                   const std::vector<std::string>& texts, const std::string& dictFile, const std::string& modelFile,
                   const std::string& modelDir, char* result, char* error) {
  ScoringLock lock;
  return VbxEvalCOT(kind, samples, count, factor, texts, dictFile, modelFile, modelDir, result, error);
}

}  // namespace localengine

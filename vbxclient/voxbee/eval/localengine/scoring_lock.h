// The one lock of the process around local scoring. The local engine and the scorer library
// VbxEvalCOT keep process-wide state without locks and are called from the FILE thread and
// the evaluation pool: every whole local-engine sequence (load .. clear) holds this lock,
// and every VbxEvalCOT call goes through ScoreExamPart.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VbxEvalCOT/vbx_eval_cot.h"

namespace localengine {

std::mutex& ScoringMutex();

// Holds the scoring lock for its lifetime (not re-entrant).
class ScoringLock {
 public:
  ScoringLock() : lock_(ScoringMutex()) {}
  ScoringLock(const ScoringLock&) = delete;
  ScoringLock& operator=(const ScoringLock&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

// A reference sentence of a unit's sentence file (GBK): the local engine's sentence table is one
// per process, so the load, read and release run under the lock; "" when the file cannot be read.
std::string ReadReferenceSentence(const std::string& sentence_file, int index);

// VbxEvalCOT under the scoring lock; the caller must not hold it already.
bool ScoreExamPart(vbxEvalCOTType kind, short* samples, int count, float factor,
                   const std::vector<std::string>& texts, const std::string& dictFile, const std::string& modelFile,
                   const std::string& modelDir, char* result, char* error);

}  // namespace localengine

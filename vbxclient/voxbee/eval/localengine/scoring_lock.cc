/*
 * Serialises local scoring behind one mutex, made on first use; both functions below hold it until
 * they return, so neither may call the other.
 */
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"

#include "vbxclient/voxbee/eval/localengine/local_engine.h"

namespace localengine {

std::mutex& ScoringMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string ReadReferenceSentence(const std::string& sentence_file, int index) {
  ScoringLock lock;
  // An own copy of the text, because the getter's pointer ends with the clear below.
  std::string text;
  if (ZeFESpeechEval_loadSents(sentence_file.c_str()) != 1) text = ZeFESpeechEval_getSentText(index);
  ZeFESpeechEval_clearSents();
  return text;
}

bool ScoreExamPart(vbxEvalCOTType kind, short* samples, int count, float factor,
                   const std::vector<std::string>& texts, const std::string& dictFile, const std::string& modelFile,
                   const std::string& modelDir, char* result, char* error) {
  ScoringLock lock;
  return VbxEvalCOT(kind, samples, count, factor, texts, dictFile, modelFile, modelDir, result, error);
}

}  // namespace localengine

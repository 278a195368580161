// The client build of the recogniser behind the ZeFESpeechEval_ functions: its trimming, its
// recognition driver and its word scoring, and the engine state they share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/krec_cache_map.h"
#include "VbxEvalCOT/recognizer/word_network.h"
#include "vbxclient/voxbee/eval/localengine/sentence_file.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"

struct ZefWordResult {
  int32_t startFrame = 0;
  int32_t frameCount = 0;
  double score = 0;
  int32_t goodPhonePercent = 0;
  int32_t phoneCount = 0;
};

namespace localengine {

struct EngineState {
  std::unique_ptr<recognizer::HmmModelSet> models;
  std::unique_ptr<recognizer::KRecCacheMap> cache;
  std::unique_ptr<recognizer::WordNetwork> network;
  std::vector<int> phone_list;
  std::vector<ZefSentence> sentences;
  std::vector<ZefPronEntry> dictionary;
  bool zefsform = false;
  SentenceFileKey key{};
  float phone_threshold = 0.6f;
  float word_threshold = 0.6f;
  std::vector<ZefWordResult> word_results;
  float word_correct_rate = 0;
  int current_sentence = -1;
  float average_phone_score = 0;
  float good_phone_rate = 0;
  float average_word_score = 0;
};

// The engine of the process.
EngineState& State();

// Keeps the voiced span by block energies (blocks of 2000 samples); the new count.
int TrimToVoicedSpan(int16_t* samples, int count);
// Score 0..100 against sentence `index` of the table, 0 when nothing is recognised.
float RecognizeAndScore(int16_t* samples, int count, int index);
// Sentence score 0..1 of an alignment; fills the word results and the figures.
float ScoreWords(const recognizer::Alignment& alignment, const ZefSentence& sentence);

}  // namespace localengine

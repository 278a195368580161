/*
 * Wraps the single engine state in plain functions: init fills it, loadSents replaces the sentence
 * table, evaluate scores samples against one entry, and the word getters read what that evaluation
 * left. Init comes before loadSents, because the key and the pause model indices used for parsing
 * come from it. Word results outlast clearSents, but not the next evaluate or a release. Getters
 * check their index and answer an empty value outside the range.
 */
#include "vbxclient/voxbee/eval/localengine/local_engine.h"

#include <string>

#include "vbxclient/voxbee/eval/localengine/local_engine_recognizer.h"
#include "vbxclient/voxbee/eval/localengine/sentence_file.h"
#include "vbxclient/voxbee/util/file_util.h"

using localengine::State;

namespace {

const ZefWordResult* WordResult(int index) {
  const auto& results = State().word_results;
  return index >= 0 && index < int(results.size()) ? &results[index] : nullptr;
}

const ZefSentence* Sentence(int index) {
  const auto& sentences = State().sentences;
  return index >= 0 && index < int(sentences.size()) ? &sentences[index] : nullptr;
}

bool ReadWhole(const std::string& file, std::vector<uint8_t>* out) {
  std::string bytes;
  if (!ReadFileToString(file, bytes, localengine::kMaxSentenceFileBytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

int ZeFESpeechEval_init(const char* modelFile, const char* cacheFolder) {
  localengine::EngineState& st = State();
  if (st.models != nullptr) return 2;
  // Assigned before the load, so a non-null pointer means that init was tried, not that the engine
  // is ready. When the load fails, cache stays null, and RecognizeAndScore tests that before it
  // scores.
  st.models = std::make_unique<recognizer::HmmModelSet>();
  if (!st.models->Load(modelFile ? modelFile : "", {.require_standard_counts = false})) return 1;
  st.cache = std::make_unique<recognizer::KRecCacheMap>();
  st.cache->SetSpillFolder(cacheFolder ? cacheFolder : "");
  st.zefsform = false;
  st.word_results.clear();
  recognizer::BuildCentrePhoneList(*st.models, &st.phone_list);
  st.key = localengine::SentenceFileKeySetting();
  // Thresholds return to these defaults with each successful init; a caller's own values have to
  // be set again after it.
  st.phone_threshold = 0.6f;
  st.word_threshold = 0.6f;
  st.current_sentence = -1;
  return kZeFEReady;
}

void ZeFESpeechEval_release() {
  localengine::EngineState& st = State();
  st.models.reset();
  st.network.reset();
  st.cache.reset();
  st.word_results.clear();
  st.dictionary.clear();
  st.sentences.clear();
  st.phone_list.clear();
}

int ZeFESpeechEval_loadSents(const char* sentenceFile) {
  localengine::EngineState& st = State();
  // Cleared before the file is read, so a failed load cannot leave the previous file's sentences
  // to be scored.
  st.dictionary.clear();
  st.sentences.clear();
  std::vector<uint8_t> image;
  if (sentenceFile == nullptr || !ReadWhole(sentenceFile, &image)) return 1;
  st.zefsform = false;
  localengine::SentenceFile parsed;
  // Without a model set both are -1. No index in a file parses as negative, so then no phone is
  // filtered out.
  const int sil = st.models ? st.models->sil() : -1;
  const int sp = st.models ? st.models->sp() : -1;
  const int result = localengine::ParseSentenceFile(image, st.key, sil, sp, &parsed);
  // Taken over even when the result is 0: the table may hold the sentences that were read before
  // the malformed place.
  st.sentences = std::move(parsed.sentences);
  st.dictionary = std::move(parsed.dictionary);
  st.zefsform = parsed.zefsform;
  return result;
}

void ZeFESpeechEval_clearSents() { State().sentences.clear(); }

const char* ZeFESpeechEval_getSentText(int index) {
  const ZefSentence* s = Sentence(index);
  return s ? s->text.c_str() : "";
}

int ZeFESpeechEval_getSentWordCount(int index) {
  const ZefSentence* s = Sentence(index);
  return s ? s->wordCount : 0;
}

void ZeFESpeechEval_setThresholds(float phoneThreshold, float wordThreshold) {
  State().phone_threshold = phoneThreshold;
  State().word_threshold = wordThreshold;
}

int ZeFESpeechEval_trim(short* samples, int count) {
  if (samples == nullptr) return 0;
  return localengine::TrimToVoicedSpan(samples, count);
}

float ZeFESpeechEval_evaluate(short* samples, int count, int index) {
  localengine::EngineState& st = State();
  st.current_sentence = index;
  // Reset ahead of the length test, so that a recording too short to score does not show the
  // previous one's words.
  st.word_results.clear();
  st.word_correct_rate = 0;
  if (samples == nullptr || count < 1600) return 0;
  return localengine::RecognizeAndScore(samples, count, index);
}

float ZeFESpeechEval_getWordCorrectRate() { return State().word_correct_rate; }

int ZeFESpeechEval_getWordState(int index) {
  const ZefWordResult* w = WordResult(index);
  if (w == nullptr) return 0;
  // A word passes with 0 when both its score and its percent are high enough. Otherwise, with a
  // score of 0.5, 3 good phones of 5 give 60, while 1 of 5 gives 20 and so 255.
  if (w->score > State().word_threshold && w->goodPhonePercent > 50) return 0;
  if (w->goodPhonePercent >= 30 || w->phoneCount <= 2) return w->goodPhonePercent;
  return 255;
}

int ZeFESpeechEval_getWordPhoneCount(int index) {
  const ZefWordResult* w = WordResult(index);
  return w ? w->phoneCount : 0;
}

int ZeFESpeechEval_getWordGoodPhoneCount(int index) {
  const ZefWordResult* w = WordResult(index);
  // Rebuilt from the stored whole percent: 2 good phones of 3 are stored as 67, and 3 x 67 / 100
  // gives 2.
  return w ? w->phoneCount * w->goodPhonePercent / 100 : 0;
}

float ZeFESpeechEval_getWordScore(int index) {
  const ZefWordResult* w = WordResult(index);
  // On the scale of word_threshold, not the 0..100 of evaluate.
  return w ? float(w->score) : 0.0f;
}

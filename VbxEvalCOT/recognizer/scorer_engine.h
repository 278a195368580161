// The scorer library's engine: the model set, decoder, network, dictionary and templates of
// one evaluation, the recognition pass and the word and phone scoring of its best path.
// One instance serves a whole process; it holds no lock (callers serialise every use).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VbxEvalCOT/recognizer/dictionary.h"
#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/krec_cache_map.h"
#include "VbxEvalCOT/recognizer/word_network.h"

namespace recognizer {

struct WordResult {
  std::string text;
  int first_frame = 0;
  int frame_count = 0;
  double score = 0;
  int good_percent = 0;
  int phone_count = 0;
};

class ScorerEngine {
 public:
  // 2 when already started, 1 when the model file cannot be loaded, 0 when started.
  int InitEngine(const std::string& model_file, const std::string& model_dir);
  // Frees the models, network, decoder, dictionary, templates and last results.
  void ReleaseEngine();
  bool started() const { return models_ != nullptr; }

  // Passes the budget to the decoder when one exists.
  void SetCacheMemoryLimit(int megabytes);

  // The number of dictionary entries read (0 when none or the file is unusable).
  int LoadDictionary(const std::string& path);
  // Empty on success, else the failure text; the template is appended on success.
  std::string AddTemplate(const std::string& text);
  void SelectTemplates(const int* indices, int count);

  void BuildActiveModelList(bool centre_phones);
  // Score (0..100) of the best selected template, or 0.
  float RecognizeAndScore(int16_t* samples, int count);
  // Sentence score (0..1) of an alignment of `tmpl`; fills the word and sentence results.
  float ScoreWords(const Alignment& alignment, const Template& tmpl);

  void SetThresholds(float phone, float word) {
    phone_threshold_ = phone;
    word_threshold_ = word;
  }
  float phone_threshold() const { return phone_threshold_; }
  float word_threshold() const { return word_threshold_; }
  void set_sentence_loop(bool on) { sentence_loop_ = on; }

  const std::vector<WordResult>& word_results() const { return word_results_; }
  const std::vector<Template>& templates() const { return templates_; }
  const std::vector<DictionaryEntry>& dictionary() const { return dictionary_; }
  const std::vector<int>& active_models() const { return active_models_; }
  HmmModelSet* models() { return models_.get(); }
  KRecCacheMap* recognizer() { return recognizer_.get(); }
  const WordNetwork* network() const { return network_.get(); }
  int best_template() const { return best_template_; }
  float phone_good_ratio() const { return phone_good_ratio_; }
  float average_phone_score() const { return average_phone_score_; }
  float average_word_score() const { return average_word_score_; }
  float word_correct_ratio() const { return word_correct_ratio_; }
  // True when the last pass failed on a spill file.
  bool pass_failed() const { return pass_failed_; }

 private:
  std::unique_ptr<HmmModelSet> models_;
  std::unique_ptr<KRecCacheMap> recognizer_;
  std::unique_ptr<WordNetwork> network_;
  std::vector<int> active_models_;
  std::vector<DictionaryEntry> dictionary_;
  std::vector<Template> templates_;
  std::vector<int> selection_;
  std::vector<WordResult> word_results_;
  bool dictionary_templates_ = false;
  bool sentence_loop_ = false;
  float phone_threshold_ = 0.6f;
  float word_threshold_ = 0.5f;
  int beam_ = 0;
  int best_template_ = -1;
  double voiced_threshold_ = 100.0;
  float phone_good_ratio_ = 0;
  float average_phone_score_ = 0;
  float average_word_score_ = 0;
  float word_correct_ratio_ = 0;
  bool pass_failed_ = false;
};

}  // namespace recognizer

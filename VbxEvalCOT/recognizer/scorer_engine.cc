/*
 * Scores a recording against templates: it builds a network from them, decodes the recording's
 * features through it and rates the words and phones on the best path. InitEngine comes first,
 * since it loads the models and creates the recogniser. AddTemplate and SelectTemplates decide
 * what RecognizeAndScore puts into the network, and ScoreWords turns the alignment into one score
 * and the per-word results.
 */
#include "VbxEvalCOT/recognizer/scorer_engine.h"

#include <algorithm>

#include "VbxEvalCOT/recognizer/front_end.h"

namespace recognizer {

int ScorerEngine::InitEngine(const std::string& model_file, const std::string& model_dir) {
  if (models_ != nullptr) return 2;
  // Loaded into a local, so a failed load leaves the engine unset and the call can be repeated.
  // Once models are in place, it returns 2 until ReleaseEngine.
  auto models = std::make_unique<HmmModelSet>();
  if (!models->Load(model_file)) return 1;
  models_ = std::move(models);
  recognizer_ = std::make_unique<KRecCacheMap>();
  recognizer_->SetSpillFolder(model_dir);
  dictionary_templates_ = false;
  sentence_loop_ = false;
  BuildActiveModelList(true);
  templates_.clear();
  word_results_.clear();
  phone_threshold_ = 0.6f;
  word_threshold_ = 0.5f;
  beam_ = 0;
  best_template_ = -1;
  voiced_threshold_ = 100.0;
  return 0;
}

void ScorerEngine::ReleaseEngine() {
  models_.reset();
  network_.reset();
  // Its destructor removes spill files and clears its own arrays without following the pointers to
  // models and network, so it may go after them.
  recognizer_.reset();
  word_results_.clear();
  dictionary_.clear();
  templates_.clear();
  selection_.clear();
  active_models_.clear();
}

void ScorerEngine::SetCacheMemoryLimit(int megabytes) {
  if (recognizer_ != nullptr) recognizer_->SetCacheMemoryLimit(megabytes);
}

int ScorerEngine::LoadDictionary(const std::string& path) {
  dictionary_ = ReadDictionary(path);
  return int(dictionary_.size());
}

std::string ScorerEngine::AddTemplate(const std::string& text) {
  if (models_ == nullptr) return "no model";
  Template t;
  std::string failure;
  if (!CompileTemplate(text, &dictionary_, *models_, &t, &failure)) return failure;
  templates_.push_back(std::move(t));
  dictionary_templates_ = true;
  return {};
}

// A count of 0 or less empties the selection, which RecognizeAndScore takes as all templates; the
// indices are checked there.
void ScorerEngine::SelectTemplates(const int* indices, int count) {
  selection_.assign(indices, indices + std::max(count, 0));
}

void ScorerEngine::BuildActiveModelList(bool centre_phones) {
  if (models_ == nullptr || !models_->has_names()) return;
  if (centre_phones) {
    BuildCentrePhoneList(*models_, &active_models_);
    return;
  }
  // Templates with second_models {sil, 12, 40, sp} and {40, 7} give {bghmm, 12, 40, 7}, so the
  // templates must be added before this call.
  active_models_.assign(1, models_->bghmm());
  for (const Template& t : templates_) {
    for (int m : t.second_models) {
      if (m == models_->sil() || m == models_->sp()) continue;
      if (std::find(active_models_.begin(), active_models_.end(), m) == active_models_.end()) {
        active_models_.push_back(m);
      }
    }
  }
}

float ScorerEngine::RecognizeAndScore(int16_t* samples, int count) {
  word_results_.clear();
  average_word_score_ = word_correct_ratio_ = phone_good_ratio_ = average_phone_score_ = 0;
  best_template_ = -1;
  pass_failed_ = false;
  if (models_ == nullptr || recognizer_ == nullptr || samples == nullptr) return 0;
  if (count > 16000) count = RemoveSilence(samples, count, voiced_threshold_);
  // Tested after silence removal, so 20000 samples cut down to 1500 also end here.
  if (count < 1600) return 0;

  WaveBuffer wave;
  wave.Init(samples, count);
  std::unique_ptr<FeatureMatrix> features = ComputeFeatures(wave, true);
  wave.Reset();
  if (features == nullptr || features->rows() == 0) return 0;

  std::vector<int> order = selection_;
  if (order.empty()) {
    for (int i = 0; i < int(templates_.size()); ++i) order.push_back(i);
  }
  for (int i : order) {
    // One index out of range ends the whole pass, before a network is built.
    if (i < 0 || i >= int(templates_.size())) return 0;
  }
  network_ = std::make_unique<WordNetwork>();
  InitNetwork(network_.get(), active_models_, models_->sp());
  for (int i : order) {
    const Template& t = templates_[i];
    if (sentence_loop_) {
      AddSentenceLoop(network_.get(), t.models, models_->sil(), models_->sp());
    } else if (dictionary_templates_) {
      AddDictionaryTemplate(network_.get(), t.words, dictionary_, models_->sil(), models_->sp());
    } else {
      AddModelListTemplate(network_.get(), t.second_models, models_->sp());
    }
  }
  // The decoder indexes the model set with the nodes' model numbers unchecked, so this test must
  // precede Prepare.
  if (!network_->ModelsBelow(models_->model_count())) return 0;

  recognizer_->SetBeam(beam_);
  recognizer_->SetNetwork(network_.get());
  recognizer_->SetModelSet(models_.get());
  recognizer_->Prepare(features->rows());
  const bool decoded = recognizer_->Decode(*features, 0, features->rows());
  // The trace works from likelihoods the recogniser kept, so the features can be freed before it.
  features.reset();
  if (!decoded) {
    pass_failed_ = true;
    recognizer_->Reset();
    return 0;
  }

  // Position 0 belongs to no template; the templates follow from 1 in the order added. With a
  // selection of {4, 2}, c = 2 means order[1], template 2.
  const int c = recognizer_->BestEndIndex(1);
  if (c < 1 || c >= int(network_->start_list().size())) {
    recognizer_->Reset();
    return 0;
  }
  std::unique_ptr<Alignment> alignment =
      recognizer_->Backtrace(network_->start_list()[c], network_->end_list()[c]);
  best_template_ = order[c - 1];
  if (alignment == nullptr) {
    // A null alignment without a failure means that no cell of the template was active in the last
    // frame.
    pass_failed_ = recognizer_->failed();
    recognizer_->Reset();
    return 0;
  }
  Template& best = templates_[best_template_];
  best.score = 100.0f * ScoreWords(*alignment, best);
  alignment.reset();
  recognizer_->Reset();
  return best.score;
}

float ScorerEngine::ScoreWords(const Alignment& alignment, const Template& tmpl) {
  const int sil = models_ ? models_->sil() : -1;
  const int sp = models_ ? models_->sp() : -1;
  auto is_pause = [&](int m) { return m == sil || m == sp; };

  int segment_model = -1, segment_frames = 0;
  double e_sum = 0, x_sum = 0, v_sum = 0;
  int last_word = -1;
  int word_phones = 0, word_good = 0, word_frames = 0;
  double word_score_sum = 0;
  int total_phones = 0, total_good = 0, correct_words = 0;
  double total_phone_score = 0, word_scores = 0;

  // Places the phone between the frames' average (0) and their best state (1). Sums of -600
  // emission, -500 maximum and -1000 average give 400 / 500 = 0.8; below average the score is
  // negative.
  auto end_phone = [&]() {
    const double span = x_sum - v_sum;
    const double a = span != 0 ? (e_sum - v_sum) / span : 0.0;
    ++word_phones;
    ++total_phones;
    word_frames += segment_frames;
    word_score_sum += a;
    total_phone_score += a;
    if (a > phone_threshold_) {
      ++word_good;
      ++total_good;
    }
  };
  // Needs at least one finished phone, as it divides by word_phones; end_phone runs first at both
  // calls. frame is the first one after the word: 30 frames ending before frame 50 start at 20.
  auto end_word = [&](int frame) {
    const double score = word_score_sum / word_phones;
    const int percent = word_good * 100 / word_phones;
    word_scores += score;
    if (score > word_threshold_ && percent >= 50) ++correct_words;
    word_results_.push_back({"", frame - word_frames, word_frames, score, percent, word_phones});
    word_phones = word_good = word_frames = 0;
    word_score_sum = 0;
  };
  auto start_segment = [&](int f, int u) {
    segment_model = u;
    segment_frames = 1;
    e_sum = alignment.emission[f];
    x_sum = alignment.frame_max[f];
    v_sum = alignment.frame_average[f];
  };

  const int n = alignment.frames();
  for (int f = 0; f < n; ++f) {
    const int w = alignment.word_id[f];
    const int u = alignment.state_code[f] / 10;
    if (segment_frames == 0 || u == segment_model) {
      segment_model = u;
      ++segment_frames;
      e_sum += alignment.emission[f];
      x_sum += alignment.frame_max[f];
      v_sum += alignment.frame_average[f];
      last_word = w;
    } else if (is_pause(segment_model)) {
      // A pause is dropped unscored, because starting a segment overwrites the sums.
      start_segment(f, u);
    } else {
      end_phone();
      if (is_pause(u) || w != last_word) end_word(f);
      start_segment(f, u);
      last_word = w;
    }
  }
  // The last word has no following frame to close it, so it is closed here with n as its end.
  if (segment_frames > 0 && !is_pause(segment_model)) {
    end_phone();
    end_word(n);
  }

  phone_good_ratio_ = total_phones > 0 ? float(total_good) / float(total_phones) : 0.0f;
  average_phone_score_ = total_phones > 0 ? float(total_phone_score / total_phones) : 0.0f;
  // Dividing by the template's word count makes words missing from the path lower both values.
  const int words = tmpl.word_count;
  average_word_score_ = words > 0 ? float(word_scores / words) : 0.0f;
  word_correct_ratio_ = words > 0 ? float(correct_words) / float(words) : 0.0f;
  // The smaller value of each pair counts: words 0.7 and 0.5, phones 0.8 and 0.75 give 0.4 * 0.5 +
  // 0.6 * 0.75 = 0.65.
  return 0.4f * std::min(average_word_score_, word_correct_ratio_) +
         0.6f * std::min(average_phone_score_, phone_good_ratio_);
}

}  // namespace recognizer

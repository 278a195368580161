/*
 * Cuts a recording to its voiced span and scores it against one entry of the sentence table.
 * RecognizeAndScore computes features, builds a word network for the sentence and decodes the best
 * path through it; ScoreWords then walks that path frame by frame, from phones to words to the
 * sentence score. Models, sentences, thresholds and results pass between them through the
 * EngineState that State() returns, so a whole evaluation has to run under the caller's lock.
 */
#include "vbxclient/voxbee/eval/localengine/local_engine_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VbxEvalCOT/recognizer/front_end.h"

namespace localengine {

EngineState& State() {
  static EngineState state;
  return state;
}

// Compares the RMS level of windows of two blocks, each half overlapping the next, with a running
// average of the quiet windows. A window at 1.5 times that average or more counts as voiced. When
// no window does, the recording is kept whole.
int TrimToVoicedSpan(int16_t* samples, int n) {
  if (n < 1600) return 0;
  constexpr int kBlock = 2000;
  const int blocks = n / kBlock;
  // Running sums of squares, so that the energy of a window is one subtraction.
  std::vector<double> prefix(size_t(n) + 1, 0.0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + double(samples[i]) * samples[i];
  double average = 0;
  int quiet_count = 0;
  int start = 0, run = -1, end_block = blocks + 1;
  for (int j = 0; j <= blocks; ++j) {
    const int from = kBlock * j;
    const int to = std::min(from + 2 * kBlock, n);
    // When n is a multiple of 2000 the last window is empty; skipping it avoids a division by
    // zero.
    if (to <= from) continue;
    const double level = std::sqrt((prefix[to] - prefix[from]) / (to - from));
    // The first window is taken as background however loud it is, so a voiced run can start at
    // window 1 at the earliest.
    if (quiet_count == 0) {
      average = level;
      quiet_count = 1;
      continue;
    }
    const double m = average;
    if (level >= 1.5 * m) {
      if (run < 0) {
        run = j;
        // Set by the first loud window of the recording and not moved by later runs; 0 stands for
        // "none yet".
        if (start == 0) start = j;
      } else {
        end_block = j;
      }
    } else {
      average = (average * quiet_count + level) / (quiet_count + 1);
      ++quiet_count;
      // A quieter window ends the run when it comes fewer than 5 windows after the run's start or
      // falls below 1.2 times the average. Later windows between 1.2 and 1.5 leave it open, so
      // end_block can still advance.
      if (run >= 0 && (j - run < 5 || level < 1.2 * m)) run = -1;
    }
  }
  // One block is kept before the start and two after the last loud window. With n = 32000, start 4
  // and end_block 9, samples 6000 to 26000 remain, 20000 in all.
  if (start > 0) --start;
  const int end = std::min<long>(n, long(kBlock) * end_block + 4L * kBlock);
  const int begin = kBlock * start;
  if (end <= begin) return 0;
  std::memmove(samples, samples + begin, size_t(end - begin) * sizeof(int16_t));
  return end - begin;
}

float RecognizeAndScore(int16_t* samples, int n, int index) {
  EngineState& st = State();
  st.word_results.clear();
  st.average_phone_score = st.good_phone_rate = st.average_word_score = st.word_correct_rate = 0;
  if (n < 1600 || st.models == nullptr || st.cache == nullptr) return 0;
  if (index < 0 || index >= int(st.sentences.size())) return 0;
  recognizer::NormalizePeak(n, samples);

  recognizer::WaveBuffer wave;
  wave.Init(samples, n);
  std::unique_ptr<recognizer::FeatureMatrix> features = recognizer::ComputeFeatures(wave, true);
  wave.Reset();
  if (features == nullptr || features->rows() == 0) return 0;

  recognizer::HmmModelSet& models = *st.models;
  st.network = std::make_unique<recognizer::WordNetwork>();
  recognizer::InitNetwork(st.network.get(), st.phone_list, models.sp());
  ZefSentence& sentence = st.sentences[index];
  // A ZEFSFORM file gives words and a dictionary to look them up in; the other form carries a
  // ready phone sequence for each sentence.
  if (st.zefsform) {
    recognizer::AddDictionaryTemplate(st.network.get(), sentence.words, st.dictionary, models.sil(), models.sp());
  } else {
    recognizer::AddModelListTemplate(st.network.get(), sentence.phoneSequence, models.sp());
  }
  // Model indices come from the package: every node must name a model of the set.
  if (st.network->start_list().size() < 2 || !st.network->ModelsBelow(models.model_count())) return 0;

  recognizer::KRecCacheMap& cache = *st.cache;
  cache.SetNetwork(st.network.get());
  cache.SetModelSet(&models);
  cache.Prepare(features->rows());
  std::unique_ptr<recognizer::Alignment> path;
  if (cache.Decode(*features, 0, features->rows())) {
    path = cache.Backtrace(st.network->start_list()[1], st.network->end_list()[1]);
  }
  features.reset();
  cache.Reset();
  if (path == nullptr) return 0;
  const ZefSentence copy = sentence;
  sentence.score = ScoreWords(*path, copy) * 100.0f;
  return sentence.score;
}

// Consecutive frames of one model form a phone. A change of model closes the phone, and a pause or
// a new word id closes the word as well. Pauses are not scored.
float ScoreWords(const recognizer::Alignment& alignment, const ZefSentence& sentence) {
  EngineState& st = State();
  const int sil = st.models ? st.models->sil() : -1;
  const int sp = st.models ? st.models->sp() : -1;
  auto is_pause = [&](int m) { return m == sil || m == sp; };
  auto is_vowel = [&](int m) { return st.models && m >= 0 && m < st.models->model_count() && st.models->model(m).vowel; };

  int phone = -1, f = 0;
  double a_sum = 0, b_sum = 0, c_sum = 0;
  int word_id = -1;
  int word_phones = 0, word_good = 0, word_frames = 0;
  double word_weighted = 0;
  int phones = 0, good_phones = 0, good_words = 0;
  double phone_sum = 0, word_sum = 0;

  auto phone_score = [&] {
    // Places the aligned path between the frame average (0) and the frame maximum (1): sums of
    // -50, -40 and -60 give 10 / 20 = 0.5. It goes negative when the path is below the average.
    const double span = b_sum - c_sum;
    return span != 0 ? (a_sum - c_sum) / span : 0.0;
  };
  auto close_phone = [&] {
    const double u = phone_score();
    ++word_phones;
    word_frames += f;
    // Weighted by frames for the word, unweighted in phone_sum: 10 frames at 0.9 and 5 at 0.6 make
    // a word score of 0.8, but a phone mean of 0.75.
    word_weighted += f * u;
    ++phones;
    phone_sum += u;
    // A vowel of 3 frames or fewer is not good whatever its score, though the score still enters
    // the averages.
    if (u > st.phone_threshold && (!is_vowel(phone) || f > 3)) {
      ++word_good;
      ++good_phones;
    }
  };
  auto add_word = [&](int start, int frames, double score, int percent, int count) {
    word_sum += score;
    if (score > st.word_threshold && percent >= 50) ++good_words;
    st.word_results.push_back({start, frames, score, percent, count});
    word_phones = word_good = word_frames = 0;
    word_weighted = 0;
  };
  auto start_phone = [&](int i, int t) {
    phone = t;
    f = 1;
    a_sum = alignment.emission[i];
    b_sum = alignment.frame_max[i];
    c_sum = alignment.frame_average[i];
  };

  const int n = alignment.frames();
  for (int i = 0; i < n; ++i) {
    const int o = alignment.word_id[i];
    // The last digit is dropped: codes 121 and 123 both give model 12, so a move between them does
    // not end the phone.
    const int t = alignment.state_code[i] / 10;
    if (f == 0 || t == phone) {
      phone = t;
      ++f;
      a_sum += alignment.emission[i];
      b_sum += alignment.frame_max[i];
      c_sum += alignment.frame_average[i];
      word_id = o;
    } else if (is_pause(phone)) {
      start_phone(i, t);
    } else {
      close_phone();
      if (is_pause(t) || o != word_id) {
        // close_phone has just counted a phone, so neither divisor is zero. The + 1 makes 2 good
        // of 3 a 67 instead of 66, from which the good-phone getter finds 2 again.
        add_word(i - word_frames, word_frames, word_weighted / word_frames, (word_good * 100 + 1) / word_phones,
                 word_phones);
      }
      start_phone(i, t);
      word_id = o;
    }
  }
  if (f > 0 && !is_pause(phone)) {
    // The open phone ends with the utterance: good for the sentence without the vowel rule,
    // and counted into its word's score and phone count only.
    const double u = phone_score();
    ++phones;
    phone_sum += u;
    if (u > st.phone_threshold) ++good_phones;
    const int frames = word_frames + f;
    add_word(n - frames, frames, (u * f + word_weighted) / frames, (word_good * 100 + 1) / (word_phones + 1),
             word_phones + 1);
  }

  st.good_phone_rate = phones > 0 ? float(good_phones) / float(phones) : 0.0f;
  float p = phones > 0 ? float(phone_sum / phones) : 0.0f;
  st.average_phone_score = p;
  const int words = sentence.wordCount;
  // Divided by the sentence's word count, not by the results found, so a word that was missed
  // lowers the average.
  st.average_word_score = words > 0 ? float(word_sum / words) : 0.0f;
  st.word_correct_rate = words > 0 ? float(good_words) / float(words) : 0.0f;
  if (words == 1 && st.average_word_score >= p) p = st.average_word_score;
  float score = (st.good_phone_rate + p) / 2.0f;
  // With a good-phone rate of 0.8 and p of 0.6 the score is 0.7. From five words on, a
  // word-correct rate of 0.4 brings it to 0.55.
  if (words > 4) score = (score + st.word_correct_rate) / 2.0f;
  return score;
}

}  // namespace localengine

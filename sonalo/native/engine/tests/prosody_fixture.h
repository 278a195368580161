// Pitch tracks set by hand on a real F0 front end (10 ms frames) and request dictionaries with
// syllabified pronunciations, for the prosody scorers' tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wtk_f0.h"
#include "wtk_nosqldict.h"
#include "wtk_prongen.h"

namespace native_test {

struct Pitch {
  Pitch() {
    wtk_f0_cfg_init(&cfg);
    f0 = wtk_f0_new(&cfg);
  }
  ~Pitch() {
    wtk_f0_delete(f0);
    wtk_f0_cfg_clean(&cfg);
  }
  Pitch(const Pitch&) = delete;
  Pitch& operator=(const Pitch&) = delete;
  // The tracks of a rendering.
  void Run(const std::vector<int16_t>& pcm) {
    wtk_f0_reset(f0);
    wtk_f0_feed(f0, 1, pcm.data(), static_cast<int>(pcm.size()));
  }
  // Tracks by hand.
  void Set(const std::vector<float>& hz, float energy = 1) { Set(hz, std::vector<float>(hz.size(), energy)); }
  void Set(const std::vector<float>& hz, const std::vector<float>& energy) {
    wtk_f0_reset(f0);
    for (size_t i = 0; i < hz.size() && i < energy.size(); ++i) {
      wtk_array_push2(f0->f0, &hz[i]);
      wtk_array_push2(f0->energy, &energy[i]);
    }
  }
  wtk_f0_cfg cfg{};
  wtk_f0* f0 = nullptr;
};

// Flat stretches of (frames, value).
inline std::vector<float> Runs(const std::vector<std::pair<int, float>>& runs) {
  std::vector<float> v;
  for (const auto& r : runs) v.insert(v.end(), static_cast<size_t>(r.first), r.second);
  return v;
}

// The request's pronunciation table: word text -> entry with plain and syllabified texts.
struct Prons {
  Prons() : label(wtk_label_new(256)), dict(wtk_dict_new(label, 0)), table(wtk_str_hash_new(31)) {}
  ~Prons() {
    wtk_str_hash_delete(table);
    wtk_dict_delete(dict);
    wtk_label_delete(label);
  }
  Prons(const Prons&) = delete;
  Prons& operator=(const Prons&) = delete;
  // Pronunciations as the dictionaries write them ("'" stress, "-" syllables, "|" alternatives).
  bool Add(const std::string& word, const std::string& text) {
    wtk_dict_word* w = wtk_dict_add_word_from_text(dict, word.data(), static_cast<int>(word.size()), text.data(),
                                                   static_cast<int>(text.size()));
    return w && wtk_prongen_add_entry(table, w, 0, nullptr);
  }
  wtk_label* label;
  wtk_dict* dict;
  wtk_str_hash* table;
};

}  // namespace native_test

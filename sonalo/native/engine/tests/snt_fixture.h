// Alignment records built by hand for the evaluator tests: words of phones laid end to end.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "wtk_gop_snt.h"

namespace native_test {

// A sentence of words with phones; durations in frames.
struct Sentence {
  struct W {
    std::string text;
    std::vector<std::pair<std::string, double>> phones;
    int kind = WTK_GOP_NORM;
    unsigned flags = 0;
    char sep = 0;
    double score = 60;
    int liaison = 0;
  };
  // Sizes words, refs and phones before taking addresses, because the records point at one
  // another: a word at its reference, its phones and its text in src. Moving a Sentence keeps
  // those buffers; a copy would still point into the original.
  explicit Sentence(std::vector<W> ws) : src(std::move(ws)) {
    words.resize(src.size());
    refs.resize(src.size());
    phones.resize(src.size());
    double t = 0;
    for (size_t i = 0; i < src.size(); ++i) {
      wtk_gop_wrd& w = words[i];
      w = wtk_gop_wrd{};
      refs[i] = wtk_txtparser_wrd{};
      refs[i].sep = src[i].sep;
      refs[i].liaison = src[i].liaison;
      w.ref = &refs[i];
      w.name.data = src[i].text.data();
      w.name.len = static_cast<int>(src[i].text.size());
      w.kind = src[i].kind;
      w.flags = src[i].flags;
      w.score = src[i].score;
      w.start = t;
      for (auto& p : src[i].phones) {
        wtk_gop_phn ph{};
        ph.name.data = p.first.data();
        ph.name.len = static_cast<int>(p.first.size());
        ph.start = t;
        // Frames become time units of 100000 each, the same value as frame_period below, so 10
        // frames last 1000000.
        ph.duration = p.second * 100000;
        t += ph.duration;
        phones[i].push_back(ph);
      }
      w.end = t;
      w.duration = w.end - w.start;
      // Taken once the word's last phone is in, since push_back may move the buffer. A word
      // without phones gets nphone 0 and ends where it starts.
      w.phones = phones[i].data();
      w.nphone = static_cast<int>(phones[i].size());
    }
    snt = wtk_gop_snt{};
    snt.words = words.data();
    snt.nword = static_cast<int>(words.size());
    snt.start = 0;
    snt.end = t;
    snt.frame_period = 100000;
  }
  std::vector<W> src;
  std::vector<wtk_gop_wrd> words;
  std::vector<wtk_txtparser_wrd> refs;
  std::vector<std::vector<wtk_gop_phn>> phones;
  wtk_gop_snt snt;
};

// One phone spans the whole silence, so the words after it start later by the given number of
// frames.
inline Sentence::W Sil(double frames) {
  Sentence::W w;
  w.text = "sil";
  w.phones = {{"sil", frames}};
  w.flags = WTK_GOP_WRD_SIL;
  return w;
}

}  // namespace native_test

// Small model sets, dictionaries and lattices for the expander and decoder tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_net.h"

namespace rec_test {

// Models of `emitting` states in a left-to-right chain (self loop p), one Gaussian per state with
// unit variance; mean d of state s of model m is 4 m + s + d / 10. A tee model also skips from
// its entry to its exit with probability `tee`.
struct ModelDef {
  std::string name;
  int emitting = 3;
  float tee = 0;
};
inline native_resources::MmfSpec ModelSpec(const std::vector<ModelDef>& defs, int vec_size = 2, float p = 0.6f) {
  native_resources::MmfSpec spec;
  spec.vec_size = vec_size;
  spec.mmf_header = false;
  for (size_t m = 0; m < defs.size(); ++m) {
    native_resources::HmmModel model;
    model.name = defs[m].name;
    for (int s = 0; s < defs[m].emitting; ++s) {
      native_resources::HmmState st;
      native_resources::HmmGaussian g;
      for (int d = 0; d < vec_size; ++d) {
        g.mean.push_back(4.0f * float(m) + float(s) + float(d) / 10);
        g.variance.push_back(1);
      }
      st.mix.push_back(g);
      model.states.push_back(st);
    }
    int n = defs[m].emitting + 2;
    model.transp.assign(size_t(n), std::vector<float>(size_t(n), 0));
    model.transp[0][1] = 1 - defs[m].tee;
    if (defs[m].tee > 0) model.transp[0][size_t(n - 1)] = defs[m].tee;
    for (int i = 1; i <= defs[m].emitting; ++i) model.transp[size_t(i)][size_t(i)] = p, model.transp[size_t(i)][size_t(i + 1)] = 1 - p;
    spec.models.push_back(model);
  }
  return spec;
}

// A model set, a dictionary on the same label table and an expander.
struct Recogniser {
  wtk_label* label = wtk_label_new(1033);
  wtk_hmmset* set = wtk_hmmset_new2(label, 1000);
  wtk_dict* dict = wtk_dict_new(label, 0);
  wtk_net_cfg cfg;
  wtk_latset* ls = nullptr;
  int load_ret = -1;
  explicit Recogniser(const native_resources::MmfSpec& spec,
                      const std::vector<std::pair<std::string, std::string>>& words = {}) {
    wtk_net_cfg_init(&cfg);
    native_test::StrSource l(native_resources::HmmList(spec));
    native_test::StrSource m(native_resources::MmfImage(spec, native_resources::MmfForm::kText));
    load_ret = wtk_hmmset_load_list(set, &l.src);
    if (load_ret == 0) load_ret = wtk_hmmset_load_model(set, &m.src);
    for (const auto& [w, pron] : words) AddWord(w, pron);
    ls = wtk_latset_new(&cfg, dict, set, label, nullptr, nullptr);
  }
  ~Recogniser() {
    wtk_latset_delete(ls);
    wtk_dict_delete(dict);
    wtk_hmmset_delete(set);
    wtk_label_delete(label);
  }
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;
  void AddWord(const std::string& w, const std::string& pron) {
    wtk_dict_word* word = wtk_dict_get_word_str(dict, w.data(), int(w.size()), 1);
    wtk_dict_add_prons(dict, word, pron.data(), int(pron.size()));
  }
  // Reads an SLF text and expands its main lattice; null on failure.
  wtk_lat* Expand(const std::string& slf) {
    native_test::StrSource s(slf);
    if (wtk_latset_load(ls, &s.src) != 0 || !ls->main) return nullptr;
    return wtk_latset_expand(ls) == 0 ? ls->main : nullptr;
  }
  wtk_hmm* Hmm(const std::string& n) { return wtk_hmmset_find_hmm(set, n.data(), int(n.size())); }
};

// "I=.. W=.." and "J=.. S=.. E=.. l=.." lines of a lattice whose node i holds words[i].
inline std::string Slf(const std::vector<std::string>& words, const std::vector<std::pair<int, int>>& arcs,
                       const std::vector<float>& lm = {}) {
  std::string t = "VERSION=1.0\nN=" + std::to_string(words.size()) + " L=" + std::to_string(arcs.size()) + "\n";
  for (size_t i = 0; i < words.size(); ++i) t += "I=" + std::to_string(i) + " W=" + words[i] + "\n";
  for (size_t j = 0; j < arcs.size(); ++j) {
    t += "J=" + std::to_string(j) + " S=" + std::to_string(arcs[j].first) + " E=" + std::to_string(arcs[j].second);
    if (j < lm.size()) t += " l=" + std::to_string(lm[j]);
    t += "\n";
  }
  return t;
}

// A word chain: !NULL, the words, !NULL.
inline std::string ChainSlf(const std::vector<std::string>& words) {
  std::vector<std::string> nodes{"!NULL"};
  nodes.insert(nodes.end(), words.begin(), words.end());
  nodes.push_back("!NULL");
  std::vector<std::pair<int, int>> arcs;
  for (size_t i = 0; i + 1 < nodes.size(); ++i) arcs.emplace_back(int(i), int(i + 1));
  return Slf(nodes, arcs);
}

inline std::string Name(wtk_netnode* n) {
  int len;
  const char* s = wtk_netnode_name(n, &len);
  return std::string(s, size_t(len));
}

}  // namespace rec_test

#include <cmath>
#include <functional>

#include "wtk_rec.h"

namespace rec_test {

using Frames = std::vector<std::vector<float>>;

// Frames at the state means: per_state frames for each emitting state of each model in turn.
inline Frames MeanFrames(const native_resources::MmfSpec& spec, const std::vector<std::string>& models,
                         int per_state = 2) {
  Frames out;
  for (const auto& name : models)
    for (const auto& m : spec.models)
      if (m.name == name)
        for (const auto& st : m.states)
          for (int k = 0; k < per_state; ++k) out.push_back(st.mix[0].mean);
  return out;
}

struct Label {
  std::string name;
  int start, end;   // frames
  std::string word;  // level-2 name, empty when none
  std::string model; // level-1 name
  float score;
  bool operator==(const Label& o) const {
    return name == o.name && start == o.start && end == o.end && word == o.word && model == o.model;
  }
};

inline std::vector<std::vector<Label>> Labels(wtk_transcription* t) {
  std::vector<std::vector<Label>> out;
  if (!t) return out;
  for (wtk_queue_node* ln = t->lists.first; ln; ln = ln->next) {
    wtk_lablist* l = wtk_data_of(ln, wtk_lablist, q_n);
    out.emplace_back();
    for (wtk_queue_node* qn = l->labs.first; qn; qn = qn->next) {
      wtk_lab* lab = wtk_data_of(qn, wtk_lab, q_n);
      Label x{std::string(lab->name->data, size_t(lab->name->len)), int(std::lround(lab->start / 1e5)),
              int(std::lround(lab->end / 1e5)), "", "", lab->score};
      if (l->naux >= 2 && lab->aux_name[2]) x.word.assign(lab->aux_name[2]->data, size_t(lab->aux_name[2]->len));
      if (l->naux >= 1 && lab->aux_name[1]) x.model.assign(lab->aux_name[1]->data, size_t(lab->aux_name[1]->len));
      out.back().push_back(x);
    }
  }
  return out;
}

inline std::string Words(wtk_transcription* t) {
  wtk_strbuf* b = wtk_strbuf_new(64, 1);
  wtk_transcription_words(t, b);
  std::string s(b->data, size_t(b->pos));
  wtk_strbuf_delete(b);
  return s;
}

// The score of the token at the network's end.
inline double EndLike(wtk_lat* net) { return static_cast<wtk_inst*>(net->netend->inst)->exit->like; }

struct Decoder {
  wtk_rec_cfg cfg;
  wtk_rec* rec = nullptr;
  explicit Decoder(Recogniser& r, const std::function<void(wtk_rec_cfg&)>& set = {}) {
    wtk_rec_cfg_init(&cfg);
    if (set) set(cfg);
    wtk_rec_cfg_update(&cfg);
    rec = wtk_rec_new(&cfg, r.set, r.dict, 0.01);
  }
  ~Decoder() {
    wtk_rec_delete(rec);
    wtk_rec_cfg_clean(&cfg);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  int Start(wtk_lat* net) {
    wtk_rec_reset(rec);
    return wtk_rec_start(rec, net);
  }
  void Feed(const std::vector<float>& f) {
    std::vector<float> v(f.size() + 1);
    *reinterpret_cast<int*>(v.data()) = int(f.size());
    for (size_t i = 0; i < f.size(); ++i) v[i + 1] = f[i];
    wtk_rec_feed(rec, v.data());
  }
  wtk_transcription* Decode(wtk_lat* net, const Frames& frames) {
    if (Start(net) != 0) return nullptr;
    for (const auto& f : frames) Feed(f);
    return wtk_rec_get_trans(rec);
  }
};

}  // namespace rec_test

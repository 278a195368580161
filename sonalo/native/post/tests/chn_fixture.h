// The tone scorer's test rig: renderings through the pitch tracker, the test's own tone
// extractor, tone and shape model sets, trained support-vector models and hand-made alignments.
#pragma once

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/snt_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/chn_resources.h"
#include "testing/native_resources/decoder_resources.h"
#include "wtk_cfg.h"
#include "wtk_chntone.h"
#include "wtk_prongen.h"

namespace chn_test {


namespace nr = native_resources;
using native_test::Sentence;
using native_test::Sil;

// The pitch tracker over a rendering.
struct Pitch {
  Pitch() {
    wtk_f0_cfg_init(&cfg);
    f0 = wtk_f0_new(&cfg);
  }
  ~Pitch() {
    wtk_f0_delete(f0);
    wtk_f0_cfg_clean(&cfg);
  }
  void Run(const std::vector<int16_t>& pcm) {
    wtk_f0_reset(f0);
    wtk_f0_feed(f0, 1, pcm.data(), int(pcm.size()));
  }
  wtk_f0_cfg cfg{};
  wtk_f0* f0 = nullptr;
};

inline wtk_cfg_file* ParseCfg(const std::string& text) {
  wtk_cfg_file* f = wtk_cfg_file_new();
  if (f && wtk_cfg_file_feed(f, text.data(), int(text.size())) != 0) {
    wtk_cfg_file_delete(f);
    return nullptr;
  }
  return f;
}

// The test's own tone extractor: the post path for one syllable, then USER_D over (F0, energy).
inline std::vector<std::vector<float>> ToneFeatures(const std::vector<int16_t>& pcm) {
  Pitch p;
  p.Run(pcm);
  wtk_f0_post_sets sets;
  wtk_f0_post_cfg_init(&sets);
  wtk_f0_post* post = wtk_f0_post_new(&sets);
  std::vector<std::vector<float>> out;
  const int n = wtk_f0_frames(p.f0);
  if (n > 0 && wtk_f0_post_process(post, &wtk_f0_value(p.f0, 0), &wtk_f0_energy(p.f0, 0), n, 1) == 0) {
    wtk_cfg_file* text = ParseCfg("TARGETKIND=USER_D;feature_basic_cols=2;");
    wtk_parm_cfg cfg;
    wtk_parm_cfg_init(&cfg);
    wtk_parm_cfg_update_local(&cfg, text->main);
    wtk_parm_cfg_update(&cfg);
    wtk_parm* parm = wtk_parm_new(&cfg, nullptr, nullptr);
    wtk_queue q;
    wtk_queue_init(&q);
    wtk_parm_set_output_queue(parm, &q);
    for (int i = 0; i < post->n; ++i) {
      wtk_feature* f = wtk_parm_new_feature(parm);
      f->rv[1] = float(post->f[i]);
      f->rv[2] = float(post->e[i]);
      wtk_parm_feed_feature(parm, f);
    }
    wtk_parm_flush(parm);
    wtk_queue_node* node;
    while ((node = wtk_queue_pop(&q)) != nullptr) {
      wtk_feature* f = wtk_data_of(node, wtk_feature, q_n);
      out.emplace_back(f->out + 1, f->out + 1 + wtk_vector_size(f->out));
      wtk_feature_release(f);
    }
    wtk_parm_delete(parm);
    wtk_parm_cfg_clean(&cfg);
    wtk_cfg_file_delete(text);
  }
  wtk_f0_post_delete(post);
  return out;
}

// The shape features of the contour path over frames [b, b + n) of a rendering's tracks.
inline std::vector<float> Shape(const std::vector<int16_t>& pcm, int b, int n) {
  Pitch p;
  p.Run(pcm);
  std::vector<float> f, e;
  for (int i = b; i < b + n && i < wtk_f0_frames(p.f0); ++i) {
    f.push_back(wtk_f0_value(p.f0, i));
    e.push_back(wtk_f0_energy(p.f0, i));
  }
  wtk_f0_contour_param cp = {50, 10, 10, 5, 0.1f, 1, 0};
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_f0_seg* s = wtk_f0_contour_process(heap, f.data(), e.data(), int(f.size()), 1, &cp);
  std::vector<float> out;
  if (s && s->next) out = {s->next->a, s->next->b, s->next->c, s->next->spread};
  wtk_heap_delete(heap);
  return out;
}

// Frames of a single syllable rendering: silence, the tone, silence.
constexpr int kLead = 20, kTone = 30, kTail = 20, kEdge = 6;

struct Resources {
  Resources() {
    const auto tones = nr::ToneHmmSet(ToneFeatures);
    Write("tone.mmf", nr::MmfImage(tones, nr::MmfForm::kText));
    Write("tone.list", nr::HmmList(tones));
    const std::vector<std::string> names(std::begin(nr::kToneNames), std::end(nr::kToneNames));
    Write("tone.dict", nr::PhoneDict(names));
    Write("tone.slf", nr::PhoneLoopSlf(names));
    std::vector<std::pair<std::string, std::vector<std::vector<float>>>> shapes;
    for (int t = 1; t <= 4; ++t) {
      shapes.push_back({nr::kToneNames[t], {}});
      for (float base : {170.f, 200.f, 240.f}) {
        nr::ToneRendering r;
        r.tone = t, r.base_hz = base;
        auto x = Shape(nr::RenderTones({r}), kLead, kTone);
        if (!x.empty()) shapes.back().second.push_back(x);
      }
    }
    const auto gmm = nr::ShapeGmmSet(shapes, 1e-4f);
    Write("shape.mmf", nr::MmfImage(gmm, nr::MmfForm::kText));
    Write("shape.list", nr::HmmList(gmm));
    // Fusion: each tone's HMM and GMM posteriors lean to it.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<std::pair<int, std::vector<float>>> fusion;
    for (int i = 0; i < 160; ++i) {
      const int t = i % 4;
      std::vector<float> x(8);
      for (int half = 0; half < 2; ++half) {
        float own = 0.5f + 0.5f * u(rng), rest = 1 - own;
        for (int a = 0; a < 4; ++a) x[size_t(half * 4 + a)] = a == t ? own : rest / 3;
      }
      fusion.push_back({t + 1, x});
    }
    Write("fusion.svm", nr::SvmTrain(dir.path(), fusion));
    // Neutral tone: weak syllables (the mapped energy input low), as many as full ones.
    std::vector<std::pair<int, std::vector<float>>> neutral;
    for (int i = 0; i < 200; ++i) {
      std::vector<float> x(8);
      for (auto& v : x) v = 2 * u(rng) - 1;
      x[1] = i % 2 == 0 ? -1 + 0.12f * u(rng) : -0.8f + 1.8f * u(rng);
      neutral.push_back({i % 2 == 0 ? 1 : 2, x});
    }
    Write("neutone.svm", nr::SvmTrain(dir.path(), neutral));
  }
  void Write(const std::string& name, const std::string& data) { ASSERT_TRUE(vbx_fixtures::WriteFile(dir / name, data)); }
  std::string Cfg(int use_gmm = 1, const std::string& extra = "") const {
    nr::ChnToneSpec s;
    for (std::string* f : {&s.hmm_fn, &s.hmm_list_fn, &s.fa_dict_fn, &s.phn_dict_fn, &s.phn_net_fn, &s.gmm_hmm_fn,
                           &s.gmm_list_fn, &s.svm_fn, &s.neutone_svm_fn})
      *f = dir / *f;
    s.use_gmm = use_gmm;
    s.extra = extra;
    return nr::ChnToneSection(s);
  }
  vbx_fixtures::TempDir dir{"chntone"};
};

inline Resources& Res() {
  static Resources* r = new Resources;
  return *r;
}

// Pronunciations of the request: word -> display forms, all over the same phones.
struct Prons {
  Prons() : label(wtk_label_new(257)), dict(wtk_dict_new(label, 0)), table(wtk_str_hash_new(31)) {}
  ~Prons() {
    wtk_str_hash_delete(table);
    wtk_dict_delete(dict);
    wtk_label_delete(label);
  }
  void Add(const std::string& word, const std::string& phones, const std::vector<std::string>& displays,
           int generated = 0) {
    wtk_dict_word* w = wtk_dict_get_word_str(dict, word.data(), int(word.size()), 1);
    auto* e = static_cast<wtk_prongen_entry*>(wtk_heap_zalloc(table->heap, sizeof(wtk_prongen_entry)));
    e->word = w;
    e->generated = generated;
    e->prons = static_cast<wtk_string**>(wtk_heap_zalloc(table->heap, sizeof(wtk_string*) * displays.size()));
    for (const auto& d : displays) {
      wtk_dict_add_prons(dict, w, phones.data(), int(phones.size()));
      e->prons[e->nprons++] = wtk_heap_dup_string(table->heap, d.data(), int(d.size()));
    }
    wtk_str_hash_add(table, w->name->data, w->name->len, e);
  }
  wtk_label* label;
  wtk_dict* dict;
  wtk_str_hash* table;
};

struct Scorer {
  explicit Scorer(const std::string& cfg_text) {
    file = ParseCfg(cfg_text);
    wtk_chntone_cfg_init(&cfg);
    if (!file) return;
    ok = wtk_chntone_cfg_update_local(&cfg, wtk_cfg_section_s(file->main, "chntone")) == 0 &&
         wtk_chntone_cfg_update(&cfg) == 0;
    ref = wtk_txtparser_new2();
    if (ok) tone = wtk_chntone_new(&cfg, nullptr, pitch.f0, ref);
  }
  ~Scorer() {
    wtk_chntone_delete(tone);
    wtk_txtparser_delete(ref);
    wtk_chntone_cfg_clean(&cfg);
    if (file) wtk_cfg_file_delete(file);
  }
  int Process(const std::string& text, const std::vector<int16_t>& pcm, Sentence& s, Prons& p) {
    wtk_chntone_reset(tone);
    wtk_txtparser_reset(ref);
    if (!text.empty()) wtk_txtparser_parse(ref, text.data(), int(text.size()));
    pitch.Run(pcm);
    return wtk_chntone_process(tone, &s.snt, p.table);
  }
  wtk_cfg_file* file = nullptr;
  wtk_chntone_cfg cfg{};
  bool ok = false;
  Pitch pitch;
  wtk_txtparser* ref = nullptr;
  wtk_chntone* tone = nullptr;
};

inline Sentence OneSyllable(const std::string& word = "ma") {
  Sentence::W w;
  w.text = word;
  // The character takes a few frames of the silences beside it, as the aligner's words do.
  w.phones = {{"m", kEdge + 5}, {"a", kTone - 5 + kEdge}};
  return Sentence({Sil(kLead - kEdge), w, Sil(kTail - kEdge)});
}

inline std::vector<int16_t> Said(std::vector<int> tones) {
  std::vector<nr::ToneRendering> r(tones.size());
  for (size_t i = 0; i < tones.size(); ++i) r[i].tone = tones[i];
  return nr::RenderTones(r);
}

}  // namespace chn_test

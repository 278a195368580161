// The tone scorer's test rig: renderings through the pitch tracker, the test's own tone
// extractor, tone and shape model sets, trained support-vector models and hand-made alignments.
#pragma once

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/prosody_fixture.h"
#include "sonalo/native/engine/tests/snt_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/chinese_resources.h"
#include "testing/native_resources/decoder_resources.h"
#include "wtk_cfg.h"
#include "wtk_chntone.h"
#include "wtk_prongen.h"

namespace chn_test {


namespace nr = native_resources;
using native_test::Sentence;
using native_test::Sil;

using native_test::Pitch;  // the pitch tracker over a rendering

// Returns null when the file object cannot be made or the text does not parse; a half-filled file
// is deleted before returning. On success the caller owns the result and releases it with
// wtk_cfg_file_delete.
inline wtk_cfg_file* ParseCfg(const std::string& text) {
  wtk_cfg_file* f = wtk_cfg_file_new();
  if (f && wtk_cfg_file_feed(f, text.data(), int(text.size())) != 0) {
    wtk_cfg_file_delete(f);
    return nullptr;
  }
  return f;
}

// Frames of a single syllable rendering: silence, the tone, silence.
constexpr int kLead = 20, kTone = 30, kTail = 20, kEdge = 6;

// The folder member is built before the constructor body runs, so the files have a place to go
// although dir is declared last.
struct Resources {
  Resources() {
    for (const auto& [name, data] : nr::ChnToneFiles(dir.path())) Write(name, data);
  }
  // A failed ASSERT_TRUE leaves only this method: the test is marked as failed, but the
  // constructor goes on to the next file.
  void Write(const std::string& name, const std::string& data) { ASSERT_TRUE(vbx_fixtures::WriteFile(dir / name, data)); }
  // The spec starts with bare file names; the loop turns each into a path inside dir, so the
  // section text works from any working directory.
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

// Made once per test program; its folder goes at exit.
inline Resources& Res() {
  static Resources r;
  return r;
}

// Pronunciations of the request: word -> display forms, all over the same phones.
struct Prons {
  // The dictionary is built on the label table, so label must stay declared before dict. The
  // destructor releases in the reverse order.
  Prons() : label(wtk_label_new(257)), dict(wtk_dict_new(label, 0)), table(wtk_str_hash_new(31)) {}
  ~Prons() {
    wtk_str_hash_delete(table);
    wtk_dict_delete(dict);
    wtk_label_delete(label);
  }
  // Adds one dictionary pronunciation per display form, so the entry's display forms and the
  // word's pronunciations run in parallel. For {"ma2", "ma4"} the same phones are added twice and
  // nprons ends at 2.
  void Add(const std::string& word, const std::string& phones, const std::vector<std::string>& displays,
           int generated = 0) {
    wtk_dict_word* w = wtk_dict_get_word_str(dict, word.data(), int(word.size()), 1);
    auto* e = static_cast<wtk_prongen_entry*>(wtk_heap_zalloc(table->heap, sizeof(wtk_prongen_entry)));
    e->word = w;
    e->generated = generated;
    // The zeroed entry starts with nprons at 0, which then serves as the write index; the array
    // has exactly one slot per display form.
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

// Owns a tone scorer and what it works on. After a refused cfg, ok stays false and tone stays
// null, so tests check one of them before calling Process.
struct Scorer {
  explicit Scorer(const std::string& cfg_text) {
    file = ParseCfg(cfg_text);
    // Runs before the early return, because the destructor cleans cfg even when the text did not
    // parse.
    wtk_chntone_cfg_init(&cfg);
    if (!file) return;
    ok = wtk_chntone_cfg_update_local(&cfg, wtk_cfg_section_s(file->main, "chntone")) == 0 &&
         wtk_chntone_cfg_update(&cfg) == 0;
    ref = wtk_txtparser_new2();
    // The scorer is handed the pitch tracker and the reference parser once, here; Process refills
    // these same objects instead of passing new ones.
    if (ok) tone = wtk_chntone_new(&cfg, nullptr, pitch.f0, ref);
  }
  // The scorer goes first, as it was created over cfg, ref and the pitch tracker. The pitch member
  // outlives this body.
  ~Scorer() {
    wtk_chntone_delete(tone);
    wtk_txtparser_delete(ref);
    wtk_chntone_cfg_clean(&cfg);
    if (file) wtk_cfg_file_delete(file);
  }
  // Returns the scorer's own code; the records are then read from tone->wrds and belong to this
  // call only, since the next one resets them. An empty text leaves the reference without words.
  // The pitch must be tracked before the scorer runs.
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

// The word covers 11 + 31 = 42 frames between silences of 14 each, 70 in all, the same as kLead +
// kTone + kTail. The leading silence has index 0, so tests find the syllable at index 1.
inline Sentence OneSyllable(const std::string& word = "ma") {
  Sentence::W w;
  w.text = word;
  // The character takes a few frames of the silences beside it, as the aligner's words do.
  w.phones = {{"m", kEdge + 5}, {"a", kTone - 5 + kEdge}};
  return Sentence({Sil(kLead - kEdge), w, Sil(kTail - kEdge)});
}

// Renders one syllable per entry, in order; only the tone is set and the other rendering settings
// keep their defaults. Tone 0 stands for a neutral syllable.
inline std::vector<int16_t> Said(std::vector<int> tones) {
  std::vector<nr::ToneRendering> r(tones.size());
  for (size_t i = 0; i < tones.size(); ++i) r[i].tone = tones[i];
  return nr::RenderTones(r);
}

}  // namespace chn_test

#include "testing/native_resources/chinese_resources.h"

#include <random>

#include "testing/fixtures/files.h"
#include "testing/native_resources/decoder_resources.h"
#include "testing/scorer_models/scorer_models.h"
#include "wtk_cfg.h"
#include "wtk_f0.h"
#include "wtk_parm.h"

namespace native_resources {
namespace {

// The pitch tracks of a rendering.
struct Tracks {
  explicit Tracks(const std::vector<int16_t>& pcm) {
    wtk_f0_cfg_init(&cfg);
    if ((f0 = wtk_f0_new(&cfg))) wtk_f0_feed(f0, 1, pcm.data(), int(pcm.size()));
  }
  ~Tracks() {
    wtk_f0_delete(f0);
    wtk_f0_cfg_clean(&cfg);
  }
  int frames() const { return f0 ? wtk_f0_frames(f0) : 0; }
  wtk_f0_cfg cfg{};
  wtk_f0* f0 = nullptr;
};

}  // namespace

std::vector<std::vector<float>> ToneFeatures(const std::vector<int16_t>& pcm) {
  Tracks t(pcm);
  std::vector<std::vector<float>> out;
  wtk_f0_post_sets sets;
  wtk_f0_post_cfg_init(&sets);
  wtk_f0_post* post = wtk_f0_post_new(&sets);
  const int n = t.frames();
  if (post && n > 0 && wtk_f0_post_process(post, &wtk_f0_value(t.f0, 0), &wtk_f0_energy(t.f0, 0), n, 1) == 0) {
    static const char kParm[] = "TARGETKIND=USER_D;feature_basic_cols=2;";
    wtk_cfg_file* text = wtk_cfg_file_new();
    wtk_parm_cfg cfg;
    wtk_parm_cfg_init(&cfg);
    wtk_parm* parm = nullptr;
    if (text && wtk_cfg_file_feed(text, kParm, int(sizeof(kParm) - 1)) == 0 &&
        wtk_parm_cfg_update_local(&cfg, text->main) == 0 && wtk_parm_cfg_update(&cfg) == 0)
      parm = wtk_parm_new(&cfg, nullptr, nullptr);
    wtk_queue q;
    wtk_queue_init(&q);
    if (parm) {
      wtk_parm_set_output_queue(parm, &q);
      for (int i = 0; i < post->n; ++i) {
        wtk_feature* f = wtk_parm_new_feature(parm);
        if (!f) break;
        f->rv[1] = float(post->f[i]);
        f->rv[2] = float(post->e[i]);
        wtk_parm_feed_feature(parm, f);
      }
      wtk_parm_flush(parm);
      while (wtk_queue_node* node = wtk_queue_pop(&q)) {
        wtk_feature* f = wtk_data_of(node, wtk_feature, q_n);
        out.emplace_back(f->out + 1, f->out + 1 + wtk_vector_size(f->out));
        wtk_feature_release(f);
      }
      wtk_parm_delete(parm);
    }
    wtk_parm_cfg_clean(&cfg);
    if (text) wtk_cfg_file_delete(text);
  }
  if (post) wtk_f0_post_delete(post);
  return out;
}

std::vector<float> ToneShape(const std::vector<int16_t>& pcm, int b, int n) {
  Tracks t(pcm);
  std::vector<float> f, e;
  for (int i = b; i < b + n && i < t.frames(); ++i) {
    f.push_back(wtk_f0_value(t.f0, i));
    e.push_back(wtk_f0_energy(t.f0, i));
  }
  wtk_f0_contour_param cp = {50, 10, 10, 5, 0.1f, 1, 0};
  wtk_heap* heap = wtk_heap_new(4096);
  std::vector<float> out;
  wtk_f0_seg* s = heap && !f.empty() ? wtk_f0_contour_process(heap, f.data(), e.data(), int(f.size()), 1, &cp) : nullptr;
  if (s && s->next) out = {s->next->a, s->next->b, s->next->c, s->next->spread};
  if (heap) wtk_heap_delete(heap);
  return out;
}

Items ChnToneFiles(const std::string& scratch, const std::string& prefix) {
  Items out;
  const auto tones = ToneHmmSet(ToneFeatures);
  const std::vector<std::string> names(std::begin(kToneNames), std::end(kToneNames));
  out.push_back({prefix + "tone.mmf", MmfImage(tones, MmfForm::kText)});
  out.push_back({prefix + "tone.list", HmmList(tones)});
  out.push_back({prefix + "tone.dict", PhoneDict(names)});
  out.push_back({prefix + "tone.slf", PhoneLoopSlf(names)});
  // Shapes of each tone at three pitches, over a rendering's tone frames (20 to 50).
  std::vector<std::pair<std::string, std::vector<std::vector<float>>>> shapes;
  for (int t = 1; t <= 4; ++t) {
    shapes.push_back({kToneNames[t], {}});
    for (float base : {170.f, 200.f, 240.f}) {
      ToneRendering r;
      r.tone = t, r.base_hz = base;
      auto x = ToneShape(RenderTones({r}), 20, 30);
      if (!x.empty()) shapes.back().second.push_back(x);
    }
  }
  const auto gmm = ShapeGmmSet(shapes, 1e-4f);
  out.push_back({prefix + "shape.mmf", MmfImage(gmm, MmfForm::kText)});
  out.push_back({prefix + "shape.list", HmmList(gmm)});
  // Fusion: each tone's HMM and GMM posteriors lean to it.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<std::pair<int, std::vector<float>>> fusion;
  for (int i = 0; i < 160; ++i) {
    const int t = i % 4;
    std::vector<float> x(8);
    for (int half = 0; half < 2; ++half) {
      const float own = 0.5f + 0.5f * u(rng), rest = 1 - own;
      for (int a = 0; a < 4; ++a) x[size_t(half * 4 + a)] = a == t ? own : rest / 3;
    }
    fusion.push_back({t + 1, x});
  }
  out.push_back({prefix + "fusion.svm", SvmTrain(scratch, fusion)});
  // Neutral tone: weak syllables (the mapped energy input low), as many as full ones.
  std::vector<std::pair<int, std::vector<float>>> neutral;
  for (int i = 0; i < 200; ++i) {
    std::vector<float> x(8);
    for (auto& v : x) v = 2 * u(rng) - 1;
    x[1] = i % 2 == 0 ? -1 + 0.12f * u(rng) : -0.8f + 1.8f * u(rng);
    neutral.push_back({i % 2 == 0 ? 1 : 2, x});
  }
  out.push_back({prefix + "neutone.svm", SvmTrain(scratch, neutral)});
  return out;
}

ResourceFolder WriteChineseSet(const std::string& root, const std::string& type, const std::vector<ChineseChar>& chars,
                               EnglishOptions options) {
  vbx_fixtures::TempDir scratch("chn_svm");
  const std::string dir = "./chntone/";
  ChnToneSpec tone;
  for (std::string* f : {&tone.hmm_fn, &tone.hmm_list_fn, &tone.fa_dict_fn, &tone.phn_dict_fn, &tone.phn_net_fn,
                         &tone.gmm_hmm_fn, &tone.gmm_list_fn, &tone.svm_fn, &tone.neutone_svm_fn})
    *f = dir + *f;
  options.use_post = true;
  options.post = "post={" + options.post + ChnToneSection(tone) + "};\n";
  for (auto& item : ChnToneFiles(scratch.path(), dir)) options.items.push_back(item);
  // Pinyin: the display form's letters spoken with the voice word's phones; the silence words'
  // pronunciation "sil" too.
  std::string pinyin = "sil sil\n";
  for (const auto& c : chars) {
    std::string letters;
    for (char ch : c.display)
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) letters += ch;
    std::string phones;
    for (const auto& p : scorer_models::WordPhones(c.voice_word)) phones += " " + p;
    pinyin += letters + phones + "\n";
    options.extra_words.emplace_back(c.text, c.display);
  }
  options.items.push_back({"./pps/pinyin.dict", pinyin});
  options.pps_extra += "py_dict_fn=./pps/pinyin.dict;";
  return WriteEnglishSet(root, type, {}, options);
}

}  // namespace native_resources

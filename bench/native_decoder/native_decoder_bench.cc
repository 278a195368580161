// The decoder on a generated set of 2,001 states x 8 mixtures x 39 dimensions (667 three-state
// models) over a 20-word sentence network and a free loop of every model, with the default
// beams and with gen_beam 200, against the bare limit: wtk_state_calc_dia of exactly the states
// the decoder scored, frame by frame. 600 frames (6 s at 10 ms); rtf = time / 6 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_rec.h"

namespace {

// Times the decoder on synthetic models and, for comparison, only the state scoring it cannot
// avoid. Setup, built once on first use, holds the models, the dictionary, two expanded word
// networks and the frames. Each benchmark makes a Run, whose untimed first pass notes the states
// scored in each frame. Decode then repeats the full decoding with that recogniser, while Bare
// scores just the noted states, so the difference is the cost of the network search.
constexpr int kModels = 667, kFrames = 600;

struct Setup {
  native_resources::MmfSpec spec = native_resources::SyntheticMmf(kModels, 3, 8, 39);
  // The label table comes first because the model set and the dictionary are created with it.
  wtk_label* label = wtk_label_new(40009);
  wtk_hmmset* set = wtk_hmmset_new(label);
  wtk_dict* dict = wtk_dict_new(label, 0);
  wtk_net_cfg cfg;
  wtk_latset* sentence = nullptr;
  wtk_latset* loop = nullptr;
  std::vector<wtk_vector*> frames;
  std::vector<wtk_state*> by_index;
  Setup() {
    // With five rows, rows 1 to 3 get 0.5 for staying and 0.5 for moving on; the first and last
    // rows are left as generated.
    for (auto& m : spec.models)  // self loops kept by the generator; a little less stay
      for (size_t i = 1; i + 1 < m.transp.size(); ++i) m.transp[i][i] = 0.5f, m.transp[i][i + 1] = 0.5f;
    native_test::StrSource l(native_resources::HmmList(spec));
    native_test::StrSource m(native_resources::MmfImage(spec, native_resources::MmfForm::kBinaryBigEndian));
    wtk_hmmset_load_list(set, &l.src);
    wtk_hmmset_load_model(set, &m.src);
    wtk_net_cfg_init(&cfg);
    // State indices start at 1, so 2,001 states need 2,002 slots, and slot 0 stays null.
    by_index.resize(size_t(set->num_states) + 1);
    wtk_hmm** hmms = static_cast<wtk_hmm**>(set->hmm_array->slot);
    // The first and last states of a model emit nothing, so the loop runs from 2 to num_state - 1.
    for (int k = 0; k < set->num_phy_hmm; ++k)
      for (int i = 2; i < hmms[k]->num_state; ++i) by_index[size_t(hmms[k]->states[i]->index)] = hmms[k]->states[i];
    // Words of four models each; every model is also a word of its own for the loop.
    std::string sent = "VERSION=1.0\nN=22 L=21\nI=0 W=!NULL\n", loop_slf;
    // The 80 models of the sentence in spoken order, from which the frames are made below.
    std::vector<int> spoken;
    for (int w = 0; w < 20; ++w) {
      std::string pron, name = "w" + std::to_string(w);
      for (int k = 0; k < 4; ++k) {
        // Spreads the words over the set, wrapping at 667: word 1 is "m37 m48 m59 m70", and word
        // 18 is "m666 m10 m21 m32".
        int model = (w * 37 + k * 11) % kModels;
        pron += (k ? " m" : "m") + std::to_string(model);
        spoken.push_back(model);
      }
      AddWord(name, pron);
      sent += "I=" + std::to_string(w + 1) + " W=" + name + "\n";
    }
    sent += "I=21 W=!NULL\n";
    // 21 arcs chain the 22 nodes, each to the next, so the sentence has a single path.
    for (int j = 0; j < 21; ++j) sent += "J=" + std::to_string(j) + " S=" + std::to_string(j) + " E=" + std::to_string(j + 1) + "\n";
    // Node 0 is the start, 1 the hub and 2 the end; the words take nodes 3 to 669. That makes 670
    // nodes and 1,336 arcs, and these counts must agree with the lines appended below.
    loop_slf = "VERSION=1.0\nN=" + std::to_string(kModels + 3) + " L=" + std::to_string(2 * kModels + 2) +
               "\nI=0 W=!NULL\nI=1 W=!NULL\nI=2 W=!NULL\n";
    int arc = 0;
    for (int k = 0; k < kModels; ++k) {
      std::string name = "p" + std::to_string(k);
      AddWord(name, "m" + std::to_string(k));
      loop_slf += "I=" + std::to_string(k + 3) + " W=" + name + "\n";
    }
    loop_slf += "J=0 S=0 E=1\nJ=1 S=1 E=2\n";
    // Arcs 0 and 1 are taken. Each word then adds one arc from the hub and one back to it, up to
    // number 1335.
    arc = 2;
    for (int k = 0; k < kModels; ++k) {
      loop_slf += "J=" + std::to_string(arc++) + " S=1 E=" + std::to_string(k + 3) + "\n";
      loop_slf += "J=" + std::to_string(arc++) + " S=" + std::to_string(k + 3) + " E=1\n";
    }
    // Expanded only now, when every word that the networks name is in the dictionary.
    sentence = Expand(sent);
    loop = Expand(loop_slf);
    // Frames near the spoken models' state means, 600 of them over the 80 models.
    uint32_t x = 99;
    for (int t = 0; t < kFrames; ++t) {
      // Multiplying before dividing spreads 600 frames over 80 models, 7.5 frames each and 2.5 per
      // state. Frame 10 gives 800 / 600 = 1, the second model, and 2400 / 600 = 4, 4 % 3 = 1, its
      // second state.
      int model = spoken[size_t(t * int(spoken.size()) / kFrames)];
      int st = (t * int(spoken.size()) * 3 / kFrames) % 3;
      const auto& mean = spec.models[size_t(model)].states[size_t(st)].mix[0].mean;
      wtk_vector* v = wtk_vector_new(39);
      for (int d = 0; d < 39; ++d) {
        // A generator with a fixed seed that wraps at 32 bits, so every run decodes the same
        // frames. The noise added to the mean lies from -0.15 up to, but not including, 0.15.
        x = x * 1664525u + 1013904223u;
        v[d + 1] = mean[size_t(d)] + 0.3f * (float((x >> 8) & 0xffff) / 65536.0f - 0.5f);
      }
      frames.push_back(v);
    }
  }
  void AddWord(const std::string& w, const std::string& pron) {
    wtk_dict_word* word = wtk_dict_get_word_str(dict, w.data(), int(w.size()), 1);
    wtk_dict_add_prons(dict, word, pron.data(), int(pron.size()));
  }
  wtk_latset* Expand(const std::string& slf) {
    wtk_latset* ls = wtk_latset_new(&cfg, dict, set, label, nullptr, nullptr);
    native_test::StrSource s(slf);
    wtk_latset_load(ls, &s.src);
    wtk_latset_expand(ls);
    return ls;
  }
  static Setup& Get() {
    static Setup s;
    return s;
  }
};

struct Run {
  wtk_rec_cfg cfg;
  wtk_rec* rec;
  std::vector<std::vector<wtk_state*>> scored;  // per frame
  Run(float beam, wtk_lat* net) {
    Setup& s = Setup::Get();
    wtk_rec_cfg_init(&cfg);
    // Set after init, which would overwrite it with the default, and before update and the
    // recogniser's creation.
    cfg.gen_beam = beam;
    wtk_rec_cfg_update(&cfg);
    rec = wtk_rec_new(&cfg, s.set, s.dict, 0.01);
    // One pass to learn the states scored each frame.
    wtk_rec_reset(rec);
    wtk_rec_start(rec, net);
    for (wtk_vector* v : s.frames) {
      wtk_rec_feed(rec, v);
      scored.emplace_back();
      // A cache entry stamped with the current frame was scored in this frame; an older stamp
      // marks a score left from before. This has to be read before the next feed moves the frame
      // on.
      for (int i = 1; i <= rec->nstate_cache; ++i)
        if (rec->state_cache[i].frame == rec->frame) scored.back().push_back(s.by_index[size_t(i)]);
    }
    wtk_rec_get_trans(rec);
  }
  // The recogniser was created with a pointer to cfg, so it goes first.
  ~Run() {
    wtk_rec_delete(rec);
    wtk_rec_cfg_clean(&cfg);
  }
};

void Decode(benchmark::State& state, wtk_lat* net, float beam) {
  Setup& s = Setup::Get();
  Run run(beam, net);
  size_t states = 0;
  for (const auto& f : run.scored) states += f.size();
  for (auto _ : state) {
    // Every iteration decodes from scratch; the reset, the start and the final transcription are
    // timed with the feeding.
    wtk_rec_reset(run.rec);
    wtk_rec_start(run.rec, net);
    for (wtk_vector* v : s.frames) wtk_rec_feed(run.rec, v);
    benchmark::DoNotOptimize(wtk_rec_get_trans(run.rec));
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  // The inverted rate is time per second of audio: 60 ms for an iteration of 6 s gives an rtf of
  // 0.01 and 10,000 fps.
  state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * kFrames * 0.01,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["states/frame"] = double(states) / kFrames;
}

// Needs its own decoding pass with the same network and beam, since these decide which states are
// scored.
void Bare(benchmark::State& state, wtk_lat* net, float beam) {
  Setup& s = Setup::Get();
  Run run(beam, net);
  for (auto _ : state) {
    // The sum is only there so that the scores are used and their computation is not dropped.
    float sum = 0;
    for (size_t t = 0; t < s.frames.size(); ++t)
      for (wtk_state* st : run.scored[t]) sum += wtk_state_calc_dia(s.set, st, s.frames[t]);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_SentenceDefault(benchmark::State& s) { Decode(s, Setup::Get().sentence->main, 1e10f); }
void BM_SentenceBeam200(benchmark::State& s) { Decode(s, Setup::Get().sentence->main, 200); }
void BM_LoopDefault(benchmark::State& s) { Decode(s, Setup::Get().loop->main, 1e10f); }
void BM_LoopBeam200(benchmark::State& s) { Decode(s, Setup::Get().loop->main, 200); }
// Network and beam must equal those of the decoder benchmark it is compared with, or the two would
// cover different states.
void BM_BareSentenceDefault(benchmark::State& s) { Bare(s, Setup::Get().sentence->main, 1e10f); }
void BM_BareSentenceBeam200(benchmark::State& s) { Bare(s, Setup::Get().sentence->main, 200); }
void BM_BareLoopDefault(benchmark::State& s) { Bare(s, Setup::Get().loop->main, 1e10f); }
void BM_BareLoopBeam200(benchmark::State& s) { Bare(s, Setup::Get().loop->main, 200); }

// Registered in pairs, so each decoder result is followed by its bare limit in the output.
BENCHMARK(BM_SentenceDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSentenceDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SentenceBeam200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSentenceBeam200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoopDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopBeam200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoopBeam200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

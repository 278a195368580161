// The lexicon store on Debian's CMU dictionary: opening it (one pass that indexes every record)
// against a bare sequential fread of the same file, and 10,000 look-ups against a
// std::unordered_map of the same words and values. The competitor scheme's sentence result for
// references of 10, 50 and 200 words, 20 competitors a phone, against the bare span Viterbi of
// the same phone and competitor pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "nosqlite.h"
#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_gop_snt.h"

namespace {

const char kCmudict[] = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

// Builds the store from the dictionary with the Python tool, then reads words back through the
// store itself, so that the map holds exactly the values the store returns. If the tool or the
// opening fails, words and map stay empty.
struct Lexicon {
  Lexicon() {
    path = *dir / "cmudict.db";
    const std::string tool = std::string(VBX_SOURCE_DIR) + "/sonalo/native/toolkit/tests/nosqlite_tool.py";
    if (vbx_fixtures::RunPython(tool, {"cmudict", path, kCmudict}) != 0) return;
    nosqlite* db = nosqlite_open(path.c_str(), 100000);
    if (!db) return;
    // Every 13th word of the dictionary, with its value, for the look-ups.
    FILE* f = std::fopen(kCmudict, "rb");
    char line[512];
    for (int n = 0; f && std::fgets(line, sizeof line, f) && words.size() < 10000; ++n) {
      // The word is the text before the first space. Alternative pronunciations, written like
      // "read(2)", are passed over, so only main entries are looked up.
      std::string word(line, std::string(line).find(' '));
      if (n % 13 != 0 || word.find('(') != std::string::npos) continue;
      char value[4096];
      // The length goes in as the buffer's capacity and comes back as the value's size, so it has
      // to be set again before every call.
      unsigned short len = sizeof value;
      // A word enters the list only together with its map entry. BM_MapLookups depends on this: it
      // dereferences the result of find without testing it.
      if (nosqlite_get(db, word.data(), static_cast<unsigned char>(word.size()), value, &len) == 0) {
        map.emplace(word, std::string(value, len));
        words.push_back(word);
      }
    }
    if (f) std::fclose(f);
    nosqlite_close(db);
  }
  vbx_fixtures::TempDir* dir = new vbx_fixtures::TempDir("native_gop_bench");
  std::string path;
  std::vector<std::string> words;
  std::unordered_map<std::string, std::string> map;
};

// Callers fetch the lexicon before their timed loops, so the cost of building it falls outside the
// measurements, whichever benchmark runs first.
const Lexicon& Lex() {
  static const Lexicon* lex = new Lexicon;
  return *lex;
}

void BM_NosqliteOpen(benchmark::State& state) {
  const std::string& path = Lex().path;
  for (auto _ : state) {
    // Opening and closing are both inside the timed loop, since each iteration needs a store that
    // has not been indexed yet.
    nosqlite* db = nosqlite_open(path.c_str(), 100000);
    if (!db) state.SkipWithError("open failed");
    nosqlite_close(db);
  }
}
BENCHMARK(BM_NosqliteOpen)->Unit(benchmark::kMillisecond);

void BM_BareRead(benchmark::State& state) {
  const std::string& path = Lex().path;
  // The 65,536-byte buffer is allocated once outside the loop, which leaves only the file calls to
  // be timed.
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t total = 0, n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);

void BM_NosqliteLookups(benchmark::State& state) {
  const Lexicon& lex = Lex();
  nosqlite* db = nosqlite_open(lex.path.c_str(), 100000);
  char value[4096];
  for (auto _ : state) {
    for (const std::string& w : lex.words) {
      unsigned short len = sizeof value;
      // The key length is passed as an unsigned char, so a key can have at most 255 bytes.
      benchmark::DoNotOptimize(nosqlite_get(db, w.data(), static_cast<unsigned char>(w.size()), value, &len));
    }
  }
  nosqlite_close(db);
  // Reports look-ups a second: one iteration goes through the whole word list, so the items are
  // iterations times its size.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lex.words.size()));
}
BENCHMARK(BM_NosqliteLookups)->Unit(benchmark::kMillisecond);

void BM_MapLookups(benchmark::State& state) {
  const Lexicon& lex = Lex();
  char value[4096];
  for (auto _ : state) {
    for (const std::string& w : lex.words) {
      const std::string& v = lex.map.find(w)->second;
      // Copies the value out because the store also writes its answer into a caller's buffer; a
      // bare find would leave that work out of the comparison.
      v.copy(value, sizeof value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lex.words.size()));
}
BENCHMARK(BM_MapLookups)->Unit(benchmark::kMillisecond);

// ---- GOP ----

constexpr int kPhones = 41, kCompetitors = 20, kFramesPerPhone = 6, kPhonesPerWord = 3;

// The default initialisers run in declaration order before the constructor body, so label exists
// when set is made from it and spec is ready when the model sources are written.
struct Gop {
  native_resources::MmfSpec spec = native_resources::SyntheticMmf(kPhones, 3, 8, 39);
  wtk_label* label = wtk_label_new(1009);
  wtk_hmmset* set = wtk_hmmset_new(label);
  wtk_gop_replace* replace = wtk_gop_replace_new();
  wtk_gop_map_table* map = wtk_gop_map_new();
  std::vector<std::vector<float>> store;
  std::vector<wtk_vector*> frames;
  std::vector<wtk_hmm*> hmms;
  Gop() {
    native_test::StrSource l(native_resources::HmmList(spec));
    native_test::StrSource m(native_resources::MmfImage(spec, native_resources::MmfForm::kBinaryBigEndian));
    wtk_hmmset_load_list(set, &l.src);
    wtk_hmmset_load_model(set, &m.src);
    std::string table, scores = "0 " + std::to_string(kPhones) + " 80\n";
    for (int p = 0; p < kPhones; ++p) {
      const std::string& name = spec.models[size_t(p)].name;
      hmms.push_back(wtk_hmmset_find_hmm(set, name.data(), int(name.size())));
      table += name;
      // The competitors are the 20 phones that follow p, wrapping round: phone 40 gets phones 0 to
      // 19. As 20 is less than 41, a phone never lists itself. BM_BareSpanViterbi repeats this
      // formula, so the two must change together.
      for (int c = 1; c <= kCompetitors; ++c) table += " " + spec.models[size_t((p + c) % kPhones)].name;
      table += "\n";
      scores += name + " 1\n";
    }
    native_test::StrSource t(table), s(scores);
    wtk_gop_replace_load(replace, &t.src);
    wtk_gop_map_load(map, &s.src);
    // 200 words of 3 phones and 6 frames need 3600 frames, which covers the longest reference
    // benchmarked. A larger Arg needs a larger count here, or spans would run past the end of
    // frames.
    const int n = 200 * kPhonesPerWord * kFramesPerPhone;
    for (int f = 0; f < n; ++f) {
      // The vectors are one-based: slot 0 holds the length 39 as an int, and the values sit in
      // slots 1 to 39, hence 40 floats.
      std::vector<float> x(40);
      *reinterpret_cast<int*>(x.data()) = 39;
      // Gives repeatable values from -2 to 2 in steps of 0.25: f = 0 and d = 1 give (13 - 8) / 4 =
      // 1.25.
      for (int d = 1; d <= 39; ++d) x[size_t(d)] = float(((f * 7 + d * 13) % 17) - 8) / 4;
      store.push_back(x);
    }
    // These pointers refer to the buffers owned by store, so store must stay unchanged for as long
    // as frames is in use.
    for (auto& x : store) frames.push_back(x.data());
  }
  // Spreads the words over the phone set: word 10, k = 2 gives 76 % 41 = 35. Utterance and the
  // bare Viterbi both use it, which keeps their phones the same.
  int Phone(int word, int k) const { return (word * 7 + k * 3) % kPhones; }
};

const Gop& G() {
  static const Gop* g = new Gop;
  return *g;
}

// A reference of n words and the aligner's path over it.
struct Utterance {
  wtk_heap* heap = wtk_heap_new(1 << 16);
  wtk_txtparser* parser = wtk_txtparser_new2();
  wtk_transcription* path = nullptr;
  // Parses the text "w0 w1 ..." and lays out a matching path of three phones a word, six frames
  // each, without gaps. The words in the path must equal those in the text, in the same order.
  explicit Utterance(int n) {
    const Gop& g = G();
    std::string text;
    for (int w = 0; w < n; ++w) text += (w ? " w" : "w") + std::to_string(w);
    wtk_txtparser_parse(parser, text.data(), int(text.size()));
    path = wtk_transcription_new(heap);
    wtk_lablist* l = wtk_lablist_new(heap, 2);
    wtk_queue_push(&path->lists, &l->q_n);
    int frame = 0;
    for (int w = 0; w < n; ++w)
      for (int k = 0; k < kPhonesPerWord; ++k, frame += kFramesPerPhone) {
        int p = g.Phone(w, k);
        wtk_lab* lab = wtk_lab_new(heap, 2);
        lab->name = g.hmms[size_t(p)]->name;
        // Only a word's first phone carries the word, which marks where each word begins in the
        // flat list of phones.
        if (k == 0) {
          std::string word = "w" + std::to_string(w);
          lab->aux_name[2] = wtk_heap_dup_string(heap, word.data(), int(word.size()));
        }
        // One frame is 1e5 label units, so word 1, starting at frame 18, has a first phone from
        // 1,800,000 to 2,400,000. This has to agree with the frame_dur given to the context in
        // BM_SentenceResult.
        lab->start = frame * 1e5;
        lab->end = (frame + kFramesPerPhone) * 1e5;
        lab->score = float(wtk_gop_span_score(g.set, g.hmms[size_t(p)], const_cast<wtk_vector**>(g.frames.data()), frame,
                                              frame + kFramesPerPhone));
        wtk_queue_push(&l->labs, &lab->q_n);
      }
  }
  // The path, its label list and the copied words were allocated from heap and go with it; only
  // the parser needs a delete of its own.
  ~Utterance() {
    wtk_txtparser_delete(parser);
    wtk_heap_delete(heap);
  }
};

void BM_SentenceResult(benchmark::State& state) {
  const Gop& g = G();
  Utterance u(int(state.range(0)));
  wtk_heap* heap = wtk_heap_new(1 << 16);
  for (auto _ : state) {
    // Drops the previous iteration's result, which is allocated from this heap, so memory does not
    // build up. The utterance has its own heap and is untouched by the reset.
    wtk_heap_reset(heap);
    wtk_gop_ctx c{};
    c.heap = heap;
    c.set = g.set;
    c.frames = const_cast<wtk_vector**>(g.frames.data());
    c.nframe = int(g.frames.size());
    c.replace = g.replace;
    c.map = g.map;
    c.frame_dur = 0.01;
    c.coverage = 1;
    benchmark::DoNotOptimize(wtk_gop_snt_new_competitor(&c, u.parser, u.path));
  }
  wtk_heap_delete(heap);
}
BENCHMARK(BM_SentenceResult)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// The same phones' competitor models over the same spans, models found beforehand.
void BM_BareSpanViterbi(benchmark::State& state) {
  const Gop& g = G();
  const int n = int(state.range(0));
  wtk_vector** frames = const_cast<wtk_vector**>(g.frames.data());
  for (auto _ : state) {
    // For 200 words the loops below make 200 x 3 x 20 = 12,000 span scores of six frames each.
    // Summing them gives DoNotOptimize a value that depends on every call.
    double sum = 0;
    for (int w = 0, frame = 0; w < n; ++w)
      for (int k = 0; k < kPhonesPerWord; ++k, frame += kFramesPerPhone)
        for (int c = 1; c <= kCompetitors; ++c)
          sum += wtk_gop_span_score(g.set, g.hmms[size_t((g.Phone(w, k) + c) % kPhones)], frames, frame,
                                    frame + kFramesPerPhone);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BareSpanViterbi)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

// Real-time factor of the local recogniser with the generated model, one thread: the
// recognition pass over a read text, the decoder's pass alone with the bytes it spills, and a
// whole part-A evaluation through the export (model and dictionary load included). The "rtf"
// counter is seconds of work per second of audio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "VbxEvalCOT/eval_cot_engine.h"
#include "VbxEvalCOT/recognizer/dictionary.h"
#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/krec_cache_map.h"
#include "VbxEvalCOT/recognizer/word_network.h"
#include "VbxEvalCOT/vbx_eval_cot.h"
#include "testing/scorer_models/scorer_models.h"

namespace {

struct Reading {
  std::string text;
  std::vector<int16_t> samples;
};

// Dictionary words in turn until about `seconds` of audio.
Reading ReadAloud(double seconds) {
  Reading r;
  const scorer_models::VoiceOptions voice;
  long frames = 2 * voice.edge_frames;
  for (size_t i = 0; frames < long(seconds * 100); ++i) {
    const auto& w = scorer_models::Dictionary()[i % scorer_models::Dictionary().size()];
    if (i > 0 && w.word == scorer_models::Dictionary()[(i - 1) % scorer_models::Dictionary().size()].word) continue;
    r.text += (r.text.empty() ? "" : " ") + w.word;
    frames += long(recognizer::PronToPhones(w.pron).size()) * voice.phone_frames + voice.gap_frames;
  }
  r.samples = scorer_models::RenderText(r.text);
  return r;
}

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vbx_scorer_bench_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    scorer_models::WriteAppFolder(path_);
    scorer_models::WriteText(path_ + "/dict.txt", scorer_models::DictionaryText());
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void SetRtf(benchmark::State& state, size_t samples) {
  state.counters["rtf"] = benchmark::Counter(double(samples) / 16000.0 * double(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RecognizeAndScore(benchmark::State& state) {
  Folder folder;
  const Reading reading = ReadAloud(double(state.range(0)));
  recognizer::ScorerEngine engine;
  engine.InitEngine(folder / "zefhmms.dll", folder / "coteval");
  engine.LoadDictionary(folder / "dict.txt");
  engine.AddTemplate(reading.text);
  float score = 0;
  for (auto _ : state) {
    std::vector<int16_t> x = reading.samples;
    score = engine.RecognizeAndScore(x.data(), int(x.size()));
    benchmark::DoNotOptimize(score);
  }
  state.counters["score"] = score;
  SetRtf(state, reading.samples.size());
}
// The 300 s reading fills the trellis ring (20,000 frames) and spills one block to the folder.
BENCHMARK(BM_RecognizeAndScore)->Arg(10)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);

// The decoder over the network and features the recognition pass builds: decode, best end and
// trace-back. "spill_mb" counts the spill files' bytes of one pass, "row_cells" a frame's cells.
void BM_DecoderPass(benchmark::State& state) {
  Folder folder;
  const Reading reading = ReadAloud(double(state.range(0)));
  recognizer::HmmModelSet models;
  if (!models.Load(folder / "zefhmms.dll")) return state.SkipWithError("no model");
  std::vector<recognizer::DictionaryEntry> dictionary = recognizer::ReadDictionary(folder / "dict.txt");
  recognizer::Template t;
  std::string failure;
  if (!recognizer::CompileTemplate(reading.text, &dictionary, models, &t, &failure))
    return state.SkipWithError(failure.c_str());
  std::vector<int> loop;
  recognizer::BuildCentrePhoneList(models, &loop);
  recognizer::WordNetwork net;
  recognizer::InitNetwork(&net, loop, models.sp());
  recognizer::AddDictionaryTemplate(&net, t.words, dictionary, models.sil(), models.sp());
  std::vector<int16_t> x = reading.samples;
  recognizer::WaveBuffer wave;
  wave.Init(x.data(), recognizer::RemoveSilence(x.data(), int(x.size())));
  const std::unique_ptr<recognizer::FeatureMatrix> features = recognizer::ComputeFeatures(wave, true);

  recognizer::KRecCacheMap decoder;
  decoder.SetSpillFolder(folder / "coteval");
  decoder.SetNetwork(&net);
  decoder.SetModelSet(&models);
  double spilled = 0;
  bool ok = true;
  for (auto _ : state) {
    decoder.Prepare(features->rows());
    ok = decoder.Decode(*features, 0, features->rows()) && ok;
    const int c = decoder.BestEndIndex(1);
    ok = c == 1 && decoder.Backtrace(net.start_list()[1], net.end_list()[1]) != nullptr && ok;
    spilled = 0;
    for (int block : decoder.spills_written())
      spilled += double(std::filesystem::file_size(decoder.SpillFileName(block)));
    decoder.Reset();
  }
  if (!ok) state.SkipWithError("no alignment");
  state.counters["spill_mb"] = spilled / 1e6;
  state.counters["row_cells"] = 3.0 * net.node_count();
  state.counters["frames"] = features->rows();
  SetRtf(state, reading.samples.size());
}
BENCHMARK(BM_DecoderPass)->Arg(10)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_PartAEvaluation(benchmark::State& state) {
  Folder folder;
  const Reading reading = ReadAloud(double(state.range(0)));
  const std::vector<std::string> texts = {reading.text};
  bool ok = true;
  for (auto _ : state) {
    std::vector<int16_t> x = reading.samples;
    char result[4096] = {};
    char error[4096] = {};
    ok = VbxEvalCOT(VBX_EVAL_COT_PART_A, x.data(), int(x.size()), 1.0f, texts, folder / "dict.txt",
                    folder / "zefhmms.dll", folder / "coteval", result, error) && ok;
  }
  if (!ok) state.SkipWithError("evaluation failed");
  SetRtf(state, reading.samples.size());
}
BENCHMARK(BM_PartAEvaluation)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

// The SpeechEvalPlus handler body (recording read, rule, scoring lock, evaluation, word scores,
// conversion, score text) against the bare engine sequence (load, thresholds, trim, evaluate,
// word getters, clear) on the same 10 s of audio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/path/path.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/runner/instance.h"

namespace {

namespace fs = std::filesystem;

// Setup writes a generated model, a one-sentence text file and a 10 s recording into a folder
// named after the process, then starts the engine. Both benchmarks share that one Setup through
// Get. One times the whole path from the WAV file to the score text, the other the engine calls
// alone on samples already in memory, so the gap between them is the handler's own cost.
struct Setup {
  Setup() {
    dir = fs::temp_directory_path() / ("vbx_localeval_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "temp");
    const scorer_models::ModelFile model = scorer_models::BuildModelFile();
    scorer_models::WriteFile((dir / "zefhmms.dll").string(), model.bytes);
    runner.SetAppFolder(path::FsPath::FromSystem(dir.string()));
    std::vector<std::string> words;
    // Entries 2 to 9 of the dictionary are used, so it must hold at least ten.
    for (size_t i = 0; i < 8; ++i) words.push_back(scorer_models::Dictionary()[i + 2].word);
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    sentences = (dir / "sents.dat").string();
    scorer_models::WriteFile(sentences, scorer_models::TextFormFile({{line, words, std::vector<int>(words.size(), 1),
                                                                      scorer_models::PhoneSequence(model, words)}},
                                                                     localengine::SentenceFileKeySetting()));
    recording = (dir / "temp" / "r.wav").string();
    scorer_models::WriteWav(recording, scorer_models::RenderSeconds(10));
    // The bare benchmark gets its samples through the same reader as the handler, so both score
    // identical audio.
    samples = eval::ReadRecording(path::FsPath::FromSystem(recording));
    // Started here, after the model file is written and the application folder set, so that
    // start-up stays out of the timed loops.
    eval::EnsureLocalEngine();
  }
  // The engine is released before its files go; the runner member is destroyed only after this
  // body.
  ~Setup() {
    ZeFESpeechEval_release();
    fs::remove_all(dir);
  }
  fs::path dir;
  runner::Instance runner;
  std::string sentences, recording;
  std::vector<short> samples;
};

// Built on the first call, which each benchmark makes before its timed loop.
Setup& Get() {
  static Setup setup;
  return setup;
}

void BM_HandlerBody(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state) {
    const eval::SentenceOutcome out =
        eval::EvaluateSentence(eval::ReadRecording(path::FsPath::FromSystem(s.recording)),
                               path::FsPath::FromSystem(s.sentences), 0, {true, true});
    benchmark::DoNotOptimize(eval::OneDecimal(out.score));
  }
}
BENCHMARK(BM_HandlerBody)->Unit(benchmark::kMillisecond);

void BM_BareEngine(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state) {
    // trim takes a writable pointer, so each iteration works on a fresh copy; the copying is timed
    // too.
    std::vector<short> x = s.samples;
    ZeFESpeechEval_loadSents(s.sentences.c_str());
    ZeFESpeechEval_setThresholds(0.65f, 0.65f);
    // The length that trim returns, not the original one, bounds the evaluation.
    const int n = ZeFESpeechEval_trim(x.data(), int(x.size()));
    float score = ZeFESpeechEval_evaluate(x.data(), n, 0);
    // The getters' values are added to the score only so that their results are used; the sum has
    // no meaning as a score.
    for (int i = 0; i < ZeFESpeechEval_getSentWordCount(0); ++i)
      score += ZeFESpeechEval_getWordScore(i) + float(ZeFESpeechEval_getWordState(i) +
                                                      ZeFESpeechEval_getWordPhoneCount(i) +
                                                      ZeFESpeechEval_getWordGoodPhoneCount(i));
    score += ZeFESpeechEval_getWordCorrectRate();
    ZeFESpeechEval_clearSents();
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_BareEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

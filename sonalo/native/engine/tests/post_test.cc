// Score scaling, fluency from phone durations and the support-vector model reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/snt_fixture.h"
#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/native_resources/stress_resources.h"
#include "testing/fixtures/files.h"
#include "wtk_fluency.h"
#include "wtk_score.h"
#include "wtk_stress_cfg.h"
#include "wtk_svm.h"

namespace {

using native_test::Sentence;
using native_test::Sil;
using native_test::StrSource;

TEST(ScoreScale, RankPrecisionAndClamp) {
  struct Case {
    float full, x, rank, precision, want;
  } cases[] = {
      {100, 87.3f, 100, 0.5f, 87.5f},
      {100, 87.3f, 100, 1, 87},
      {100, 87.3f, 100, 0.1f, 0.1f * 873 + 0.000002f},
      {100, 0, 100, 0.1f, 0},
      {100, 87.3f, 5, 1, 4},      // 4.365
      {100, 87.3f, 100, 0, 87.3f},
      {100, 87.25f, 100, 0.5f, 87.5f},  // half up
      {0, 0, 0, 1, 0},                  // a choice with rank 0
      {0, 70, 100, 1, 0},
  };
  for (const Case& c : cases) {
    const float v = wtk_score_scale(c.full, c.x, c.rank, c.precision);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(v, c.want) << c.x << " rank " << c.rank << " precision " << c.precision;
  }
  // The factor is applied before the limits: 80 * 1.5 = 120 becomes 100.
  EXPECT_FLOAT_EQ(wtk_score_clamp(80, 1.5f, 0, 100), 100);
  EXPECT_FLOAT_EQ(wtk_score_clamp(-3, 1, 0, 100), 0);
  EXPECT_EQ(wtk_score_report_int(80, 1.5f, 100, 1), 100);
  // Two roundings follow each other: 62.4 goes to 62.5 at precision 0.5, and only then to a whole
  // number. Rounding once would give 62.
  EXPECT_EQ(wtk_score_report_int(62.4f, 1, 100, 0.5f), 63);  // 62.5 rounded away from zero
  // 62.4 * 0.8 = 49.92, then rounded to 50.
  EXPECT_FLOAT_EQ(wtk_score_report(62.4f, 0.8f, 100, 1), 50);
  EXPECT_EQ(wtk_score_report(NAN, 1, 100, 1), 0);
  // Infinity is treated like NaN and gives 0. It is not clamped to the top score.
  EXPECT_EQ(wtk_score_report(INFINITY, 1, 100, 1), 0);
  EXPECT_EQ(wtk_score_report_int(NAN, 1, 100, 0.1f), 0);
}

// 10000 units make one millisecond, so times are in steps of 100 ns. 15000 is 1.5 ms and becomes
// 2, while -15000 becomes -2.
TEST(ScoreScale, MillisecondsRoundHalfAwayFromZero) {
  const struct {
    double t;
    long ms;
  } cases[] = {{15000, 2}, {14999, 1}, {-15000, -2}, {0, 0}, {123456789, 12346}};
  for (const auto& c : cases) EXPECT_EQ(wtk_score_ms(c.t), c.ms) << c.t;
}

// Loads a small duration model for the tests. The values are chosen for easy sums: a phone "a" of
// 20 frames is one deviation above its mean, and "z" has a deviation of 0.
class Fluency : public ::testing::Test {
 protected:
  void SetUp() override {
    // Means and deviations in frames.
    ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "dur", "a 10 10\nb 10 5\nc 8 4\nz 10 0\n"));
    wtk_fluency_cfg_init(&cfg);
    // path is a member because cfg.fluency_fn only borrows its characters. A local string would
    // leave the pointer dangling after SetUp.
    path = dir / "dur";
    cfg.fluency_fn = path.data();
    wtk_source_loader l{nullptr, wtk_source_load_file_v};
    ASSERT_EQ(wtk_fluency_cfg_update(&cfg, &l), 0);
  }
  void TearDown() override {
    cfg.fluency_fn = nullptr;
    wtk_fluency_cfg_clean(&cfg);
  }
  vbx_fixtures::TempDir dir{"fluency"};
  std::string path;
  wtk_fluency_cfg cfg;
};

TEST_F(Fluency, OneWordTakesThePronunciationScore) {
  // A phone twice its mean with the deviation equal to the mean: 0.3^(1/2.25).
  const double phone = std::pow(0.3, 1 / 2.25);
  const struct {
    // A good pronunciation score lifts the sentence over its duration score of 58.6: 95 gives 100
    // and 80 gives 85. At 50 the duration score stands. The word's own fly is 58.6 in all three
    // cases.
    double pron, want;
  } cases[] = {{95, 100}, {80, 85}, {50, phone * 100}};
  for (const auto& c : cases) {
    Sentence s({{"a", {{"a", 20}}}});
    s.snt.score = c.pron;
    ASSERT_EQ(wtk_fluency_process(&cfg, &s.snt), 0);
    EXPECT_NEAR(s.words[0].fly, phone * 100, 1e-4);
    EXPECT_NEAR(s.snt.fluency, c.want, 1e-4) << c.pron;
    // 20 frames read against 10 expected: slow, once the fluency reaches 80.
    EXPECT_EQ(s.snt.speed, c.want >= 80 ? 0 : 1);
    EXPECT_DOUBLE_EQ(s.words[0].expected, 10);
  }
}

TEST_F(Fluency, PausesInsideAndAtTheEndOfPhrases) {
  const struct {
    char sep;
    double pause;
    int pauses;
  } cases[] = {{0, 5, 1}, {',', 5, 0}, {0, 4, 0}, {',', 61, 1}, {',', 60, 0}};
  for (const auto& c : cases) {
    Sentence::W first{"a", {{"a", 10}}};
    first.sep = c.sep;
    // The silence is words[1], so "b" is words[2].
    Sentence s({first, Sil(c.pause), {"b", {{"b", 10}}}, {"a", {{"a", 10}}}});
    s.snt.score = 60;
    ASSERT_EQ(wtk_fluency_process(&cfg, &s.snt), 0);
    EXPECT_EQ(s.snt.pauses, c.pauses) << c.sep << " " << c.pause;
    // The flag goes on the word before the pause.
    EXPECT_EQ(!!(s.words[0].flags & WTK_GOP_WRD_LONG_PAUSE), c.pauses == 1);
    // Three phones: the tail check skips the first and the last phone, so only "b" is scored.
    EXPECT_FLOAT_EQ(s.words[2].fly, 100);
    EXPECT_FLOAT_EQ(s.words[0].fly, 0);
    // Inside a phrase the whole pause is held against the reader, after a separator only the part
    // over 60. A pause of 5 gives (1 + sqrt(10 / 15)) / 2 = 0.908, and 61 after a comma gives (1 +
    // sqrt(10 / 11)) / 2 = 0.977.
    const double excess = c.pauses ? (c.sep ? c.pause - 60 : c.pause) : 0;
    const double want = (1 + std::sqrt(10 / (10 + excess))) * 1 * 0.5 * 100;
    EXPECT_NEAR(s.snt.fluency, want, 1e-4);
  }
}

TEST_F(Fluency, SpeedIsJudgedOnlyFromTheThreshold) {
  // Expected 10 + 10 + 8 + 10 frames; every phone scores 1 except those the tail check skips.
  const struct {
    double scale;  // of every duration
    int speed;
  } cases[] = {{1, 1}, {1.3, 0}, {0.7, 2}};
  for (const auto& c : cases) {
    Sentence s({{"a", {{"a", 10 * c.scale}}}, {"b", {{"b", 10 * c.scale}}}, {"c", {{"c", 8 * c.scale}}},
                {"a", {{"a", 10 * c.scale}}}});
    ASSERT_EQ(wtk_fluency_process(&cfg, &s.snt), 0);
    EXPECT_EQ(s.snt.pauses, 0);
    // A speed other than normal may only be reported when the fluency is at least 80, so the
    // expectation follows the fluency that was computed.
    if (s.snt.fluency >= 80) EXPECT_EQ(s.snt.speed, c.speed) << c.scale << " fluency " << s.snt.fluency;
    else EXPECT_EQ(s.snt.speed, 1) << c.scale;
  }
  // Far too slow reads below the threshold: speed stays normal.
  Sentence slow({{"a", {{"a", 40}}}, {"b", {{"b", 40}}}, {"c", {{"c", 40}}}, {"a", {{"a", 40}}}});
  ASSERT_EQ(wtk_fluency_process(&cfg, &slow.snt), 0);
  EXPECT_LT(slow.snt.fluency, 80);
  EXPECT_EQ(slow.snt.speed, 1);
}

TEST_F(Fluency, ZeroDeviationDeletedWordsAndFillers) {
  Sentence::W del{"b", {{"b", 0}}};
  del.kind = WTK_GOP_DEL;
  Sentence::W fil{"fil", {{"fil", 30}}};
  fil.flags = WTK_GOP_WRD_FIL;
  // "z" is 15 frames over its mean, but with a deviation of 0 there is nothing to divide by, so
  // the phone is left unscored.
  Sentence s({{"z", {{"z", 25}}}, del, fil, {"a", {{"a", 10}}}});
  // A value set beforehand shows that processing writes the field: 100 is expected below, not 42.
  s.snt.fluency = 42;
  ASSERT_EQ(wtk_fluency_process(&cfg, &s.snt), 0);
  // "z" has no scored phone, the deleted word is passed over, the filler ignored.
  EXPECT_FLOAT_EQ(s.words[0].fly, 0);
  // The deleted word still gets its expected length from the model, the mean of "b".
  EXPECT_DOUBLE_EQ(s.words[1].expected, 10);
  EXPECT_FLOAT_EQ(s.words[3].fly, 100);
  EXPECT_NEAR(s.snt.fluency, 100, 1e-4);  // J = 1 and the pronunciation score 0
}

TEST(FluencyCfg, MissingModelFileAndNoModel) {
  wtk_fluency_cfg cfg;
  wtk_fluency_cfg_init(&cfg);
  EXPECT_FLOAT_EQ(cfg.sil_sep_max, 60);
  EXPECT_FLOAT_EQ(cfg.alpha, 0.3f);
  std::string missing = "/nonexistent/dur";
  cfg.fluency_fn = missing.data();
  wtk_source_loader l{nullptr, wtk_source_load_file_v};
  // A file that is named but cannot be read is an error. Naming no file, as below, is not.
  EXPECT_NE(wtk_fluency_cfg_update(&cfg, &l), 0);
  wtk_fluency_cfg_clean(&cfg);

  // cfg was cleaned, so it is initialised again before its second use.
  wtk_fluency_cfg_init(&cfg);
  ASSERT_EQ(wtk_fluency_cfg_update(&cfg, &l), 0);
  // The scale is set so that 0.3 raised to its square is 0.6: ln 0.6 / ln 0.3 = 0.424, and the
  // root is 0.651.
  EXPECT_NEAR(cfg.short_scale, std::sqrt(std::log(0.6) / std::log(0.3)), 1e-6);
  // Without a model there are no durations to judge. The word beginning with "@" takes 73 from its
  // score of 70, and the plain word gets 0.
  Sentence::W at{"@x", {{"a", 10}}};
  at.score = 70;
  Sentence s({at, {"a", {{"a", 10}}}});
  s.snt.fluency = 33;
  ASSERT_EQ(wtk_fluency_process(&cfg, &s.snt), 0);
  EXPECT_FLOAT_EQ(s.words[0].fly, 73);
  EXPECT_FLOAT_EQ(s.words[1].fly, 0);
  // Unlike the test with a model, the value set beforehand is kept.
  EXPECT_FLOAT_EQ(s.snt.fluency, 33);
  EXPECT_EQ(s.snt.speed, 1);
  EXPECT_EQ(s.snt.pauses, 0);
  wtk_fluency_cfg_clean(&cfg);
}

// Labels are handed back next to the rows because their order is the order of the probability
// columns.
std::vector<std::vector<double>> ReadPredictions(const std::string& path, std::vector<int>* labels) {
  auto p = native_resources::ReadSvmPredictions(path);
  *labels = p.labels;
  return p.probs;
}

class Svm : public ::testing::Test {
 protected:
  // Points of `classes` classes around different centres in `dim` inputs, in libsvm's data format.
  std::string Data(int n, int dim, int classes, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, 0.7);
    std::ostringstream out;
    out.precision(8);
    for (int i = 0; i < n; ++i) {
      const int c = i % classes;
      // Classes 0, 1 and 2 become the labels 1, -1 and 3.
      out << (c == 0 ? 1 : c == 1 ? -1 : c + 1);
      for (int d = 1; d <= dim; ++d) {
        // Class c is centred on 1 in the inputs whose index leaves c modulo the number of classes,
        // and on 0 in the others. The noise makes the classes overlap.
        const double v = (d % classes == c ? 1.0 : 0.0) + noise(gen);
        // Rows 0, 5, 10 and so on lack inputs 3, 7, 11 and so on, so the reader also meets gaps
        // between indices.
        if (d % 4 != 3 || i % 5) out << " " << d << ":" << v;  // some inputs left out
      }
      out << "\n";
    }
    return out.str();
  }
  vbx_fixtures::TempDir dir{"svm"};
};

TEST_F(Svm, ProbabilitiesMatchTheReferencePrograms) {
  // The options cover libsvm's radial, linear, polynomial and sigmoid kernels. One case has three
  // classes, which need a coefficient row more than two do, and one is a nu-SVC.
  const struct {
    const char* options;
    int dim, classes;
  } cases[] = {{"-t 2 -g 0.1", 20, 2}, {"-t 0", 27, 2}, {"-t 1 -d 2 -r 1 -g 0.05", 8, 2}, {"-t 2", 6, 3},
               {"-s 1 -t 3 -g 0.01", 10, 2}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string train = dir / ("train" + std::to_string(n)), test = dir / ("test" + std::to_string(n));
    const std::string model = dir / ("model" + std::to_string(n)), out = dir / ("out" + std::to_string(n));
    ++n;
    // n was raised just above, so the seeds are 7, 14, ... for training and 1001, 1002, ... for
    // the test rows, and the two sets differ.
    ASSERT_TRUE(vbx_fixtures::WriteFile(train, Data(120, c.dim, c.classes, 7 * n)));
    const std::string data = Data(40, c.dim, c.classes, 1000 + n);
    ASSERT_TRUE(vbx_fixtures::WriteFile(test, data));
    // Needs svm-train and svm-predict on the PATH. Both get -b 1, since without it the model has
    // no probability parameters to compare.
    ASSERT_EQ(std::system(("svm-train -q -b 1 " + std::string(c.options) + " " + train + " " + model).c_str()), 0);
    ASSERT_EQ(std::system(("svm-predict -b 1 " + test + " " + model + " " + out + " > /dev/null").c_str()), 0);
    std::vector<int> labels;
    const auto want = ReadPredictions(out, &labels);
    ASSERT_EQ(want.size(), 40u);

    wtk_svm svm{};
    ASSERT_EQ(wtk_source_load_file(&svm, wtk_svm_load, model.c_str()), 0) << c.options;
    ASSERT_NE(svm.model, nullptr);
    EXPECT_LE(svm.max_index, c.dim);
    EXPECT_GE(svm.max_index, c.dim - 1);
    // The same file read by libsvm's own loader, so a difference between p and q comes from the
    // reading and not from the prediction.
    struct svm_model* ref = svm_load_model(model.c_str());
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(svm_get_nr_class(svm.model), c.classes);
    std::vector<int> ours(static_cast<size_t>(c.classes));
    svm_get_labels(svm.model, ours.data());
    // Columns are compared by position below, which is only meaningful when the labels come in the
    // same order.
    EXPECT_EQ(ours, labels);

    std::istringstream lines(data);
    std::string line;
    for (size_t i = 0; std::getline(lines, line); ++i) {
      std::vector<svm_node> x;
      std::istringstream r(line);
      std::string tok;
      // Drops the label. The tokens after it are inputs such as "3:0.5".
      r >> tok;
      while (r >> tok) {
        const size_t colon = tok.find(':');
        x.push_back({std::atoi(tok.substr(0, colon).c_str()), std::strtod(tok.c_str() + colon + 1, nullptr)});
      }
      // libsvm finds the end of a vector by the index -1.
      x.push_back({-1, 0});
      std::vector<double> p(static_cast<size_t>(c.classes)), q(p.size());
      svm_predict_probability(svm.model, x.data(), p.data());
      svm_predict_probability(ref, x.data(), q.data());
      for (size_t k = 0; k < p.size(); ++k) {
        // A wider tolerance than for q, because svm-predict prints its probabilities as rounded
        // text.
        EXPECT_NEAR(p[k], want[i][k], 1e-6) << c.options << " row " << i;
        EXPECT_NEAR(p[k], q[k], 1e-9);
      }
    }
    svm_free_and_destroy_model(&ref);
    wtk_svm_clean(&svm);
    EXPECT_EQ(svm.model, nullptr);
  }
}

TEST(SvmText, RefusedModels) {
  // A complete header for two classes with one vector each. The cases below vary what follows it
  // or replace it, so a refusal can be traced to a single cause.
  const std::string good_head =
      "svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 2\ntotal_sv 2\nrho 0.1\nlabel 1 -1\n"
      "probA -1.5\nprobB 0.1\nnr_sv 1 1\nSV\n";
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {good_head + "1 1:0.5 3:1\n-1 2:0.25\n", true},
      {good_head + "1 1:0.5 3:1\n-1 2:0.25", true},           // no final newline
      {good_head + "1 1:0.5 3:1\n-1 2:x\n", false},           // a value
      {good_head + "1 1:0.5 3:1\n", false},                   // a vector missing
      {good_head + "one 1:0.5\n-1 2:0.25\n", false},          // a coefficient
      {"svm_type c_svc\nkernel_type rbf\nfoo 1\n", false},    // unknown key
      {"svm_type c_svc\nkernel_type gaussian\n", false},      // unknown kernel
      {"svm_type c_svc\nkernel_type rbf\nrho 0.1\n", false},  // rho before nr_class
      {"svm_type c_svc\nnr_class 2\n", false},                // header ends
      {"svm_type c_svc\nnr_class 2\ntotal_sv 2\nnr_sv 1 2\nrho 0\nSV\n1 1:1\n-1 1:2\n", false},  // counts
      {"svm_type c_svc\nnr_class 2\ntotal_sv 1\nSV\n1 1:1\n", false},                           // no rho
  };
  for (const auto& c : cases) {
    StrSource s(c.text);
    wtk_svm svm{};
    EXPECT_EQ(wtk_svm_load(&svm, &s.src) == 0, c.ok) << c.text;
    // A refused text must leave no half-read model behind.
    EXPECT_EQ(svm.model != nullptr, c.ok);
    if (c.ok) {
      // The largest index in the two vectors, from "3:1" in the first.
      EXPECT_EQ(svm.max_index, 3);
      EXPECT_EQ(svm.model->l, 2);
      EXPECT_EQ(svm.model->SV[1][0].index, 2);
      EXPECT_DOUBLE_EQ(svm.model->SV[1][0].value, 0.25);
      // The vector "2:0.25" has one input, so its terminator comes right after it.
      EXPECT_EQ(svm.model->SV[1][1].index, -1);
      EXPECT_DOUBLE_EQ(svm.model->sv_coef[0][1], -1);
      EXPECT_EQ(svm.model->param.kernel_type, RBF);
    }
    wtk_svm_clean(&svm);
  }
}

// Input 20 is present in every generated row, because 20 % 4 is 0, so the trained model surely
// uses index 20. It fits svm_dim=20 and the default of 27, and must be refused at 19.
TEST_F(Svm, StressModelWiderThanItsInputsIsRefused) {
  const std::string train = dir / "train", model = dir / "model", dur = dir / "dur";
  ASSERT_TRUE(vbx_fixtures::WriteFile(train, Data(60, 20, 2, 3)));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dur, "aa 12.5\nb 7\n"));
  ASSERT_EQ(std::system(("svm-train -q -b 1 " + train + " " + model).c_str()), 0);
  const struct {
    std::string keys;
    int ret;
  } cases[] = {
      {"svm_dim=20;", 0},
      {"svm_fn=" + model + ";svm_dim=20;use_wrd=0;wrd={hash_hint=7;};snt={jump=20;};", 0},
      {"svm_fn=" + model + ";svm_dim=19;", -1},
      {"svm_fn=" + model + ";", 0},  // 27 inputs by default
      {"svm_fn=" + dur + ";", -1},   // not a model
  };
  for (const auto& c : cases) {
    wtk_cfg_file* file = wtk_cfg_file_new();
    const std::string text = "phn_dur_fn=" + dur + ";" + c.keys;
    ASSERT_EQ(wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())), 0);
    wtk_stress_cfg cfg;
    wtk_stress_cfg_init(&cfg);
    // Defaults are checked before the keys are applied, so the changed values further down can
    // only come from the text.
    EXPECT_EQ(cfg.wrd.hash_hint, 133);
    EXPECT_FLOAT_EQ(cfg.snt.dur, 0.5f);
    ASSERT_EQ(wtk_stress_cfg_update_local(&cfg, file->main), 0);
    wtk_source_loader l{nullptr, wtk_source_load_file_v};
    const int ret = wtk_stress_cfg_update(&cfg, &l);
    // Failure codes are folded into -1, as the test only asks whether the update succeeded.
    EXPECT_EQ(ret == 0 ? 0 : -1, c.ret) << c.keys;
    if (ret == 0) {
      // A model must be there exactly when a file was named.
      EXPECT_EQ(cfg.svm.model != nullptr, cfg.svm_fn != nullptr);
      ASSERT_NE(cfg.phn_dur, nullptr);
      const float* aa = wtk_phn_table_find(cfg.phn_dur, "aa", 2);
      ASSERT_NE(aa, nullptr);
      EXPECT_FLOAT_EQ(*aa, 12.5f);
    } else {
      // Also holds for the model that was readable but too wide: it is released and not left in
      // place.
      EXPECT_EQ(cfg.svm.model, nullptr);
    }
    if (c.keys.find("use_wrd=0") != std::string::npos) {
      EXPECT_EQ(cfg.use_wrd, 0);
      // The values come from the nested wrd and snt blocks, so this checks that inner keys reach
      // their own part of the configuration.
      EXPECT_EQ(cfg.wrd.hash_hint, 7);
      EXPECT_FLOAT_EQ(cfg.snt.jump, 20);
    }
    // Runs after failed updates too, so cleaning must cope with a partly loaded configuration.
    wtk_stress_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
}

}  // namespace

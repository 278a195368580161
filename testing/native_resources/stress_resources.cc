/*
 * Makes stress-scoring resources by running libsvm's command-line tools on synthetic data.
 * StressResources has TrainSvm turn the rows of StressTrainingRows into a model, then packs it
 * with the tables and the config text that names them. PredictSvm sends rows through the reference
 * predictor in the same data format. The scratch files have fixed names, so calls that run at the
 * same time need folders of their own.
 */
#include "testing/native_resources/stress_resources.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "testing/fixtures/files.h"

namespace native_resources {

std::string SvmData(const SvmRows& rows) {
  std::string out;
  char num[64];
  for (const auto& r : rows) {
    out += std::to_string(r.first);
    for (size_t i = 0; i < r.second.size(); ++i) {
      // Seventeen significant digits bring a double back exactly; libsvm counts inputs from 1,
      // hence i + 1.
      std::snprintf(num, sizeof num, " %zu:%.17g", i + 1, r.second[i]);
      out += num;
    }
    out += "\n";
  }
  return out;
}

std::string TrainSvm(const std::string& dir, const SvmRows& rows, const std::string& options) {
  const std::string data = dir + "/svm_train.txt", model = dir + "/svm_train.model";
  if (!vbx_fixtures::WriteFile(data, SvmData(rows))) return "";
  const std::string cmd = "svm-train -q -b 1 " + options + " " + data + " " + model + " > /dev/null";
  if (std::system(cmd.c_str()) != 0) return "";
  return vbx_fixtures::ReadFile(model);
}

SvmPrediction ReadSvmPredictions(const std::string& path) {
  SvmPrediction p;
  std::ifstream in(path);
  std::string line, word;
  std::getline(in, line);
  std::istringstream head(line);
  head >> word;  // "labels"
  for (int l; head >> l;) p.labels.push_back(l);
  // The predicted label is read to step past it and then dropped: "1 0.2 0.8" gives {0.2, 0.8}.
  while (std::getline(in, line)) {
    std::istringstream r(line);
    double label;
    r >> label;
    std::vector<double> v;
    for (double x; r >> x;) v.push_back(x);
    p.probs.push_back(v);
  }
  return p;
}

SvmPrediction PredictSvm(const std::string& dir, const std::string& model_path, const SvmRows& rows) {
  const std::string data = dir + "/svm_predict.txt", out = dir + "/svm_predict.out";
  if (!vbx_fixtures::WriteFile(data, SvmData(rows))) return {};
  const std::string cmd = "svm-predict -b 1 " + data + " " + model_path + " " + out + " > /dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadSvmPredictions(out);
}

SvmRows StressTrainingRows(bool word, int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, 0.08);
  SvmRows rows;
  // Typical values of one unit: duration, mean energy, ln energy sum, mean/max/min F0, then the
  // word scorer's F0 range, F0 rise and F0 change.
  const double base[9] = {1, 1, 3, 1, 1.05, 0.95, 0.1, 0, 0.01};
  const bool lifted[9] = {true, true, false, true, true, true, false, false, false};
  for (int i = 0; i < n; ++i) {
    // Labels alternate, so an even n gives equal classes. Row 2 (label 0) lacks its previous unit
    // and row 5 (label 1) its next, so both classes contain gaps.
    const int label = i % 2;
    // some units open or close their word or sentence: no neighbour there, inputs 0
    const int missing = i % 6 == 2 ? 0 : i % 6 == 5 ? 2 : -1;
    auto value = [&](int v, int u) {
      if (u == missing) return 0.0;
      // Only the middle unit carries the stress: its duration centres on 1.25 when stressed and on
      // 0.8 when not, while the neighbours stay at 1.
      const double lift = u == 1 && lifted[v] ? (label ? 0.25 : -0.2) : 0;
      return base[v] + lift + noise(gen);
    };
    // The order and length must agree with svm_dim in StressResources: 3 units of 9 values are 27,
    // and 6 values of 3 units plus two pauses are 20.
    std::vector<double> x;
    if (word) {
      for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 9; ++v) x.push_back(value(v, u));
    } else {
      for (int v = 0; v < 6; ++v)
        for (int u = 0; u < 3; ++u) x.push_back(value(v, u));
      x.push_back(0.1 + noise(gen));
      x.push_back(0.1 + noise(gen));
    }
    rows.emplace_back(label, x);
  }
  return rows;
}

PostExtra StressResources(const std::string& dir, const StressSpec& spec) {
  PostExtra out;
  const std::string model = TrainSvm(dir, StressTrainingRows(spec.word, 120, spec.word ? 27 : 20));
  // Without a model the section stays empty, so no config text names a file the archive lacks.
  if (model.empty()) return out;
  std::string dur;
  char num[32];
  for (const auto& p : spec.phones) {
    // Nine significant digits bring a float back exactly; 10 is written as " 10".
    std::snprintf(num, sizeof num, " %.9g\n", spec.phone_frames);
    dur += p + num;
  }
  out.items = {{"./stress/svm", model}, {"./stress/dur", dur}};
  out.section = std::string("use_stress=1;stress={svm_fn=./stress/svm;phn_dur_fn=./stress/dur;use_wrd=") +
                (spec.word ? "1;svm_dim=27;" : "0;svm_dim=20;") + "};";
  if (spec.syllable) {
    std::string thres = "#thres 1 0.5\n";
    for (const auto& p : spec.phones) thres += p + " 0.5\n";
    out.items.emplace_back("./syllable/thres", thres);
    out.section += "use_syllable=1;syllable={sylthreshold_fn=./syllable/thres;};";
  }
  return out;
}

}  // namespace native_resources

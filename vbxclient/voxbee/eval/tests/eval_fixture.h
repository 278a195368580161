// An application folder for the evaluations: the generated model, the folder "coteval", a
// runner on the folder, and helpers that write sentence files and rendered recordings.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/runner/instance.h"

namespace eval_test {

namespace fs = std::filesystem;

class EvalApp {
 public:
  EvalApp();
  ~EvalApp();

  static const scorer_models::ModelFile& Model() {
    static const scorer_models::ModelFile model = scorer_models::BuildModelFile();
    return model;
  }

  // A text-form sentence file of the sentences (words joined by blanks) at the relative path.
  std::string SentenceFile(const std::string& relative, const std::vector<std::string>& sentences) {
    std::vector<scorer_models::TextFormSentence> records;
    for (const std::string& line : sentences) {
      std::vector<std::string> words;
      std::istringstream in(line);
      for (std::string w; in >> w;) words.push_back(w);
      records.push_back({line, words, std::vector<int>(words.size(), 1), scorer_models::PhoneSequence(Model(), words)});
    }
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    EXPECT_TRUE(scorer_models::WriteFile(p.string(),
                                         scorer_models::TextFormFile(records, localengine::SentenceFileKeySetting())));
    return p.string();
  }
  // "temp/<name>.wav" of the voice reading the text.
  std::string Recording(const std::string& name, const std::string& spoken) {
    const std::string p = (dir_ / "temp" / (name + ".wav")).string();
    EXPECT_TRUE(scorer_models::WriteWav(p, scorer_models::RenderText(spoken)));
    return p;
  }

  // An exam unit below "unit_zip_dl": a part-A entry "1.1.1" worth 4 and a part-C entry
  // "1.2.2" worth 5, their recordings copied to "temp/exam1.wav" and "temp/exam2.wav".
  void ExamUnit(const std::string& relative) {
    const fs::path folder = dir_ / "unit_zip_dl" / relative;
    fs::create_directories(folder);
    ASSERT_TRUE(scorer_models::WriteExamUnit(
        folder.string(),
        {{"1", "PA", 4, {"the cat is big"}, "the cat is big"},
         {"2", "PC", 5, {"good morning teacher", "the sun is red"}, "good morning teacher"}},
        Model(), localengine::SentenceFileKeySetting()));
    for (const char* rec : {"1", "2"})
      fs::copy_file(folder / (std::string(rec) + ".wav"), dir_ / "temp" / ("exam" + std::string(rec) + ".wav"),
                    fs::copy_options::overwrite_existing);
  }

  const fs::path& dir() const { return dir_; }
  VbxRunner& runner() { return runner_->get(); }

 private:
  fs::path dir_;
  std::unique_ptr<runner::Instance> runner_;
};

}  // namespace eval_test

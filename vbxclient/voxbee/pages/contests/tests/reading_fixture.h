// The contest fixture with the local engine: a generated model loaded once, the runner's
// sentence reader installed, resource packages under unit_zip_dl/AcitivityRes with list.xml,
// WAVs made by sox and sentence files of the engine's own form.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace contest_test {

class ReadingTest : public ContestTest {
 protected:
  static void SetUpTestSuite() {
    model_dir_ = std::make_unique<vbx_fixtures::TempDir>("vbx_contest_model");
    model_ = std::make_unique<scorer_models::ModelFile>(scorer_models::BuildModelFile());
    ASSERT_TRUE(scorer_models::WriteFile(*model_dir_ / "zefhmms.dll", model_->bytes));
    localengine::ScoringLock lock;
    ASSERT_EQ(kZeFEReady, ZeFESpeechEval_init((*model_dir_ / "zefhmms.dll").c_str(), ""));
  }
  static void TearDownTestSuite() {
    {
      localengine::ScoringLock lock;
      ZeFESpeechEval_release();
    }
    model_.reset();
    model_dir_.reset();
  }
  void SetUp() override {
    ContestTest::SetUp();
    InstallPageRenderers(&localengine::ReadReferenceSentence);
    SetLocalEngineReady(true);
  }
  // The package folder's path below AcitivityRes.
  std::string Res(const std::string& folder, const std::string& file) const {
    return "unit_zip_dl/AcitivityRes/" + (folder.empty() ? file : folder + "/" + file);
  }
  // A sentence file of the engine's form, its sentences the words given.
  void Sentences(const std::string& relative, const std::vector<std::vector<std::string>>& sentences) {
    std::vector<std::string> words;
    for (const auto& s : sentences) words.insert(words.end(), s.begin(), s.end());
    const std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(scorer_models::WriteFile(
        p, scorer_models::ZefsformFile(sentences, scorer_models::ZefsDictionary(*model_, words),
                                       localengine::SentenceFileKeySetting())));
  }
  // A WAV of that length made by sox; soxi confirms the length.
  void Wav(const std::string& relative, const std::string& seconds) {
    const std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_EQ(page_templates::RunCommand("sox -n -r 16000 -c 1 -b 16 " + p.string() + " synth " + seconds +
                                         " sine 440 && soxi -D " + p.string()),
              seconds + (seconds.find('.') == std::string::npos ? ".000000\n" : "00000\n"));
  }
  void Groups(int stage, const std::string& json) {
    Sql("INSERT INTO vbx_activitystageinfo (stageId, name, resGroupList) VALUES (" + std::to_string(stage) +
        ", 's', '" + json + "');");
  }
  // The stored page data as UTF-8.
  std::string Stored(const std::string& key) { return AnsiToUtf8(runner::HtmlTemplateData(key)); }
  // The word spans of the formatter.
  static std::string W(const std::string& text, int count = 1) {
    return "<span dcn=\"" + std::to_string(count) + "\" class=\"fmt_txt fmt_normal\">" + text + "</span>";
  }
  static std::string P(const std::string& text) { return "<span class=\"fmt_prefix\">" + text + "</span>"; }

  static inline std::unique_ptr<vbx_fixtures::TempDir> model_dir_;
  static inline std::unique_ptr<scorer_models::ModelFile> model_;
};

}  // namespace contest_test

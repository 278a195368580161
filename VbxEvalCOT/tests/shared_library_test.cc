// The shared library as the client loads it: it scores generated exam unit folders and shows
// nothing but its export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "VbxEvalCOT/vbx_eval_cot.h"
#include "platform/codepage/codepage.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/scorer_models/scorer_models.h"

namespace {

// The halved size rounds down, so an odd last byte is dropped and the copy stays within both
// buffers.
std::vector<int16_t> ReadWav(const std::string& path) {
  const std::string pcm = vbx_fixtures::WavData(vbx_fixtures::ReadFile(path));
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return samples;
}

TEST(SharedLibraryTest, ScoresAnExamUnitFolder) {
  recognizer_test::ScratchDir app;
  ASSERT_TRUE(scorer_models::WriteAppFolder(app.path()));
  const auto model = scorer_models::BuildModelFile();
  const std::string unit = app / "unit";
  const std::string twenty_five =
      "hello world the cat dog sun big red blue green apple tree house water happy friend school "
      "teacher morning good book read every day river";
  // The order matters: the loop passes the index as the exam part, so the entries must stand as A,
  // B, C to match the values 0, 1, 2 and the expected texts.
  const std::vector<scorer_models::ExamEntry> entries = {
      {"a1", "PA", 20, {"Every morning, the teacher is happy."}, "every morning the teacher is happy"},
      {"b1", "PB", 2, {"The cat is big.", "A red apple."}, "a red apple"},
      {"c1", "PC", 24, {twenty_five}, twenty_five},
  };
  ASSERT_TRUE(scorer_models::WriteExamUnit(unit, entries, model, {1, 2, 3, 4, 5, 6}));
  const char* expected[] = {"语音语调得分: 12.0 信息得分: 8.0 总分: 20.0", "发音: 1.0 信息: 1.0 总分: 2.0",
                            "信息点得分: 15.0 综合得分: 9.0 总分: 24.0"};
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<int16_t> samples = ReadWav(unit + "/" + entries[i].rec_id + ".wav");
    char result[4096] = {};
    char error[4096] = {};
    // The dictionary comes from the exam unit, the model and its folder from the application
    // folder.
    ASSERT_TRUE(VbxEvalCOT(vbxEvalCOTType(i), samples.data(), int(samples.size()), 1.0f, entries[i].texts,
                           unit + "\\dict.txt", app / "zefhmms.dll", app / "coteval", result, error))
        << codepage::AnsiToUtf8(error);
    EXPECT_EQ(expected[i], codepage::AnsiToUtf8(result));
    // Scoring without an exception leaves the error buffer as the initialiser zeroed it.
    EXPECT_EQ(0, error[0]);
  }
}

TEST(SharedLibraryTest, ExportsOnlyItsFunction) {
  // A null name opens the running program itself, and lookups through it also cover the libraries
  // loaded with it.
  void* self = dlopen(nullptr, RTLD_NOW);
  // These are the mangled names of internal functions, parameter types included. They must follow
  // a change of signature, because a name that nobody defines is not found either.
  EXPECT_EQ(nullptr, dlsym(self, "_ZN7evalcot6EngineEv"));
  EXPECT_EQ(nullptr, dlsym(self, "_ZN7evalcot12EvalCOTPartAEPsiif"));
  dlclose(self);
}

}  // namespace

// The sentence and exam-part evaluations on the generated models.
#include "vbxclient/voxbee/eval/local_eval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/eval/exam_part.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/tests/eval_fixture.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/score_formulas.h"

namespace {

using eval_test::EvalApp;
namespace fs = std::filesystem;

// Takes paths as the file system spells them, not in the ANSI code page that page names arrive in.
path::FsPath Fs(const std::string& p) { return path::FsPath::FromSystem(p); }

TEST(LocalEval, EngineIsMadeReadyOnceAndTriedAgainAfterAFailure) {
  EvalApp app;
  // Taking the model away makes the first attempt fail for a known reason; it is written back
  // below to show that the failure is not remembered.
  fs::remove(app.dir() / "zefhmms.dll");
  // A steady clock is used so that a change of the system time cannot disturb the measured wait.
  // Only a lower bound is checked, so a slow machine does not fail the test.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(eval::EnsureLocalEngine());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));  // three tries
  EXPECT_FALSE(runner::IsLocalEngineReady());
  ASSERT_TRUE(scorer_models::WriteFile((app.dir() / "zefhmms.dll").string(), EvalApp::Model().bytes));
  EXPECT_TRUE(eval::EnsureLocalEngine());
  EXPECT_TRUE(runner::IsLocalEngineReady());
  EXPECT_EQ(eval::CountWords("How are you "), 3);
  // Repeated and trailing blanks add no words, so "a  b " counts as 2.
  EXPECT_EQ(eval::CountWords("a  b "), 2);
  EXPECT_EQ(eval::CountWords(""), 0);
}

TEST(LocalEval, ARenderedSentenceScoresAboveAnotherSentence) {
  EvalApp app;
  ASSERT_TRUE(eval::EnsureLocalEngine());
  const path::FsPath file = Fs(app.SentenceFile("unit/sents.dat", {"the cat is big", "good morning teacher"}));
  const auto samples = eval::ReadRecording(Fs(app.Recording("r", "the cat is big")));
  ASSERT_FALSE(samples.empty());
  const eval::SentenceOutcome same = eval::EvaluateSentence(samples, file, 0, {true, true});
  const eval::SentenceOutcome other = eval::EvaluateSentence(samples, file, 1, {true, true});
  EXPECT_GT(same.score, 60);
  // The margin of 30 points matters more than the absolute score: the same samples are judged
  // against both sentences, so the difference comes from the text alone.
  EXPECT_GT(same.score, other.score + 30);
  // Word scores are joined by commas, so three commas mean the four words of "the cat is big".
  EXPECT_EQ(std::count(same.wordScores.begin(), same.wordScores.end(), ',') + 1, 4) << same.wordScores;
  EXPECT_EQ(same.error, "");
  // A missing sentence file or recording scores 0 with the default curve.
  EXPECT_EQ(eval::EvaluateSentence(samples, path::FsPath(), 0, {}).score, 0);
  EXPECT_EQ(eval::EvaluateSentence({}, file, 0, {}).score, 0);
  // A formula rule that maps 0 to a positive value.
  runner::SetWordScoreFormula("*", {0.6f, 0.6f, -999, "x+5"});
  // Even an outcome without samples goes through the rule, so 0 becomes 5. A result above 0 is
  // therefore no proof that speech was scored.
  EXPECT_EQ(eval::EvaluateSentence({}, file, 0, {}).score, 5);

  // The item: the best sentence scaled to the full marks.
  std::string error;
  // Full marks are 5 and the sentence indices 1 and 0. The matching sentence is listed second, so
  // taking just the first one would fail here.
  const std::string item = eval::SpeechEvalPlus(samples, file, {5, {1, 0}}, error);
  // Both sides run under the "x+5" rule, so they stay comparable. A best score of 80 would give 80
  // / 100 * 5 = 4.0.
  EXPECT_EQ(item, eval::OneDecimal(eval::EvaluateSentence(samples, file, 0, {true}).score / 100.0 * 5));
  // An item without sentence indices is worth "0.0" and is not reported as an error.
  EXPECT_EQ(eval::SpeechEvalPlus(samples, file, {5, {}}, error), "0.0");
  EXPECT_EQ(error, "");
}

TEST(LocalEval, RecordingsOtherThan16kMonoGiveNoSamples) {
  EvalApp app;
  const std::string p = (app.dir() / "temp" / "s.wav").string();
  // The file comes from the sox command, so the reader is checked against a WAV that the tested
  // code did not write. The test needs sox on the machine; an exit status other than 0 stops it.
  ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 " + p + " synth 0.5 sine 440").c_str()), 0);
  EXPECT_TRUE(eval::ReadRecording(Fs(p)).empty());
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 2 -b 16 " + p + " synth 0.5 sine 440").c_str()), 0);
  EXPECT_TRUE(eval::ReadRecording(Fs(p)).empty());
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 " + p + " synth 0.5 sine 440").c_str()), 0);
  // Half a second at 16000 samples per second is 8000 samples, which shows that the header is not
  // counted as audio.
  EXPECT_EQ(eval::ReadRecording(Fs(p)).size(), 8000u);
  EXPECT_TRUE(eval::ReadRecording(Fs((app.dir() / "temp" / "none.wav").string())).empty());
  // A WAV that cannot be written is reported (SaveAudio then answers "").
  const uint8_t bytes[4] = {1, 0, 2, 0};
  // The folder "none" does not exist, and the writer reports that instead of creating it.
  EXPECT_FALSE(eval::WritePcmWav((app.dir() / "none" / "x.wav").string(), bytes, 4));
  EXPECT_TRUE(eval::WritePcmWav((app.dir() / "temp" / "x.wav").string(), bytes, 4));
  // The byte pairs 1,0 and 2,0 are little-endian samples 1 and 2. The last argument of the writer
  // counts bytes, not samples.
  EXPECT_EQ(eval::ReadRecording(Fs((app.dir() / "temp" / "x.wav").string())), (std::vector<short>{1, 2}));
}

// A page's name in a folder of a plain name and in one whose name holds characters GBK lacks:
// only the name is converted, and no name leads out of the folder.
TEST(LocalEval, PathsNeverLeaveTheirFolder) {
  EvalApp app;
  for (const fs::path& folder : {app.dir() / "unit_zip_dl", app.dir() / "J\xC3\xB6rg" / "\xE5\xAD\xA6\xE4\xB6\xAE"}) {
    SCOPED_TRACE(folder.string());
    const std::string base = folder.string();
    fs::create_directories(folder / "a");
    // Both links lie inside the folder but point outside it. "out/passwd" and "up/temp" hold no
    // dots, so a check of the text alone would let them through.
    fs::create_directory_symlink("/etc", folder / "out");
    fs::create_directory_symlink(app.dir(), folder / "up");
    // Page names may use backslashes, which come back as slashes.
    EXPECT_EQ(eval::PathInside(Fs(base), "a\\sents.dat"), base + "/a/sents.dat");
    // Going up is allowed as long as the result stays inside, and the path is returned as written,
    // not shortened to "/b.dat".
    EXPECT_EQ(eval::PathInside(Fs(base), "a/../b.dat"), base + "/a/../b.dat");
    // The name arrives in the ANSI code page and leaves in UTF-8, while the folder part must come
    // back byte for byte.
    EXPECT_EQ(eval::PathInside(Fs(base), codepage::WideToAnsi(L"a/\u5B66.dat")), base + "/a/\xE5\xAD\xA6.dat");
    // "." and "a/.." stay inside but name the folder itself, so they are refused as well. An empty
    // answer is the sign of refusal.
    for (const char* bad : {"", "..\\x.dat", "a/../../x", "/etc/passwd", "out/passwd", "up/temp", ".", "a/.."})
      EXPECT_EQ(eval::PathInside(Fs(base), bad), "") << bad;
  }
  EXPECT_TRUE(IsPlainName("0f8a-uuid"));
  // A plain name is a single path component, so both kinds of separator are refused on any
  // platform.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
}

// Sets up one exam unit with three recordings. Keys have the form section.item.recording, so the
// second entry is "1.2.2" and the third "1.3.3".
class ExamPart : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (app_.dir() / "unit_zip_dl" / "3" / "1207").string();
    fs::create_directories(folder_);
    ASSERT_TRUE(scorer_models::WriteExamUnit(
        folder_,
        {{"1", "PA", 4, {"the cat is big"}, "the cat is big"},
         {"2", "PC", 5, {"good morning teacher", "the sun is red"}, "good morning teacher"},
         {"3", "PB", 0, {"happy day"}, "happy day"}},
        EvalApp::Model(), localengine::SentenceFileKeySetting()));
    // The unit's own recordings are copied to temp to stand for the learner's, so they match the
    // expected text and should score well.
    for (const char* rec : {"1", "2", "3"}) fs::copy_file(fs::path(folder_) / (std::string(rec) + ".wav"), app_.dir() / "temp" / (std::string(rec) + ".wav"));
  }
  // Only builds the path. A name that was not copied, such as "9", serves as a missing recording.
  path::FsPath Rec(const char* name) { return Fs((app_.dir() / "temp" / (std::string(name) + ".wav")).string()); }

  EvalApp app_;
  std::string folder_;
};

TEST(ExamPartScaling, TotalsOfTheLibrarysTextsScaledToTheFullMarks) {
  const struct {
    const char* type;
    const wchar_t* text;
    double marks;
    bool matched;
    const char* stream;
    const char* oneDecimal;
  } cases[] = {
      {"PA", L"语音语调得分: 3.5 信息得分: 4.0 总分: 17.5", 4, true, "3.5", "3.5"},
      {"PA", L"语音语调得分: 4.0 信息得分: 4.0 总分: 20.0", 4, true, "4", "4.0"},
      {"PC", L"信息点得分: 10.0 综合得分: 8.5 总分: 18.5", 5, true, "3.85417", "3.9"},
      {"PX", L"信息点得分: 10.0 综合得分: 8.5 总分: 18.5", 5, true, "3.85417", "3.9"},
      {"PB", L"发音: 1.0 信息: 0.5 总分: 1.5", 2, true, "1.5", "1.5"},
      {"PB", L"语音语调得分: 3.5 信息得分: 4.0 总分: 17.5", 4, false, "", ""},
      {"PA", L"", 4, false, "", ""},
  };
  for (const auto& c : cases) {
    // Starting at -1 makes a match that forgets to store its score visible, since no expected text
    // is "-1".
    double score = -1;
    EXPECT_EQ(eval::ScaleScorerTotal(c.type, codepage::WideToAnsi(c.text), c.marks, &score), c.matched) << c.type;
    if (!c.matched) continue;
    EXPECT_EQ(eval::StreamNumber(score), c.stream) << c.type;
    EXPECT_EQ(eval::OneDecimal(score), c.oneDecimal) << c.type;
  }
}

TEST_F(ExamPart, TheEntryOfAKey) {
  const eval::ExamEntry e = eval::ReadExamEntry(Fs(folder_ + "/list.xml"), "1.2.2");
  EXPECT_TRUE(e.found);
  EXPECT_EQ(e.evalType, "PC");
  EXPECT_EQ(e.item.recScore, 5);
  // Sentence indices run on through the whole unit. The first recording took 0, so the two
  // sentences here are 1 and 2.
  EXPECT_EQ(e.item.senIds, (std::vector<int>{1, 2}));
  EXPECT_EQ(e.texts, (std::vector<std::string>{"good morning teacher", "the sun is red"}));
  EXPECT_EQ(e.dicUrl, "dict.txt");
  EXPECT_EQ(e.datUrl, "sents.dat");
  // Keys must match exactly: one lacks a part, one has a trailing blank, and one names a section
  // that is not there.
  for (const char* key : {"1.2", "1.2.2 ", "2.2.2"})
    EXPECT_FALSE(eval::ReadExamEntry(Fs(folder_ + "/list.xml"), key).found);
  // A list that cannot be read clears "loaded", which is a different answer from a readable list
  // without the key.
  EXPECT_FALSE(eval::ReadExamEntry(Fs(folder_ + "/none.xml"), "1.1.1").loaded);
}

// Full marks of a package out of range refuse the entry: nothing is scored against NaN, an
// infinity, a negative number or marks no exam gives (nor against an item's such "itemScore").
TEST_F(ExamPart, MarksOutOfRangeRefuseTheEntry) {
  // The upper limit is 1000 inclusive: "1000" is accepted and "1000.5" refused. An empty value is
  // no error for either field. A bad itemScore refuses the entry even when recScore is a good 4,
  // so both fields have to be checked.
  const struct {
    const char* recScore;
    const char* itemScore;
    bool found;
  } cases[] = {
      {"nan", "", false},   {"inf", "", false},   {"-inf", "", false},       {"-1", "", false},
      {"1e308", "", false}, {"1e400", "", false}, {"2147483648", "", false}, {"1000.5", "", false},
      {"4", "nan", false},  {"0", "-2", false},   {"0", "1e10", false},      {"4", "", true},
      {"0", "3", true},     {"1000", "", true},   {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recScore) + " / " + c.itemScore);
    const std::string xml = std::string("<xml><dicUrl>dict.txt</dicUrl><datUrl>sents.dat</datUrl><sections><section>"
                                        "<secId>1</secId><items><item><itemId>1</itemId><itemScore>") +
                            c.itemScore + "</itemScore><mp3Recs><mp3Rec><recId>1</recId><evalType>PC</evalType>"
                            "<recScore>" + c.recScore + "</recScore><evalTxts><evalTxt>the cat is big</evalTxt>"
                            "</evalTxts></mp3Rec></mp3Recs></item></items></section></sections></xml>";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the entry is read.
    std::ofstream(folder_ + "/list.xml", std::ios::trunc) << xml;
    const eval::ExamEntry e = eval::ReadExamEntry(Fs(folder_ + "/list.xml"), "1.1.1");
    EXPECT_TRUE(e.loaded);
    EXPECT_EQ(e.found, c.found);
    if (!c.found) {
      EXPECT_TRUE(e.evalType.empty());
      // A refused entry reaches neither scorer: the branch stays kNone and the text is "0.0",
      // although the recording itself exists.
      const eval::ExamPartOutcome out = eval::EvaluateExamPart(Fs(folder_), Rec("1"), "1.1.1", true);
      EXPECT_EQ(out.branch, eval::ExamPartOutcome::Branch::kNone);
      EXPECT_EQ(out.scoreText, "0.0");
    }
  }
}

TEST_F(ExamPart, LocalEngineAndScorerBranches) {
  // Without a ready engine the read-aloud part could not be expected to take the local branch.
  ASSERT_TRUE(eval::EnsureLocalEngine());
  // Read aloud with sentence indices: the local engine, out of 4.
  eval::ExamPartOutcome a = eval::EvaluateExamPart(Fs(folder_), Rec("1"), "1.1.1", true);
  EXPECT_EQ(a.branch, eval::ExamPartOutcome::Branch::kLocal);
  EXPECT_EQ(a.evalType, "PA");
  EXPECT_GT(eval::ParseScore(a.scoreText), 2.0) << a.scoreText;
  EXPECT_LE(eval::ParseScore(a.scoreText), 4.0);
  // Information points: the scorer library, its total out of 24 scaled to 5.
  eval::ExamPartOutcome c = eval::EvaluateExamPart(Fs(folder_), Rec("2"), "1.2.2", false);
  EXPECT_EQ(c.branch, eval::ExamPartOutcome::Branch::kScorer);
  EXPECT_TRUE(c.scorer.scored) << c.error;
  // The scorer branch gives the score in stream form, so 3.85417 is not shortened to one decimal
  // here.
  EXPECT_EQ(c.scoreText, eval::StreamNumber(c.scorer.score));
  EXPECT_EQ(c.dataFile, folder_ + "/dict.txt");
  // Full marks 0: a successful scoring gives "0.0".
  eval::ExamPartOutcome b = eval::EvaluateExamPart(Fs(folder_), Rec("3"), "1.3.3", true);
  EXPECT_EQ(b.branch, eval::ExamPartOutcome::Branch::kLocal);
  EXPECT_EQ(b.scoreText, "0.0");
  // No recording: the library's own text.
  eval::ExamPartOutcome none = eval::EvaluateExamPart(Fs(folder_), Rec("9"), "1.2.2", true);
  EXPECT_EQ(none.scoreText, "0.0");
  EXPECT_EQ(codepage::AnsiToUtf8(none.error), "WAV录音数据为空");
  // Without the sentence file the read-aloud part goes to the scorer library too.
  fs::remove(folder_ + "/sents.dat");
  EXPECT_EQ(eval::EvaluateExamPart(Fs(folder_), Rec("1"), "1.1.1", true).branch,
            eval::ExamPartOutcome::Branch::kScorer);
}

}  // namespace

// The engine-B wrapper through libtrelv.so against the loopback cloud double: what the double
// received (read back by python3), the answers, engine errors and the bounded wait; the
// resolvers and reference-text cleaners on their example tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "vbxclient/voxbee/eval/tests/deep_answer.h"
#include "vbxclient/voxbee/eval/tests/shell.h"
#include "vbxclient/voxbee/eval/trelv_abc.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

namespace fs = std::filesystem;
using eval::TrelvEvalRequest;
using eval::TrelvEvaluationWrapper;
using namespace std::chrono_literals;

using eval_test::Shell;

// GBK bytes of UTF-8 text, by iconv.
std::string Gbk(const std::string& utf8) {
  // The process id keeps test processes running side by side apart. Calls within one process reuse
  // the same name, which works because each call removes its file before returning.
  const fs::path p = fs::temp_directory_path() / ("vbx_gbk_" + std::to_string(getpid()));
  // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
  // file closed before iconv opens it.
  std::ofstream(p, std::ios::binary) << utf8;
  std::string out = Shell("iconv -f UTF-8 -t GBK " + p.string());
  fs::remove(p);
  return out;
}

// ---- Resolvers ----

TEST(TrelvResolvers, ExamplesOfEachKind) {
  const std::string error = R"({"errId":20009,"eof":1,"error":"Network abnormal.","version":"2.0.28","tokenId":"x"})";
  // Overall and pronunciation differ at both levels, so a resolver that picks the wrong member is
  // caught. The detail comes from the words' pronunciation divided by 100: 85 gives 0.85 and 100
  // gives a bare 1, while the overall values 90 and 80 appear nowhere.
  const std::string words =
      R"({"recordId":"r9","result":{"overall":87,"pronunciation":76,"words":[{"scores":{"pronunciation":85,"overall":90}},)"
      R"({"scores":{"pronunciation":100,"overall":80}}]}})";
  // The sentence's own overall of 1 is a decoy. The detail runs through the inner lists of both
  // sentences in order, so 85, 90 and 70 become one flat "0.85,0.9,0.7".
  const std::string sentences =
      R"({"result":{"overall":64,"sentences":[{"overall":1,"details":[{"overall":85},{"overall":90}]},)"
      R"({"details":[{"overall":70}]}]}})";
  // The resolvers are overloaded, and the type of this function pointer picks the four-argument
  // form of each one.
  struct Case {
    const char* what;
    std::string (*resolve)(const std::string&, std::string&, std::string&, std::string&);
    std::string json, score, detail, error, returned;
  } cases[] = {
      {"error report", TrelvEvaluationWrapper::WordResolve, error, "0.0", "",
       codepage::WideToAnsi(L"测评异常:错误码 20009,错误信息 Network abnormal."), "20009"},
      {"words", TrelvEvaluationWrapper::WordResolve, words, "87.0", "0.85,1", "", ""},
      {"sentence words", TrelvEvaluationWrapper::sensResolve, words, "87.0", "0.85,1", "", ""},
      {"paragraph ignores sentences", TrelvEvaluationWrapper::paraResolve, sentences, "64.0", "", "", ""},
      {"paragraph details", TrelvEvaluationWrapper::paraResolveEx, sentences, "64.0", "0.85,0.9,0.7", "", ""},
      {"open", TrelvEvaluationWrapper::openResolve, words, "87.0", "", "", ""},
  };
  for (const Case& c : cases) {
    // None of the expected values is "keep", so a resolver that leaves an output untouched fails
    // here, also where the expected text is empty.
    std::string score = "keep", detail = "keep", err = "keep";
    EXPECT_EQ(c.resolve(c.json, score, detail, err), c.returned) << c.what;
    EXPECT_EQ(score, c.score) << c.what;
    EXPECT_EQ(detail, c.detail) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
  }

  // An answer no score can be read from is a failure with its text, never a score of 0.
  const std::string deep = eval_test::DeepAnswer();
  // The cut case ends right after "overall":87 and its comma, so a score is there to be seen but
  // the JSON is incomplete. The 1e308 case is a valid JSON number that no int can hold.
  const struct {
    const char* what;
    std::string (*resolve)(const std::string&, std::string&, std::string&, std::string&);
    std::string json;
  } unusable[] = {
      {"empty", TrelvEvaluationWrapper::sensResolve, ""},
      {"not JSON", TrelvEvaluationWrapper::WordResolve, "502 Bad Gateway"},
      {"cut", TrelvEvaluationWrapper::WordResolve, words.substr(0, 40)},
      {"no result", TrelvEvaluationWrapper::paraResolve, R"({"recordId":"x"})"},
      {"a result array", TrelvEvaluationWrapper::openResolve, R"({"result":[{"overall":80}]})"},
      {"no overall", TrelvEvaluationWrapper::paraResolveEx, R"({"result":{"sentences":[]}})"},
      {"a text score", TrelvEvaluationWrapper::sensResolve, R"({"result":{"overall":"eighty"}})"},
      {"beyond int", TrelvEvaluationWrapper::paraResolve, R"({"result":{"overall":1e308}})"},
      {"NaN", TrelvEvaluationWrapper::openResolve, R"({"result":{"overall":NaN}})"},
      {"a text word score", TrelvEvaluationWrapper::WordResolve,
       R"({"result":{"overall":80,"words":[{"scores":{"pronunciation":"x"}}]}})"},
      {"a text detail", TrelvEvaluationWrapper::paraResolveEx,
       R"({"result":{"overall":80,"sentences":[{"details":[{"overall":null}]}]}})"},
      {"100,000 levels", TrelvEvaluationWrapper::sensResolve, deep},
  };
  for (const auto& c : unusable) {
    std::string score = "keep", detail = "keep", err = "keep";
    // The id comes back as decimal text in the same return value that carries an engine's errId,
    // so a caller needs one check for both kinds of failure.
    EXPECT_EQ(c.resolve(c.json, score, detail, err), std::to_string(TrelvEvaluationWrapper::kUnusableErrId)) << c.what;
    EXPECT_EQ(score, "0.0") << c.what;
    EXPECT_EQ(detail, "") << c.what;
    EXPECT_EQ(err, codepage::WideToAnsi(L"测评异常:测评结果无法识别")) << c.what;
  }

  // With a last argument of 1 the score is the pronunciation, 76, instead of the overall, 87. The
  // longer overloads also hand out the recordId.
  std::string score, detail, err = "old", record = "none";
  TrelvEvaluationWrapper::WordResolve(words, score, detail, err, record, 1);
  EXPECT_EQ(score, "76.0");
  EXPECT_EQ(record, "r9");
  // The sentences answer has no recordId, and the caller's value then stays as it was instead of
  // being emptied.
  record = "none";
  TrelvEvaluationWrapper::paraResolve(sentences, score, detail, err, record);
  EXPECT_EQ(record, "none");
  err = "old";
  TrelvEvaluationWrapper::openResolve(words, score, detail, err, record, 1);
  EXPECT_EQ(score, "76.0");
  EXPECT_EQ(err, "old");  // the record form leaves the error
  // This overload collects the partial scores by name. The overall goes to the score and not into
  // the map, and the error, still "old" from the step before, is cleared.
  std::map<std::string, int> subs;
  TrelvEvaluationWrapper::sensResolve(
      R"({"result":{"overall":70,"fluency":60,"rhythm":50,"words":[]}})", score, detail, err, record, subs);
  EXPECT_EQ(score, "70.0");
  EXPECT_EQ(subs, (std::map<std::string, int>{{"fluency", 60}, {"rhythm", 50}}));
  EXPECT_EQ(detail, "");
  EXPECT_EQ(err, "");
}

// The engine's answer (the student's score record) goes to the log like every other line, never
// straight to stderr: without VBX_DEBUG_OUTPUT and without a log switch nothing is printed.
TEST(TrelvCallback, AnswerIsNotPrinted) {
  // With debug output requested, log lines could reach stderr and the checks below would say
  // nothing about the default, so the test stops here.
  ASSERT_FALSE(LogSettings::DebugOutputRequested());
  TrelvEvaluationWrapper wrapper;
  const std::string answer = R"({"recordId":"rec-1","result":{"overall":77}})";
  ::testing::internal::CaptureStderr();
  // The callback is static and gets its wrapper through the first pointer. It is called directly,
  // without an evaluation running, and the size passed leaves out the terminating zero.
  EXPECT_EQ(TrelvEvaluationWrapper::OnEngineResult(&wrapper, "t", 0, answer.c_str(), int(answer.size())), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Nor the paragraph resolver's sentence scores.
  const std::string paragraph = R"({"result":{"overall":64,"sentences":[{"details":[{"overall":85}]}]}})";
  std::string score, detail, err;
  ::testing::internal::CaptureStderr();
  TrelvEvaluationWrapper::paraResolveEx(paragraph, score, detail, err);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(detail, "0.85");
}

// ---- Reference texts ----

// The library's files are named by the bytes the system gave the folder, also where GBK lacks
// its characters (its text would name the look-alike folder "J?rg ?bungen/学校?").
TEST(TrelvConfig, NamesTheFolderByItsOwnBytes) {
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
  // and the b of "bungen" is one.
  const std::string folder =
      "/srv/J\xC3\xB6rg \xC3\x9C"
      "bungen/\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE";
  rapidjson::Document config;
  // An assertion, since the member reads below need a parsed object.
  ASSERT_TRUE(ParseJson(eval::TrelvConfigJson("k", "s", path::FsPath::FromSystem(folder)), config));
  EXPECT_EQ(std::string(config["provision"].GetString()), folder + "/trelv.provision");
  EXPECT_EQ(std::string(config["native"].GetString()), folder + "/native.res");
  EXPECT_EQ(std::string(config["appKey"].GetString()), "k");
}

TEST(TrelvText, CleanersOnTheirExamples) {
  // Cases without Gbk() are plain ASCII, whose bytes are the same in GBK. Text with other
  // characters has to be converted first, because the cleaners work on GBK bytes.
  struct Case {
    std::string in, clean, cleanEx;
  } cases[] = {
      {"Hello, Tom!", "Hello  Tom ", "Hello, Tom!"},
      {"well-known", "well-known", "well-known"},
      {"well-known.", "well known ", "well-known."},
      {"M: Hi. W: Bye.", " Hi   Bye ", " Hi.  Bye."},
      {Gbk("Really？"), "Really ", "Really?"},
      {Gbk("5￥"), "5yuan ", "5yuan "},
      {Gbk("W：go--now"), "W:go  now", "W:go  now"},
      {Gbk("“Yes，” he said…"), "Yes  he said", "Yes" + Gbk("，") + " he said"},
      {"say \"hi\"\t(now)", "say  hi now", "say hinow"},
  };
  // The plain cleaner turns most punctuation into spaces, while the Ex form keeps ASCII marks such
  // as the comma and full stop. A hyphen survives the plain cleaner in "well-known" but not in
  // "well-known.", where the full stop is replaced too. The Ex form drops quotes, tabs and
  // brackets without leaving a space, so "hi" and "now" join into "hinow".
  for (const Case& c : cases) {
    EXPECT_EQ(eval::CleanRefText(c.in), c.clean) << c.in;
    EXPECT_EQ(eval::CleanRefTextEx(c.in), c.cleanEx) << c.in;
  }
}

TEST(TrelvText, CompactResultByCoreType) {
  // The second word has no scores and still gets an entry, with 0, so the list keeps one element
  // for each word.
  const std::string sent =
      R"({"params":{"request":{"coreType":"sent.eval.pro"}},"result":{"words":[{"word":"I","scores":{"overall":90}},)"
      R"({"word":"see"}]}})";
  // For this core type the entries come from the phonics inside the word: "c" and "at" are listed
  // by their spelling, and the one without a score counts as 0.
  const std::string word =
      R"({"params":{"request":{"coreType":"word.eval.pro"}},"result":{"words":[{"phonics":[{"spell":"c","overall":70},)"
      R"({"spell":"at"}]}]}})";
  // The fraction is cut off, not rounded: 55.6 becomes 55.
  const std::string open =
      R"({"params":{"request":{"coreType":"open.eval"}},"result":{"sentences":[{"details":[{"word":"go","overall":55.6}]}]}})";
  EXPECT_EQ(eval::CompactEngineResult(sent), R"([{"s":90,"w":"I"},{"s":0,"w":"see"}])");
  EXPECT_EQ(eval::CompactEngineResult(word), R"([{"s":70,"w":"c"},{"s":0,"w":"at"}])");
  EXPECT_EQ(eval::CompactEngineResult(open), R"([{"s":55,"w":"go"}])");
  // A readable answer without entries gives an empty list, while text that is not JSON gives an
  // empty string, so a caller can tell the two apart.
  EXPECT_EQ(eval::CompactEngineResult(R"({"params":{"request":{"coreType":"para.eval"}},"result":{}})"), "[]");
  EXPECT_EQ(eval::CompactEngineResult("not json"), "");
  EXPECT_EQ(eval::GetRequestCoreType(sent), "sent.eval.pro");
  EXPECT_EQ(eval::GetRecordId(R"({"recordId":"abc"})"), "abc");
  // A recordId that is a number is treated as absent and not converted to text.
  EXPECT_EQ(eval::GetRecordId(R"({"recordId":5})"), "");
}

// ---- The wrapper against the double ----

std::string Words(int n) {
  // Words(3) is "go go go": single spaces between the words and none at the end, so the word count
  // is exactly n. Words(0) is empty.
  std::string out;
  for (int i = 0; i < n; ++i) out += i ? " go" : "go";
  return out;
}

TEST(TrelvText, SpeakerLabelsAndTheRequestChooser) {
  // A label is one or two capitalised words before a colon. Spaces around it and an apostrophe
  // inside it are accepted, while the lower-case "time:" stays, which keeps clock times whole.
  const std::pair<std::string, std::string> labels[] = {
      {"Tom: Hello there.", "Hello there."},
      {"  Mr Brown : How are you?", "How are you?"},
      {"Mary Jane Smith: hi", "Mary Jane Smith: hi"},  // three capitalised words are no label
      {"no label here", "no label here"},
      {"time: 10:30", "time: 10:30"},
      {"Tom's: ok", "ok"},
  };
  for (const auto& [in, out] : labels) EXPECT_EQ(eval::StripSpeakerLabel(in), out) << in;

  using eval::TrelvLengthRule;
  // Members not named keep their defaults. For tupa a limit of 1 << 30 words together with
  // longBySeconds off means that length never changes the choice: 300 words over 200 seconds still
  // give core 8.
  const TrelvLengthRule plus{}, taoti{.alternativesOpen = true}, local{.noWordsIsWord = true},
      tupa{.alternativesOpen = true, .longWords = 1 << 30, .longBySeconds = false},
      part{.alternativesOpen = true, .longWords = 50, .longIsOpen = true};
  struct Case {
    const TrelvLengthRule* rule;
    std::string text;
    int words;
    double seconds;
    int core, qType;
  };
  // A single word gives core 7 before length is looked at, even at 100 seconds. By default 200
  // words give core 6 and 199 give 8. With longIsOpen the long texts go to core 0 instead, from 50
  // words or 90 seconds on. Alternatives split by "|" count only under alternativesOpen, and there
  // the qType changes from 6 at 21 words to 4 at 22.
  const Case cases[] = {
      {&plus, "x", 1, 100, 7, 0},          {&plus, "x", 0, 5, 8, 0},           {&local, "", 0, 5, 7, 0},
      {&plus, "x", 10, 95, 6, 0},          {&plus, "x", 10, 89, 8, 0},         {&plus, "x", 200, 5, 6, 0},
      {&plus, "x", 199, 5, 8, 0},          {&plus, "a|b", 2, 5, 8, 0},         {&taoti, "a|b", 2, 5, 0, 6},
      {&taoti, Words(21) + "|b", 22, 5, 0, 4}, {&taoti, Words(20) + "|b", 21, 5, 0, 6}, {&taoti, "|", 0, 5, 0, 6},
      {&tupa, "x", 300, 200, 8, 0},        {&tupa, "x", 1, 5, 7, 0},           {&part, "x", 49, 89, 8, 0},
      {&part, "x", 50, 89, 0, 0},          {&part, "x", 10, 90, 0, 0},         {&part, "x", 1, 100, 7, 0},
  };
  for (const Case& c : cases) {
    const eval::TrelvChoice choice = eval::ChooseTrelvRequest(c.text, c.words, c.seconds, *c.rule);
    // Only the first 12 characters are printed, since the texts built by Words() run long.
    EXPECT_EQ(choice.coreType, c.core) << c.text.substr(0, 12) << " " << c.words << " " << c.seconds;
    EXPECT_EQ(choice.qType, c.qType) << c.text.substr(0, 12) << " " << c.words << " " << c.seconds;
  }
}

TEST(TrelvText, PartQuestionsAndAbcEntries) {
  const fs::path dir = vbx_fixtures::ScratchBase() / ("vbx_trelvq_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The pieces of partIds match partList by position: "3,,5" makes the first part 3, the second 0
  // and the third 5. In the third part three questions share priority 2 and id 1, with scores 1.5,
  // 1 and 2.5, so the result shows which one wins.
  std::ofstream(dir / "data.json") << R"({"partIds":"3,,5","partList":[
      {"actionList":[{"priority":1,"questionList":[{"id":1,"evalContent":"first part","score":2,"questionType":10}]}]},
      {"actionList":[{"priority":1,"questionList":[{"id":1,"evalContent":"empty id","score":3,"questionType":10}]}]},
      {"actionList":[{"priority":2,"questionList":[{"id":1,"evalContent":"a","score":1.5,"questionType":11,"openEvalType":4},
                                                   {"id":1,"evalContent":"b","score":1}]},
                     {"priority":2,"questionList":[{"id":1,"evalContent":"c","score":2.5,"questionType":10}]},
                     {"priority":3,"questionList":[{"id":"1","evalContent":"text id"}]}]}]})";
  struct Case {
    int part, priority, id;
    bool found;
    std::string text;
    double score;
  };
  const Case cases[] = {
      {5, 2, 1, true, "c", 2.5},           // the later action wins
      {7, 1, 1, true, "first part", 2},    // a part id not listed: the first part
      {0, 1, 1, true, "empty id", 3},      // an empty piece is id 0
      {5, 3, 1, false, "", 0},             // an id of another type
      {5, 2, 2, false, "", 0},
  };
  for (const Case& c : cases) {
    const eval::PartQuestion q =
        eval::FindPartQuestion(path::FsPath::FromSystem((dir / "data.json").string()), c.part, c.priority, c.id);
    // When nothing is found, the text and the score must be empty and 0 too, so no half-filled
    // question gets out.
    EXPECT_EQ(q.found, c.found) << c.part << " " << c.priority;
    EXPECT_EQ(q.text, c.text) << c.part << " " << c.priority;
    EXPECT_EQ(q.fullScore, c.score) << c.part << " " << c.priority;
  }
  // A missing file is an ordinary "not found", the same as a missing question.
  EXPECT_FALSE(eval::FindPartQuestion(path::FsPath::FromSystem((dir / "none.json").string()), 5, 2, 1).found);
  // A full score out of range is no question; one in range after it is.
  for (const char* score : {"1e308", "1e10", "2147483648", "-1", "-0.5", "1000.5"}) {
    // The file is rewritten on each round. Question 1 gets the score under test and question 2 has
    // 1000, the highest value shown to be accepted; 1000.5 is already refused, and 2147483648 is
    // one more than a 32-bit int holds.
    std::ofstream(dir / "marks.json") << R"({"partList":[{"actionList":[{"priority":1,"questionList":[)"
                                      << R"({"id":1,"evalContent":"a","questionType":10,"score":)" << score
                                      << R"(}]},{"priority":1,"questionList":[{"id":2,"score":1000}]}]}]})";
    const eval::PartQuestion q =
        eval::FindPartQuestion(path::FsPath::FromSystem((dir / "marks.json").string()), 0, 1, 1);
    EXPECT_FALSE(q.found) << score;
    EXPECT_EQ(q.text, "") << score;
    EXPECT_EQ(q.fullScore, 0) << score;
    // Question 2 sits in a later action of the same priority, so this also shows that the search
    // goes on past the refused entry. The file has no partIds, and part 0 leads to its only part.
    EXPECT_EQ(eval::FindPartQuestion(path::FsPath::FromSystem((dir / "marks.json").string()), 0, 1, 2).fullScore, 1000)
        << score;
  }

  // An entry worth 0 marks takes its item's score only when asked to.
  std::ofstream(dir / "list.xml") << "<xml><datUrl>s.dat</datUrl><sections><section><secId>2</secId><items>"
                                     "<item><itemId>3</itemId><itemScore>20</itemScore><mp3Recs><mp3Rec><recId>1</recId>"
                                     "<evalType>PB</evalType><recScore>0</recScore><evalTxts><evalTxt senId=\"4\">"
                                     "one</evalTxt><evalTxt>two</evalTxt></evalTxts></mp3Rec></mp3Recs></item>"
                                     "</items></section></sections></xml>";
  // The dotted id is read as section, item and recording: "2.3.1" is secId 2, itemId 3, recId 1.
  // The name r.wav does not occur in the list, so it plays no part in this match.
  const eval::AbcRecording withItem =
      eval::FindAbcRecording(path::FsPath::FromSystem(dir.string()), "2.3.1", path::FsPath::FromSystem("r.wav"), true);
  EXPECT_EQ(withItem.entry.evalType, "PB");
  EXPECT_EQ(withItem.entry.item.recScore, 20);
  EXPECT_EQ(withItem.entry.texts, (std::vector<std::string>{"one", "two"}));
  // Only the first text has a senId, so this list is shorter than the texts and the two cannot be
  // paired by index.
  EXPECT_EQ(withItem.entry.item.senIds, std::vector<int>{4});
  // The datUrl in the list is relative and is joined to the folder the list was read from.
  EXPECT_EQ(withItem.SentenceFile(), (dir / "s.dat").string());
  EXPECT_EQ(
      eval::FindAbcRecording(path::FsPath::FromSystem(dir.string()), "2.3.1", path::FsPath::FromSystem("r.wav"), false)
          .entry.item.recScore,
      0);
  // An unknown recording gives -1, which keeps it apart from a real entry worth 0 marks.
  EXPECT_EQ(
      eval::FindAbcRecording(path::FsPath::FromSystem(dir.string()), "2.3.2", path::FsPath::FromSystem("r.wav"), true)
          .entry.item.recScore,
      -1);
  EXPECT_EQ(eval::FindAbcRecording(path::FsPath(), "2.3.1", path::FsPath::FromSystem("r.wav"), true).entry.evalType,
            "");
  fs::remove_all(dir);
}

// Each test gets its own folder, its own cloud double and a new wrapper. The wrapper is never
// handed the runner or the server: it finds them through the process-wide runner state and the
// environment, so both have to be set before an evaluation starts.
class TrelvWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests apart that run in parallel processes. Leftovers
    // of an earlier run under the same name are removed first.
    dir_ = vbx_fixtures::ScratchBase() / ("vbx_trelvw_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "temp");
    fs::create_directories(dir_ / "trelv");
    runner_.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
    runner_.SetCurUserId(4711);
    // The runner takes the keys in encrypted form. DesHex writes its input into dir_, so the
    // folder has to exist by now.
    runner_.SetTrelvAppKeyOpen(DesHex("test-app"));
    runner_.SetTrelvSecretKeyOpen(DesHex("test-secret"));
    // Set before the wrapper is created. The last argument 1 replaces the values of the test
    // before, which would otherwise point to a double that has been stopped.
    setenv("TRELV_APPDATA_DIR", dir_.c_str(), 1);
    setenv("TRELV_SERVER", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SERVER_LIST", server_.WsUrl().c_str(), 1);
    setenv("TRELV_SDK_CFG_ADDR", (server_.HttpUrl() + "/sdk.cfg").c_str(), 1);
    setenv("TRELV_LOG_SERVER", (server_.HttpUrl() + "/bus").c_str(), 1);
    wrapper_ = std::make_unique<TrelvEvaluationWrapper>();
  }
  void TearDown() override {
    // The wrapper goes first, while the server still answers, and the folder last, when nothing
    // uses its files any more.
    wrapper_.reset();
    server_.Stop();
    fs::remove_all(dir_);
  }

  // The text encrypted by openssl with the default DES key, as hex.
  std::string DesHex(const std::string& text) {
    std::string padded = text;
    // With -nopad openssl accepts only whole 8-byte blocks, so the text is filled up with zero
    // bytes. "test-app" has 8 characters and stays at 8; "test-secret" has 11 and grows to (11 +
    // 7) / 8 * 8 = 16.
    padded.resize((text.size() + 7) / 8 * 8, '\0');
    const fs::path p = dir_ / "plain.bin";
    std::ofstream(p, std::ios::binary) << padded;
    // OpenSSL 3 keeps single DES in its legacy provider, so that one has to be named; naming it
    // turns off the automatic default, hence both. od and tr turn the raw bytes into one unbroken
    // hex string.
    std::string hex = Shell("openssl enc -des-ecb -nopad -provider legacy -provider default -K 74616d7269767834 -in " +
                            p.string() + " | od -An -tx1 | tr -d ' \\n'");
    return hex;
  }
  // Writes a 300 Hz tone as 16 kHz mono 16-bit samples, so 5 seconds are 80,000 samples or 160,000
  // bytes.
  path::FsPath Wav(const std::string& name, int seconds) {
    const std::string p = (dir_ / "temp" / (name + ".wav")).string();
    Shell("sox -n -r 16000 -c 1 -b 16 " + p + " synth " + std::to_string(seconds) + " sine 300");
    return path::FsPath::FromSystem(p);
  }
  // A member path of the JSON text read by python3 (e.g. "['request']['refText']").
  std::string Py(const std::string& json, const std::string& expression) {
    // The JSON goes through a file, so its quotes never meet the shell. The expression does stand
    // inside a double-quoted shell argument and must therefore use single quotes only.
    const fs::path p = dir_ / "start.json";
    std::ofstream(p, std::ios::binary) << json;
    // The empty end keeps a newline out of the result, so it can be compared exactly. An
    // expression with a comma prints its values with one space between them.
    return Shell("python3 -c \"import json,sys;d=json.load(open(sys.argv[1]));print(" + expression + ",end='')\" " +
                 p.string());
  }

  fs::path dir_;
  VbxRunner runner_;
  trelv_cloud::Server server_;
  std::unique_ptr<TrelvEvaluationWrapper> wrapper_;
};

TEST_F(TrelvWrapperTest, RequestVariantsReachTheDoubleAsWritten) {
  server_.SetResultScript([](const trelv_cloud::Evaluation&) {
    return std::string(R"({"recordId":"rec-1","result":{"overall":77}})");
  });
  TrelvEvalRequest school;
  // The quotes have to be escaped on the way into the request JSON; the double's copy is read back
  // below to show that they arrive unchanged.
  school.refText = "He said \"hi\" to me";
  school.audioPath = Wav("a", 5);
  school.coreType = 8;
  const std::string answer = wrapper_->Evaluate(school);
  std::string score, detail, error, record;
  TrelvEvaluationWrapper::sensResolve(answer, score, detail, error, record, 0);
  EXPECT_EQ(score, "77.0");
  EXPECT_EQ(record, "rec-1");
  // The raw answer is also kept in the runner, unchanged from what Evaluate returned.
  EXPECT_EQ(runner_.GetTrelvResult(), answer);

  TrelvEvalRequest para = school;
  para.coreType = 6;
  // This is {"a":1} in percent-encoding. The wrapper decodes it and sends it as an object under
  // pron, not as text.
  para.customizedPron = "%7B%22a%22%3A1%7D";
  wrapper_->Evaluate(para);
  // Copied from school and not from para, so the pronunciation set just above is not carried
  // along.
  TrelvEvalRequest open = school;
  open.coreType = 0;
  open.qType = 2;
  open.keypoints = R"(["a"])";  // no weight: neither is sent
  open.negativeRefText = "no";
  // Neither this nor the next value is JSON. The broken key points are left out of the request,
  // while the broken pronunciation is replaced by an empty pron object; the evaluation still runs.
  open.negativeKeypoints = "[broken";
  open.customizedPron = "{not json";
  wrapper_->Evaluate(open);
  TrelvEvalRequest both = open;
  both.keypointsWeight = "[1]";
  wrapper_->Evaluate(both);

  const auto evaluations = server_.Evaluations();
  // An assertion, because the checks below index the four entries, which stand in the order of the
  // Evaluate calls.
  ASSERT_EQ(evaluations.size(), 4u);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  for (const auto& e : evaluations) EXPECT_TRUE(e.problems.empty()) << e.problems.front();
  // The library adds the token behind the request's members.
  const std::string keys = "','.join(k for k in d['param']['request'] if k!='tokenId')";
  // Python keeps the members in the order of the text, so this compares their order as well as
  // their names.
  EXPECT_EQ(Py(evaluations[0].start_json, keys),
            "coreType,qType,refText,customized_pron,attachAudioUrl,scale,mode,phoneme_output");
  EXPECT_EQ(Py(evaluations[0].start_json, "d['param']['request']['refText']"), "He said \"hi\" to me");
  EXPECT_EQ(Py(evaluations[0].start_json, "d['param']['request']['coreType'],d['param']['request']['customized_pron']"),
            "sent.eval.pro {'type': 'IPA88', 'pron': {}}");
  EXPECT_EQ(Py(evaluations[0].start_json, "d['param']['app']['userId']"), "4711");
  EXPECT_EQ(Py(evaluations[1].start_json, keys),
            "coreType,qType,refText,customized_pron,slack,paragraph_need_word_score,phoneme_output");
  EXPECT_EQ(Py(evaluations[1].start_json, "d['param']['request']['coreType'],d['param']['request']['customized_pron']['pron']"),
            "para.eval {'a': 1}");
  EXPECT_EQ(Py(evaluations[2].start_json, keys),
            "coreType,qType,slack,paragraph_need_word_score,refText,negativeReftext,customized_pron,phoneme_output");
  EXPECT_EQ(Py(evaluations[2].start_json, "d['param']['request']['qType'],d['param']['request']['customized_pron']['pron']"), "2 {}");
  EXPECT_EQ(Py(evaluations[3].start_json, keys),
            "coreType,qType,slack,paragraph_need_word_score,refText,keypoints,keypoints_weight,negativeReftext,"
            "customized_pron,phoneme_output");
  // The audio from the data chunk: 5 s of the WAV's samples.
  EXPECT_NEAR(evaluations[0].audio_check.Seconds(), 5.0, 0.03);
  // Checks that the tool is there before its output is relied on. A missing command exits with
  // 127, whose first digit is not 0.
  EXPECT_EQ(Shell("opusinfo -h >/dev/null 2>&1; echo $?").substr(0, 1), "0");
  const fs::path ogg = dir_ / "a.opus";
  // The received audio is written out as it came, so opusinfo also shows that it is a complete Ogg
  // Opus stream of the right length.
  std::ofstream(ogg, std::ios::binary) << evaluations[0].audio;
  const std::string info = Shell("opusinfo " + ogg.string() + " 2>&1");
  EXPECT_NE(info.find("Playback length: 0m:05"), std::string::npos) << info;
}

TEST_F(TrelvWrapperTest, EngineErrorsAndASilentServerEndTheWait) {
  // Only the next evaluation fails. The calls after it depend on the scenario set for them.
  server_.FailNext(1, 20001, "Engine busy.");
  TrelvEvalRequest r;
  r.refText = "good morning";
  r.audioPath = Wav("b", 2);
  r.coreType = 8;
  std::string score, detail, error;
  EXPECT_EQ(TrelvEvaluationWrapper::sensResolve(wrapper_->Evaluate(r), score, detail, error), "20001");
  EXPECT_EQ(score, "0.0");
  EXPECT_EQ(error, codepage::WideToAnsi(L"测评异常:错误码 20001,错误信息 Engine busy."));

  server_.SetScenario(trelv_cloud::Scenario::kSilentAfterStop);
  // The bound is short to keep the test quick, and the limit of 5 seconds below leaves room for a
  // slow machine while still catching a wait that ignores the bound.
  wrapper_->SetWaitBound(1500ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TrelvEvaluationWrapper::sensResolve(wrapper_->Evaluate(r), score, detail, error), "20013");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(error, codepage::WideToAnsi(L"测评异常:错误码 20013,错误信息 Server timeout."));

  server_.SetScenario(trelv_cloud::Scenario::kNormal);
  wrapper_->SetWaitBound(20s);
  error.clear();  // a result without words leaves the error as it was
  // The same wrapper has just been through an engine error and a timeout, so a normal score here
  // shows that neither of them carries over into the next evaluation.
  EXPECT_EQ(TrelvEvaluationWrapper::sensResolve(wrapper_->Evaluate(r), score, detail, error), "");
  EXPECT_EQ(score, "90.0");
  EXPECT_EQ(error, "");
}

TEST_F(TrelvWrapperTest, NoFileOrNoCoreTypeStillAnswers) {
  TrelvEvalRequest r;
  r.refText = "x";
  r.audioPath = path::FsPath::FromSystem((dir_ / "temp" / "missing.wav").string());
  r.coreType = 7;
  std::string score = "0", detail, error;
  // A missing recording feeds nothing: the double sees an evaluation without audio.
  TrelvEvaluationWrapper::WordResolve(wrapper_->Evaluate(r), score, detail, error);
  EXPECT_EQ(server_.Evaluations().size(), 1u);

  // Index 9 has no core type: the library refuses the start and reports the stop that follows
  // as out of order, an error the page sees at once.
  r.coreType = 9;
  wrapper_->SetWaitBound(1000ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TrelvEvaluationWrapper::WordResolve(wrapper_->Evaluate(r), score, detail, error), "20010");
  // Shorter than the wait bound of 1000 ms, so it is the reported error that ended the wait and
  // not the bound running out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(TrelvWrapperTest, SentencesParagraphsAndOpenAnswersByLength) {
  // Sentence requests always fail here and the others score 55, so a score of 55 for a short text
  // can only come from a second attempt with another core type.
  server_.SetResultScript([](const trelv_cloud::Evaluation& e) {
    return e.start_json.find("sent.eval.pro") != std::string::npos
               ? std::string(R"({"errId":20001,"error":"busy","eof":1})")
               : std::string(R"({"result":{"overall":55}})");
  });
  const path::FsPath wav = Wav("len", 2);
  // Expected requests as core type and qType, in order. At 49 words the sentence request fails and
  // an open one with qType 0 follows. Exactly 50 words, and 250, go straight to open with the
  // qType passed in, 6, while 51 and 249 are paragraphs.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {49, {"sent.eval.pro/0", "open.eval/0"}}, {50, {"open.eval/6"}},  {51, {"para.eval/0"}},
      {249, {"para.eval/0"}},                   {250, {"open.eval/6"}},
  };
  // Kept outside the loop because the double's list grows over the whole test; each round then
  // collects only the requests it caused.
  size_t seen = 0;
  for (const auto& [words, expected] : cases) {
    eval::TrelvScore s;
    eval::ScoreByLength(Words(words), wav, 6, s);
    EXPECT_EQ(s.score, "55.0") << words;
    // For 49 words this also shows that the error of the failed first attempt is gone once the
    // second one succeeds.
    EXPECT_EQ(s.error, "") << words;
    std::vector<std::string> got;
    const auto all = server_.Evaluations();
    for (; seen < all.size(); ++seen)
      got.push_back(Py(all[seen].start_json, "d['param']['request']['coreType']+'/'+str(d['param']['request']['qType'])"));
    EXPECT_EQ(got, expected) << words;
  }
}

}  // namespace

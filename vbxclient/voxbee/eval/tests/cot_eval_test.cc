// The outside evaluator runner against its double: the work folder's clean-up, the staged run
// (list file, recordings, unit copies), each output scenario and the reply JSON.
#include "vbxclient/voxbee/eval/cot_eval.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Output of a python3 program run on the argument.
std::string Python(const std::string& program, const std::string& arg) {
  const fs::path script = fs::temp_directory_path() / ("cot_py_" + std::to_string(getpid()) + ".py");
  std::ofstream(script) << program;
  std::string out;
  if (FILE* p = popen(("python3 " + script.string() + " '" + arg + "'").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  fs::remove(script);
  return out;
}

class CotEvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = vbx_fixtures::ScratchBase() / ("vbx_cot_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(app_);
    fs::create_directories(app_ / "coteval" / "old-run");
    fs::create_directories(app_ / "unit_zip_dl" / "3" / "1207");
    fs::create_directories(app_ / "temp");
    for (const char* name : {"blank.wav", "zhiying.dll", "cotEval.exe", "stale.lst", "paper.unt"})
      std::ofstream(app_ / "coteval" / name) << "old";
    fs::copy_file(VBX_SOURCE_DIR "/testing/coteval_double/coteval_double.py", app_ / "coteval" / "COTEval.exe");
    std::ofstream(app_ / "unit_zip_dl" / "3" / "1207" / "paper.unt") << "new unit";
    std::ofstream(app_ / "unit_zip_dl" / "3" / "1207" / "answers.key") << "key";
    runner_.SetAppFolder(path::FsPath::FromSystem(app_.string()));
    eval::PrepareCotEvalDir();
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(scorer_models::WriteWav((app_ / "temp" / ("r" + std::to_string(i) + ".wav")).string(),
                                          scorer_models::RenderText("hello")));
    unsetenv("COTEVAL_SCENARIO");
  }
  void TearDown() override {
    unsetenv("COTEVAL_SCENARIO");
    fs::remove_all(app_);
  }
  path::FsPath Unit(const char* name) const {
    return path::FsPath::FromSystem((app_ / "unit_zip_dl" / "3" / "1207" / name).string());
  }
  std::array<path::FsPath, 10> Recordings() const {
    std::array<path::FsPath, 10> r;
    r[0] = path::FsPath::FromSystem((app_ / "temp" / "r0.wav").string());
    r[4] = path::FsPath::FromSystem((app_ / "temp" / "r1.wav").string());
    r[9] = path::FsPath::FromSystem((app_ / "temp" / "r2.wav").string());
    return r;
  }

  fs::path app_;
  runner::Instance runner_;
};

TEST_F(CotEvalTest, StartUpKeepsOnlyTheEvaluatorsFiles) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(app_ / "coteval")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"COTEval.exe", "blank.wav", "zhiying.dll"}));
  EXPECT_EQ(eval::CotEvalDir(), (app_ / "coteval").string());
}

// A folder the system names with characters GBK lacks and, beside it, the folder its GBK text
// would name: the runner of the second clears and stages its own work folder only.
TEST_F(CotEvalTest, TheWorkFolderOfTheLookalikeFolderIsItsOwn) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_);
  for (const fs::path& folder : folders) {
    fs::create_directories(folder / "coteval" / "old-run");
    for (const char* name : {"blank.wav", "stale.lst"}) std::ofstream(folder / "coteval" / name) << "old";
  }
  fs::copy_file(app_ / "coteval" / "COTEval.exe", folders[1] / "coteval" / "COTEval.exe");
  ASSERT_FALSE(path::FromSystemFolder(folders[0].string()).empty());  // the folder another runner holds
  runner_.SetAppFolder(path::FsPath::FromSystem(folders[1].string()));
  eval::PrepareCotEvalDir();
  EXPECT_EQ(eval::CotEvalDir(), (folders[1] / "coteval").string());
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folders[1] / "coteval")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"COTEval.exe", "blank.wav"}));
  eval::CotEvalProcess process(30);
  ASSERT_TRUE(eval::WriteCotEvalTestList(process, Unit("paper.unt"), Unit("answers.key"), Recordings()));
  EXPECT_EQ(Slurp(folders[1] / "coteval" / "paper.unt"), "new unit");
  EXPECT_TRUE(fs::exists(folders[1] / "coteval" / process.runName / "r1.wav"));
  EXPECT_TRUE(process.Run());
  names.clear();
  for (const auto& e : fs::directory_iterator(folders[0] / "coteval")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"blank.wav", "old-run", "stale.lst"}));
}

TEST_F(CotEvalTest, StagesTheRunAndReadsTheDoublesOutput) {
  std::ofstream(app_ / "coteval" / "paper.unt") << "stale unit of an earlier run";
  eval::CotEvalProcess process(30);
  ASSERT_TRUE(eval::WriteCotEvalTestList(process, Unit("paper.unt"), Unit("answers.key"), Recordings()));
  EXPECT_EQ(Slurp(app_ / "coteval" / "paper.unt"), "new unit");  // this run's copy replaces the stale one
  const std::string list = Slurp(app_ / "coteval" / process.runName / "testfiles.lst");
  std::string want;
  for (int i = 0; i < 10; ++i)
    want += (i == 0 ? "./" + process.runName + "/r0.wav" : i == 4 ? "./" + process.runName + "/r1.wav"
             : i == 9 ? "./" + process.runName + "/r2.wav" : std::string("./blank.wav")) + "\r\n";
  EXPECT_EQ(list, want);
  EXPECT_EQ(Python("import wave,sys\nw=wave.open(sys.argv[1])\nprint(w.getnchannels(),w.getframerate(),w.getsampwidth())",
                   (app_ / "coteval" / process.runName / "r1.wav").string()),
            "1 16000 2\n");

  ASSERT_TRUE(process.Run());
  const eval::CotEvalResult result = eval::ParseCotEvalOutput(process);
  const std::string json = eval::CotEvalResultJson(result);
  // python3 reads the members in order with the values as printed.
  const std::string members = Python(
      "import json,sys\nd=json.loads(open(sys.argv[1],encoding='utf-8').read(),object_pairs_hook=list)\n"
      "print(len(d));print(','.join(k for k,v in d));print('|'.join(v for k,v in d))",
      [&] {
        const fs::path p = app_ / "reply.json";
        std::ofstream(p) << json;
        return p.string();
      }());
  std::string names;
  for (const char* n : eval::CotEvalFieldNames()) names += std::string(names.empty() ? "" : ",") + n;
  EXPECT_EQ(members, "46\n" + names +
                         "\n3.5|4.0|7.5|apple banana|0.0|0.0|1.0|1.0|0.1|2.1|2.0|0.2|3.2|0.0|0.3|4.3|1.0|0.4|5.4|2.0|"
                         "0.5|6.5|0.0|0.6|7.6|1.0|0.7|8.7|1|0|1|1|0|1|1|1|0|1|7|6.5|13.5|12.5|3.0|4.5|6.0|26.0\n");
}

TEST_F(CotEvalTest, OutputScenarios) {
  const struct {
    const char* scenario;
    int timeout;
    bool ok;
  } cases[] = {
      {"ok", 30, true},       {"lines22", 30, false}, {"lines24", 30, false}, {"bytes5000", 30, true},
      {"crlf", 30, true},     {"exit1", 30, true},    {"flood", 30, true},    {"sleep", 1, false},
  };
  for (const auto& c : cases) {
    setenv("COTEVAL_SCENARIO", c.scenario, 1);
    eval::CotEvalProcess process(c.timeout);
    ASSERT_TRUE(eval::WriteCotEvalTestList(process, Unit("paper.unt"), Unit("answers.key"), Recordings()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(process.Run(), c.ok) << c.scenario;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.scenario;
    EXPECT_LE(process.output.size(), 4095u) << c.scenario;
    if (c.ok) {
      const eval::CotEvalResult r = eval::ParseCotEvalOutput(process);
      EXPECT_EQ(r.values[2], "7.5") << c.scenario;
      EXPECT_EQ(r.values[40], "13.5") << c.scenario;  // "。" still ends the line after CR LF
      EXPECT_EQ(r.values[45], "26.0") << c.scenario;
    }
  }
}

TEST_F(CotEvalTest, ParsingOfSingleLines) {
  auto parse = [](std::vector<std::string> changes) {
    std::vector<std::string> lines(23, "");
    for (size_t i = 0; i + 1 < changes.size(); i += 2) lines[std::stoul(changes[i])] = codepage::Utf8ToAnsi(changes[i + 1]);
    eval::CotEvalProcess p(0);
    for (const auto& l : lines) p.output += l + "\n";
    return eval::ParseCotEvalOutput(p);
  };
  eval::CotEvalResult r = parse({"1", "result:  Part A 语音语调得分：1信息得分：2总分：3"});
  EXPECT_EQ(r.values[0], "1");
  EXPECT_EQ(r.values[3], "");
  r = parse({"1", "result:  Part A 语音语调得分：1信息得分：2总分：3(错漏单词:a b"});
  EXPECT_EQ(r.values[2], "3");
  EXPECT_EQ(r.values[3], "");  // no closing ")"
  r = parse({"19", "result:  Part C 10个信息点得分：(1 2 3 4 5 6 7 8 9)=7；综合得分：6。总分：5。"});
  EXPECT_EQ(r.values[28], "");
  EXPECT_EQ(r.values[38], "7");
  EXPECT_EQ(r.values[40], "5");
  r = parse({"20", "output:1\t2\t3\t4"});
  EXPECT_EQ(r.values[41], "");
  eval::CotEvalProcess lines24(0);
  lines24.output = std::string(23, '\n') + "\n";
  EXPECT_EQ(eval::ParseCotEvalOutput(lines24).values[0], "");
}

// A unit file named like one of the evaluator's own files is not copied over it.
TEST_F(CotEvalTest, UnitFilesNeverReplaceTheEvaluator) {
  std::ofstream(app_ / "unit_zip_dl" / "3" / "1207" / "COTEval.exe") << "from a package";
  const std::string evaluator = Slurp(app_ / "coteval" / "COTEval.exe");
  eval::CotEvalProcess process(30);
  ASSERT_TRUE(eval::WriteCotEvalTestList(process, Unit("paper.unt"), Unit("COTEval.exe"), Recordings()));
  EXPECT_EQ(Slurp(app_ / "coteval" / "COTEval.exe"), evaluator);
  EXPECT_TRUE(process.Run());
}

TEST_F(CotEvalTest, MissingUnitFileStagesNothing) {
  eval::CotEvalProcess process(30);
  EXPECT_FALSE(eval::WriteCotEvalTestList(process, Unit("none.unt"), Unit("answers.key"), Recordings()));
  EXPECT_FALSE(eval::WriteCotEvalTestList(process, path::FsPath(), Unit("answers.key"), Recordings()));
  EXPECT_TRUE(process.arguments.empty());
  EXPECT_FALSE(process.Run());
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(app_ / "coteval")) ++entries;
  EXPECT_EQ(entries, 3);
}

}  // namespace

// The library with "native" resource folders: offline evaluations through the interface, the
// configuration of the engines, start-text refusals, cancel and out-of-memory, and the eval
// module's own operations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/tests/eval_module.h"
#include "sonalo/tests/session_env.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/native_resources/chinese_resources.h"
#include "testing/native_resources/english_resources.h"
#include "testing/native_resources/native_resources.h"
#include "testing/native_resources/share_resources.h"

namespace {

using native_resources::ResourceFolder;
using native_resources::ResourceSpec;
using native_resources::WriteResourceSet;
using sonalo_test::Collector;
using sonalo_test::ErrId;
using sonalo_test::ErrorText;
using sonalo_test::Voice;

// Cfg puts it into each configuration, and TearDown searches the log for it, so a test fails when
// the configuration text gets logged.
const char kSecret[] = "native-secret-7d1f";

// An empty audio stands for 16-bit mono wav at 16000 Hz. extra goes in after the request object
// and has to begin with its own comma.
std::string Start(const std::string& core = "en.sent.score", const std::string& audio = "",
                  const std::string& extra = "") {
  return R"({"coreProvideType":"native","audio":)" +
         (audio.empty() ? std::string(R"({"audioType":"wav","sampleRate":16000,"channel":1,"sampleBytes":2})")
                        : audio) +
         R"(,"request":{"coreType":")" + core + R"(","refText":"cat sun dog"})" + extra + "}";
}

// A JSON text of s.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    // Quotes and backslashes are the characters escaped here, which is enough for paths and names;
    // control characters must not occur in s.
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// The flat list keeps the order of the message, so tests can check the order of members as well as
// their values.
struct Fields {
  std::vector<std::pair<std::string, std::string>> list;
  std::string operator[](const std::string& key) const {
    for (const auto& [k, v] : list)
      if (k == key) return v;
    // A missing key gives a text that no check expects, so it cannot be mistaken for an empty
    // value.
    return "<none>";
  }
  std::vector<std::string> ResultKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : list)
      if (k.rfind("result.", 0) == 0) keys.push_back(k.substr(7));
    return keys;
  }
};

// The callback's result object read by python3 json against the start text.
Fields Parse(const std::string& message, const std::string& start) {
  vbx_fixtures::TempDir dir("native_msg");
  vbx_fixtures::WriteFile(dir / "message.json", message);
  vbx_fixtures::WriteFile(dir / "start.json", start);
  std::string out;
  vbx_fixtures::RunOptions o;
  o.output = &out;
  o.stderr_to_output = true;
  int rc = vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/tests/native_result.py",
                                   {dir / "message.json", dir / "start.json"}, o);
  EXPECT_EQ(rc, 0) << out << "\n" << message.substr(0, 2000);
  Fields f;
  size_t pos = 0;
  // Each output line is a key, a tab and a value. For "eof\t1" the tab is at 3 and the newline at
  // 5, which gives "eof" and, from 4 with length 1, "1". Values stay JSON text, so strings keep
  // their quotes. After a failed script the list stays empty.
  while (rc == 0 && pos < out.size()) {
    size_t nl = out.find('\n', pos), tab = out.find('\t', pos);
    f.list.emplace_back(out.substr(pos, tab - pos), out.substr(tab + 1, nl - tab - 1));
    pos = nl + 1;
  }
  return f;
}

// The members of a result from resources without post-processing settings, in their order; the
// tests compare them as a sequence.
const std::vector<std::string> kResultKeys = {"version", "res", "pretime", "systime", "wavetime", "delaytime", "info"};

// Gives each test a temporary folder for its resources and log, and deletes the handles it made.
// Tests build resources with English or Folder, a configuration with Cfg and Member, and then run
// evaluations through Answer or Evaluate.
class Native : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<vbx_fixtures::TempDir>(
        std::string("native_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    log_path_ = *root_ / "sonalo.log";
  }
  void TearDown() override {
    // The order matters: deleting the handles joins their workers, so the log is complete when it
    // is searched, and only then does the folder with the resources and the log go.
    for (auto* h : handles_) sonalo_delete(h);
    handles_.clear();
    EXPECT_EQ(Log().find(kSecret), std::string::npos) << "the configuration text was logged";
    root_.reset();
  }
  // A complete English sentence set on the tone voice.
  ResourceFolder English(const std::string& name = "") {
    native_resources::EnglishOptions options;
    // Sets in one test share the root folder; name tells them apart.
    options.name = name;
    return native_resources::WriteEnglishSet(root_->path(), "eng.snt.mfcc", {"cat", "sun", "dog", "big", "red", "fish"},
                                             options);
  }
  ResourceFolder Folder(const std::string& name, ResourceSpec spec = {}) {
    // spec is a copy, so the caller's one keeps its name.
    spec.name = name;
    return WriteResourceSet(root_->path(), spec);
  }
  // members: the "native" object's members, already JSON.
  std::string Cfg(const std::string& members) {
    // The log output goes to the test's own file, which Log reads back. members must be whole JSON
    // members joined by commas.
    return R"({"appKey":"test-app","secretKey":")" + std::string(kSecret) +
           R"(","logLevel":0,"prof":{"enable":1,"output":)" + Quoted(log_path_) + R"(},"native":{)" + members + "}}";
  }
  static std::string Member(const std::string& core, const std::string& dir, const std::string& key = "resDirPath") {
    // For core "a" and folder "/x" this gives "a":{"resDirPath":"/x"}. The key "res" is the other
    // one the library accepts.
    return Quoted(core) + ":{" + Quoted(key) + ":" + Quoted(dir) + "}";
  }
  sonalo_handle* New(const std::string& cfg) {
    sonalo_handle* h = sonalo_new(cfg.c_str());
    EXPECT_NE(h, nullptr);
    // Registered for TearDown, so tests do not delete these handles themselves.
    if (h) handles_.push_back(h);
    return h;
  }
  // start, 10 ms feeds, stop; returns the token id.
  static std::string Evaluate(sonalo_handle* h, const std::string& start, const std::string& pcm, Collector* c) {
    char token[64] = {0};
    EXPECT_EQ(sonalo_start(h, start.c_str(), token, Collector::Callback, c), 0);
    // 320 bytes are 160 samples of 16 bits, or 10 ms at 16000 Hz. The last piece may be shorter:
    // 1000 bytes go out as 320, 320, 320 and 40.
    for (size_t i = 0; i < pcm.size(); i += 320)
      EXPECT_EQ(sonalo_feed(h, pcm.data() + i, static_cast<int>(std::min<size_t>(320, pcm.size() - i))), 0);
    EXPECT_EQ(sonalo_stop(h), 0);
    return token;
  }
  // One evaluation's single answer.
  static std::string Answer(sonalo_handle* h, const std::string& start, const std::string& pcm) {
    Collector c;
    Evaluate(h, start, pcm, &c);
    EXPECT_TRUE(c.WaitAnswers(1, 20));
    // Leaves time for a wrong second answer to arrive, which the count below would then show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto a = c.Answers();
    EXPECT_EQ(a.size(), 1u);
    return a.empty() ? "" : a[0].text;
  }
  // Reads the whole file. A test that makes several handles remembers the size beforehand and
  // searches from there, so it does not match lines of an earlier case.
  std::string Log() const { return vbx_fixtures::ReadFile(log_path_); }
  std::unique_ptr<vbx_fixtures::TempDir> root_;
  std::string log_path_;
  std::vector<sonalo_handle*> handles_;
};

TEST_F(Native, EvaluatesAndWrapsTheEngineResult) {
  auto folder = English();
  auto* h = New(Cfg(Member("en.sent.score", folder.dir)));
  std::string pcm = native_resources::TonePcm("cat sun dog");
  // A start text far longer than any fixed buffer is carried whole.
  std::string pad(9000, 'p');
  // The second start carries more than 9000 characters and must come back whole inside the
  // answer's params.
  const std::string starts[] = {Start(), Start("en.sent.score", "", R"(,"pad":")" + pad + "\"")};
  pthread_t worker{};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.size());
    Collector c;
    std::string token = Evaluate(h, start, pcm, &c);
    ASSERT_TRUE(c.WaitAnswers(1, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto a = c.Answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].token, token);
    // The answer comes on the library's thread, not on the one that called start.
    EXPECT_FALSE(pthread_equal(a[0].thread, pthread_self()));
    // There is no earlier thread to compare with in the first pass. The second one shows that a
    // single worker serves both evaluations of the handle.
    if (&start != &starts[0]) {
      EXPECT_TRUE(pthread_equal(a[0].thread, worker));
    }
    worker = a[0].thread;
    const std::string& text = a[0].text;
    // The wrapper is compared as text, spaces included, because Parse would not show a change of
    // format.
    std::string head = "{\"version\": \"1.0.6\", \"tokenId\": \"" + token + "\", \"eof\":1, \"params\":{";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.back(), '}');
    Fields f = Parse(text, start);
    EXPECT_EQ(f["keys"], "version,tokenId,eof,params,result");
    EXPECT_EQ(f["eof"], "1");
    EXPECT_EQ(f["params"], "1");
    EXPECT_EQ(f.ResultKeys(), kResultKeys);
    EXPECT_EQ(f["result.res"], "\"eng.tone.1\"");
    // 16000 samples of 2 bytes a second are 32 bytes a millisecond, so 48000 bytes would be 1500
    // ms. The tolerance of 25 leaves room for frames cut at the end.
    EXPECT_NEAR(std::atof(f["result.wavetime"].c_str()), pcm.size() / 32.0, 25);  // audio milliseconds
    EXPECT_NE(f["result.info"].find("\"snr\""), std::string::npos);
  }
}

// The sentence evaluator through the library: the reference read, another sentence, silence.
TEST_F(Native, SentenceScoresThroughTheLibrary) {
  native_resources::EnglishOptions options;
  // The post-processing settings change the result from the plain member list to the scored one,
  // whose first member is "forceout".
  options.use_post = true;
  options.post = "post={};";
  auto folder = native_resources::WriteEnglishSet(root_->path(), "eng.snt.mfcc",
                                                  {"cat", "sun", "dog", "big", "red", "fish"}, options);
  auto* h = New(Cfg(Member("en.sent.score", folder.dir)));
  std::string s = Start();
  // One handle evaluates the three recordings in turn against the same reference text, so the
  // scores can be compared with each other.
  Fields read = Parse(Answer(h, s, native_resources::TonePcm("cat sun dog")), s);
  Fields other = Parse(Answer(h, s, native_resources::TonePcm("big red fish")), s);
  Fields quiet = Parse(Answer(h, s, native_resources::QuietPcm(1500)), s);
  EXPECT_EQ(read.ResultKeys().front(), "forceout");
  EXPECT_GT(std::atof(read["result.pron"].c_str()), 80) << read["result.details"];
  EXPECT_EQ(read["result.integrity"], "100");
  // Compared with the good reading instead of a fixed limit: other words must score lower.
  EXPECT_LT(std::atof(other["result.pron"].c_str()), std::atof(read["result.pron"].c_str()));
  EXPECT_LT(std::atof(other["result.overall"].c_str()), std::atof(read["result.overall"].c_str()));
  // Silence: no word read.
  EXPECT_EQ(quiet["result.integrity"], "0");
  EXPECT_EQ(quiet["result.overall"], "0");
  const std::string details = quiet["result.details"];
  size_t deleted = 0;
  // Counts how often the marker occurs, going on one character after each hit. Silence must mark
  // the three words of "cat sun dog".
  for (size_t p = details.find("\"dp_type\":1"); p != std::string::npos; p = details.find("\"dp_type\":1", p + 1))
    deleted++;
  EXPECT_EQ(deleted, 3u) << details;
}

// Word, sentence, paragraph and candidate-answer folders under one "bin" whose archives lack the
// decoder's competitor table: only the handle's shared resources of "db/common.bin" make their
// engines, when the share type covers their core types (2: 471 and 0: 23 do, 1: 448 does not,
// and then no engine is made).
TEST_F(Native, SharedResourcesServeTheEnginesOfOneHandle) {
  const std::vector<std::string> words = {"cat", "sun", "dog", "big", "red", "fish"};
  const char* kReplace = "./hvite/replace.txt";
  // Core type, resource type and post-processing settings of the four folders.
  struct Kind {
    const char *core, *type, *post;
  } kinds[] = {{"en.word.score", "eng.wrd.mfcc", "post={};"},
               {"en.sent.score", "eng.snt.mfcc", "post={};"},
               {"en.pred.score", "eng.pred.mfcc", "post={};"},
               {"en.pcha.score", "eng.pcha.mfcc", "post={thres=50;};"}};
  std::string members;
  for (const auto& k : kinds) {
    native_resources::EnglishOptions options;
    options.use_post = *k.post != 0;
    options.post = k.post;
    ResourceSpec spec = native_resources::EnglishSpec(k.type, options);
    native_resources::ShareSpec share;
    for (auto it = spec.items.begin(); it != spec.items.end(); ++it)
      if (it->first == kReplace) {
        // Moves the table from the engine's own archive to the shared one. The copy is taken
        // before the erase, and the loop ends there because erasing invalidates the iterator.
        share.items.push_back(*it);
        spec.items.erase(it);
        break;
      }
    ASSERT_EQ(share.items.size(), 1u);
    // The mask 23 decides who may use the entry. 471 & 23 and 23 & 23 are both 23, so share types
    // 2 and 0 reach it; 448 & 23 is 0, so share type 1 does not.
    share.common_files = {{0, 23, 1, "gop_replace", {kReplace}, ""}};  // the four English types
    native_resources::AddShare(spec, share);
    auto folder = WriteResourceSet(root_->path(), spec);
    // The word database is written beside the set; as ConfigurationErrorsAnswerEveryStart shows, a
    // sentence engine is not made without it.
    vbx_fixtures::WriteFile(folder.dir + "/wrd.db", native_resources::EnglishWordDb(words));
    // The common archive is not the engine's neighbour archive: its items come only as shared ones.
    std::string local = vbx_fixtures::ReadFile(folder.cfg);
    size_t at = local.find("bin_fn_common=");
    ASSERT_NE(at, std::string::npos);
    // Removes the whole line with its newline: from 10 with the newline at 40 that is 31
    // characters. The table can then reach the engine by sharing alone.
    local.erase(at, local.find('\n', at) + 1 - at);
    vbx_fixtures::WriteFile(folder.cfg, local);
    // The leading comma fits because shareType stands before these members in the configuration.
    members += "," + Member(k.core, folder.dir);
  }
  const std::string pcha_lm = R"("lm":[{"text":"cat sun"},{"text":"dog big"}])";
  for (const char* share_type : {"2", "0", "1"}) {
    SCOPED_TRACE(share_type);
    // A single handle holds all four engines, so one loaded set of shared resources has to serve
    // them together.
    auto* h = New(Cfg(std::string(R"("shareType":)") + share_type + members));
    for (const auto& k : kinds) {
      SCOPED_TRACE(k.core);
      const std::string core = k.core;
      // Each core type has its own form of request: a list of candidates, one word or a sentence.
      std::string request = core == "en.pcha.score"   ? pcha_lm
                            : core == "en.word.score" ? R"("refText":"sun")"
                                                      : R"("refText":"cat sun dog")";
      std::string spoken = core == "en.pcha.score" ? "dog big" : core == "en.word.score" ? "sun" : "cat sun dog";
      std::string s = R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
                      R"("sampleBytes":2},"request":{"coreType":")" + std::string(k.core) + "\"," + request + "}}";
      std::string text = Answer(h, s, native_resources::TonePcm(spoken));
      if (std::string(share_type) == "1") {
        // Without the table the engine could not be made, and the start is answered with that
        // error in place of a result.
        EXPECT_EQ(ErrId(text), 28707) << text;
        continue;
      }
      Fields f = Parse(text, s);
      EXPECT_EQ(f["result.res"], "\"eng.tone.1\"") << text;
      if (core == "en.word.score" || core == "en.sent.score") {
        EXPECT_GT(std::atof(f["result.pron"].c_str()), 80) << text;
      }
      if (core == "en.pcha.score") {
        // The index counts from 1, and "dog big" is the second candidate.
        EXPECT_EQ(f["result.index"], "2") << text;
      }
    }
  }
}

// Scores through the library: the evaluators of generated answer sets, the tone voice speaking.
TEST_F(Native, AnswerEvaluatorsScoreThroughTheLibrary) {
  // Both sets know the same six words and differ in resource type and thresholds.
  auto set = [&](const std::string& type, const std::string& post) {
    native_resources::EnglishOptions options;
    options.use_post = true;
    options.post = post;
    return native_resources::WriteEnglishSet(root_->path(), type, {"cat", "sun", "dog", "big", "red", "fish"},
                                             options);
  };
  auto candidates = set("eng.pcha.mfcc", "post={thres=50;};");
  auto choice = set("eng.choc.mfcc", "post={pos_thres=50;neg_thres=50;};");
  // One handle with two engines; the core type in the request picks between them.
  auto* h = New(Cfg(Member("en.pcha.score", candidates.dir) + "," + Member("en.sent.rec", choice.dir)));
  auto start = [](const std::string& core, const std::string& request) {
    return R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
           R"("sampleBytes":2},"request":{"coreType":")" + core + "\"," + request + "}}";
  };
  const std::string lm = R"("lm":[{"text":"cat sun"},{"text":"dog big"},{"text":"red"}])";
  // Two different candidates are spoken, so an engine that gave a fixed index would fail one of
  // the passes.
  for (const auto& [spoken, index] : {std::pair<const char*, const char*>{"dog big", "2"}, {"red", "3"}}) {
    SCOPED_TRACE(spoken);
    std::string s = start("en.pcha.score", lm);
    Fields f = Parse(Answer(h, s, native_resources::TonePcm(spoken)), s);
    EXPECT_EQ(f["params"], "1");
    EXPECT_EQ(f["result.index"], index);
    EXPECT_GT(std::atof(f["result.overall"].c_str()), 80);
    EXPECT_EQ(f["result.res"], "\"eng.tone.1\"");
  }
  // One candidate is marked as the right answer, and rank sets the top of the scale.
  const std::string options =
      R"("lm":[{"text":"cat sun","answer":0},{"text":"dog big","answer":1},{"text":"red","answer":0}],"rank":4)";
  // Speaking the right candidate gives the full 4, and speaking a wrong one gives 0.
  for (const auto& [spoken, overall] : {std::pair<const char*, const char*>{"dog big", "4"}, {"cat sun", "0"}}) {
    SCOPED_TRACE(spoken);
    std::string s = start("en.sent.rec", options);
    Fields f = Parse(Answer(h, s, native_resources::TonePcm(spoken)), s);
    std::vector<std::string> keys = f.ResultKeys();
    ASSERT_GE(keys.size(), 3u);
    // Only the first three members are compared, as the rest of the result is not the subject
    // here.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
              (std::vector<std::string>{"rank", "precision", "overall"}));
    EXPECT_EQ(f["result.rank"], "4");
    EXPECT_EQ(f["result.overall"], overall);
  }
}

// The same evaluation through the built libsonalo.so, loaded on its own.
TEST_F(Native, EvaluatesThroughTheSharedLibrary) {
  // RTLD_NOW makes an unresolved symbol fail right here, and RTLD_LOCAL keeps the library's
  // symbols apart from those linked into the test.
  void* so = dlopen(SONALO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  auto sym = [so](const char* name) { return dlsym(so, name); };
  // The types come from the header, so the calls below are checked against the declared interface.
  auto so_new = reinterpret_cast<decltype(&sonalo_new)>(sym("sonalo_new"));
  auto so_start = reinterpret_cast<decltype(&sonalo_start)>(sym("sonalo_start"));
  auto so_feed = reinterpret_cast<decltype(&sonalo_feed)>(sym("sonalo_feed"));
  auto so_stop = reinterpret_cast<decltype(&sonalo_stop)>(sym("sonalo_stop"));
  auto so_delete = reinterpret_cast<decltype(&sonalo_delete)>(sym("sonalo_delete"));
  ASSERT_TRUE(so_new && so_start && so_feed && so_stop && so_delete);
  auto folder = English();
  // Not made by New: TearDown would hand the handle to the test's own sonalo_delete, while it
  // belongs to the loaded copy.
  sonalo_handle* h = so_new(Cfg(Member("en.sent.score", folder.dir)).c_str());
  ASSERT_NE(h, nullptr);
  Collector c;
  char token[64] = {0};
  std::string pcm = native_resources::TonePcm("cat sun dog");
  ASSERT_EQ(so_start(h, Start().c_str(), token, Collector::Callback, &c), 0);
  for (size_t i = 0; i < pcm.size(); i += 320)
    so_feed(h, pcm.data() + i, static_cast<int>(std::min<size_t>(320, pcm.size() - i)));
  ASSERT_EQ(so_stop(h), 0);
  ASSERT_TRUE(c.WaitAnswers(1, 20));
  // Joins the worker, so the answers counted next are final.
  EXPECT_EQ(so_delete(h), 0);
  auto a = c.Answers();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].token, token);
  Fields f = Parse(a[0].text, Start());
  EXPECT_EQ(f["params"], "1");
  EXPECT_EQ(f.ResultKeys(), kResultKeys);
  // Comes last, because the worker runs code of the library until the delete has returned.
  dlclose(so);
}

TEST_F(Native, NineMembersMakeEightEngines) {
  // The order counts: eight engines fit, so the member listed last is the one left out.
  const char* cores[] = {"en.word.score", "cn.word.score", "en.sent.score", "cn.sent.score", "en.sent.rec",
                         "cn.sent.rec",   "en.pred.score", "cn.pcha.score", "en.pcha.score"};
  // All nine members name the same folder; only the number of engines matters here.
  auto folder = English();
  std::string members = R"("enable":1,"shareType":2)";
  for (const char* core : cores) members += "," + Member(core, folder.dir);
  auto* h = New(Cfg(members));
  std::string pcm = native_resources::TonePcm("cat sun dog");
  for (const char* core : cores) {
    SCOPED_TRACE(core);
    std::string text = Answer(h, Start(core), pcm);
    // The handle itself is still usable: eight core types give results, and the ninth is refused
    // at its start.
    if (std::string(core) == "en.pcha.score") {
      EXPECT_EQ(ErrId(text), 28700) << text;
      EXPECT_EQ(ErrorText(text),
                "sonalo.start: ensure you have configured the native coreType's resource before used it");
    } else {
      EXPECT_EQ(Parse(text, Start(core)).ResultKeys(), kResultKeys) << text;
    }
  }
  std::string log = Log();
  EXPECT_NE(log.find("the eval ctx is not enough: must larger than: 8"), std::string::npos);
  EXPECT_NE(log.find("not found the ctx of coretype: en.pcha.score"), std::string::npos);
}

// Where the module finds a folder's configuration file, and what it logs of the common archive.
TEST_F(Native, ResourceFolderForms) {
  auto folder = Folder("eng.snt.mfcc");
  std::string back = folder.dir;
  // The folder's path once more with backslashes, which the library must accept too.
  std::replace(back.begin(), back.end(), '/', '\\');
  ResourceSpec lone;
  lone.common = false;
  auto named = Folder("named.snt", lone);
  // A folder may also hold its configuration file under its own name, here named.snt.cfg.
  std::rename(named.cfg.c_str(), (named.dir + "/named.snt.cfg").c_str());
  // Kept in memory, so the archive can be put back before the cases that need it.
  std::string common = vbx_fixtures::ReadFile(folder.common);
  struct Case {
    std::string member;
    bool common;
    std::string log;
  } cases[] = {
      {Member("en.sent.score", folder.dir), true, "load the eval common bin resource " + folder.common + " failed"},
      {Member("en.sent.score", back + "\\"), true, "load the eval common bin resource " + folder.common + " failed"},
      {Member("en.sent.score", folder.dir + "/", "res"), true,
       "load the eval common bin resource " + folder.common + " failed"},
      {Member("en.sent.score", named.dir), false, "check eval common bin resource " + folder.common + " not exist"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.member);
    if (k.common) {
      vbx_fixtures::WriteFile(folder.common, common);
    } else {
      // The last case names a folder made without an archive, and the log line it expects gives
      // the path of this same file, so the file has to be absent.
      std::remove(folder.common.c_str());
    }
    size_t before = Log().size();
    auto* h = New(Cfg(k.member));
    EXPECT_EQ(Parse(Answer(h, Start(), Voice(30)), Start()).ResultKeys(), kResultKeys);
    EXPECT_NE(Log().find(k.log, before), std::string::npos) << Log().substr(before);
  }
}

// sonalo_new succeeds with each of these configurations; the fault comes back as the answer to a
// start. The causes run from a missing folder, a missing or mistyped path and a broken
// configuration to a name that is too long and no engine at all.
TEST_F(Native, ConfigurationErrorsAnswerEveryStart) {
  auto good = Folder("eng.snt.mfcc");
  ResourceSpec broken;
  broken.main_cfg = "a=b c;";
  auto bad = Folder("bad.snt", broken);
  // 129 characters and a terminator need 130 bytes, the number the log line reports.
  std::string long_name(129, 'x');
  // The request preparation cannot open its word database: the engine is not made.
  auto no_db = English("nodb.snt");
  // The set is complete except for this file, so the refusal can come from nothing else.
  std::remove((no_db.dir + "/wrd.db").c_str());
  struct Case {
    std::string members;
    int err;
    std::string log;
  } cases[] = {
      {Member("en.sent.score", *root_ / "nowhere"), 8216, "eval resource " + *root_ / "nowhere" + " not exist"},
      {R"("en.sent.score":{"path":"x"})", 8210, "no \"res\" or \"resDirPath\" in cfg"},
      {R"("en.sent.score":{"res":7})", 8210, "no \"res\" or \"resDirPath\" in cfg"},
      {Member("en.sent.score", bad.dir), 28707,
       "wtk_engsnt_cfg_new_bin failed, res_cfg_path=\"" + bad.cfg + "\""},
      {Member(long_name, good.dir), 8199, "the core type space too small, need 130"},
      {Member("en.sent.score", no_db.dir), 28695, "wtk_engsnt_new failed"},
      {R"("enable":1,"shareType":1)", -1, "egn eval new failed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.members);
    size_t before = Log().size();
    auto* h = New(Cfg(k.members));
    std::string text = Answer(h, Start(), Voice(10));
    EXPECT_EQ(ErrId(text), k.err) << text;
    EXPECT_NE(Log().find(k.log, before), std::string::npos) << Log().substr(before);
  }
  // A failed member does not stop the others: its core type alone is refused.
  auto* h = New(Cfg(Member("en.word.score", bad.dir) + "," + Member("en.sent.score", good.dir)));
  EXPECT_EQ(ErrId(Answer(h, Start("en.word.score"), Voice(10))), 28700);
  EXPECT_EQ(Parse(Answer(h, Start(), Voice(10)), Start()).ResultKeys(), kResultKeys);
  EXPECT_NE(Log().find("found the ctx, error occur while creating the ctx"), std::string::npos);
}

TEST_F(Native, StartTextRefusals) {
  auto folder = English();
  ResourceSpec slow;
  slow.front_cfg = "";
  // SOURCERATE=1250 makes an 8000 Hz front end, as the refusal of 16000 Hz for this folder
  // confirms.
  slow.main_cfg = "code={use_ann=0;parm={SOURCERATE=1250;};};\ncode_vad={use_ann=0;parm={SOURCERATE=1250;};};\n";
  auto eight = Folder("eight.snt", slow);
  auto* h = New(Cfg(Member("en.sent.score", folder.dir) + "," + Member("en.word.score", eight.dir)));
  // Lets a case give any set of audio members, complete or not.
  auto audio = [](const std::string& members) { return "{" + members + "}"; };
  const std::string wav = R"("audioType":"wav",)";
  // A start text without refText, which Start cannot produce. It passes the audio checks and is
  // refused by the engine.
  const std::string no_ref = R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
                             R"("sampleBytes":2},"request":{"coreType":"en.sent.score"}})";
  struct Case {
    std::string core, audio;
    int err;
    std::string log;
    // Set only where the whole text differs; otherwise the test builds the text from core and
    // audio.
    std::string start = "";  // instead of Start(core, audio)
  } cases[] = {
      {"en.sent.score", audio(wav + R"("sampleRate":8000,"channel":1,"sampleBytes":2)"), 8220,
       "param:audio:sampleRate is invalid."},
      {"en.sent.score", audio(wav + R"("sampleRate":22050,"channel":1,"sampleBytes":2)"), 8220,
       "the resource's front end takes 16000 Hz, not 22050"},
      {"en.sent.score", audio(wav + R"("sampleRate":11025,"channel":1,"sampleBytes":2)"), 8220,
       "param:audio:sampleRate is invalid."},
      {"en.word.score", audio(wav + R"("sampleRate":16000,"channel":1,"sampleBytes":2)"), 8220,
       "the resource's front end takes 8000 Hz, not 16000"},
      {"en.word.score", audio(wav + R"("sampleRate":8000,"channel":1,"sampleBytes":2)"), 0, ""},
      {"en.sent.score", audio(R"("audioType":"mp3","sampleRate":16000,"channel":1,"sampleBytes":2)"), 8219,
       "offline only support wav audio format"},
      {"en.sent.score", audio(R"("sampleRate":16000,"channel":1,"sampleBytes":2)"), 8219,
       "parse json, not found the 'audioType' filed"},
      {"en.sent.score", "7", 8218, "parse json, not found the 'audio' filed"},
      {"en.sent.score", audio(wav + R"("sampleRate":16000,"channel":2,"sampleBytes":2)"), 8221,
       "param:audio:channel is invalid."},
      {"en.sent.score", audio(wav + R"("sampleRate":16000,"channel":1,"sampleBytes":1)"), 8222,
       "param:audio:sampleBytes only support 2 now."},
      {"cn.sent.score", "", 28700, "not found the ctx of coretype: cn.sent.score"},
      // The engine's request errors are parameter errors.
      {"en.sent.score", "", 8193, "wtk_engsnt_start faile: 30004", no_ref},
  };
  // The rate is checked twice: 11025 already fails as a parameter, while 22050 passes that check
  // and fails against the rate of the resource's front end. The two stages share the code 8220 and
  // differ in their log line, which is why the log is checked as well.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.audio);
    size_t before = Log().size();
    std::string start = k.start.empty() ? Start(k.core, k.audio) : k.start;
    // The stop after a refused start is dropped: the refusal is the evaluation's only answer.
    std::string text =
        Answer(h, start, k.core == "en.word.score" ? Voice(30, 8000) : native_resources::TonePcm("cat sun dog"));
    if (k.err) {
      EXPECT_EQ(ErrId(text), k.err) << text;
      // The error text starts with the call that failed, here always the start, although audio and
      // a stop followed it.
      EXPECT_EQ(ErrorText(text).rfind("sonalo.start: ", 0), 0u) << text;
      EXPECT_NE(Log().find(k.log, before), std::string::npos) << Log().substr(before);
    } else {
      Fields f = Parse(text, start);
      EXPECT_EQ(f.ResultKeys(), kResultKeys) << text;
      // 30 units of 10 ms at 8000 Hz: the time follows the rate of the request and is not computed
      // for 16000 Hz.
      EXPECT_EQ(f["result.wavetime"], "300");
    }
  }
  // The handle goes on after every refusal.
  EXPECT_EQ(Parse(Answer(h, Start(), native_resources::TonePcm("cat")), Start()).ResultKeys(), kResultKeys);
}

TEST_F(Native, CancelMidEvaluationThenEvaluateAgain) {
  auto folder = English();
  auto* h = New(Cfg(Member("en.sent.score", folder.dir)));
  // Declared before the handle's last evaluation is over and checked at the end, so a late answer
  // of the cancelled one would still be seen.
  Collector first;
  char token[64];
  ASSERT_EQ(sonalo_start(h, Start().c_str(), token, Collector::Callback, &first), 0);
  std::string pcm = native_resources::TonePcm("big red fish");
  // There is no stop, so the evaluation is still open when the cancel comes.
  for (size_t i = 0; i < pcm.size(); i += 320) sonalo_feed(h, pcm.data() + i, 320);
  // The cancel comes from another thread than start and feed. It returns after the worker has
  // dropped the evaluation, so the next start does not race with it.
  std::thread([&] { EXPECT_EQ(sonalo_cancel(h), 0); }).join();
  std::string again = native_resources::TonePcm("cat");
  Fields f = Parse(Answer(h, Start(), again), Start());
  EXPECT_EQ(f.ResultKeys(), kResultKeys);
  // Audio left over from "big red fish" would make this time too long.
  EXPECT_NEAR(std::atof(f["result.wavetime"].c_str()), again.size() / 32.0, 25);  // nothing of the cancelled audio
  EXPECT_TRUE(first.Answers().empty());
}

// Allocation k of an evaluation fails, for every k from the first to past the last: every
// evaluation answers once, with 8194 or its result, and the next evaluation on the handle works.
TEST_F(Native, OutOfMemoryAnswers8194AndTheNextEvaluationWorks) {
  auto folder = English();
  auto* h = New(Cfg(Member("en.sent.score", folder.dir)));
  std::string pcm = native_resources::TonePcm("cat sun");
  // A run without failures first, so that a broken setup shows up before the loop.
  EXPECT_EQ(Parse(Answer(h, Start(), pcm), Start()).ResultKeys(), kResultKeys);
  std::set<std::string> topics;  // of the 8194 answers
  bool clean = false;
  // Ends at the first evaluation that gets through with a failure still armed. The upper bound
  // only keeps a run that never gets there from going on without end.
  for (int k = 0; !clean && k < 100000; k++) {
    SCOPED_TRACE(k);
    snl_mem_fail_worker_alloc(k);
    std::string text = Answer(h, Start(), pcm);
    // Switched off at once, so the evaluation that follows in the same pass has its memory.
    snl_mem_fail_worker_alloc(-1);
    if (ErrId(text) == 8194) {
      std::string error = ErrorText(text);
      // Splits a text such as "sonalo.feed: alloc the memory failed" at the colon: the tail has to
      // be the same each time, and the head is collected as the topic.
      EXPECT_EQ(error.substr(error.find(':')), ": alloc the memory failed") << text;
      topics.insert(error.substr(0, error.find(':')));
    } else {
      EXPECT_EQ(Parse(text, Start()).ResultKeys(), kResultKeys) << text;
      clean = true;
    }
    EXPECT_EQ(Parse(Answer(h, Start(), pcm), Start()).ResultKeys(), kResultKeys);
  }
  EXPECT_TRUE(clean);
  // Shows that the failures reached start, feed and stop, not just the first of them.
  EXPECT_EQ(topics, (std::set<std::string>{"sonalo.start", "sonalo.feed", "sonalo.stop"}));
}

// ---- the module's operations, without the worker ----

struct Reports {
  std::vector<std::string> texts;
  static int Callback(void* usr, const char*, int, const char* msg, int size) {
    // Takes size bytes and does not look for a terminator.
    static_cast<Reports*>(usr)->texts.emplace_back(msg, size);
    return 0;
  }
};

// Calls the module on the test's own thread. No sonalo_new runs here, so the fixture opens and
// closes the log itself.
class EvalModule : public Native {
 protected:
  void SetUp() override {
    Native::SetUp();
    snl_log_init(snl_log_open_output(log_path_.c_str()), nullptr, "app", 0, 1);
  }
  void TearDown() override {
    // Closes the log before the base class reads the file and deletes its folder.
    snl_log_deinit();
    Native::TearDown();
  }
  Reports reports_;
};

TEST_F(EvalModule, OperationsRefuseOutOfOrderCalls) {
  auto folder = Folder("eng.snt.mfcc");
  std::string cfg = Cfg(Member("en.sent.score", folder.dir));
  struct Refusal {
    const char* cfg;
    int err;
  } refusals[] = {{nullptr, 8193}, {"{", 8214}, {R"({"cloud":{}})", 8209}, {R"({"native":{"enable":1}})", -1}};
  // No input, broken JSON, no "native" object and a "native" object without engines each have
  // their own code, and none of them gives a module.
  for (const auto& r : refusals) {
    int err = 0;
    EXPECT_EQ(eval_module_new(r.cfg, "en.sent.score", Reports::Callback, &reports_, &err), nullptr);
    EXPECT_EQ(err, r.err) << (r.cfg ? r.cfg : "NULL");
  }
  int err = 0;
  void* m = eval_module_new(cfg.c_str(), "en.sent.score", Reports::Callback, &reports_, &err);
  ASSERT_NE(m, nullptr);
  std::string pcm = Voice(20);
  // Before a start there is no selected engine, so feed, stop and cancel are refused as parameter
  // errors.
  EXPECT_EQ(eval_module_feed(m, pcm.data(), pcm.size()), 8193);
  EXPECT_EQ(eval_module_stop(m), 8193);
  EXPECT_EQ(eval_module_cancel(m), 8193);
  // A refused start leaves nothing to stop.
  EXPECT_EQ(eval_module_start(m, Start("en.sent.score", R"({"audioType":"mp3"})").c_str()), 8219);
  EXPECT_EQ(eval_module_stop(m), 8193);
  // Broken JSON in a start text has another code than in the configuration, where it is 8214.
  EXPECT_EQ(eval_module_start(m, "{"), 8217);
  EXPECT_EQ(eval_module_start(m, nullptr), 8193);
  // The audio part is valid, so the refusal comes from request, which is a number and not an
  // object.
  std::string bad_request =
      R"({"audio":{"audioType":"wav","sampleRate":16000,"channel":1,"sampleBytes":2},"request":3})";
  EXPECT_EQ(eval_module_start(m, bad_request.c_str()), 8202);
  EXPECT_EQ(eval_module_stop(m), 8193);
  // A cancelled evaluation leaves nothing to stop either.
  ASSERT_EQ(eval_module_start(m, Start().c_str()), 0);
  EXPECT_EQ(eval_module_feed(m, pcm.data(), pcm.size()), 0);
  EXPECT_EQ(eval_module_cancel(m), 0);
  EXPECT_EQ(eval_module_stop(m), 8193);
  // Neither the refused starts nor the cancelled evaluation may have reported anything.
  EXPECT_TRUE(reports_.texts.empty());
  // A whole evaluation: its stop reports once and ends the selection.
  ASSERT_EQ(eval_module_start(m, Start().c_str()), 0);
  EXPECT_EQ(eval_module_feed(m, pcm.data(), pcm.size()), 0);
  // An empty piece of audio is accepted in the middle of an evaluation.
  EXPECT_EQ(eval_module_feed(m, nullptr, 0), 0);
  EXPECT_EQ(eval_module_stop(m), 0);
  // The stop reports before it returns, as there is no worker, so the count can be checked without
  // waiting.
  ASSERT_EQ(reports_.texts.size(), 1u);
  std::string head =
      "{\"version\": \"1.0.6\", \"tokenId\": \"NULL\", \"eof\":1, \"params\":" + Start() +
      ", \"result\": {\"version\":";
  EXPECT_EQ(reports_.texts[0].substr(0, head.size()), head);
  EXPECT_EQ(eval_module_stop(m), 8193);
  EXPECT_EQ(eval_module_delete(m), 0);
  // The wrapper passes a null module on, and the operation refuses it without a crash.
  EXPECT_EQ(eval_module_delete(nullptr), 8193);
  std::string log = Log();
  for (const char* line : {"_agn_eval_new: input param invalid", "_agn_eval_feed: input param invalid",
                           "_agn_eval_stop: input param invalid", "_agn_eval_start: input param invalid",
                           "parse json field request failed", "_agn_eval_delete: input param invalid",
                           "_agn_eval_cancel: input param invalid"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Chinese sets through the library: "cn.sent.score", "cn.word.score" and "cn.pcha.score" on characters whose pinyin
// the tone voice reads with its words' phones, results read by python3 json.
TEST_F(Native, ChineseScoresThroughTheLibrary) {
  // Each entry gives a character in UTF-8, its pinyin with the tone digit, and the English word
  // whose tones stand for it. The recording "cat dog" therefore reads the two characters in this
  // order.
  const std::vector<native_resources::ChineseChar> chars = {{"\xe7\x8c\xab", "mao1", "cat"},
                                                            {"\xe7\x8b\x97", "gou3", "dog"}};
  native_resources::EnglishOptions o;
  o.name = "chn_snt";
  auto snt = native_resources::WriteChineseSet(root_->path(), "chn.snt.mfcc", chars, o);
  o.name = "chn_wrd";
  auto wrd = native_resources::WriteChineseSet(root_->path(), "chn.wrd.mfcc", chars, o);
  auto* h = New(Cfg(Member("cn.sent.score", snt.dir) + "," + Member("cn.word.score", wrd.dir)));
  auto start = [](const std::string& core, const std::string& ref) {
    return R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
           R"("sampleBytes":2},"request":{"coreType":")" + core + R"(","refText":")" + ref + "\"}}";
  };
  const std::string s1 = start("cn.sent.score", "\xe7\x8c\xab\xe7\x8b\x97");
  Fields sent = Parse(Answer(h, s1, native_resources::TonePcm("cat dog")), s1);
  auto keys = sent.ResultKeys();
  // Compares the leading members only. The minimum keeps resize from adding empty names when there
  // are fewer.
  keys.resize(std::min<size_t>(keys.size(), 11));
  EXPECT_EQ(keys, (std::vector<std::string>{"forceout", "rank", "precision", "pron", "overall", "accuracy", "integrity",
                                            "tone", "phn", "fluency", "details"}));
  EXPECT_EQ(sent["result.integrity"], "100");
  const std::string details = sent["result.details"];
  // The tones 1 and 3 are the digits of mao1 and gou3, so this checks that each character kept its
  // own pinyin.
  for (const char* part : {"{\"chn_char\":\"\xe7\x8c\xab\",\"char\":\"mao1\",\"phn\":", "\"tone\":1,\"tonescore\":",
                           "{\"chn_char\":\"\xe7\x8b\x97\",\"char\":\"gou3\",\"phn\":", "\"tone\":3,\"tonescore\":",
                           "\"confidence\":["})
    EXPECT_NE(details.find(part), std::string::npos) << part << "\n" << details;
  // The word engine gets the second character alone, spoken as "dog".
  const std::string s2 = start("cn.word.score", "\xe7\x8b\x97");
  Fields word = Parse(Answer(h, s2, native_resources::TonePcm("dog")), s2);
  keys = word.ResultKeys();
  keys.resize(std::min<size_t>(keys.size(), 8));
  EXPECT_EQ(keys, (std::vector<std::string>{"forceout", "rank", "precision", "pron", "tone", "phn", "overall", "details"}));
  EXPECT_NE(word["result.details"].find("\"char\":\"gou3\""), std::string::npos) << word["result.details"];
  EXPECT_NE(word["result.details"].find("\"phone\":[{\"char\":"), std::string::npos) << word["result.details"];
  // Candidate answers: the voice says the second one.
  o.name = "chn_pcha";
  o.post = "thres=50;";
  auto pcha = native_resources::WriteChineseSet(root_->path(), "chn.pcha.mfcc", chars, o);
  // A second handle with one engine of its own; the first stays open until TearDown.
  auto* h2 = New(Cfg(Member("cn.pcha.score", pcha.dir)));
  // The candidates are written as JSON escapes, which the raw string leaves for the library to
  // decode. They stand for the same two characters as above.
  const std::string s3 = R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
                         R"("sampleBytes":2},"request":{"coreType":"cn.pcha.score","lm":[{"text":"\u732b"},)"
                         R"({"text":"\u72d7"}]}})";
  Fields answer = Parse(Answer(h2, s3, native_resources::TonePcm("dog")), s3);
  keys = answer.ResultKeys();
  keys.resize(std::min<size_t>(keys.size(), 7));
  EXPECT_EQ(keys, (std::vector<std::string>{"rank", "precision", "overall", "phn", "tone", "index", "details"}));
  EXPECT_EQ(answer["result.index"], "2");
  // The details must name the character in UTF-8, although the request had it escaped.
  EXPECT_NE(answer["result.details"].find("{\"chn_char\":\"\xe7\x8b\x97\",\"char\":\"gou3\""), std::string::npos)
      << answer["result.details"];
}

// Chinese sets whose decoders score states with a feed-forward or a recurrent network of the
// front end: with shareType 1 (448) both Chinese engines take over the network of db/common.bin,
// and score as engines that read their own copies (shareType 0: the entry is outside 23).
TEST_F(Native, ChineseNetworkScoredSetsShareTheirNetwork) {
  using native_resources::NetStates;
  const std::vector<native_resources::ChineseChar> chars = {{"\xe7\x8c\xab", "mao1", "cat"},
                                                            {"\xe7\x8b\x97", "gou3", "dog"}};
  auto start = [](const std::string& core, const std::string& ref) {
    return R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,"channel":1,)"
           R"("sampleBytes":2},"request":{"coreType":")" + core + R"(","refText":")" + ref + "\"}}";
  };
  const std::pair<std::string, std::string> evaluations[] = {
      {start("cn.sent.score", "\xe7\x8c\xab\xe7\x8b\x97"), native_resources::TonePcm("cat dog")},
      {start("cn.word.score", "\xe7\x8b\x97"), native_resources::TonePcm("dog")}};
  // The result's values but its times.
  auto scores = [](const Fields& f) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [k, v] : f.list)
      if (k.rfind("result.", 0) == 0 && k != "result.pretime" && k != "result.systime" && k != "result.delaytime")
        out.emplace_back(k, v);
    return out;
  };
  // The same checks run once for each kind of network.
  for (NetStates kind : {NetStates::kFlat, NetStates::kRecurrent}) {
    const std::string name = kind == NetStates::kFlat ? "flat" : "rnn";
    SCOPED_TRACE(name);
    native_resources::EnglishOptions o;
    o.net_states = kind;
    // The entry is for 64 | 128, which is 192. 448 & 192 is 192, so share type 1 reaches it; 23 &
    // 192 is 0, so share type 0 does not.
    native_resources::ShareNetwork(o, 64 | 128);
    const std::string root = *root_ / name;  // one db/common.bin each
    o.name = "chn_snt";
    auto snt = native_resources::WriteChineseSet(root, "chn.snt.mfcc", chars, o);
    o.name = "chn_wrd";
    auto wrd = native_resources::WriteChineseSet(root, "chn.wrd.mfcc", chars, o);
    const std::string members = "," + Member("cn.sent.score", snt.dir) + "," + Member("cn.word.score", wrd.dir);
    std::map<std::string, std::vector<Fields>> by_type;
    for (const char* share_type : {"1", "0"}) {
      // Limits the search for "will not share" to the lines of this handle, as both share types
      // write to one log.
      const size_t log_at = Log().size();
      auto* h = New(Cfg(std::string(R"("shareType":)") + share_type + members));
      for (const auto& [s, pcm] : evaluations) by_type[share_type].push_back(Parse(Answer(h, s, pcm), s));
      // Loaded for 448; for 23 it holds no entry of the types and the engines read their own.
      EXPECT_EQ(Log().find("will not share", log_at) == std::string::npos, *share_type == '1') << Log();
    }
    // Index 0 is the sentence and index 1 the word, in the order of evaluations.
    const Fields& sent = by_type["1"][0];
    EXPECT_EQ(sent["result.integrity"], "100") << sent["result.details"];
    for (const char* part :
         {"\"char\":\"mao1\",\"phn\":100,", "\"tone\":1,", "\"char\":\"gou3\",\"phn\":100,", "\"tone\":3,"})
      EXPECT_NE(sent["result.details"].find(part), std::string::npos) << part << "\n" << sent["result.details"];
    EXPECT_NE(by_type["1"][1]["result.details"].find("\"char\":\"gou3\",\"phn\":100,"), std::string::npos)
        << by_type["1"][1]["result.details"];
    // Names and values are compared as text, so shared and own networks have to give the same
    // digits.
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(scores(by_type["1"][k]), scores(by_type["0"][k])) << k;
  }
}

}  // namespace

// The engine configured from generated resource folders: loading, the call-order table and
// the JSON result read back with python3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "snl_mem.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/native_resources/english_resources.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_code.h"
#include "wtk_engsnt.h"
#include "wtk_hvite.h"
#include "wtk_post.h"
#include "wtk_pps.h"
#include "wtk_parm.h"
#include "wtk_vad_front.h"

namespace {

using native_resources::ResourceSpec;
using native_resources::WriteResourceSet;

// Result keys in order, with their JSON values, as python3 reads them.
std::vector<std::pair<std::string, std::string>> ResultFields(const std::string& text) {
  // The text is parsed by a separate Python process, so a result that is not valid JSON fails on
  // the exit code instead of passing a loose text match.
  vbx_fixtures::TempDir dir("native_result");
  vbx_fixtures::WriteFile(dir / "result.json", text);
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  int rc = vbx_fixtures::RunProgram(
      {"/usr/bin/python3", std::string(VBX_SOURCE_DIR) + "/sonalo/native/engine/tests/result_fields.py",
       dir / "result.json"},
      options);
  EXPECT_EQ(rc, 0) << text;
  std::vector<std::pair<std::string, std::string>> fields;
  size_t pos = 0;
  // Splits lines of the form key, tab, value. The value stays JSON text, so a string keeps its
  // quotes: the res field reads as "asr.0.1" with the quotes included. The order of the lines is
  // kept because tests check the order of the keys.
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos), tab = out.find('\t', pos);
    fields.emplace_back(out.substr(pos, tab - pos), out.substr(tab + 1, nl - tab - 1));
    pos = nl + 1;
  }
  return fields;
}

// The engine hands over a buffer that the caller must release with free. The string is built from
// the reported length, and a null text becomes an empty string, which ResultFields would then
// reject.
std::string Result(wtk_engsnt* e) {
  char* text = nullptr;
  int len = -1;
  EXPECT_EQ(wtk_engsnt_get_result(e, &text, &len), 0);
  std::string s = text ? std::string(text, len) : "";
  free(text);
  return s;
}

std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> keys;
  for (const auto& f : fields) keys.push_back(f.first);
  return keys;
}

// A test gets its own temporary folder, so files written or removed by one do not reach another.
class EngineCfg : public ::testing::Test {
 protected:
  vbx_fixtures::TempDir root_{"native_res"};
};

TEST_F(EngineCfg, LoadsGeneratedFolder) {
  ResourceSpec spec;
  spec.main_cfg = "res_version=eng.snt.2;\npps={x=1;};\n";
  // ${pwd} stands for the folder that holds the local cfg, as the expected paths below show.
  spec.local_keys = {{"wrd_dict_db_fn", "${pwd}/wrd.db"}, {"simple_dict_fn", "${pwd}/simple.dict"}};
  auto folder = WriteResourceSet(root_.path(), spec);
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->type, 1);
  EXPECT_STREQ(cfg->res, "eng.snt.2");
  EXPECT_EQ(cfg->flags, 0x0e);  // the frame parts: the set has no word database, decoder or evaluator
  // rfind with position 0 tests for a prefix, leaving the rest of the version text free.
  EXPECT_EQ(std::string(cfg->version).rfind("0.0.80.", 0), 0u);
  EXPECT_STREQ(cfg->paths.wrd_dict_db_fn, (folder.dir + "/wrd.db").c_str());
  EXPECT_STREQ(cfg->paths.simple_dict_fn, (folder.dir + "/simple.dict").c_str());
  // Paths the local cfg does not name stay null.
  EXPECT_EQ(cfg->paths.wrd_align_db_fn, nullptr);
  EXPECT_EQ(cfg->paths.tts_res_dir, nullptr);
  wtk_engsnt_cfg_delete(cfg);
}

// The local cfg's paths replace those of the archive's text: without a word dictionary there
// the parts get none (and the engine is made), and the word-alignment file reaches the post part.
TEST_F(EngineCfg, LocalPathsReplaceTheArchives) {
  native_resources::EnglishOptions options;
  // Both places that can name the dictionaries in the archive's text are filled, so a value that
  // survives in either part would show up below.
  options.pps_extra = "wrd_dict_db_fn=./archive.db;simple_dict_fn=./archive.dict;";
  options.nd_extra = "wrd_dict_db_fn=./archive.db;tts_res_dir=./archive.tts;";
  options.use_post = true;
  options.post = "post={};";
  ResourceSpec spec = native_resources::EnglishSpec("eng.wrd.mfcc", options);
  spec.local_keys = {{"wrd_align_db_fn", "${pwd}/align.db"}};
  auto folder = WriteResourceSet(root_.path(), spec);
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  ASSERT_NE(cfg, nullptr);
  auto* pps = static_cast<wtk_pps_cfg*>(cfg->part_cfg[WTK_ENGSNT_PPS]);
  auto* hvite = static_cast<wtk_hvite_cfg*>(cfg->part_cfg[WTK_ENGSNT_HVITE]);
  auto* post = static_cast<wtk_post_cfg*>(cfg->part_cfg[WTK_ENGSNT_POST]);
  ASSERT_NE(pps, nullptr);
  ASSERT_NE(hvite, nullptr);
  ASSERT_NE(post, nullptr);
  // A path missing from the local cfg clears the archive's value instead of letting it through.
  // Otherwise these would still hold the ./archive names.
  EXPECT_EQ(pps->wrd_dict_db_fn, nullptr);
  EXPECT_EQ(pps->simple_dict_fn, nullptr);
  EXPECT_EQ(hvite->nd.wrd_dict_db_fn, nullptr);
  EXPECT_EQ(hvite->nd.tts_res_dir, nullptr);
  EXPECT_STREQ(post->wrd_align_db_fn, (folder.dir + "/align.db").c_str());
  wtk_engsnt* e = wtk_engsnt_new(cfg);
  EXPECT_NE(e, nullptr);
  // The engine was made from the cfg, so it is deleted first.
  wtk_engsnt_delete(e);
  wtk_engsnt_cfg_delete(cfg);
}

TEST_F(EngineCfg, SwitchesAndVersions) {
  // On a complete set; its evaluator is off ("use_post=0").
  struct Case {
    std::string main_cfg;
    unsigned flags;
    std::string res;
  } cases[] = {
      {"", 0x1f, "asr.0.1"},
      {"use_hvite=0;", 0x0f, "asr.0.1"},
      {"use_hvite=2;use_pps=1;", 0x0f, "asr.0.1"},
      {"use_pps=0;use_evad=0;use_mvad=0;use_code=0;use_hvite=0;use_post=0;res_version=r9;", 0, "r9"},
      {"use_mvad=1;use_code=-1;", 0x17, "asr.0.1"},
  };
  // The cases show the bits: 0x1f without the decoder is 0x0f, so the decoder is 0x10, and without
  // the code part it is 0x17, so that part is 0x08. The values 2 and -1 switch a part off just as
  // 0 does; among the values tried, 1 alone means on.
  for (const Case& c : cases) {
    native_resources::EnglishOptions options;
    options.res_version = "";
    options.main_extra = c.main_cfg;
    vbx_fixtures::TempDir dir("native_res");
    auto folder = native_resources::WriteEnglishSet(dir.path(), "eng.snt.mfcc", {"cat"}, options);
    wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
    ASSERT_NE(cfg, nullptr) << c.main_cfg;
    EXPECT_EQ(cfg->flags, c.flags) << c.main_cfg;
    EXPECT_EQ(std::string(cfg->res), c.res) << c.main_cfg;
    wtk_engsnt_cfg_delete(cfg);
  }
}

TEST_F(EngineCfg, CoreTypes) {
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"eng.wrd.mfcc", 0}, {"chn.pred.mfcc", 8}, {"eng.pche.mfcc", 4}, {"chn.pcha.mfcc", 10},
               {"ENG.PCHE.MFCC", -1}, {"eng.snt", -1}};
  // The lookup needs the exact full name: capitals or a name cut short give -1, not the nearest
  // type.
  for (const Case& c : cases) EXPECT_EQ(wtk_engsnt_type_index(c.name), c.index) << c.name;
}

TEST_F(EngineCfg, FailuresGiveNull) {
  struct Case {
    const char* what;
    ResourceSpec spec;
    std::string message;
  };
  std::vector<Case> cases;
  ResourceSpec s;
  // A case changes one thing in an otherwise default set, so the failure can have no second cause.
  // Assigning {} to s restores the defaults before the next change.
  s.archive = false;
  cases.push_back({"missing archive", s, "not exist."});
  s = {};
  s.cfg_item = false;
  cases.push_back({"missing ./cfg", s, ""});
  s = {};
  s.eval_type = "eng.unknown.mfcc";
  cases.push_back({"unknown type", s,
                   "wtk_engsnt_bin_new_cfg:145:read pattern can't parse the eval_type: eng.unknown.mfcc"});
  s = {};
  s.eval_type = "";
  cases.push_back({"no type", s, "wtk_engsnt_bin_new_cfg:145:read pattern can't parse the eval_type: NULL"});
  s = {};
  s.main_cfg = "a=b c;";
  cases.push_back({"bad ./cfg text", s, "expect var value   end."});
  for (Case& c : cases) {
    vbx_fixtures::TempDir dir("native_res");
    auto folder = WriteResourceSet(dir.path(), c.spec);
    // The library reports load errors on stdout, so the capture has to surround the load for the
    // message to be compared.
    testing::internal::CaptureStdout();
    wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cfg, nullptr) << c.what;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    // On the expected path cfg is null, so the delete function must accept null.
    wtk_engsnt_cfg_delete(cfg);
  }
  // A named common archive that is missing.
  ResourceSpec spec;
  auto folder = WriteResourceSet(root_.path(), spec);
  // The set was complete when written, so the removed common archive is the sole reason for this
  // failure.
  std::remove(folder.common.c_str());
  EXPECT_EQ(wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr), nullptr);
  EXPECT_EQ(wtk_engsnt_cfg_new_bin((root_ / "none/cfg").c_str(), nullptr), nullptr);
}

// Gives a test a new engine on the default resource set. gtest runs TearDown even when an ASSERT
// in SetUp fails, so the pointers start as null. The engine is deleted before the cfg it was made
// from.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResourceSpec spec;
    folder_ = WriteResourceSet(root_.path(), spec);
    cfg_ = wtk_engsnt_cfg_new_bin(folder_.cfg.c_str(), nullptr);
    ASSERT_NE(cfg_, nullptr);
    engine_ = wtk_engsnt_new(cfg_);
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    wtk_engsnt_delete(engine_);
    wtk_engsnt_cfg_delete(cfg_);
  }
  vbx_fixtures::TempDir root_{"native_res"};
  native_resources::ResourceFolder folder_;
  wtk_engsnt_cfg* cfg_ = nullptr;
  wtk_engsnt* engine_ = nullptr;
};

const char kRequest[] = "{\"refText\":\"hello\"}";
// 320 zero bytes are 160 samples or 10 ms, less than one analysis window. The length constructor
// is needed because the bytes are zeros.
const std::string kPcm(320, '\0');

enum Op { kStart, kFeed, kEnd };

// Runs short call sequences on one engine and checks both the return codes and the final result.
// The rule is start once, feed, then one end feed; a call outside that order returns 20002. The
// case "feed before start" shows that the error stays: the later calls return 0, yet the result
// still reports 20002.
TEST_F(Engine, CallOrderTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<Op, int>> ops;  // operation and its expected return
    int err;                              // errId of the result, 0 for none
  } cases[] = {
      {"normal", {{kStart, 0}, {kFeed, 0}, {kFeed, 0}, {kEnd, 0}}, 0},
      {"start twice", {{kStart, 0}, {kStart, 20002}}, 20002},
      {"feed before start", {{kFeed, 20002}, {kStart, 0}, {kFeed, 0}}, 20002},
      {"feed after end", {{kStart, 0}, {kEnd, 0}, {kFeed, 20002}}, 20002},
      {"end twice", {{kStart, 0}, {kEnd, 0}, {kEnd, 20002}}, 20002},
      {"no end feed", {{kStart, 0}, {kFeed, 0}}, 0},
  };
  const std::string version = cfg_->version;
  for (const Case& c : cases) {
    // The cases share one engine, so without this reset the state and error of one case would
    // spoil the next.
    wtk_engsnt_reset(engine_);
    for (const auto& [op, want] : c.ops) {
      // The second argument of wtk_engsnt_feed is the end flag, so kEnd is a feed with the flag
      // set and no audio.
      int got = op == kStart  ? wtk_engsnt_start(engine_, kRequest, sizeof(kRequest) - 1)
                : op == kFeed ? wtk_engsnt_feed(engine_, 0, kPcm.data(), static_cast<int>(kPcm.size()))
                              : wtk_engsnt_feed(engine_, 1, nullptr, 0);
      EXPECT_EQ(got, want) << c.what;
    }
    // In the case "no end feed" the result is read in the middle of an utterance, and it must be
    // complete JSON there too.
    auto fields = ResultFields(Result(engine_));
    ASSERT_GE(fields.size(), 2u) << c.what;
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>("version", "\"" + version + "\"")));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>("res", "\"asr.0.1\"")));
    if (c.err) {
      // An error replaces the time and info keys instead of being added to them; version and res
      // stay in front.
      EXPECT_EQ(Keys(fields), (std::vector<std::string>{"version", "res", "errId", "error"})) << c.what;
      EXPECT_EQ(fields[2].second, std::to_string(c.err));
      EXPECT_EQ(fields[3].second, "{\"errMsg\":\"execute disorder!\"}");
    } else {
      EXPECT_EQ(Keys(fields), (std::vector<std::string>{"version", "res", "pretime", "systime", "wavetime",
                                                        "delaytime", "info"}))
          << c.what;
      EXPECT_EQ(fields[4].second, "0");  // 160 samples: no whole frame
      if (c.ops.back().first != kEnd) {
        // No end feed means there is no end to measure a delay from, so the value is plain 0.
        EXPECT_EQ(fields[5].second, "0") << c.what;
      }
    }
  }
}

TEST_F(Engine, ResetClearsResultAndState) {
  EXPECT_EQ(wtk_engsnt_start(engine_, kRequest, sizeof(kRequest) - 1), 0);
  EXPECT_EQ(wtk_engsnt_start(engine_, kRequest, sizeof(kRequest) - 1), 20002);
  // The failed result is read and dropped, so the reset is tested after an error has been reported
  // as well as raised.
  Result(engine_);
  wtk_engsnt_reset(engine_);
  EXPECT_EQ(engine_->state, 0);
  EXPECT_EQ(engine_->errs->err->no, 0);
  EXPECT_EQ(wtk_engsnt_start(engine_, kRequest, sizeof(kRequest) - 1), 0);
  EXPECT_EQ(wtk_engsnt_feed(engine_, 1, nullptr, 0), 0);
  auto keys = Keys(ResultFields(Result(engine_)));
  // Seven keys are the normal result. A leftover error would give four.
  EXPECT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys[2], "pretime");
  EXPECT_EQ(keys[6], "info");
}

TEST_F(Engine, NamedResultsNeedTheHvitePart) {
  for (const char* name : {"result_fa_mlf", "result_trans", "result", ""}) {
    // The pointer starts at a value that is not null, so the check below proves that the call
    // writes null to it. A missing length pointer is accepted here.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(wtk_engsnt_get_named_result(engine_, name, &text, nullptr), -1) << name;
    EXPECT_EQ(text, nullptr);
  }
}

TEST_F(Engine, TimesAreWallClockMilliseconds) {
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  EXPECT_EQ(wtk_engsnt_start(engine_, kRequest, sizeof(kRequest) - 1), 0);
  clock_gettime(CLOCK_REALTIME, &after);
  // The integer division cuts both bounds to whole milliseconds: 1,999,999 ns counts as 1. The
  // engine's times must be cut in the same way, as a fraction kept in started_time could exceed
  // hi.
  double lo = before.tv_sec * 1000.0 + before.tv_nsec / 1000000, hi = after.tv_sec * 1000.0 + after.tv_nsec / 1000000;
  EXPECT_GE(engine_->start_time, lo);
  EXPECT_LE(engine_->started_time, hi);
}


TEST(EngineEvad, FramesOfTheRawAudio) {
  vbx_fixtures::TempDir root{"native_evad"};
  ResourceSpec spec;
  // window_size counts units of 100 ns, so 200000 is 20 ms or 320 samples. use_mvad=0 leaves the
  // evad part's own frames to be checked.
  spec.main_cfg = "use_mvad=0;evad={right_margin=2;vad={window_size=200000;};};\n";
  auto folder = WriteResourceSet(root.path(), spec);
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  ASSERT_NE(cfg, nullptr);
  auto* front_cfg = static_cast<wtk_vad_front_cfg*>(cfg->part_cfg[WTK_ENGSNT_EVAD]);
  ASSERT_NE(front_cfg, nullptr);
  EXPECT_EQ(front_cfg->right_margin, 2);
  wtk_engsnt* e = wtk_engsnt_new(cfg);
  ASSERT_NE(e, nullptr);
  // 20 ms windows, 10 ms hops: 1 s of audio is 99 frames, each logged once in order.
  std::string pcm(32000, '\0');
  // The second round repeats the first on the same engine. Its indexes must start at 1 again,
  // which shows that the reset clears the detector as well as the logs.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1), 0);
    // 12345 is odd, so the cut falls inside a sample, and the part must join the two bytes across
    // the feeds.
    ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data(), 12345), 0);
    ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data() + 12345, 32000 - 12345), 0);
    ASSERT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
    // The count comes from whole windows: (16000 - 320) / 160 + 1 = 99. The last 320-sample window
    // ends exactly at the end of the audio.
    ASSERT_EQ(e->env.evad_frames->nslot, 99);
    EXPECT_EQ(e->env.evad_q.length, 99);
    for (int i = 0; i < 99; ++i) EXPECT_EQ(static_cast<wtk_vframe**>(e->env.evad_frames->slot)[i]->index, i + 1);
    wtk_engsnt_reset(e);
    EXPECT_EQ(e->env.evad_frames->nslot, 0);
    EXPECT_EQ(e->env.evad_q.length, 0);
  }
  wtk_engsnt_delete(e);
  wtk_engsnt_cfg_delete(cfg);
  // A detector type this library does not have fails the cfg.
  spec.main_cfg = "use_mvad=0;evad={use_ann=1;};\n";
  // The second set goes into its own subfolder, apart from the files of the first.
  folder = WriteResourceSet((root / "ann").c_str(), spec);
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr), nullptr);
  testing::internal::GetCapturedStdout();
}


TEST(EngineCode, WaveTimeAndQualityInfo) {
  vbx_fixtures::TempDir root{"native_code"};
  ResourceSpec spec;
  spec.front_cfg = "";
  spec.main_cfg = "use_mvad=0;code={use_ann=0;parm={TARGETKIND=MFCC_0_D_A;};post={volume_thresh=60;};};\n";
  auto folder = WriteResourceSet(root.path(), spec);
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  ASSERT_NE(cfg, nullptr);
  wtk_engsnt* e = wtk_engsnt_new(cfg);
  ASSERT_NE(e, nullptr);
  // The environment points at the code part's own f0 object, not at a copy, so other parts read
  // what that part has computed.
  EXPECT_EQ(e->env.f0, static_cast<wtk_code*>(e->parts[WTK_ENGSNT_CODE])->f0);
  // 2.5 s: 250 frames of 10 ms from 400-sample windows need 400 + 249 x 160 samples.
  std::string pcm(2 * (400 + 249 * 160), '\0');
  // Samples 8000 to 23999 hold a sine of amplitude 8000 and the rest a quiet pattern from -100 to
  // 99. The detector thus has clear speech with noise on both sides.
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    short v = static_cast<short>(i >= 8000 && i < 24000 ? 8000 * std::sin(i * 0.2) : static_cast<int>(i * 7 % 200) - 100);
    // Samples are stored with the low byte first, whatever the byte order of the machine.
    pcm[2 * i] = static_cast<char>(v & 0xff);
    pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  ASSERT_EQ(wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1), 0);
  // An odd first feed leaves half a sample to be carried into the second.
  ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data(), 1001), 0);
  ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data() + 1001, static_cast<int>(pcm.size()) - 1001), 0);
  ASSERT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
  auto fields = ResultFields(Result(e));
  // A map sorts its keys, so it serves for lookup here, while the order is checked on fields.
  std::map<std::string, std::string> m(fields.begin(), fields.end());
  // 250 frames of 10 ms each.
  EXPECT_EQ(m["wavetime"], "2500");
  ASSERT_EQ(Keys(fields).back(), "info");
  auto* code = static_cast<wtk_code*>(e->parts[WTK_ENGSNT_CODE]);
  EXPECT_EQ(e->env.code_features->nslot, 250);
  EXPECT_GT(code->post->snr->snr, 20);
  EXPECT_EQ(wtk_code_post_get_tip(code->post), 0);
  // Keys in order; the volume rounded to an integer.
  const std::string& info = m["info"];
  size_t v = info.find("\"volume\""), c = info.find("\"clip\""), n = info.find("\"snr\""), t = info.find("\"tipId\"");
  // A key that is not found has the position npos, the largest value. The rising order together
  // with t != npos therefore proves that all four keys are present.
  ASSERT_TRUE(v < c && c < n && n < t && t != std::string::npos) << info;
  // atoi starts behind the colon, skips blanks and stops at the first character that is not a
  // digit.
  EXPECT_EQ(std::atoi(info.c_str() + info.find(':', v) + 1), static_cast<int>(std::lround(code->post->snr->volume)));
  wtk_engsnt_reset(e);
  EXPECT_EQ(e->env.code_features->nslot, 0);
  wtk_engsnt_delete(e);
  wtk_engsnt_cfg_delete(cfg);
}


// Both feature sources report "wavetime" and look frames up for the scorers.
TEST(EngineCode, NetworkFeaturesReportWaveTime) {
  vbx_fixtures::TempDir root{"native_stc_engine"};
  ASSERT_EQ(vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/stc_reference.py",
                                    {"gen", root.path(), "13", "26", "4", "24", "10", "24", "5", "20", "5"}),
            0);
  ResourceSpec spec;
  spec.front_cfg = "";
  // The sizes fit together: normal_rows x normal_cols is 4 x 13 = 52, equal to hide_rows;
  // hide_cols and out_rows are both 24; and merge_rows, 20, is twice out_cols. Changing one means
  // changing its partners and the arguments of the generator above.
  std::string ann = "win=3;reduce_row=4;normal_rows=4;normal_cols=13;hide_rows=52;hide_cols=24;out_rows=24;"
                    "out_cols=10;merge_rows=20;merge_cols=24;ann_parm={TARGETKIND=MFCC_0;};"
                    "phn_parm={TARGETKIND=MFCC_0_D;};";
  for (const char* f : {"left_normal", "right_normal", "merge_normal", "left_wb", "right_wb", "merge_wb", "pca", "hlda"}) {
    // One name f ties three things together: the generated file, the archive item and the cfg key
    // f_fn. The key's value must equal the item's name for the loader to find it.
    std::string name = std::string("./ann/") + f + ".txt";
    spec.items.emplace_back(name, vbx_fixtures::ReadFile(root / (std::string(f) + ".txt")));
    ann += std::string(f) + "_fn=" + name + ";";
  }
  struct Case {
    const char* code;
    int size;
  } cases[] = {{"use_ann=0;parm={TARGETKIND=MFCC_0_D_A;};", 39}, {"", 20}};
  // The first case takes MFCC_0_D_A, 13 values with their first and second differences, so 39. The
  // other leaves use_ann at its default and gets the network's 20. The rest of the test is the
  // same for both.
  for (const Case& c : cases) {
    spec.main_cfg = std::string("use_mvad=0;code={") + c.code + "ann={" + ann + "};};\n";
    vbx_fixtures::TempDir dir{"native_stc_set"};
    auto folder = WriteResourceSet(dir.path(), spec);
    wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
    ASSERT_NE(cfg, nullptr) << c.code;
    wtk_engsnt* e = wtk_engsnt_new(cfg);
    ASSERT_NE(e, nullptr);
    std::string pcm(2 * (400 + 99 * 160), '\0');
    // Setting just the high byte gives samples from 0 to 2560 in steps of 256, a varying signal
    // without any random numbers.
    for (size_t i = 0; i < pcm.size() / 2; ++i) pcm[2 * i + 1] = static_cast<char>((i * 37) % 11);
    ASSERT_EQ(wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1), 0);
    ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data(), static_cast<int>(pcm.size())), 0);
    ASSERT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
    auto fields = ResultFields(Result(e));
    std::map<std::string, std::string> m(fields.begin(), fields.end());
    // 400 + 99 x 160 samples give 100 frames, hence 1000 ms from either source.
    EXPECT_EQ(m["wavetime"], "1000") << c.code;
    auto* code = static_cast<wtk_code*>(e->parts[WTK_ENGSNT_CODE]);
    EXPECT_EQ(wtk_code_frames(code), 100);
    ASSERT_NE(wtk_code_feature(code, 99), nullptr);
    EXPECT_EQ(wtk_vector_size(wtk_code_feature(code, 99)), c.size);
    // Frames are looked up from 0, so 99 is the last, and a number past the end gives null rather
    // than a stale vector.
    EXPECT_EQ(wtk_code_feature(code, 100), nullptr);
    EXPECT_EQ(e->env.code_features->nslot, 100);
    wtk_engsnt_reset(e);
    EXPECT_EQ(wtk_code_frames(code), 0);
    wtk_engsnt_delete(e);
    wtk_engsnt_cfg_delete(cfg);
  }
}


// The mvad part re-decides every evad frame from the code_vad features: models of the silence
// and the tone frames' mean MFCC_0 vectors, a tone burst between quiet noise.
TEST(EngineMvad, ReDecidesTheEvadFrames) {
  std::vector<short> x(48000);
  // Three seconds: noise from -100 to 100 throughout, with a 300 Hz tone added in the middle
  // second. The sum stays within 8100, far from overflow.
  for (size_t i = 0; i < x.size(); ++i) {
    double noise = static_cast<double>((i * 7919) % 201) - 100;
    double tone = i >= 16000 && i < 32000 ? 8000 * std::sin(2 * M_PI * 300 * i / 16000.0) : 0;
    x[i] = static_cast<short>(noise + tone);
  }
  std::string pcm(reinterpret_cast<const char*>(x.data()), x.size() * 2);
  // Mean vectors of the two stretches from the same extractor cfg.
  wtk_cfg_file* file = wtk_cfg_file_new();
  // The kind must match the one the code_vad section uses below, since the models built from these
  // means are compared with that part's features.
  const char kKind[] = "TARGETKIND=MFCC_0;";
  wtk_cfg_file_feed(file, kKind, sizeof(kKind) - 1);
  wtk_parm_cfg pc;
  wtk_parm_cfg_init(&pc);
  wtk_parm_cfg_update_local(&pc, file->main);
  wtk_parm_cfg_update(&pc);
  wtk_parm* p = wtk_parm_new(&pc, nullptr, nullptr);
  wtk_queue q;
  wtk_queue_init(&q);
  wtk_parm_set_output_queue(p, &q);
  wtk_parm_feed(p, pcm.data(), static_cast<int>(pcm.size()), 1);
  std::vector<float> sil(13, 0), sp(13, 0);
  int ns = 0, nt = 0;
  // The loop owns the features it pops and must release each one. It empties the queue before the
  // extractor is deleted.
  while (wtk_queue_node* n = wtk_queue_pop(&q)) {
    wtk_feature* f = wtk_data_of(n, wtk_feature, q_n);
    // The tone covers about frames 101 to 200. Frames from 90 to 110 and from 190 to 210 count for
    // neither mean, which keeps windows that mix tone and noise out of both models.
    bool tone = f->index > 110 && f->index < 190, quiet = f->index < 90 || f->index > 210;
    // The output vector is numbered from 1, so value d is at d + 1. A frame that is neither tone
    // nor quiet adds 0 to sil and is not counted in ns.
    for (int d = 0; d < 13; ++d) (tone ? sp : sil)[d] += (tone || quiet) ? f->out[d + 1] : 0;
    ns += quiet, nt += tone;
    wtk_feature_release(f);
  }
  wtk_parm_delete(p);
  wtk_parm_cfg_clean(&pc);
  wtk_cfg_file_delete(file);
  for (int d = 0; d < 13; ++d) sil[d] /= ns, sp[d] /= nt;
  const native_resources::MmfSpec mmf = native_resources::SpeechMmf("MFCC_0", sil, sp, 50.0f);
  ResourceSpec spec;
  spec.front_cfg = "";
  // These item names must be the same as hmmlist_fn and hmm_fn in the cfg text below.
  spec.items = {{"./mvad/list", native_resources::HmmList(mmf)},
                {"./mvad/mmf", native_resources::MmfImage(mmf, native_resources::MmfForm::kText)}};
  // Two extractors run side by side: code_vad gives the mvad part the plain MFCC_0 its models were
  // built for, and code makes the features with differences.
  spec.main_cfg = "code_vad={use_ann=0;use_f0=0;use_post=0;parm={TARGETKIND=MFCC_0;};};"
                  "code={use_ann=0;use_f0=0;parm={TARGETKIND=MFCC_0_D_A;};};"
                  "mvad={use_mvad=1;mvad={hmmlist_fn=./mvad/list;hmm_fn=./mvad/mmf;};};\n";
  vbx_fixtures::TempDir root{"native_mvad_engine"};
  auto folder = WriteResourceSet(root.path(), spec);
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  ASSERT_NE(cfg, nullptr);
  wtk_engsnt* e = wtk_engsnt_new(cfg);
  ASSERT_NE(e, nullptr);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1), 0);
    // The odd step of 3001 bytes cuts a sample at every second boundary, and feeds do not line up
    // with the hops, so frames must come out the same however the audio arrives.
    for (size_t i = 0; i < pcm.size(); i += 3001)
      ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data() + i, static_cast<int>(std::min<size_t>(3001, pcm.size() - i))), 0);
    ASSERT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
    // (48000 - 400) / 160 is 297 in whole numbers, plus the first window makes 298.
    const int frames = (48000 - 400) / 160 + 1;
    ASSERT_EQ(e->env.evad_frames->nslot, frames);
    // The mvad part gives one frame for each evad frame; it changes states but neither adds nor
    // drops any.
    ASSERT_EQ(e->env.mvad_frames->nslot, frames);
    std::string states;
    for (int i = 0; i < frames; ++i) {
      auto* f = static_cast<wtk_vframe**>(e->env.mvad_frames->slot)[i];
      EXPECT_EQ(f->index, i + 1);
      // Character i of states belongs to frame i + 1, so positions in the string are one lower
      // than the indexes.
      states.push_back(static_cast<char>('0' + f->state));
    }
    // The tone begins at position 16000 / 160 = 100 and ends at 200. The checks leave out 80 to
    // 109 and 190 to 229, where the exact point of the switch between states is left open.
    EXPECT_EQ(states.substr(110, 80), std::string(80, '1')) << states;
    EXPECT_EQ(states.substr(0, 80), std::string(80, '0')) << states;
    EXPECT_EQ(states.substr(230), std::string(frames - 230, '0')) << states;
    // The reset must empty the second log as well, or the next round would count twice the frames.
    wtk_engsnt_reset(e);
    EXPECT_EQ(e->env.mvad_frames->nslot, 0);
  }
  wtk_engsnt_delete(e);
  wtk_engsnt_cfg_delete(cfg);
}

}  // namespace

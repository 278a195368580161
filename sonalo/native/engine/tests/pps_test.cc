// Request preparation: parameters into the context, reference texts by core type, pronunciations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "nosqlite.h"
#include "testing/fixtures/files.h"
#include "wtk_pps.h"

namespace {

// Each test calls Make itself, since the core type and the configuration must be settled before
// the context is created.
struct Pps : testing::Test {
  void SetUp() override {
    db = dir / "words.db";
    ASSERT_EQ(nosqlite_create(db.c_str()), 0);
    nosqlite* d = nosqlite_open(db.c_str(), 0);
    for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"hello", "hh ah l ow"}, {"world", "w er l d"}, {"yes", "y eh s"}, {"no", "n ow"}})
      nosqlite_set(d, k.data(), static_cast<unsigned char>(k.size()), v.data(), static_cast<unsigned short>(v.size()));
    nosqlite_close(d);
    ASSERT_EQ(wtk_pps_cfg_init(&cfg, nullptr), 0);
    // The configuration points into the buffer of db, so db must not change while the
    // configuration is in use.
    cfg.wrd_dict_db_fn = db.data();
    ASSERT_EQ(wtk_pps_cfg_update(&cfg, nullptr), 0);
    errs = wtk_errinfo_new();
  }
  // The context goes first because it was made from cfg and errs. It may be null here, as after a
  // test in which creation fails.
  void TearDown() override {
    wtk_pps_delete(pps);
    wtk_pps_cfg_clean(&cfg);
    wtk_errinfo_delete(errs);
  }
  // An earlier context is not freed here, so a test that calls this again must delete pps first.
  // The context is given the address of env, which is how the tests read the parsed parameters
  // back.
  void Make(int type) {
    env = wtk_engsnt_param{};
    env.type = type;
    env.rank = 100;
    env.precision = 1;
    env.rateScale = 1;
    pps = wtk_pps_new(&cfg, errs, &env);
    ASSERT_NE(pps, nullptr);
  }
  // The reset lets one context serve several requests in a test without carrying over words or
  // reference text.
  int Start(const std::string& text) {
    wtk_pps_reset(pps);
    return wtk_pps_start(pps, 0, text.data(), static_cast<int>(text.size()));
  }
  // Walks the whole chain of the word's slot and counts matches, since a lookup returning one
  // entry could not reveal a duplicate.
  int Entries(const std::string& word) {
    int n = 0;
    wtk_queue* q = pps->dict->slot[wtk_str_hash_index(word.data(), static_cast<int>(word.size()), pps->dict->nslot)];
    for (wtk_queue_node* qn = q ? q->first : nullptr; qn; qn = qn->next) {
      hash_str_node_t* h = wtk_data_of(qn, hash_str_node_t, q_n);
      // Different words can share a slot, so the full key is compared, by its stored length.
      n += std::string(h->key.data, static_cast<size_t>(h->key.len)) == word;
    }
    return n;
  }
  // The text is cut at pos, with no reliance on a terminator.
  std::string RefText() const { return std::string(pps->ref.text->data, static_cast<size_t>(pps->ref.text->pos)); }
  vbx_fixtures::TempDir dir;
  std::string db;
  wtk_pps_cfg cfg;
  wtk_errinfo* errs = nullptr;
  wtk_engsnt_param env{};
  wtk_pps* pps = nullptr;
};

TEST_F(Pps, ParametersKeepTheirRanges) {
  Make(1);
  struct Case {
    const char* params;
    float rank, precision, rate;
    int symbol, phdet, robust;
  } cases[] = {
      {"", 100, 1, 1, 0, 0, 0},
      {R"("rateScale":0.5)", 100, 1, 0.8f, 0, 0, 0},
      {R"("rateScale":2)", 100, 1, 1.5f, 0, 0, 0},
      {R"("rateScale":1.2)", 100, 1, 1.2f, 0, 0, 0},
      {R"("precision":0.3)", 100, 1, 1, 0, 0, 0},
      {R"("precision":0.1)", 100, 0.1f, 1, 0, 0, 0},
      {R"("precision":0.1000005)", 100, 0.1f, 1, 0, 0, 0},
      {R"("precision":0.5)", 100, 0.5f, 1, 0, 0, 0},
      {R"("precision":"0.5")", 100, 1, 1, 0, 0, 0},
      {R"("rank":101)", 100, 1, 1, 0, 0, 0},
      {R"("rank":60)", 60, 1, 1, 0, 0, 0},
      {R"("rank":-1)", 100, 1, 1, 0, 0, 0},
      {R"("symbol":2,"phdet":1)", 100, 1, 1, 0, 1, 0},
      {R"("symbol":1,"phdet":0.5,"robust":2.7)", 100, 1, 1, 1, 0, 2},
  };
  for (const Case& c : cases) {
    // The presets are restored for each row. Otherwise the 60 taken by one row could still be
    // there in the next, where rank -1 must leave 100.
    env.rank = 100;
    env.precision = 1;
    env.rateScale = 1;
    env.symbol = env.phdet = env.robust = 0;
    // The object is left open so that the row's parameters can be added, and the closing brace
    // comes with the call.
    std::string req = R"({"refText":"hello world")";
    if (*c.params) req += std::string(",") + c.params;
    ASSERT_EQ(Start(req + "}"), 0) << req;
    EXPECT_EQ(env.rank, c.rank) << req;
    EXPECT_EQ(env.precision, c.precision) << req;  // 0.1 exactly as a float
    EXPECT_FLOAT_EQ(env.rateScale, c.rate) << req;
    EXPECT_EQ(env.symbol, c.symbol) << req;
    EXPECT_EQ(env.phdet, c.phdet) << req;
    EXPECT_EQ(env.robust, c.robust) << req;
  }
}

// An option needs a text to be kept, and for type 3 an answer too. So type 5 keeps two of its
// three options, and type 3 keeps only "yes" with its answer 1. Broken JSON gives 30005, a missing
// or unusable reference 30004.
TEST_F(Pps, ReferenceByCoreType) {
  struct Case {
    int type;
    const char* req;
    int code, lm, answers;
  } cases[] = {
      {1, R"({"refText":"hello world"})", 0, 0, 0},
      {1, R"({"refText":7})", 30004, 0, 0},
      {1, R"({"rank":50})", 30004, 0, 0},
      {1, R"({"refText":"hello")", 30005, 0, 0},
      {2, R"({"refText":"hello. world"})", 0, 0, 0},
      {5, R"({"refText":"hello"})", 30004, 0, 0},
      {5, R"({"lm":[{"text":"yes"},{"answer":1},{"text":"no"}]})", 0, 2, 0},
      {3, R"({"lm":[{"text":"yes","answer":1},{"text":"no"}]})", 0, 1, 1},
      {3, R"({"lm":[{"text":"no"}]})", 30004, 0, 0},  // an option without an answer is not kept
      {4, R"({"refText":"hello"})", 30004, 0, 0},
      {11, R"({"refText":"hello"})", 30004, 0, 0},
  };
  for (const Case& c : cases) {
    wtk_pps_delete(pps);
    Make(c.type);
    // errs is shared by all rows, so the code of a failed row must be cleared before a good one is
    // expected to show 0.
    wtk_errinfo_reset(errs);
    EXPECT_EQ(Start(c.req), c.code) << c.type << " " << c.req;
    EXPECT_EQ(errs->err->no, c.code) << c.req;
    EXPECT_EQ(pps->ref.lm->nslot, c.lm) << c.req;
    EXPECT_EQ(pps->ref.answers->nslot, c.answers) << c.req;
    if (c.code == 0 && c.answers) {
      EXPECT_EQ(static_cast<double*>(pps->ref.answers->slot)[0], 1.0);
    }
  }
  EXPECT_EQ(wtk_pps_start(pps, 0, nullptr, 0), 30004);
  // The given length decides, not the characters: "{}" with length 0 counts as no request.
  EXPECT_EQ(wtk_pps_start(pps, 0, "{}", 0), 30004);
}

// The repeated "hello" must not add a second entry, and the built-in words get theirs in each
// request. "zyxw" is not in the database, so its pronunciation is generated and flagged.
TEST_F(Pps, EveryWordGetsOnePronunciation) {
  Make(1);
  ASSERT_EQ(Start(R"({"refText":"hello zyxw hello"})"), 0);
  EXPECT_EQ(RefText(), "hello zyxw hello");
  for (const char* w : {"hello", "zyxw", "!NULL", "_sil_", "_silv_", "_fil_", "_filv_"}) EXPECT_EQ(Entries(w), 1) << w;
  auto* unknown = static_cast<wtk_prongen_entry*>(wtk_str_hash_find(pps->dict, "zyxw", 4));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->generated, 1);
  EXPECT_EQ(static_cast<wtk_prongen_entry*>(wtk_str_hash_find(pps->dict, "hello", 5))->generated, 0);
  // The next request starts from an empty dictionary and reference.
  ASSERT_EQ(Start(R"({"refText":"world"})"), 0);
  EXPECT_EQ(Entries("hello"), 0);
  EXPECT_EQ(Entries("world"), 1);
  EXPECT_EQ(RefText(), "world");
  // The reference is also reachable through env, by a function and its handle. The length 5 is
  // that of "world", so it follows the latest request.
  ASSERT_NE(env.ref_text, nullptr);
  EXPECT_EQ(env.ref_text(env.reference)->len, 5);
}

TEST_F(Pps, UserPronunciationsComeFirst) {
  Make(1);
  ASSERT_EQ(Start(R"({"refText":"hello","phones":{"hello":"hh eh l ow"}})"), 0);
  auto* e = static_cast<wtk_prongen_entry*>(wtk_str_hash_find(pps->dict, "hello", 5));
  ASSERT_NE(e, nullptr);
  // The database has "hh ah l ow" for this word. A count of one shows that the request's text
  // replaces it instead of being added as an alternative.
  ASSERT_EQ(e->nprons, 1);
  EXPECT_EQ(std::string(e->prons[0]->data, static_cast<size_t>(e->prons[0]->len)), "hh eh l ow");
}

TEST_F(Pps, AnsiRequestTextIsConverted) {
  // For type 5 the whole request is the reference text, so the conversion can be read from it
  // directly.
  Make(5);
  // "\xc4\xe3\xba\xc3" is 你好 in the ANSI code page, not UTF-8.
  ASSERT_EQ(Start("{\"lm\":[{\"text\":\"yes\"}],\"title\":\"\xc4\xe3\xba\xc3\"}"), 0);
  // The four bytes of the two characters become six in UTF-8, and the rest of the request is
  // unchanged.
  EXPECT_EQ(RefText(), "{\"lm\":[{\"text\":\"yes\"}],\"title\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}");
  // A text that is neither is used as received.
  ASSERT_EQ(Start("{\"lm\":[{\"text\":\"yes\"}],\"title\":\"\xff\"}"), 0);
  EXPECT_EQ(RefText(), "{\"lm\":[{\"text\":\"yes\"}],\"title\":\"\xff\"}");
}

// Besides valid text, the rows cover a sequence cut short, a continuation byte with no lead, a
// lead byte followed by a letter or another lead, and the empty text, which passes.
TEST(PpsText, Utf8Check) {
  struct Case {
    const char* text;
    int utf8;
  } cases[] = {
      {"plain", 1},     {"\xe4\xbd\xa0", 1}, {"\xc3\xa9x", 1}, {"\xc4\xe3\xba\xc3", 0},
      {"\xe4\xbd", 0},  {"\x80", 0},         {"\xfe\x80", 0},  {"\xc3\x41", 0},
      {"\xc3\xc3", 0},  {"", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wtk_pps_is_utf8(c.text, static_cast<int>(strlen(c.text))), c.utf8) << c.text;
}

// A ".." removes the component before it only if a slash stands in front of that component, so
// "a/../b" stays as it is. A single "." is kept.
TEST(PpsText, PathNormalize) {
  std::pair<const char*, const char*> cases[] = {
      {"a/b/../c", "a/c"},
      {"/../x", "/../x"},
      {"a/../b", "a/../b"},
      {"x/a/b/../../c", "x/c"},
      {"/r/a/../b/./c", "/r/b/./c"},
      {"a/b/c", "a/b/c"},
  };
  for (auto [in, out] : cases) {
    std::string s = in;
    wtk_path_normalize(s.data());
    // The path is rewritten in place and s keeps its old size: "a/b/../c" stays 8 long while its
    // text ends after "a/c". Comparing through c_str() stops at the terminator.
    EXPECT_EQ(s.c_str(), std::string(out)) << in;
  }
}

TEST_F(Pps, CreationAndBuiltinFailures) {
  // Without a word database the built-in words get no pronunciation.
  cfg.wrd_dict_db_fn = nullptr;
  // Creation still succeeds without the database. The failure comes only when a request needs the
  // built-in words.
  Make(1);
  EXPECT_EQ(Start(R"({"refText":"hello"})"), 50003);
  EXPECT_EQ(errs->err->no, 50003);
  wtk_pps_delete(pps);
  // Set to null so that TearDown does not delete the same context again.
  pps = nullptr;
  // A Chinese context needs the pinyin dictionary; a database path that does not open fails.
  env = wtk_engsnt_param{};
  env.chinese = 1;
  EXPECT_EQ(wtk_pps_new(&cfg, errs, &env), nullptr);
  // A failed creation must leave no reference behind in env.
  EXPECT_EQ(env.reference, nullptr);
  std::string missing = dir / "none/x.db";
  cfg.wrd_dict_db_fn = missing.data();
  // Chinese is switched off again, so that the database path is the only cause of this failure.
  env.chinese = 0;
  EXPECT_EQ(wtk_pps_new(&cfg, errs, &env), nullptr);
}

}  // namespace

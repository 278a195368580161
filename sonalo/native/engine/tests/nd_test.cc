// Decoder configuration and resources (read through a loader of in-memory files) and the
// request's word look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sonalo/native/rec/tests/rec_fixture.h"
#include "wtk_nd.h"

namespace {

// Files by name; every name asked for is recorded.
struct Files {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  static int Load(void* hook, void* target, wtk_source_read_f read, const char* name) {
    auto* self = static_cast<Files*>(hook);
    self->asked.emplace_back(name);
    auto it = self->files.find(name);
    if (it == self->files.end()) return -1;
    native_test::StrSource src(it->second);
    return read(target, &src.src);
  }
  wtk_source_loader loader{this, Load};
};

struct NdCfg : testing::Test {
  void SetUp() override {
    const auto spec = rec_test::ModelSpec({{"sil"}, {"aa"}, {"b"}});
    files.files = {{"models.mmf", native_resources::MmfImage(spec, native_resources::MmfForm::kText)},
                   {"models.list", native_resources::HmmList(spec)},
                   {"phones.dict", "sil sil\naa aa\nb b\n"},
                   {"words.dict", "ba b aa\n"},
                   {"loop.slf", rec_test::Slf({"!NULL", "aa", "b", "!NULL"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 0}})},
                   {"replace.txt", "aa b sil\nb aa\n"},
                   {"map.txt", "0 2 80\naa -2\nb 4\n"}};
  }
  void TearDown() override {
    wtk_nd_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
  int Configure(const std::string& text) {
    wtk_nd_cfg_init(&cfg);
    file = wtk_cfg_file_new();
    if (wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())) != 0) return -2;
    return wtk_nd_cfg_update_local(&cfg, file->main);
  }
  Files files;
  wtk_nd_cfg cfg{};
  wtk_cfg_file* file = nullptr;
};

TEST_F(NdCfg, CutoffsAndSwitches) {
  struct Case {
    const char* text;
    float phone_fa_cutoff;
    int use_wrd_db;
    int ebnf_disable_lmlike;
  } cases[] = {
      {"use_fa_cutoff=0;", 55.0f, 1, 1},
      {"phone_fa_cutoff=55;", 55.0f, 1, 1},  // a number, not a switch
      {"phone_fa_cutoff=1;", 1.0f, 1, 1},
      {"phone_fa_cutoff=0.5;use_wrd_db=2;ebnf_disable_lmlike=0;", 0.5f, 0, 0},  // only 1 switches on
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Configure(c.text), 0) << c.text;
    EXPECT_FLOAT_EQ(cfg.phone_fa_cutoff, c.phone_fa_cutoff) << c.text;
    EXPECT_FLOAT_EQ(cfg.fa_cutoff, 55.0f);
    EXPECT_EQ(cfg.use_wrd_db, c.use_wrd_db) << c.text;
    EXPECT_EQ(cfg.ebnf_disable_lmlike, c.ebnf_disable_lmlike) << c.text;
    wtk_nd_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
    file = nullptr;
  }
}

TEST_F(NdCfg, LoadsTheResourceRecord) {
  ASSERT_EQ(Configure("hmmlist_fn=models.list;hmm_fn=models.mmf;phn_dict_fn=phones.dict;use_phn_rec=1;"
                      "phn_net_fn=loop.slf;wrd_dict_fn=words.dict;gop_replace_fn=replace.txt;gop_map_fn=map.txt;"
                      "gop={snt_alpha=3;};fa_net={allow_ctx_exp=0;};"),
            0);
  ASSERT_EQ(wtk_nd_cfg_update2(&cfg, &files.loader), 0);
  wtk_nd_res* r = cfg.res;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nhmmset, 1);
  EXPECT_NE(wtk_hmmset_find_hmm(r->hmmsets[0], "aa", 2), nullptr);
  EXPECT_NE(wtk_dict_find_word(r->phn_dict, "aa", 2), nullptr);
  EXPECT_EQ(r->wrd_dict, nullptr);  // "use_wrd_db" is on: the text dictionary is not read
  EXPECT_EQ(std::count(files.asked.begin(), files.asked.end(), "words.dict"), 0);
  ASSERT_EQ(r->nphn_net, 1);
  EXPECT_NE(r->phn_nets[0]->main->netstart, nullptr);
  EXPECT_NE(wtk_gop_replace_find(r->replace, "aa", 2), nullptr);
  EXPECT_EQ(r->map->count, 2);
  EXPECT_NE(r->fa_net, nullptr);
  EXPECT_EQ(cfg.fa_net.allow_ctx_exp, 0u);
  EXPECT_FLOAT_EQ(cfg.gop.snt_alpha, 3);
}

TEST_F(NdCfg, RefusedConfigurations) {
  struct Case {
    const char* text;
  } cases[] = {
      {"hmmlist_fn=models.list;hmm_fn=[models.mmf,models.mmf];"},  // several model sets
      {"hmmlist_fn=models.list;hmm_fn=models.mmf;use_phn_rec=1;phn_dict_fn=phones.dict;phn_net_fn=[loop.slf];"},
      {"hmmlist_fn=models.list;hmm_fn=missing.mmf;"},
      {"hmmlist_fn=models.list;hmm_fn=models.mmf;gop_map_fn=missing.txt;"},
      {"hmmlist_fn=models.list;hmm_fn=models.mmf;use_wrd_db=0;wrd_dict_fn=missing.dict;"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Configure(c.text), 0) << c.text;
    EXPECT_EQ(wtk_nd_cfg_update2(&cfg, &files.loader), -1) << c.text;
    EXPECT_EQ(cfg.res, nullptr) << c.text;
    wtk_nd_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
    file = nullptr;
  }
  ASSERT_EQ(Configure("hmmlist_fn=models.list;hmm_fn=models.mmf;use_wrd_db=0;wrd_dict_fn=words.dict;"), 0);
  ASSERT_EQ(wtk_nd_cfg_update2(&cfg, &files.loader), 0);
  EXPECT_NE(wtk_dict_find_word(cfg.res->wrd_dict, "ba", 2), nullptr);
}

TEST(NdWords, NumberedSpellingsResolveThroughTheWord) {
  wtk_label* label = wtk_label_new(101);
  wtk_dict* dict = wtk_dict_new(label, 0);
  wtk_str_hash* words = wtk_str_hash_new(31);
  wtk_dict_word* hello = wtk_dict_get_word_str(dict, "hello", 5, 1);
  wtk_dict_add_prons(dict, hello, "hh ax l ow|hh eh l ow", 21);
  wtk_str_hash_add(words, hello->name->data, hello->name->len, hello);
  wtk_nd_cfg cfg;
  wtk_nd_cfg_init(&cfg);
  wtk_nd* nd = wtk_nd_new(nullptr, &cfg, nullptr, 0.01, dict, words);
  ASSERT_NE(nd, nullptr);

  EXPECT_EQ(wtk_nd_find_word(nd, "hello_2", 7), nullptr);
  wtk_dict_word* w = wtk_nd_get_word(nd, "hello_2", 7);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(w->name->data, 7), "hello_2");
  ASSERT_EQ(w->npron, 2);
  EXPECT_EQ(w->pron_list->nphones, 4);
  EXPECT_EQ(w->pron_list->phones[1], hello->pron_list->phones[1]);
  EXPECT_EQ(w->pron_list->next->phones[1], hello->pron_list->next->phones[1]);
  EXPECT_EQ(wtk_nd_find_word(nd, "hello_2", 7), w);  // found directly afterwards
  EXPECT_EQ(wtk_dict_find_word(dict, "hello_2", 7), w);
  EXPECT_EQ(wtk_nd_get_word(nd, "hello_2", 7), w);
  EXPECT_EQ(wtk_nd_get_word(nd, "hello", 5), hello);

  for (const char* miss : {"world_1", "hello_x", "12"}) {
    EXPECT_EQ(wtk_nd_get_word(nd, miss, static_cast<int>(strlen(miss))), nullptr) << miss;
  }
  wtk_nd_delete(nd);
  wtk_nd_cfg_clean(&cfg);
  wtk_str_hash_delete(words);
  wtk_dict_delete(dict);
  wtk_label_delete(label);
}

}  // namespace

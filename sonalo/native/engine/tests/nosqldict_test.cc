// The lexicon over a key-value file: words read once into the dictionary cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_nosqldict.h"

namespace {

// VBX_SOURCE_DIR has to be a string literal from the build; the script is run from the source
// tree.
const std::string kTool = std::string(VBX_SOURCE_DIR) + "/sonalo/native/toolkit/tests/nosqlite_tool.py";
const char kCmudict[] = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

// Phone names are taken by length, and the space goes in before each phone but the first, so the
// text has no space at either end.
std::string Phones(const wtk_dict_pron* p) {
  std::string out;
  for (int i = 0; i < p->nphones; ++i) {
    if (i) out += ' ';
    out.append(p->phones[i]->name->data, static_cast<size_t>(p->phones[i]->name->len));
  }
  return out;
}

// The word's pronunciations, "|" between them; "<null>" for no word.
std::string Prons(const wtk_dict_word* w) {
  if (!w) return "<null>";
  std::string out;
  // The separator depends on what is already in the output, so list order is kept: "r iy d" then
  // "r eh d" gives "r iy d|r eh d", the same form in which Set stores them.
  for (const wtk_dict_pron* p = w->pron_list; p; p = p->next) out += (out.empty() ? "" : "|") + Phones(p);
  return out;
}

wtk_dict_word* Get(wtk_nosqldict* d, const std::string& word) {
  return wtk_nosqldict_get_word(d, word.data(), static_cast<int>(word.size()));
}

// A failed ASSERT_NE leaves only this helper, not the calling test. The casts limit a key to 255
// bytes and a value to 65535.
void Set(const std::string& path, const std::string& key, const std::string& value) {
  nosqlite* db = nosqlite_open(path.c_str(), 0);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(nosqlite_set(db, key.data(), static_cast<unsigned char>(key.size()), value.data(),
                         static_cast<unsigned short>(value.size())),
            0);
  nosqlite_close(db);
}

TEST(Nosqldict, WordsComeFromTheFileOnceAndThenFromTheCache) {
  vbx_fixtures::TempDir dir;
  const std::string path = dir / "lexicon";
  ASSERT_EQ(nosqlite_create(path.c_str()), 0);
  Set(path, "read", "r iy d|r eh d");
  Set(path, "cat", "k ae t");
  wtk_nosqldict* d = wtk_nosqldict_new(path.c_str());
  ASSERT_NE(d, nullptr);

  EXPECT_EQ(Prons(Get(d, "read")), "r iy d|r eh d");
  EXPECT_EQ(Get(d, "read")->npron, 2);
  EXPECT_EQ(Prons(Get(d, "Cat")), "<null>");  // spellings are exact

  EXPECT_EQ(Prons(Get(d, "dog")), "<null>");
  // The second lookup shows that a first miss leaves nothing behind that could pass for a word.
  EXPECT_EQ(Prons(Get(d, "dog")), "<null>");

  // A word read once is served from the cache, whatever the file holds now.
  EXPECT_EQ(Prons(Get(d, "cat")), "k ae t");
  std::string bytes = vbx_fixtures::ReadFile(path);
  const size_t at = bytes.find("k ae t");
  ASSERT_NE(at, std::string::npos);
  // Six bytes replace six bytes, so the file keeps its size and every offset in it still holds.
  bytes.replace(at, 6, "k aa t");
  // The temporary stream closes at the end of this statement, so the new bytes are in the file
  // before the next lookup.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(Prons(Get(d, "cat")), "k ae t");
  // The reset empties the cache, so the next lookup reads the file again and finds the changed
  // phones.
  wtk_nosqldict_reset(d);
  EXPECT_EQ(Prons(Get(d, "cat")), "k aa t");

  // Added words live in the cache only.
  const std::string text = "w er d";
  EXPECT_EQ(Prons(wtk_nosqldict_add_word(d, "word", 4, text.data(), static_cast<int>(text.size()))), "w er d");
  EXPECT_EQ(Prons(Get(d, "word")), "w er d");
  EXPECT_EQ(wtk_nosqldict_get_dict(d), d->dict);
  wtk_nosqldict_reset(d);
  EXPECT_EQ(Prons(Get(d, "word")), "<null>");
  wtk_nosqldict_delete(d);
}

TEST(Nosqldict, AMissingFileGivesNoDictionary) {
  vbx_fixtures::TempDir dir;
  testing::internal::CaptureStderr();
  EXPECT_EQ(wtk_nosqldict_new((dir / "none").c_str()), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("failed to open nosqlite db: " + dir / "none"), std::string::npos) << err;
  // A failed open must not leave a new, empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST(Nosqldict, ALargeLexiconFromTheCmuDictionary) {
  vbx_fixtures::TempDir dir;
  const std::string path = dir / "cmudict.db";
  std::string words;
  vbx_fixtures::RunOptions options;
  options.output = &words;
  // The exit status is asserted first because std::stoi throws when the output does not start with
  // a number.
  ASSERT_EQ(vbx_fixtures::RunPython(kTool, {"cmudict", path, kCmudict}, options), 0);
  EXPECT_GT(std::stoi(words), 120000);
  wtk_nosqldict* d = wtk_nosqldict_new(path.c_str());
  ASSERT_NE(d, nullptr);
  // The order matters here: Prons follows the list, so "r eh d" has to be the first pronunciation.
  EXPECT_EQ(Prons(Get(d, "read")), "r eh d|r iy d");
  EXPECT_EQ(Prons(Get(d, "'bout")), "b aw t");
  EXPECT_EQ(Prons(Get(d, "zebra")), "z iy b r ah");
  EXPECT_EQ(Prons(Get(d, "notaword")), "<null>");
  for (wtk_dict_pron* p = Get(d, "through")->pron_list; p; p = p->next) EXPECT_EQ(wtk_dict_phones_check(p), 0);
  wtk_nosqldict_delete(d);
}

}  // namespace

// The sentence files of unit packages in their two forms: "ZEFSFORM" (sentences and a
// pronunciation dictionary as a token text) and the text form (lines of text and a word
// block). Both are scrambled with the 6-byte sentence-file key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vbxclient/voxbee/eval/localengine/sentence_key.h"

struct ZefSentence {
  std::string text;
  int32_t wordCount = 0;
  std::vector<std::string> words;
  std::vector<int32_t> wordValues;
  std::vector<int32_t> phoneSequence;
  float score = -1.0f;
};

struct ZefPronEntry {
  std::string word;
  std::vector<int> phones;  // model indices, silence and short pause removed
};

namespace localengine {

// Words of sentence files are shorter than this.
inline constexpr size_t kMaxWordBytes = 100;
// Far larger than a unit's sentence file; a larger one is refused unread.
inline constexpr size_t kMaxSentenceFileBytes = size_t{16} << 20;

struct SentenceFile {
  std::vector<ZefSentence> sentences;
  std::vector<ZefPronEntry> dictionary;
  bool zefsform = false;
};

// Reads a file image into `out` (sentences read before a fault stay). Returns the sentence
// count, or 0 for a malformed file: counts or lengths that run past their area, a word of
// kMaxWordBytes bytes or more, a token text that is not numbers where numbers belong.
int ParseSentenceFile(const std::vector<uint8_t>& image, const SentenceFileKey& key, int sil, int sp,
                      SentenceFile* out);

}  // namespace localengine

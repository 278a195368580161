/*
 * Builds the key from six pairs of hex characters, and one bad pair discards the whole setting.
 */
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"

#include <cstdlib>
#include <cstring>

namespace localengine {

SentenceFileKey SentenceFileKeySetting() {
  const char* text = std::getenv("VBX_SENTENCE_FILE_KEY");
  if (text == nullptr || std::strlen(text) != 12) return kDefaultSentenceFileKey;
  SentenceFileKey key{};
  for (int i = 0; i < 6; ++i) {
    const char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    // Both characters must be consumed: "5g" stops after one, so the default is returned.
    if (end != pair + 2) return kDefaultSentenceFileKey;
    key[i] = uint8_t(v);
  }
  return key;
}

}  // namespace localengine

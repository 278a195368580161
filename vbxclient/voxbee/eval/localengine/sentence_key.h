// The 6-byte key of the unit packages' sentence files.
#pragma once

#include <array>
#include <cstdint>

namespace localengine {

using SentenceFileKey = std::array<uint8_t, 6>;

// The key the packages are produced with, unless the setting overrides it.
inline constexpr SentenceFileKey kDefaultSentenceFileKey = {0x5b, 0x2e, 0x91, 0x07, 0xc4, 0x3d};

// The key in use: the environment value VBX_SENTENCE_FILE_KEY (12 hex digits) when it is
// well formed, else kDefaultSentenceFileKey.
SentenceFileKey SentenceFileKeySetting();

}  // namespace localengine

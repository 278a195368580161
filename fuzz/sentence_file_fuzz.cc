// The local engine's sentence files in both forms, with the default key and a zero key.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vbxclient/voxbee/eval/localengine/sentence_file.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"

// Parses each input of up to 1 MiB once per key into a new SentenceFile, and aborts when the count
// is negative, a positive count differs from the sentences stored, or a word reaches
// kMaxWordBytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::vector<uint8_t> image(data, data + size);
  for (const localengine::SentenceFileKey& key : {localengine::kDefaultSentenceFileKey, localengine::SentenceFileKey{}}) {
    localengine::SentenceFile file;
    const int count = localengine::ParseSentenceFile(image, key, 0, 1, &file);
    if (count < 0 || (count > 0 && file.sentences.size() != static_cast<size_t>(count))) std::abort();
    // Runs for a count of 0 too, so any sentences left in the file are still checked.
    for (const auto& s : file.sentences) {
      for (const auto& w : s.words) {
        if (w.size() >= localengine::kMaxWordBytes) std::abort();
      }
    }
  }
  return 0;
}

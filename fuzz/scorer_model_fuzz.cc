// The scorer's model files (with the library's standard counts and with any counts) and its
// pronunciation dictionaries.
#include <cstdint>
#include <vector>

#include "VbxEvalCOT/recognizer/dictionary.h"
#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 22) return 0;
  if (data[0] & 1) {
    const std::string path = vbx_fuzz::WriteInput("dict.txt", data + 1, size - 1);
    recognizer::ReadDictionary(path);
    return 0;
  }
  const std::vector<uint8_t> image(data + 1, data + size);
  for (bool standard : {true, false}) {
    recognizer::HmmModelSet models;
    recognizer::HmmModelSet::LoadOptions options;
    options.require_standard_counts = standard;
    models.Parse(image, options);
  }
  return 0;
}

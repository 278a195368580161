// Helpers of the recogniser tests: scratch folders and the reference scripts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace recognizer_test {

// A fresh folder below the system's temporary folder, removed by the destructor.
class ScratchDir : public vbx_fixtures::TempDir {
 public:
  ScratchDir() : TempDir("vbx_scorer") {}
};

// Runs Debian's python3 on a script of this folder (vbx_fixtures::RunPython); its standard output (also written to
// out_file), or "" on failure.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args,
                             const std::string& out_file) {
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  if (vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/VbxEvalCOT/recognizer/tests/" + script, args, options) != 0)
    return "";
  vbx_fixtures::WriteFile(out_file, out);
  return out;
}

}  // namespace recognizer_test

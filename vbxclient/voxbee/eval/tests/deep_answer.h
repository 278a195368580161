// An engine's answer nested deeper than any reader may recurse: {"result":[[...]]}.
#pragma once

#include <string>

namespace eval_test {

inline std::string DeepAnswer(int levels = 100000) {
  return R"({"result":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

}  // namespace eval_test

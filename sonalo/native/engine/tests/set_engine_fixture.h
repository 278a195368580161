// An engine over a written resource folder, one evaluation at a time: the request, 10 ms feeds of
// the audio, the end, and the result parsed back.
#pragma once

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "wtk_engsnt.h"

namespace native_test {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

struct SetEngine {
  SetEngine() = default;
  SetEngine(const SetEngine&) = delete;
  SetEngine& operator=(const SetEngine&) = delete;
  ~SetEngine() {
    wtk_engsnt_delete(engine);
    wtk_engsnt_cfg_delete(cfg);
  }
  // The engine of the folder's local cfg.
  void Open(const std::string& cfg_path) {
    cfg = wtk_engsnt_cfg_new_bin(cfg_path.c_str(), nullptr);
    if (cfg) engine = wtk_engsnt_new(cfg);
  }
  // One evaluation of a reference text after a reset, 10 ms feeds; the result parsed (null on a
  // failure).
  Json Evaluate(const std::string& ref, const std::string& pcm) {
    return EvaluateRequest("{\"refText\":\"" + ref + "\"}", pcm);
  }
  // The same for a whole request text.
  Json EvaluateRequest(const std::string& request, const std::string& pcm) {
    wtk_engsnt_reset(engine);
    int ret = wtk_engsnt_start(engine, request.data(), static_cast<int>(request.size()));
    for (size_t i = 0; ret == 0 && i < pcm.size(); i += 320)
      ret = wtk_engsnt_feed(engine, 0, pcm.data() + i, static_cast<int>(std::min<size_t>(320, pcm.size() - i)));
    if (ret == 0) ret = wtk_engsnt_feed(engine, 1, nullptr, 0);
    EXPECT_EQ(ret, 0) << request;
    char* text = nullptr;
    int len = 0;
    wtk_engsnt_get_result(engine, &text, &len);
    Json r(text ? cJSON_Parse(text) : nullptr, cJSON_Delete);
    EXPECT_NE(r, nullptr) << (text ? text : "(no result)");
    free(text);
    return r;
  }
  wtk_engsnt_cfg* cfg = nullptr;
  wtk_engsnt* engine = nullptr;
};

}  // namespace native_test

// One evaluation through the dispatcher, as the engine runs it: new, reset, start, the end of the
// audio, delete; evaluator kinds of the built-in tables run over request contexts built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wtk_post.h"
#include "wtk_pps.h"

namespace native_test {

// The code of the evaluation; -100 when the evaluator could not be made.
inline int RunPost(wtk_post_cfg* cfg, wtk_engsnt_param* param) {
  wtk_post* p = wtk_post_new(cfg, nullptr, param);
  EXPECT_NE(p, nullptr);
  if (!p) return -100;
  wtk_post_reset(p);
  wtk_post_start(p);
  const int code = wtk_post_feed(p, 1);
  EXPECT_EQ(wtk_post_delete(p), 0);
  return code;
}

struct JsonDel {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDel>;

// The kind of a type with its "post" keys read from text; loaded is the update's code.
struct PostKind {
  PostKind(int type, const char* post_keys) {
    EXPECT_EQ(wtk_post_cfg_init(&cfg, type, nullptr), 0) << type;
    file = wtk_cfg_file_new();
    if (*post_keys) {
      EXPECT_EQ(wtk_cfg_file_feed(file, post_keys, static_cast<int>(strlen(post_keys))), 0);
    }
    EXPECT_EQ(wtk_post_cfg_update_local(&cfg, file->main), 0);
    loaded = wtk_post_cfg_update_file(&cfg);
  }
  ~PostKind() {
    wtk_post_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
  int Run(wtk_engsnt_param* param) { return RunPost(&cfg, param); }
  wtk_post_cfg cfg;
  wtk_cfg_file* file;
  int loaded = -1;
};

// A request context with its reference record and the hvite slots, as the engine lays them out.
struct PostContext {
  PostContext() {
    heap = wtk_heap_new(4096);
    ref.answers = wtk_array_new(heap, 4, sizeof(double));
    ref.lm = wtk_array_new(heap, 4, sizeof(wtk_txtparser*));
    param.rank = 100;
    param.precision = 1;
    param.rateScale = 1;
    param.reference = &ref;
    param.align = &align;
    param.result = cJSON_CreateObject();
  }
  ~PostContext() {
    cJSON_Delete(param.result);
    if (parser) wtk_txtparser_delete(parser);
    if (ref.prons) wtk_str_hash_delete(ref.prons);
    wtk_heap_delete(heap);
  }
  void Reference(const char* text) {
    parser = wtk_txtparser_new2();
    ASSERT_EQ(wtk_txtparser_parse(parser, text, static_cast<int>(strlen(text))), 0);
    ref.parser = parser;
  }
  void Generated(const char* word) {
    if (!ref.prons) ref.prons = wtk_str_hash_new(16);
    auto* e = static_cast<wtk_prongen_entry*>(wtk_heap_zalloc(heap, sizeof(wtk_prongen_entry)));
    e->generated = 1;
    wtk_str_hash_add(ref.prons, word, static_cast<int>(strlen(word)), e);
  }
  // Runs kind on a new result object; the result text parsed back.
  const cJSON* Run(PostKind& kind) {
    cJSON_Delete(param.result);
    param.result = cJSON_CreateObject();
    rc = kind.Run(&param);
    char* text = cJSON_PrintUnformatted(param.result);
    parsed.reset(cJSON_Parse(text));
    free(text);
    return parsed.get();
  }
  wtk_heap* heap;
  wtk_pps_ref ref{};
  wtk_txtparser* parser = nullptr;
  wtk_post_align align{};
  wtk_engsnt_param param{};
  Json parsed;
  int rc = -100;
};

inline std::vector<std::string> Keys(const cJSON* o) {
  std::vector<std::string> k;
  for (const cJSON* c = o ? o->child : nullptr; c; c = c->next) k.push_back(c->string);
  return k;
}

// A number member; NaN would have come back as null.
inline double Num(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  EXPECT_TRUE(cJSON_IsNumber(v)) << key;
  return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

inline std::string Str(const cJSON* o, const char* key) {
  const char* s = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(o, key));
  return s ? s : "(none)";
}

}  // namespace native_test

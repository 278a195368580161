// One evaluation through the dispatcher, as the engine runs it: new, reset, start, the end of the
// audio, delete.
#pragma once

#include <gtest/gtest.h>

#include "wtk_post.h"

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

}  // namespace native_test

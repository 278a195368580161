// The extractor of the feature tests: built from a cfg text, its output queue drained.
#pragma once

#include <string>
#include <vector>

#include "wtk_parm.h"

namespace front_test {

// A failed cfg or a refused creation leaves parm null, so tests check it before feeding. Records
// drained here go back to the extractor, which therefore has to be alive.
struct Extractor {
  wtk_cfg_file* file = wtk_cfg_file_new();
  wtk_parm_cfg cfg;
  wtk_parm* parm = nullptr;
  wtk_queue out;
  explicit Extractor(const std::string& text, bool keep = false, wtk_dyn_array* vframes = nullptr) {
    wtk_parm_cfg_init(&cfg);
    wtk_queue_init(&out);
    if (wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())) != 0 ||
        wtk_parm_cfg_update_local(&cfg, file->main) != 0 || wtk_parm_cfg_update(&cfg) != 0)
      return;
    parm = wtk_parm_new(&cfg, nullptr, vframes);
    if (!parm) return;
    wtk_parm_set_output_queue(parm, &out);
    // The array of kept frames belongs to this fixture and not to the extractor.
    if (keep) parm->kept = wtk_dyn_array_new(64, sizeof(void*));
  }
  // Swaps in an empty array of another size, so it belongs before the first feed.
  void Keep(int slots) {
    wtk_dyn_array_delete(parm->kept);
    parm->kept = wtk_dyn_array_new(slots, sizeof(void*));
  }
  ~Extractor() {
    if (parm) {
      // Read out before the extractor goes, because the pointer is stored in it.
      wtk_dyn_array* kept = parm->kept;
      wtk_parm_delete(parm);
      wtk_dyn_array_delete(kept);
    }
    wtk_parm_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
  // Output vectors popped so far, each record handed back at once.
  std::vector<std::vector<float>> Drain() {
    std::vector<std::vector<float>> v;
    wtk_queue_node* n;
    while ((n = wtk_queue_pop(&out)) != nullptr) {
      wtk_feature* f = wtk_data_of(n, wtk_feature, q_n);
      // Vectors count from 1; the values are copied before the release lets the record be reused.
      v.emplace_back(f->out + 1, f->out + 1 + wtk_vector_size(f->out));
      wtk_feature_release(f);
    }
    return v;
  }
};

}  // namespace front_test

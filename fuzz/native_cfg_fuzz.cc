// The offline evaluator's cfg texts and resource archives. First byte even: the rest is a cfg
// text, parsed and read by the engine's cfg reader. Odd: the rest is a resource archive, loaded
// as the engine loads one (its "./cfg" and the resources it names), for the core type picked
// by the byte.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_files.h"
#include "sonalo/native/engine/wtk_engsnt_cfg.h"
#include "sonalo/native/toolkit/wtk_cfg.h"
#include "sonalo/native/toolkit/wtk_rbin.h"

namespace {

using vbx_fuzz::Folder;

void Text(const uint8_t* data, size_t size) {
  wtk_cfg_file* file = wtk_cfg_file_new();
  if (file == nullptr) return;
  if (wtk_cfg_file_feed(file, reinterpret_cast<const char*>(data), static_cast<int>(size)) == 0 && file->main) {
    wtk_engsnt_cfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    if (wtk_engsnt_cfg_init(&cfg, nullptr) == 0) {
      wtk_engsnt_cfg_update_local(&cfg, file->main);
      wtk_engsnt_cfg_clean(&cfg);
    }
  }
  wtk_cfg_file_delete(file);
}

void Archive(uint8_t type, const uint8_t* data, size_t size) {
  wtk_rbin* rb = wtk_rbin_new();
  if (rb != nullptr) {
    wtk_rbin_read_data(rb, reinterpret_cast<const char*>(data), static_cast<int>(size));
    wtk_rbin_find(rb, "./cfg", 5);
    wtk_rbin_delete(rb);
  }
  const std::string path = Folder() + "/res.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  wtk_engsnt_local_cfg local;
  std::memset(&local, 0, sizeof local);
  local.bin_fn = const_cast<char*>(path.c_str());
  local.eval_type = const_cast<char*>(wtk_engsnt_type_name((type >> 1) % WTK_ENGSNT_NTYPES));
  if (wtk_engsnt_cfg* cfg = wtk_engsnt_bin_new_cfg(&local, nullptr)) wtk_engsnt_cfg_delete(cfg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Paths an input names are read below the folder.
  if (chdir(Folder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  if (data[0] & 1) {
    Archive(data[0], data + 1, size - 1);
  } else {
    Text(data + 1, size - 1);
  }
  return 0;
}

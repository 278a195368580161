// Allocation k of one engine cycle fails, for k = 0, 1, 2, ... until a cycle sees no failure.
// Built with AddressSanitizer: a crash, a double free or a leak fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "snl_mem.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_cfg.h"
#include "wtk_engsnt.h"
#include "wtk_rbin.h"

namespace {

const char kRequest[] = "{\"refText\":\"hello\"}";

// Stops the injection; true when the armed failure happened.
bool Disarm(bool* done) {
  static bool fired;
  if (!*done) fired = snl_mem_fail_thread_alloc(-1) == -1;
  *done = true;
  return fired;
}

// Every step either succeeds or fails with a code; returns false when a step failed.
bool Cycle(const std::string& cfg_path, bool* disarmed) {
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(cfg_path.c_str(), nullptr);
  if (!cfg) return false;
  bool ok = true;
  wtk_engsnt* e = wtk_engsnt_new(cfg);
  if (e) {
    std::string pcm(640, '\1');
    ok &= wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1) == 0;
    ok &= wtk_engsnt_feed(e, 0, pcm.data(), static_cast<int>(pcm.size())) == 0;
    ok &= wtk_engsnt_feed(e, 1, nullptr, 0) == 0;
    char* text = nullptr;
    ok &= wtk_engsnt_get_result(e, &text, nullptr) == 0;
    free(text);
    wtk_engsnt_reset(e);
    // After reset the engine works again, whatever failed before.
    Disarm(disarmed);
    EXPECT_EQ(wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1), 0);
    EXPECT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
    wtk_engsnt_delete(e);
  } else {
    ok = false;
  }
  wtk_engsnt_cfg_delete(cfg);
  return ok;
}

TEST(FaultInjection, EngineCycleFailsCleanly) {
  vbx_fixtures::TempDir root("native_fault");
  native_resources::ResourceSpec spec;
  spec.main_cfg = "res_version=r1;pps={a=1;b=[x,y];c={d=\"e f\";};};\n";
  spec.common_items = {{"./share_rc/cfg", "x=1;"}};
  auto folder = native_resources::WriteResourceSet(root.path(), spec);
  int k = 0;
  for (;; ++k) {
    snl_mem_fail_thread_alloc(k);
    bool disarmed = false;
    bool ok = Cycle(folder.cfg, &disarmed);
    bool fired = Disarm(&disarmed);
    if (!fired) {
      EXPECT_TRUE(ok);
      break;
    }
    ASSERT_LT(k, 100000);
  }
  EXPECT_GT(k, 20);
}

// The toolkit pieces with their own allocations: cfg parsing with includes and an archive round trip.
TEST(FaultInjection, CfgAndArchiveFailCleanly) {
  vbx_fixtures::TempDir root("native_fault");
  vbx_fixtures::WriteFile(root / "inc.cfg", "z=${pwd};q=[1,2,3];");
  std::string text = "a=1;b=${a}2;s={#include \"" + root.path() + "/inc.cfg\";\nt=\"\\x41\";};";
  vbx_fixtures::WriteFile(root / "list", "inc.cfg\n");
  for (int k = 0;; ++k) {
    snl_mem_fail_thread_alloc(k);
    wtk_cfg_file* cfg = wtk_cfg_file_new();
    if (cfg) wtk_cfg_file_feed(cfg, text.data(), static_cast<int>(text.size()));
    wtk_cfg_file_delete(cfg);
    wtk_rbin* rb = wtk_rbin_new();
    if (rb && wtk_rbin_read_list(rb, (root / "list").c_str()) == 0) wtk_rbin_write(rb, root.path().c_str(), (root / "a.bin").c_str());
    wtk_rbin_delete(rb);
    rb = wtk_rbin_new();
    if (rb && wtk_rbin_read(rb, (root / "a.bin").c_str()) == 0) wtk_rbin_extract(rb, (root / "out").c_str());
    wtk_rbin_delete(rb);
    if (snl_mem_fail_thread_alloc(-1) != -1) break;
    ASSERT_LT(k, 100000);
  }
}

}  // namespace

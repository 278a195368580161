// The client's start under a file-size limit (ulimit -f, limits.conf fsize): a write past it
// fails like one on a full disk instead of ending the process by SIGXFSZ.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/fixtures/files.h"
#include "vbxclient/browser/browser_process.h"

namespace {

TEST(BrowserStartupLimits, AWritePastTheFileSizeLimitFailsLikeAFullDisk) {
  vbx_fixtures::TempDir dir("vbx_startup_limits");
  const std::string problem = vbx_fixtures::WritePastFileSizeLimitAfter(
      [] {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        char program[] = "vbxclient", version[] = "--version";
        char* argv[] = {program, version, nullptr};
        RunBrowserProcess(2, argv);
      },
      dir.path() + "/big");
  EXPECT_EQ(problem, "");
}

}  // namespace

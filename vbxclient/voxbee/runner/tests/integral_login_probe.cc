// Logs user <id> in on the application folder <dir> as far as the points manager is concerned:
// runs LoadIntegralInfo once and prints "1" or "0". Run under faketime and TZ by the tests.
#include <cstdio>
#include <cstdlib>

#include "vbxclient/voxbee/runner/vbx_runner.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(argv[1]));
  runner.SetCurUserId(std::atoi(argv[2]));
  runner.SetLoginUuid("login-uuid");
  runner.SetVbxAccessToken("access-token");
  std::printf("%d\n", runner.integral().LoadIntegralInfo() ? 1 : 0);
  runner.SetCurUserId(-1);
  return 0;
}

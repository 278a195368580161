// The school-service double as a program: serves the demo fixture until SIGINT or SIGTERM.
//   vbx_school_service [--host 127.0.0.1] [--port 0]
// Prints the base address on the first line of its output.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/school_service/school_service.h"

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--host") == 0) host = argv[i + 1];
    else if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start

  school_service::SchoolService service;
  if (!service.Start(host, port)) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::printf("http://%s:%d/\n", host.c_str(), service.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  service.Stop();
  for (const std::string& problem : service.Problems()) std::fprintf(stderr, "%s\n", problem.c_str());
  return 0;
}

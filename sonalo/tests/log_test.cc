#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sonalo/common/snl_log.h"
#include "testing/fixtures/files.h"

namespace {

TEST(SonaloLog, UploadRequests) {
  struct Case {
    std::string line, target, body;
  };
  const Case cases[] = {
      {"hello", "?eid=9&est=9&applicationId=k&uid=comm_sdk", "hello"},
      {"eid:1 est:7 log:{\"body\":{}}\r\n", "?eid=1&est=7&applicationId=k&uid=comm_sdk", "log:{\"body\":{}}\r\n"},
  };
  for (const auto& k : cases) {
    char* req = nullptr;
    size_t len = 0;
    ASSERT_EQ(snl_log_parse_line("http://logs.test:8080/bus", "k", k.line.data(), k.line.size(), &req, &len), 0);
    std::string r(req, len);
    free(req);
    EXPECT_EQ(r, "POST http://logs.test:8080/bus" + k.target + " HTTP/1.0\r\nHost: logs.test:8080\r\n"
                 "Connection: keep-alive\r\nContent-type: application/json\r\nContent-Length: " +
                     std::to_string(k.body.size()) + "\r\n\r\n" + k.body);
  }
}

TEST(SonaloLog, OutputFileIsTheUsersOwn) {
  vbx_fixtures::TempDir dir("sonalo_log");
  std::string path = dir / "a.log";
  FILE* f = snl_log_open_output(path.c_str());
  ASSERT_NE(f, nullptr);
  fclose(f);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string link = dir / "link.log";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(snl_log_open_output(link.c_str()), nullptr);  // never through a link
  EXPECT_EQ(snl_log_open_output(dir.path().c_str()), nullptr);  // not a regular file
}

}  // namespace

/*
 * Tests the log in three parts: the HTTP request made from a log line, the opening of the output
 * file, and the replay of lines spooled on disk. The first two call one function and look at its
 * result. The third starts the whole log against a local server and then inspects the spool folder
 * once the log has been shut down.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sonalo/common/snl_log.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/loopback.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"

namespace {

// A leading "eid:1 est:7 " moves from the line into the query; a line without it gets 9 for both.
// The rest is the body, line end included, so the content length is 5 for the first case and 17
// for the second.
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
    // The request is allocated for the caller, who frees it.
    free(req);
    EXPECT_EQ(r, "POST http://logs.test:8080/bus" + k.target + " HTTP/1.0\r\nHost: logs.test:8080\r\n"
                 "Connection: keep-alive\r\nContent-type: application/json\r\nContent-Length: " +
                     std::to_string(k.body.size()) + "\r\n\r\n" + k.body);
  }
}

// The output file is readable and writable by its owner alone, and a path that is a link or a
// folder gives NULL.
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

// A replay that stops early (at an empty record) leaves the unsent rest as the spool, whole; where
// the rest cannot be written (a full disk), the spool stays as it was, never a part of it.
TEST(SonaloLog, AReplayCutShortLeavesAWholeSpool) {
  vbx_fixtures::TempDir dir("sonalo_spool");
  // Sends the log's data folder into the temporary directory, away from the user's real spool.
  vbx_fixtures::ScopedEnv xdg("XDG_DATA_HOME", dir.path());
  const std::filesystem::path folder = dir / "snlengine";
  std::filesystem::create_directory(folder);
  const std::string spool = folder / "snl_agn.log";
  std::string rest;
  for (int i = 0; i < 2000; ++i) rest += "::line " + std::to_string(i) + "\n";
  // Records start with "::". The second one is empty and stops the replay, which leaves exactly
  // rest unsent.
  const std::string old = "::first\n::\n" + rest;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full disk" : "room");
    // Written anew in each pass, since the pass before has changed or consumed it.
    ASSERT_TRUE(vbx_fixtures::WriteFile(spool, old));
    sonalo_cloud::LogServer server;
    {
      std::optional<vbx_fixtures::FileSizeLimit> limit;
      // Half of rest is 11445 of its 22890 bytes, so writing the remainder back fails midway, as
      // on a full disk.
      if (full) limit.emplace(static_cast<long long>(rest.size() / 2));
      // Starts the replay. The limit is already in force at this point and ends only after
      // snl_log_deinit.
      ASSERT_EQ(snl_log_init(nullptr, server.Url().c_str(), "k", 0, 1), 0);
      const bool sent = vbx_fixtures::WaitFor(
          [&] {
            // The record marker is not part of what is sent.
            for (const auto& post : server.Requests())
              if (post.body == "first\n") return true;
            return false;
          },
          10);
      snl_log_deinit();
      // Checked only after the log is shut down, so that a failure here does not leave it running.
      ASSERT_TRUE(sent);
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    if (full) {
      const std::string left = vbx_fixtures::ReadFile(spool);
      EXPECT_TRUE(left == old) << left.size() << " bytes of " << old.size();
      // The unfinished copy has to be gone as well, with the old spool as the only file.
      EXPECT_EQ(names, std::vector<std::string>{"snl_agn.log"});
    } else {
      // Later replays may have sent more of it meanwhile, record by record.
      const std::string left = vbx_fixtures::ReadFile(spool);
      // What is left must be an end piece of rest that begins at a record, or nothing.
      EXPECT_TRUE(rest.ends_with(left) && (left.empty() || left.starts_with("::line "))) << left.substr(0, 40);
      EXPECT_LE(names.size(), 1u);
    }
  }
}

}  // namespace

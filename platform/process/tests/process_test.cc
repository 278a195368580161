/*
 * Runs small real programs through Run, Start and Wait and checks the Result they give. The
 * programs are named by absolute path, except for the one case that searches PATH. The time-out
 * cases use real time, with sleeps far longer than their limits.
 */
#include "platform/process/process.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

process::Options Capture() {
  process::Options o;
  o.capture_output = true;
  return o;
}

TEST(ProcessTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // A shell would expand $HOME and * and split at the semicolon; echo prints them as given.
  process::Result r = process::Run("/bin/echo", {"a b", "$HOME", "; rm -rf x", "*"}, Capture());
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "a b $HOME ; rm -rf x *\n");
}

TEST(ProcessTest, ExitCodesErrorOutputAndStdinFromDevNull) {
  struct Case {
    std::string script;
    int exit_code;
    std::string output;
  } cases[] = {
      {"exit 3", 3, ""},
      {"echo err >&2; exit 0", 0, "err\n"},
      {"cat; echo done", 0, "done\n"},  // stdin is empty, cat ends at once
  };
  for (const Case& c : cases) {
    process::Result r = process::Run("/bin/sh", {"-c", c.script}, Capture());
    EXPECT_TRUE(r.started) << c.script;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r.output, c.output) << c.script;
    EXPECT_FALSE(r.timed_out);
  }
}

TEST(ProcessTest, TimeOutKillsTheProgram) {
  auto start = std::chrono::steady_clock::now();
  process::Options o = Capture();
  o.timeout = 200ms;
  // exec puts sleep in the shell's own process, so the signal sent to that pid ends the sleep
  // itself.
  process::Result r = process::Run("/bin/sh", {"-c", "echo begun; exec sleep 30"}, o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exit_code, -1);
  // Output read before the time-out is kept.
  EXPECT_EQ(r.output, "begun\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ProcessTest, MissingProgramIsNotStarted) {
  EXPECT_FALSE(process::Run("/nonexistent/program", {}).started);
  EXPECT_FALSE(process::Start("/nonexistent/program", {}).has_value());
  process::Options o;
  o.search_path = true;
  EXPECT_TRUE(process::Run("true", {}, o).started);
}

TEST(ProcessTest, StartRunsInTheWorkingFolderAndWaitReaps) {
  vbx_fixtures::TempDir temp("vbx_proc");
  const fs::path dir = temp.path();
  process::Options o;
  o.working_dir = dir.string();
  auto pid = process::Start("/bin/sh", {"-c", "pwd > here.txt"}, o);
  ASSERT_TRUE(pid.has_value());
  // Waiting first makes sure the shell has finished before the file is looked for.
  process::Result r = process::Wait(*pid, 5s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "here.txt"));
  auto sleeper = process::Start("/bin/sleep", {"30"});
  ASSERT_TRUE(sleeper.has_value());
  EXPECT_TRUE(process::Wait(*sleeper, 50ms).timed_out);
  // Signal 0 only asks whether the pid exists. A killed child that was not reaped would remain as
  // a zombie, and kill would return 0.
  EXPECT_NE(kill(*sleeper, 0), 0);  // killed and reaped
}

}  // namespace

// The client with the real companion in its program folder, under the X server: it logs in
// against the school-service double, its page sends the exam messages, and the companion backs
// up, uploads and reports; closing the client ends the roles and then the guard.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <thread>
#include <optional>
#include <sstream>

#include "VbxExamProtect/tests/companion_env.h"
#include "platform/process/process.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/process.h"
#include "testing/object_store/object_store.h"
#include "testing/school_service/school_service.h"

namespace {

namespace fs = std::filesystem;
using companion_test::CompanionTest;
using companion_test::WaitFor;
using namespace std::chrono_literals;
using vbx_fixtures::ChildProcesses;

// Builds the page as one raw string, with the program folder spliced in twice as plain text inside
// single-quoted script strings, so a folder name with a quote or backslash would break the script.
// The steps start from the login callback whether the login succeeded or not. Each step schedules
// the next after 1500 ms, and the last after 3000 ms: with six steps the window closes about 4 x
// 1.5 + 3 = 9 seconds after the login.
std::string Page(const std::string& app) {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>exam</title></head><body><script>
function report(what) { console.log('exam-page: ' + what); }
function send(id, record) { app.sendExamMessage(id, JSON.stringify(record)); }
window.addEventListener('load', function() {
  var key = app.setMessageCallback('JsExt.NetLogin', function(name, args) {
    report('login: ' + (args[0] === true ? 'ok' : 'failed'));
    app.removeMessageCallback(key);
    // The client delivers its exam messages on two pool threads: one at a time keeps their order.
    var steps = [
      function() { send(10, {testId: 33, testType: 2, testItemCount: 1}); },
      function() { send(101, {testId: 33, itemId: '5', filePath: ')" + app + R"(/exam_in/a1.wav'}); },
      function() { send(11, {testId: 33}); },
      function() {
        send(110, {userId: 10086, unitType: '1', unitId: '88', senId: '3', wavFileName: 'rec1',
                   datFileName: ')" + app + R"(/unit_zip_dl/1/88/engine.dat', score: 85.5, evalType: 2, spendTime: 4300,
                   recordId: 'r-1'});
      },
      function() { report('sent'); },
      function() { window.close(); }];
    var next = 0;
    (function step() {
      steps[next++]();
      if (next < steps.length) setTimeout(step, next == steps.length - 1 ? 3000 : 1500);
    })();
    return true;
  });
  app.sendMessage(key, ['student', 'secret1', false, 0]);
});
</script></body></html>)";
}

class ClientWithCompanion : public CompanionTest {
 protected:
  // The client when a check failed; its companion then ends by itself (the frame checks), and
  // whatever else is left is killed.
  void TearDown() override {
    // The client's program lies in the same folder as the companion's, so the wait in the base
    // class would count a live client as a companion left over. It has to be killed first.
    if (client_ && kill(*client_, 0) == 0) kill(*client_, SIGKILL);
    CompanionTest::TearDown();
    // Comes after the base class's wait, so that a companion still gets its time to end by itself
    // and one that doesn't is reported, not silently killed here.
    for (pid_t left : ChildProcesses()) kill(left, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  // Holds a value only while the client is not yet waited for. The test resets it afterwards, so
  // that TearDown can't signal a process number the system has given to something else.
  std::optional<pid_t> client_;
};

TEST_F(ClientWithCompanion, ExamMessagesAreBackedUpUploadedAndReported) {
  if (!getenv("DISPLAY")) GTEST_FAIL() << "no X display";
  const std::string root = temp_.path();
  fs::create_directories(app_ + "/renderer");
  fs::create_directories(app_ + "/web");
  fs::create_directories(app_ + "/exam_in");
  fs::create_directories(root + "/config/VbxTest");
  // Both programs are copied, not linked: /proc/<pid>/exe names the resolved file, and
  // CompanionProcesses finds only programs whose resolved path lies in the test's folder.
  fs::copy_file(VBXCLIENT_EXE, app_ + "/vbxclient");
  fs::copy_file(VBX_EXAMPROTECT_PROGRAM, app_ + "/VbxExamProtect");
  fs::create_directory_symlink(VBXRENDERER_DIR, app_ + "/renderer/extension");
  vbx_fixtures::WriteFile(app_ + "/web/index.html", Page(app_));
  const std::string spoken = root + "/spoken.wav";
  ASSERT_EQ(vbx_fixtures::Speak("one two three", root + "/raw.wav"), 0);
  ASSERT_EQ(vbx_fixtures::RunProgram({"sox", root + "/raw.wav", "-r", "16000", "-c", "1", "-b", "16", spoken}), 0);
  fs::copy_file(spoken, app_ + "/exam_in/a1.wav");
  fs::create_directories(app_ + "/unit_zip_dl/1/88");
  // The same text is expected in the bucket at the end, which shows that the data file arrives
  // there unconverted.
  vbx_fixtures::WriteFile(app_ + "/unit_zip_dl/1/88/engine.dat", "engine data");
  // A result the client left unsent in the user's database.
  ASSERT_EQ(vbx_fixtures::RunProgram(
                {"sqlite3", app_ + "/10086.db",
                 "CREATE TABLE vbx_evaluationScore(_ID INTEGER PRIMARY KEY, paperId INTEGER NOT NULL, paperScore REAL "
                 "NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, reportContent TEXT, evalTime TEXT, "
                 "isUploaded INTEGER, isDel INTEGER, testId INTEGER, answer TEXT, resultContent TEXT, uuid TEXT, "
                 "machineId TEXT, vbxAccessToken TEXT);"
                 "INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,evalScoreDetail,reportContent,evalTime,"
                 "isUploaded,isDel,testId,resultContent,uuid,machineId,vbxAccessToken) VALUES(501,100,77.5,'d','r',"
                 "'2026-12-19 08:00:00',0,0,9,'c','uu-501','M','tok');"}),
            0);

  // The store and the service are started before the settings are written, because their addresses
  // are known only then.
  object_store::ObjectStore store;
  ASSERT_TRUE(store.Start());
  store.AddAccount("AKID", "AKSECRET");
  store.AddBucket("exams");
  school_service::Fixture fixture = school_service::Fixture::Demo();
  // Account, key and bucket joined by "@"; the three have to match what was just added to the
  // store, or the uploads are refused.
  fixture.users[0].ossInfo = "AKID@AKSECRET@exams";
  school_service::SchoolService service(fixture);
  ASSERT_TRUE(service.Start());
  // The stream is a temporary, closed at the end of this statement, so the settings are complete
  // on disk before the client starts.
  std::ofstream(root + "/config/VbxTest/settings.conf")
      << "ServerUrl=" << service.BaseUrl() << "\nApiUrl=" << service.BaseUrl() << "\nOssEndpointHost=http://"
      << store.Endpoint() << "\n";
  for (auto [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                           {"XDG_CACHE_HOME", "xcache"}})
    setenv(name, (root + "/" + sub).c_str(), 1);
  // Makes this process the new parent of descendants whose own parent has ended. Without it the
  // companions would leave the test's process tree when the client exits, and the check for
  // remaining children would pass while they still ran.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  process::Options options;
  options.working_dir = root;
  // The client empties its temp folder at its start; the recording of the evaluation log is put
  // (back) there until the test ends.
  std::atomic<bool> stop{false};
  // Looks every 50 ms and copies only when the folder is there and the recording is not. The copy
  // reports through the error code, since the client may remove the folder between the check and
  // the copy.
  std::thread keeper([&] {
    std::error_code ec;
    while (!stop) {
      if (fs::is_directory(app_ + "/temp") && !fs::exists(app_ + "/temp/rec1.wav"))
        fs::copy_file(spoken, app_ + "/temp/rec1.wav", ec);
      std::this_thread::sleep_for(50ms);
    }
  });
  // Stops and joins the thread on every way out of the test, also when an ASSERT returns early;
  // destroying a thread that is still joinable would end the whole test program. It is declared
  // after the flag and the thread, so it is destroyed before them.
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      thread.join();
    }
  } join{stop, keeper};
  client_ = process::Start(app_ + "/vbxclient", {}, options);
  ASSERT_TRUE(client_);
  const std::string console = app_ + "/console.log";
  // The page's own report is read from the client's console log; a failed login is logged with
  // another word and so runs into the time limit.
  ASSERT_TRUE(WaitFor([&] { return vbx_fixtures::ReadFile(console).find("exam-page: login: ok") != std::string::npos; },
                      90s))
      << vbx_fixtures::ReadFile(console);


  // The page closes the client; the roles finish their work and end, then the guard.
  process::Result ended = process::Wait(*client_, 90s);
  client_.reset();
  EXPECT_FALSE(ended.timed_out);
  EXPECT_TRUE(WaitFor([] { return ChildProcesses().empty(); }, 120s)) << ChildProcesses().size() << " processes left";

  // Waits up to 10 seconds for a locked database. The output keeps its final newline, which the
  // comparisons below count on.
  auto sqlite = [&](const std::string& sql) {
    return vbx_fixtures::ProgramOutput({"sqlite3", "-cmd", ".timeout 10000", app_ + "/examination.db", sql});
  };
  const std::string recording = sqlite("SELECT filePath || '|' || fileUploadDir || '|' || isUploaded FROM exam_notevaluate;");
  ASSERT_NE(recording.find("|2\n"), std::string::npos) << recording;
  // The second column starts after the first "|", and a UUID in text form has 36 characters: 32
  // hex digits and 4 hyphens. A "|" in the file path would shift the cut.
  const std::string uuid = recording.substr(recording.find('|') + 1, 36);
  // The numbers come from the page's messages: test 33, type 2, item 5, with the logged-in user
  // 10086. The recording's name keeps its .wav and gains .mp3.
  EXPECT_TRUE(store.Object("exams", "exam_not_evaluate/33/10086/" + uuid + "/10086@33@2@5@a1.wav.mp3").has_value());
  const std::string log =
      sqlite("SELECT wavOSSStatus, datOSSStatus, wavdatStatus, evalStatus, recordId FROM exam_evaluationlog;");
  // The whole output is compared, so a second row for the one message would fail as well.
  EXPECT_EQ(log, "1|1|1|1|r-1\n");
  // Taking the file name drops the folder but not the newline: "x.mp3\n" has 6 characters, and the
  // lookups below cut it to 5. An empty column would leave the newline alone, hence the check for
  // more than one character.
  const std::string mp3 = fs::path(sqlite("SELECT wavFileName FROM exam_evaluationlog;")).filename().string();
  const std::string dat = fs::path(sqlite("SELECT datFileName FROM exam_evaluationlog;")).filename().string();
  ASSERT_GT(mp3.size(), 1u);
  ASSERT_GT(dat.size(), 1u);
  EXPECT_TRUE(store.Object("exams", "debugData/" + mp3.substr(0, mp3.size() - 1)).has_value()) << mp3;
  EXPECT_EQ(store.Object("exams", "debugData/" + dat.substr(0, dat.size() - 1)).value_or(""), "engine data");
  EXPECT_FALSE(service.RequestsTo("vbxInterface/action/addEvaluationDebugData.do").empty());
  EXPECT_FALSE(service.RequestsTo("vbxInterface/action/addEvaluationLog.do").empty());
  auto results = service.RequestsTo("vbxGate/api/data/test/submitTestResult");
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back().Param("paperId"), "501");
  // The row put into the user's database with isUploaded 0 has been copied to the companion's own
  // database and is marked 2 there after the sending.
  EXPECT_EQ(sqlite("SELECT paperId, isUploaded FROM exam_evaluationscore;"), "501|2\n");
  // With every process ended, no window endpoint may remain in the private runtime folder; the
  // names of those left are printed.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(runtime_ + "/vbx-windows")) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

}  // namespace

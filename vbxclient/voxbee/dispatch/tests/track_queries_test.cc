// The score queries that hand over recordings, from a page of ours: recordings made by espeak-ng
// and sox in "temp", the staged MP3 files checked by ffprobe and cmp, rows read back by sqlite3.
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/dispatch/tests/track_queries_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

const std::string kBad = "fail:-1:参数错误，成绩写入失败";

// Unit type 41 stages "files" as the single track: the folder emptied, the MP3 encoded straight
// into it, the local copy beside, one row per user and unit; a re-recording replaces both copies.
TEST_F(TrackQueriesTest, CartoonScoreStagesItsRecording) {
  const double seconds = Record("k1", "I like reading books in the morning.");
  fs::create_directories(app_dir_ + "/task_wav_up/k1/keep");
  std::ofstream(app_dir_ + "/task_wav_up/k1/old.mp3") << "old";
  const std::string params = "JSON.stringify({resultUuid: '', objId: 40, unitId: 5, unitType: 41, actionType: 7, "
                             "score: 85.56, state: 1, fileNo: 2, files: ";
  Lines got = Query("Score.SaveKaTongScore", params + "'k1'})");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 3u + 36u) << got[0];
  const std::string name = "k1@10321@0@k1@855@1@0.mp3";
  EXPECT_EQ(Staged(), (Lines{"film_wav_dl/" + name, "task_wav_up/k1/" + name}));
  EXPECT_TRUE(fs::is_directory(app_dir_ + "/task_wav_up/k1/keep"));
  ExpectTrackOf(app_dir_ + "/task_wav_up/k1/" + name, seconds);
  EXPECT_TRUE(Same(app_dir_ + "/task_wav_up/k1/" + name, app_dir_ + "/film_wav_dl/" + name));
  EXPECT_EQ(UserSql("SELECT userId, unitId, publicName, publicType, mp3File, fraction, isPublished, isReady, sendData, "
                    "isDel, unitType, resultUuid IS NULL, length(taskTime) FROM vbx_filmsharedtrack"),
            "10321|5|Lily|0|" + Base() + name + "|85.5|0|1|0@k1@855@1@0|0|41|1|14\n");
  EXPECT_EQ(UserSql("SELECT actionType, fraction, instr(sendData, '" + Base() + name + "') > 0 FROM vbx_resultlist"),
            "0|85.5|1\n");
  EXPECT_EQ(runner::UploadShowMsg(), 1);

  // The same name recorded again replaces both copies; the same unit with another key keeps one row.
  const double again = Record("k1", "Yes.");
  EXPECT_EQ(Query("Score.SaveKaTongScore", params + "'k1'})"), Lines{"ok:"});
  ExpectTrackOf(app_dir_ + "/film_wav_dl/" + name, again);
  EXPECT_TRUE(Same(app_dir_ + "/task_wav_up/k1/" + name, app_dir_ + "/film_wav_dl/" + name));
  Record("k2", "Good morning.");
  EXPECT_EQ(Query("Score.SaveKaTongScore", params.substr(0, params.find("score")) + "score: -1.25, state: 1, "
                                                                                   "fileNo: 2, files: 'k2'})"),
            Lines{"ok:"});
  EXPECT_EQ(UserSql("SELECT count(*), sendData, fraction FROM vbx_filmsharedtrack"), "1|0@k2@-12@1@0|-1.2\n");

  // Other unit types touch no file and pass the page's empty sendData on.
  const Lines before = Staged();
  EXPECT_EQ(Query("Score.SaveKaTongScore", "JSON.stringify({resultUuid: '', objId: 41, unitId: 6, unitType: 5, "
                                           "actionType: 7, score: 90, state: 1, fileNo: 2, files: 'k1'})")
                .at(0).size(), 39u);
  EXPECT_EQ(Staged(), before);
  EXPECT_EQ(UserSql("SELECT sendData FROM vbx_resultlist WHERE objId = 41"), "\n");
}

// A key that is no plain name refuses the query before anything is staged or written.
TEST_F(TrackQueriesTest, KeysThatAreNoPlainNameAreRefused) {
  Record("k1", "Hello.");
  MakeBlank();
  const std::string result = "resultUuid: '', objId: 40, unitId: 5, unitType: 41, actionType: 0, score: 1, "
                             "state: 0, fileNo: 0, ";
  const std::string paper = "resultUuid: '', objId: 40, unitId: 5, unitType: 9, actionType: 77777, score: 1, "
                            "state: 99, fileNo: 0, taskId: 3, mp3Receobjstr: ";
  const char* keys[] = {"''", "'.'", "'..'", "'a/b'", "'a\\\\b'", "'../k1'", "'a\\u0000b'"};
  for (const char* key : keys) {
    EXPECT_EQ(Query("Score.SaveKaTongScore", "JSON.stringify({" + result + "files: " + key + "})"), Lines{kBad}) << key;
    if (std::string(key) == "''") continue;  // an empty list key is skipped
    const std::string list = std::string("[{itemWavUrl: 'k1', userscore: 1}, {itemWavUrl: ") + key + "}]";
    EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", "JSON.stringify({" + paper + list + "})"), Lines{kBad}) << key;
    EXPECT_EQ(Query("Score.SaveTingShuoScore", "JSON.stringify({mp3Receobjstr: [{mp3: 'k1'}, {mp3: " +
                                                   std::string(key) + "}]})"),
              Lines{kBad})
        << key;
  }
  // In the exam form the element's resultUuid owns the folder; its recId is part of the name.
  for (const char* element : {"{mp3: 'k1', resultUuid: '', recId: 'r'}", "{mp3: 'k1', resultUuid: '..', recId: 'r'}",
                              "{mp3: 'k1', resultUuid: 'u1', recId: 'r/x'}"})
    EXPECT_EQ(Query("Score.SaveTingShuoTestScore", "JSON.stringify({" + paper + "[" + element + "]})"), Lines{kBad})
        << element;
  EXPECT_EQ(Staged(), Lines{});
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist"), "0\n");
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_filmsharedtrack"), "0\n");
}

// A listening paper stages each element through temp/<key>1.wav, found again by its tag; a
// placeholder copy never replaces a file, a fresh encoding does; nothing to copy writes no row.
TEST_F(TrackQueriesTest, PaperRecordingsAreElementTracks) {
  MakeBlank();
  const std::string paper = "JSON.stringify({resultUuid: '', objId: 1, unitId: 8, unitType: 22, actionType: 0, "
                            "score: 50, state: 0, fileNo: 0, mp3Receobjstr: ";
  EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", paper + "{}})"), Lines{kBad});
  EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", paper + "[]})"), Lines{"ok:"});
  EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord",
                  paper + "[{itemWavUrl: ''}, 7, {itemWavUrl: 'k3', userscore: 77.77}]})"),
            Lines{"ok:"});
  const std::string name = "k3@10321@0@k3@0@1@0.mp3";
  EXPECT_EQ(Staged(), (Lines{"film_wav_dl/" + name, "task_wav_up/k3/" + name}));
  EXPECT_TRUE(Same(app_dir_ + "/blank.mp3", app_dir_ + "/film_wav_dl/" + name));
  EXPECT_TRUE(Same(app_dir_ + "/blank.mp3", app_dir_ + "/task_wav_up/k3/" + name));
  EXPECT_EQ(UserSql("SELECT unitId, fraction, isPublished, isReady, sendData, resultUuid, mp3File, unitType "
                    "FROM vbx_filmsharedtrack"),
            "8|77.77|1|1|0@k3@0@1@0||" + Base() + name + "|22\n");

  const double seconds = Record("k3", "The cat sat on the mat.");
  EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", paper + "[{itemWavUrl: 'k3', userscore: 60}]})"), Lines{"ok:"});
  ExpectTrackOf(app_dir_ + "/task_wav_up/k3/" + name, seconds);
  ExpectTrackOf(app_dir_ + "/film_wav_dl/" + name, seconds);
  EXPECT_EQ(UserSql("SELECT count(*), fraction FROM vbx_filmsharedtrack"), "1|60.0\n");

  fs::remove(app_dir_ + "/blank.mp3");
  EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", paper + "[{itemWavUrl: 'k9', userscore: 1}]})"), Lines{"ok:"});
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_filmsharedtrack"), "1\n");
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist"), "0\n");
}

// A recording whose MP3 is cut (a full disk) is no track: the query answers failure naming the file
// that found no room, and no file or row is left for the queue. A placeholder copy cut so is named
// too: the copy keeps its reason (EFBIG, ENOSPC) where the library's copy says only EIO.
TEST_F(TrackQueriesTest, ARecordingCutOnAFullDiskIsAFailure) {
  Record("k1", "I like reading books in the morning and in the evening.");
  ASSERT_TRUE(vbx_fixtures::WriteFile(app_dir_ + "/blank.mp3", std::string(40000, 'b')));
  auto cartoon = [](const char* key) {
    return std::string("JSON.stringify({resultUuid: '', objId: 40, unitId: 5, unitType: 41, actionType: 7, "
                       "score: 85.56, state: 1, fileNo: 2, files: '") + key + "'})";
  };
  auto paper = [](const char* key) {
    return std::string("JSON.stringify({resultUuid: '', objId: 1, unitId: 8, unitType: 22, actionType: 0, "
                       "score: 50, state: 0, fileNo: 0, mp3Receobjstr: [{itemWavUrl: '") + key + "', userscore: 60}]})";
  };
  const struct {
    const char* query;
    std::string params;
    long long room;
    const char* ending;
  } cases[] = {
      {"Score.SaveKaTongScore", cartoon("k1"), 4096, ".mp3: File too large"},
      {"Score.SaveTingLiTaotiRecord", paper("k1"), 4096, ".wav: File too large"},
      // No recording: the placeholder is copied.
      {"Score.SaveKaTongScore", cartoon("k9"), 8192, ": File too large"},
      {"Score.SaveTingLiTaotiRecord", paper("k9"), 8192, ": File too large"},
  };
  for (const auto& c : cases) {
    Lines got;
    {
      vbx_fixtures::FileSizeLimit full(c.room);
      got = Query(c.query, c.params);
    }
    ASSERT_EQ(got.size(), 1u) << c.params;
    EXPECT_TRUE(got[0].starts_with("fail:-1:无法写入 " + app_dir_ + "/")) << got[0];
    // The file named is the one the save makes, not its scratch copy.
    EXPECT_TRUE(got[0].ends_with(c.ending)) << got[0];
    EXPECT_EQ(got[0].find(".part"), std::string::npos) << got[0];
    EXPECT_EQ(Staged(), Lines{}) << c.params;
  }
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_filmsharedtrack"), "0\n");
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_resultlist"), "0\n");
}

// A test paper: 77777 with state 99 stages the exam form under each element's resultUuid and
// saves under taskId; another state switches to the plain form and action type 0; 66666 keeps objId.
TEST_F(TrackQueriesTest, TestPaperActionTypes) {
  Record("m1", "One.");
  Record("m2", "Two.");
  const std::string head = "JSON.stringify({resultUuid: '', objId: 70, unitId: 9, unitType: 31, score: 85.56, "
                           "fileNo: 1, taskId: 12, ";
  struct Case {
    std::string members;
    Lines staged;
    std::string row;  // objId|actionType|state|fraction of the saved result
  } cases[] = {
      {"actionType: 77777, state: 99, mp3Receobjstr: [{mp3: 'm1', resultUuid: 'u1', recId: 'r1'}, {mp3: ''}]",
       {"film_wav_dl/u1@10321@r1@m1@0@99@0.mp3", "task_wav_up/u1/u1@10321@r1@m1@0@99@0.mp3"},
       "12|77777|0|85.5"},
      {"actionType: 77777, state: 5, mp3Receobjstr: [{mp3: 'm2', resultUuid: 'u2', recId: 'r2'}]",
       {"film_wav_dl/m2@10321@0@m2@0@1@0.mp3", "task_wav_up/m2/m2@10321@0@m2@0@1@0.mp3"}, "12|0|0|85.5"},
      {"actionType: 66666, state: 99, mp3Receobjstr: [{mp3: 'm1'}]",
       {"film_wav_dl/m1@10321@0@m1@0@1@0.mp3", "task_wav_up/m1/m1@10321@0@m1@0@1@0.mp3"}, "70|66666|0|85.5"},
      {"actionType: 66666, state: 3, mp3Receobjstr: [{mp3: ''}]", {}, "70|66666|0|85.5"},
      {"actionType: 88888, state: 3, mp3Receobjstr: [{mp3: 'm1'}]",
       {"film_wav_dl/m1@10321@0@m1@0@1@0.mp3", "task_wav_up/m1/m1@10321@0@m1@0@1@0.mp3"}, "12|0|0|85.5"},
  };
  for (const Case& c : cases) {
    fs::remove_all(app_dir_ + "/task_wav_up");
    fs::remove_all(app_dir_ + "/film_wav_dl");
    UserSql("DELETE FROM vbx_resultlist");
    const Lines got = Query("Score.SaveTingShuoTestScore", head + c.members + "})");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 39u) << c.members << " " << got[0];
    EXPECT_EQ(Staged(), c.staged) << c.members;
    EXPECT_EQ(UserSql("SELECT objId, actionType, state, fraction FROM vbx_resultlist"), c.row + "\n") << c.members;
  }
  EXPECT_EQ(UserSql("SELECT sendData, resultUuid, isPublished FROM vbx_filmsharedtrack ORDER BY _ID"),
            "r1@m1@0@99@0|u1|1\n0@m2@0@1@0|u2|1\n0@m1@0@1@0||1\n");
  EXPECT_EQ(Query("Score.SaveTingShuoTestScore", head + "actionType: 0, state: 0, mp3Receobjstr: 'm1'})"),
            Lines{kBad});
}

// An exercise reads its members unchecked: recordings stage unpublished tracks, switch the action
// type to 0 and raise the upload message; the result is saved under taskId.
TEST_F(TrackQueriesTest, ExerciseRecordings) {
  Record("e1", "Apple.");
  const std::string head = "JSON.stringify({resultUuid: '', objId: 99, unitId: 4, unitType: 21, actionType: 5, "
                           "score: 79.99, state: 1, fileNo: 0, taskId: 30";
  EXPECT_EQ(Query("Score.SaveTingShuoScore", head + ", mp3Receobjstr: [{mp3: ''}]})").at(0).size(), 39u);
  EXPECT_EQ(runner::UploadShowMsg(), 0);
  EXPECT_EQ(Query("Score.SaveTingShuoScore", head + "})"), Lines{"ok:"});
  EXPECT_EQ(Query("Score.SaveTingShuoScore", head + ", mp3Receobjstr: [{mp3: 'e1'}, {mp3: 'e1'}]})"), Lines{"ok:"});
  EXPECT_EQ(runner::UploadShowMsg(), 1);
  EXPECT_EQ(Query("Score.SaveTingShuoScore", "'[1]'"), Lines{kBad});
  // A score whose tenths leave the 64-bit range refuses the query before anything is staged.
  const std::string huge = "JSON.stringify({resultUuid: '', unitId: 4, unitType: 21, actionType: 5, state: 1, "
                           "fileNo: 0, taskId: 31, mp3Receobjstr: [{mp3: 'e1'}], score: ";
  for (const char* score : {"1e300", "-1e300"})
    EXPECT_EQ(Query("Score.SaveTingShuoScore", huge + score + "})"), Lines{kBad}) << score;
  EXPECT_EQ(UserSql("SELECT objId, unitId, type, actionType, fraction FROM vbx_resultlist"), "30|4|21|0|79.9\n");
  EXPECT_EQ(UserSql("SELECT count(*), sendData, isPublished, isReady, resultUuid IS NULL, fraction FROM "
                    "vbx_filmsharedtrack"),
            "1|0@e1@0@1@0|0|1|1|79.9\n");
  // Without a user database the result is not written: a failure.
  runner::SetCurrentUserId(-1);
  EXPECT_EQ(Query("Score.SaveTingShuoScore", head + "})"), Lines{kBad});
}

}  // namespace

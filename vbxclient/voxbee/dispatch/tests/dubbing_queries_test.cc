// The dubbing queries from a page of ours: videos and recordings staged as the user's track of a
// unit (ffprobe, cmp), rows read back by sqlite3, the dubbing results the runner posts taken by
// the school-service double, JSON answers read by python3.
#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/dispatch/tests/track_queries_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/net_login.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

const std::string kSaveFailure = "fail:-1:参数错误， 保存配音失败";
const std::string kShareFailure = "fail:-1:参数错误，分享失败";
const std::string kShareRefused = "fail:-1:写入分享信息失败，请重试";
const std::string kProgressFailure = "fail:-1:参数错误，临时成绩保存失败";
constexpr char kDubPost[] = "vbxGate/api/data/cartoon/saveMyCartoonDubResult";

class DubbingQueriesTest : public TrackQueriesTest {
 protected:
  void SetUp() override {
    TrackQueriesTest::SetUp();
    // As the browser process does: the runner's dubbing results go through the web layer.
    InstallSessionKeyRenewer();
    runner::SetSessionKey(77);
  }
  void Write(const std::string& file, const std::string& bytes) {
    fs::create_directories(fs::path(app_dir_ + "/" + file).parent_path());
    std::ofstream(app_dir_ + "/" + file, std::ios::binary) << bytes;
  }
  // A video query's members with the fraction and the public type.
  static std::string Video(const std::string& uuid, int type, const std::string& rest = "") {
    return "JSON.stringify({resultUuid: '" + uuid + "', unitId: 5, publicName: '丽丽', publicType: " +
           std::to_string(type) + ", mp4File: 'a@b@c@d@e', paramData: 'pd', fraction: 88.88" + rest + "})";
  }
};

// Members are checked in order with strict types; each query's failure texts, blanks included.
TEST_F(DubbingQueriesTest, ParametersAreCheckedInOrder) {
  Write("temp/r1.mp4", "video r1");  // the video of the one save that goes through
  struct Case {
    const char* name;
    std::string parameters;  // a JS expression
    std::string answer;
  } cases[] = {
      {"Score.SaveMyDubbingData", "JSON.stringify({resultUuid: 'r1', unitId: 5, publicName: 'n', publicType: 99, "
                                  "mp4File: 'a@b@c@d@e', paramData: 'p', fraction: '88'})",
       kSaveFailure},
      {"Score.SaveMyDubbingData", "JSON.stringify({unitId: 5})", kSaveFailure},
      {"Score.SaveMyDubbingDataZy", "JSON.stringify({resultUuid: 'r1', unitId: 5.5, publicName: 'n', publicType: 96, "
                                    "mp4File: 'a@b@c@d@e', paramData: 'p', fraction: 1})",
       kSaveFailure},
      {"Score.SaveNewKydsMyDubbingData", "'not json'", kSaveFailure},
      {"Score.SaveNewKydsMyDubbingData", Video("r1", 98, ", serviceUrl: 7"), "ok:"},  // unchecked: read as ""
      {"Score.PublishDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: 0, fraction: 1})",
       kShareFailure},
      {"Score.PublishDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: 0, mp3File: 3, "
                                   "fraction: 1})",
       kShareFailure},
      {"Score.PublishDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: 0, mp3File: 'a@b', "
                                   "fraction: 1})",
       kShareRefused},
      {"Score.ZuoyeDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: '0', mp3File: 'a@b@c@d@e', "
                                 "fraction: 1})",
       kShareFailure},
      // A fraction whose tenths leave the 64-bit range.
      {"Score.SaveMyDubbingData", "JSON.stringify({resultUuid: 'r1', unitId: 5, publicName: 'n', publicType: 99, "
                                  "mp4File: 'a@b@c@d@e', paramData: 'p', fraction: 1e300})",
       kSaveFailure},
      {"Score.ZuoyeDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: 0, mp3File: 'a@b@c@d@e', "
                                 "fraction: -1e300})",
       kShareFailure},
      {"Score.ZuoyeDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: 0, mp3File: 'a@..@c@d@e', "
                                 "fraction: 1, resultUuid: 'h'})",
       kShareRefused},
      {"Dubbing.UpdatePublishDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: '1'})",
       "fail:-1:参数错误"},
      {"Dubbing.UpdatePublishDubbingData", "JSON.stringify({unitId: 6, publicName: 'n', publicType: 1})",
       "ok:{\"isSuccess\": false}"},
      {"Score.DubSaveTempData", "'[1]'", kProgressFailure},
      {"Score.DubSaveTempData", "'x'", kProgressFailure},
      {"Upload.SaveMyDubbingAudio", "'[1]'", kSaveFailure},
      {"Upload.SaveMyDubbingAudio", "'{\"param\": {\"data\": [{\"evalWav\": \"s.mp3\", \"evalUuid\": \"..\"}]}}'",
       kSaveFailure},
      {"Score.CommitMyDubbingResult", "'c9'", "ok:{\"resultUuid\":\"\",\"result\":false}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Query(c.name, c.parameters), Lines{c.answer}) << c.name << " " << c.parameters;
  EXPECT_EQ(UserSql("SELECT unitId, publicType, serviceUrl, paramData FROM vbx_filmsharedtrack"), "5|98||pd\n");
  EXPECT_EQ(UserSql("SELECT count(*) FROM vbx_cartoonTempData"), "0\n");
  EXPECT_TRUE(service_.RequestsTo(kDubPost).empty());
}

// The three video saves: the video staged under its resultUuid with the copy kept, one row per
// member, the fraction cut and narrowed to float; the publication and the homework video are
// posted (the homework answering the service's text); a row not written is a failure.
TEST_F(DubbingQueriesTest, VideosAreStagedKeptAndPosted) {
  Write("temp/r1.mp4", "video r1");
  Write("temp/r2.mp4", "video r2");
  Write("blank.mp4", "blank video");
  EXPECT_EQ(Query("Score.SaveMyDubbingData", Video("r1", 99)), Lines{"ok:"});
  EXPECT_EQ(Query("Score.SaveMyDubbingDataZy", Video("r2", 96)), Lines{"ok:share-601"});
  EXPECT_EQ(Query("Score.SaveNewKydsMyDubbingData", Video("r3", 98, ", serviceUrl: 'http://s/98'")), Lines{"ok:"});
  const std::string v1 = "r1@10321@a@b@c@d@e.mp4", v2 = "r2@10321@a@b@c@d@e.mp4", v3 = "r3@10321@a@b@c@d@e.mp4";
  EXPECT_EQ(Staged(), (Lines{"film_wav_dl/" + v1, "film_wav_dl/" + v2, "film_wav_dl/" + v3, "task_wav_up/r1/" + v1,
                             "task_wav_up/r2/" + v2, "task_wav_up/r3/" + v3}));
  EXPECT_TRUE(Same(app_dir_ + "/temp/r1.mp4", app_dir_ + "/task_wav_up/r1/" + v1));
  EXPECT_TRUE(Same(app_dir_ + "/temp/r2.mp4", app_dir_ + "/film_wav_dl/" + v2));
  EXPECT_TRUE(Same(app_dir_ + "/blank.mp4", app_dir_ + "/task_wav_up/r3/" + v3));
  const std::string name = Hex(codepage::Utf8ToAnsi("丽丽"));
  EXPECT_EQ(UserSql("SELECT publicType, mp3File, fraction, hex(publicName), paramData, serviceUrl, isPublished, "
                    "isReady FROM vbx_filmsharedtrack ORDER BY _ID"),
            "99|" + v1 + "|88.80000305|" + name + "|pd||1|1\n" +  //
                "96|" + v2 + "|88.80000305|" + name + "|pd||1|1\n" +  //
                "98|" + v3 + "|88.80000305|" + name + "|pd|http://s/98|0|1\n");
  const auto posted = service_.RequestsTo(kDubPost);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].Param("resultUUID"), "r1");
  EXPECT_EQ(posted[0].Param("videoUrl"), Base() + v1);
  EXPECT_EQ(posted[1].Param("resultUUID"), "b");
  EXPECT_EQ(posted[1].Param("paramData"), "task@pd");
  EXPECT_EQ(posted[1].Param("score").substr(0, 4), "88.8");

  // The service's text reaches the page as it was sent; a refused post still writes the row.
  service_.SetReplyBody(kDubPost, R"({"code":0,"data":"作业-7"})");
  EXPECT_EQ(Query("Score.SaveMyDubbingDataZy", Video("r2", 96)), Lines{"ok:作业-7"});
  service_.SetReplyBody(kDubPost, R"({"code":1,"data":"no"})");
  EXPECT_EQ(Query("Score.SaveMyDubbingDataZy", Video("r2", 96)), Lines{"ok:"});
  EXPECT_EQ(UserSql("SELECT count(*), isPublished FROM vbx_filmsharedtrack WHERE publicType = 96"), "1|0\n");

  // Without a user database nothing is written: the failure, not an empty success.
  runner::SetCurrentUserId(-1);
  for (const char* query : {"Score.SaveMyDubbingData", "Score.SaveMyDubbingDataZy", "Score.SaveNewKydsMyDubbingData"})
    EXPECT_EQ(Query(query, Video("r1", 98)), Lines{kSaveFailure}) << query;
}

// The shared recordings: the WAV encoded (mono, 16 kHz, 32 kbit/s) under the media text's second
// part; the homework form copies the MP3 and writes the page's result row; the share's name and
// type are updated later.
TEST_F(DubbingQueriesTest, RecordingsAreSharedAndUpdated) {
  const double seconds = Record("k1", "What a lovely day it is.");
  EXPECT_EQ(Query("Score.PublishDubbingData", "JSON.stringify({unitId: 5, publicName: 'n', publicType: 0, "
                                              "mp3File: 'a@k1@c@d@e', fraction: 70.07})"),
            Lines{"ok:"});
  const std::string m1 = "k1@10321@a@k1@c@d@e.mp3";
  ExpectTrackOf(app_dir_ + "/task_wav_up/k1/" + m1, seconds);
  EXPECT_TRUE(Same(app_dir_ + "/task_wav_up/k1/" + m1, app_dir_ + "/film_wav_dl/" + m1));

  Write("temp/k2.mp3", "mp3 k2");
  UserSql("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
          "isReady, state, fileNo, isUploaded) VALUES ('h1', 5, 5, 41, 0, 90, 't', 0, 0, 0, 1, 0)");
  EXPECT_EQ(Query("Score.ZuoyeDubbingData", "JSON.stringify({unitId: 6, publicName: 'n', publicType: 96, "
                                            "mp3File: 'a@k2@c@d@e', fraction: 90, resultUuid: 'h1'})"),
            Lines{"ok:"});
  const std::string m2 = "k2@10321@a@k2@c@d@e.mp3";
  EXPECT_TRUE(Same(app_dir_ + "/temp/k2.mp3", app_dir_ + "/task_wav_up/k2/" + m2));
  const std::string sent = UserSql("SELECT sendData FROM vbx_resultlist WHERE resultUuid = 'h1'");
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"python3", "-c", "import json,sys; print(json.loads(sys.argv[1])['selectName'])",
                                         sent.substr(0, sent.size() - 1)}),
            Base() + m2 + "\n");

  EXPECT_EQ(Query("Dubbing.UpdatePublishDubbingData", "JSON.stringify({unitId: 5, publicName: '丽丽', publicType: 97})"),
            Lines{"ok:{\"isSuccess\": true}"});
  EXPECT_EQ(UserSql("SELECT unitId, publicType, hex(publicName), fraction, isPublished, isReady FROM "
                    "vbx_filmsharedtrack ORDER BY _ID"),
            "5|97|" + Hex(codepage::Utf8ToAnsi("丽丽")) + "|70.0|0|1\n6|96|6E|90.0|0|1\n");
  EXPECT_TRUE(service_.RequestsTo(kDubPost).empty());
}

// The progress of a dubbing: one row per unit, type text, object and paramData, read unchecked;
// a row not written is a failure.
TEST_F(DubbingQueriesTest, ProgressIsKeptPerUnitTypeObjectAndParamData) {
  const std::string head = "JSON.stringify({unitId: 5, resultUuid: 'r1', unitType: '41', objId: 2, actionType: 3, ";
  EXPECT_EQ(Query("Score.DubSaveTempData", head + "detailList: 'd1', paramData: 'p', role: '安娜'})"), Lines{"ok:"});
  EXPECT_EQ(Query("Score.DubSaveTempData", head + "detailList: 'd2', paramData: 'p', role: 'Ben'})"), Lines{"ok:"});
  EXPECT_EQ(Query("Score.DubSaveTempData", head + "detailList: 'd3', paramData: 'q'})"), Lines{"ok:"});
  EXPECT_EQ(Query("Score.DubSaveTempData", "JSON.stringify({unitId: 5, unitType: 41})"), Lines{"ok:"});
  EXPECT_EQ(UserSql("SELECT unitId, type, objId, actionType, detailList, paramData, role FROM vbx_cartoonTempData "
                    "ORDER BY _ID"),
            "5|41|2|3|d2|p|Ben\n5|41|2|3|d3|q|\n5||0|0|||\n");
  EXPECT_EQ(Query("Score.DubSaveTempData", head + "detailList: 'd4', paramData: 'p', role: '安娜'})"), Lines{"ok:"});
  EXPECT_EQ(UserSql("SELECT hex(role) FROM vbx_cartoonTempData WHERE detailList = 'd4'"),
            Hex(codepage::Utf8ToAnsi("安娜")) + "\n");
  runner::SetCurrentUserId(-1);
  EXPECT_EQ(Query("Score.DubSaveTempData", head + "detailList: 'd5', paramData: 'p'})"), Lines{kProgressFailure});
}

// A sentence-by-sentence dubbing: the whole parameters text goes to the save, each sentence's
// recording staged; the commit's parameters text is the commit id, its answer always a success.
TEST_F(DubbingQueriesTest, SentenceDubbingIsSavedAndCommitted) {
  Write("film_wav_dl/s1.mp3", "sentence one");
  const std::string save =
      "'{\"param\": {\"unitId\": 7, \"unitType\": 41, \"publicType\": 99, \"resultScore\": 90.5, "
      "\"commitId\": \"c\\'1\", \"paramData\": \"课本\", \"data\": [{\"deatilId\": 3, \"myDub\": 1, "
      "\"evalWav\": \"s1.mp3\", \"evalUuid\": \"e1\", \"baseMp3Name\": \"b1\", \"score\": 80.5}, "
      "{\"deatilId\": 4, \"evalWav\": \"\"}]}}'";
  EXPECT_EQ(Query("Upload.SaveMyDubbingAudio", save), Lines{"ok:"});
  EXPECT_TRUE(Same(app_dir_ + "/film_wav_dl/s1.mp3", app_dir_ + "/task_wav_up/e1/e1@10321@b1.mp3"));
  EXPECT_EQ(UserSql("SELECT unitId, unitType, publicType, fraction, commitId, hex(paramData), sendData, isNewFlow, "
                    "isPublished FROM vbx_filmsharedtrack"),
            "7|41|99|90.5|c'1|" + Hex(codepage::Utf8ToAnsi("课本")) + "|b1;|1|0\n");

  const Lines committed = Query("Score.CommitMyDubbingResult", "\"c'1\"");
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(committed[0], "ok:{\"resultUuid\":\"share-601\",\"result\":true}");
  EXPECT_EQ(outside::NormalJson(committed[0].substr(3)), "{\"result\":true,\"resultUuid\":\"share-601\"}");
  const auto posted = service_.RequestsTo(kDubPost);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Param("cartoonId"), "7");
  EXPECT_EQ(posted[0].Param("paramData"), codepage::Utf8ToAnsi("课本"));  // sent as the runner keeps it
  EXPECT_EQ(UserSql("SELECT isPublished FROM vbx_filmsharedtrack"), "1\n");

  // A text of the service that JSON must escape; a refusal answers "result" false, still a success.
  service_.SetReplyBody(kDubPost, R"({"code":0,"data":"a\"b\\c"})");
  const Lines escaped = Query("Score.CommitMyDubbingResult", "\"c'1\"");
  ASSERT_EQ(escaped.size(), 1u);
  EXPECT_EQ(outside::NormalJson(escaped[0].substr(3)), "{\"result\":true,\"resultUuid\":\"a\\\"b\\\\c\"}");
  service_.SetReplyBody(kDubPost, R"({"code":1,"data":"no"})");
  EXPECT_EQ(Query("Score.CommitMyDubbingResult", "\"c'1\""), Lines{"ok:{\"resultUuid\":\"\",\"result\":false}"});
}

// The saves that post run on FILE: a slow service does not hold the page's next query.
TEST_F(DubbingQueriesTest, PostingSavesDoNotHoldThePage) {
  Write("temp/r1.mp4", "video r1");
  expect_no_problems_ = false;
  service_.SetSlowMs(400);
  service_.SetFailure(kDubPost, school_service::Failure::kSlow);
  EXPECT_EQ(Run(LoggedQuery("Score.SaveMyDubbingData", Video("r1", 99)) + LoggedQuery("getUserCurBook", "")),
            (Lines{"ok:{\"bookId\":0}", "ok:"}));
}

}  // namespace

/*
 * Drives the runner's dubbing calls against a temporary application folder and the database of
 * user 7, then checks files, rows and posted results together. A source file from temp or
 * film_wav_dl is staged under task_wav_up, in a folder named by a key, and a row of
 * vbx_filmsharedtrack names it; the video and recording roads also keep a copy in film_wav_dl.
 * File names are built as key@user@media text. A poster installed by the fixture stands for the
 * server: it records what it gets and accepts or refuses on request. User id -1 closes the
 * database, which is how failed saves are provoked.
 */
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

using Table = std::vector<std::vector<std::string>>;

std::string Read(const fs::path& file) { return vbx_fixtures::ReadFile(file.string()); }
// Makes the missing parent folders first, so a test can plant a file in a staging or download
// folder that does not exist yet.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  vbx_fixtures::WriteFile(file.string(), bytes);
}

// The runner with user 7 and a poster that records what it is given.
class DubbingTest : public UserDbTest {
 protected:
  void SetUp() override {
    UserDbTest::SetUp();
    fs::create_directories(dir_ / "temp");
    runner_.SetServerUrl("http://127.0.0.1:9/");
    runner_.SetSessionKey(4242);
    runner_.SetCurUserName("Lily");
    // The text is filled in on acceptance alone, so a test can tell that a refusal leaves the
    // caller's string as it was.
    runner_.SetDubResultPoster([this](const VbxRunner::DubResult& r, std::string& data) {
      posted_.push_back(r);
      if (accept_) data = "share-1";
      return accept_;
    });
  }
  void TearDown() override {
    // The poster captures this fixture, so it is taken out before the base class tears down and
    // nothing run there can still write to posted_.
    runner_.SetDubResultPoster(nullptr);
    UserDbTest::TearDown();
  }
  // The columns are pasted into the statement as they are, so expressions such as count(*) work
  // too. Ordering by _ID gives the rows in the order they were added, which the expected tables
  // rely on.
  Table Tracks(const std::string& columns) {
    return Rows(db_, "select " + columns + " from vbx_filmsharedtrack order by _ID");
  }
  // The key is the result id for videos, the second media part for recordings and evalUuid for
  // sentences.
  fs::path Staged(const std::string& key, const std::string& name) { return dir_ / "task_wav_up" / key / name; }

  // Refused results are recorded as well, so its size counts the attempts to post and not the
  // successes.
  std::vector<VbxRunner::DubResult> posted_;
  // Read at the time of each post, so a test may flip it between two calls.
  bool accept_ = true;
};

TEST_F(DubbingTest, ProgressIsKeptPerUnitTypeObjectAndParamData) {
  // The arguments are unit, result id, type, object, action type, detail list, paramData and role.
  // The quote in paramData has to survive both the lookup and the insert.
  EXPECT_TRUE(runner_.DubSaveTempData(5, "r1", "41", 3, 1, "[1]", "it's", "a"));
  EXPECT_TRUE(runner_.DubSaveTempData(5, "r2", "41", 3, 2, "[1,2]", "it's", "b"));  // same four: updated
  EXPECT_TRUE(runner_.DubSaveTempData(5, "r3", "41", 3, 1, "[]", "its", "c"));      // another paramData: added
  EXPECT_TRUE(runner_.DubSaveTempData(5, "r4", "42", 3, 1, "[]", "it's", "d"));     // another type: added
  // The first row now holds r2, action 2 and role b: the second call overwrote r1 in place, so the
  // result id is no part of what identifies a row.
  EXPECT_EQ(Rows(db_, "select resultUuid, objId, unitId, type, actionType, detailList, paramData, role "
                      "from vbx_cartoonTempData order by _ID"),
            (Table{{"r2", "3", "5", "41", "2", "[1,2]", "it's", "b"},
                   {"r3", "3", "5", "41", "1", "[]", "its", "c"},
                   {"r4", "3", "5", "42", "1", "[]", "it's", "d"}}));
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.DubSaveTempData(5, "r1", "41", 3, 1, "[1]", "x", "a"));
}

TEST_F(DubbingTest, MediaTextsOfOtherThanFiveNonEmptyPartsAreRefused) {
  // Both sources are there so that the media text alone decides: the video road takes r1.mp4, and
  // the recording road, with no recording in temp, can fall back on blank.mp3.
  Write(dir_ / "temp" / "r1.mp4", "video");
  Write(dir_ / "blank.mp3", "blank");
  // Empty parts are dropped before counting: a@@b@c@d leaves four and is refused, while a@@b@c@d@e
  // leaves five and passes.
  const struct {
    const char* media;
    bool accepted;
  } cases[] = {{"", false}, {"a@b@c@d", false}, {"a@b@c@d@e@f", false}, {"a@@b@c@d", false},
               {"a@@b@c@d@e", true}, {"a@b@c@d@e", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    EXPECT_EQ(runner_.SaveNewKydsMyDubbingData(5, "r1", "n", 98, c.media, 90, "p", "http://s/"), c.accepted);
    EXPECT_EQ(runner_.PublishDubbingData(5, "n", 0, c.media, 90), c.accepted);
  }
  // Names that would leave their folders touch nothing.
  fs::remove_all(dir_ / "task_wav_up");
  // The bad name sits in a different place each time: the result id itself, a slash inside a part,
  // the second part that names the staging folder, and a backslash.
  EXPECT_FALSE(runner_.SaveNewKydsMyDubbingData(5, "..", "n", 98, "a@b@c@d@e", 90, "", ""));
  EXPECT_FALSE(runner_.SaveMyDubbingData(5, "r1", "n", 99, "a@b/../c@d@e@f", 90, ""));
  EXPECT_FALSE(runner_.PublishDubbingData(5, "n", 0, "a@..@c@d@e", 90));
  EXPECT_FALSE(runner_.ZuoyeDubbingData(5, "n", 0, "a@x\\y@c@d@e", 90, "r1"));
  // The accepted cases above had created this folder and it was removed since, so its absence
  // shows that the names are checked before any folder is made.
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up"));
}

TEST_F(DubbingTest, ContestVideoIsStagedKeptAndItsRowRewritten) {
  Write(dir_ / "temp" / "r1.mp4", "first video");
  // Result id r1, user 7 and the media text, joined by @. The same name is used for the staged
  // file, the kept copy and mp3File.
  const std::string name = "r1@7@a@b@c@d@e.mp4";
  ASSERT_TRUE(runner_.SaveNewKydsMyDubbingData(5, "r1", "Lily's", 98, "a@b@c@d@e", 87.9f, "p1", "http://s/98"));
  EXPECT_EQ(Read(Staged("r1", name)), "first video");
  EXPECT_EQ(Read(dir_ / "film_wav_dl" / name), "first video");
  // The score is passed as a float and stored as a double, hence 87.90000153 for 87.9. taskTime is
  // checked by its 14 characters because its value depends on the clock.
  EXPECT_EQ(Tracks("userId, unitId, publicName, publicType, mp3File, fraction, isPublished, isReady, sendData, "
                   "isDel, paramData, serviceUrl, length(taskTime)"),
            (Table{{"7", "5", "Lily's", "98", name, "87.90000153", "0", "1", "a@b@c@d@e", "0", "p1", "http://s/98",
                    "14"}}));
  EXPECT_TRUE(posted_.empty());

  // The same name again: sendData stays; the staged file and the kept copy are the new video.
  Write(dir_ / "temp" / "r1.mp4", "second video");
  // A marker no save would write: finding it afterwards proves that sendData was left alone, while
  // isPublished has to fall back from 1 to 0.
  Exec(db_, "update vbx_filmsharedtrack set sendData = 'uploaded', isPublished = 1");
  ASSERT_TRUE(runner_.SaveNewKydsMyDubbingData(5, "r1", "n2", 98, "a@b@c@d@e", 80, "p2", "http://s/2"));
  EXPECT_EQ(Read(Staged("r1", name)), "second video");
  EXPECT_EQ(Read(dir_ / "film_wav_dl" / name), "second video");
  EXPECT_EQ(Tracks("publicName, sendData, isPublished, paramData, serviceUrl"),
            (Table{{"n2", "uploaded", "0", "p2", "http://s/2"}}));

  // Another media text: a new name and sendData, only the newest file staged.
  ASSERT_TRUE(runner_.SaveNewKydsMyDubbingData(5, "r1", "n3", 98, "a@b@c@d@f", 80, "p3", ""));
  EXPECT_FALSE(fs::exists(Staged("r1", name)));
  EXPECT_TRUE(fs::exists(Staged("r1", "r1@7@a@b@c@d@f.mp4")));
  EXPECT_EQ(Tracks("mp3File, sendData"), (Table{{"r1@7@a@b@c@d@f.mp4", "a@b@c@d@f"}}));

  // blank.mp4 stands in for a missing video; with neither there is nothing to hand over: no row.
  Write(dir_ / "blank.mp4", "blank");
  ASSERT_TRUE(runner_.SaveNewKydsMyDubbingData(6, "r2", "n", 98, "a@b@c@d@e", 80, "", ""));
  EXPECT_EQ(Read(Staged("r2", "r2@7@a@b@c@d@e.mp4")), "blank");
  EXPECT_EQ(Read(dir_ / "film_wav_dl" / "r2@7@a@b@c@d@e.mp4"), "blank");
  fs::remove(dir_ / "blank.mp4");
  // Unit 8 has neither r3.mp4 nor a blank. The staging folder is still created, and is_empty below
  // would throw if it were not; the two counted rows are those of units 5 and 6.
  EXPECT_FALSE(runner_.SaveNewKydsMyDubbingData(8, "r3", "n", 98, "a@b@c@d@e", 80, "", ""));
  EXPECT_TRUE(fs::is_empty(dir_ / "task_wav_up" / "r3"));
  EXPECT_EQ(Tracks("count(*)"), (Table{{"2"}}));

  // A closed database: false, and no staged file without its row.
  runner_.SetCurUserId(-1);
  Write(dir_ / "temp" / "r4.mp4", "v4");
  // The video exists this time, so the missing database is the one reason to fail. The name
  // checked below carries -1 because the current user id goes into it.
  EXPECT_FALSE(runner_.SaveNewKydsMyDubbingData(5, "r4", "n", 98, "a@b@c@d@e", 80, "", ""));
  EXPECT_FALSE(fs::exists(Staged("r4", "r4@-1@a@b@c@d@e.mp4")));
}

// A published track whose row has no resultUuid (the contest, homework and publication videos)
// is staged under the save's result id, which its row's name begins with: the start-up repair
// keeps its item and the queue hands its video out from that folder.
TEST_F(DubbingTest, APublishedVideoWithoutAResultUuidIsHandedOutFromItsFolder) {
  Write(dir_ / "temp" / "r1.mp4", "contest video");
  ASSERT_TRUE(runner_.SaveNewKydsMyDubbingData(5, "r1", "n", 98, "a@b@c@d@e", 80, "", "http://s/98"));
  Exec(db_, "update vbx_filmsharedtrack set isPublished = 1");  // the result was accepted
  ASSERT_EQ(Tracks("resultUuid"), (Table{{"NULL"}}));
  EXPECT_TRUE(runner_.RepairUploadFiles());
  EXPECT_EQ(Tracks("sendData"), (Table{{"a@b@c@d@e"}}));
  EXPECT_EQ(Read(Staged("r1", "r1@7@a@b@c@d@e.mp4")), "contest video");
  // Loaded after the repair, so the queue sees the rows as the repair left them. The name handed
  // out is mp3File without its extension.
  runner_.LoadUploadJobs();
  EXPECT_EQ(runner_.GetNextUploadResultWav(""), "r1@7@a@b@c@d@e");
}

// A kept copy that a kill or a full disk cut (here empty) is no copy: the next save replaces it,
// on the roads that copy and on those that encode.
TEST_F(DubbingTest, ACutKeptCopyIsReplaced) {
  Write(dir_ / "temp" / "r1.mp4", "whole video");
  WriteWav(dir_ / "temp" / "k.wav");
  const std::string video = "r1@7@a@b@c@d@e.mp4", sound = "k@7@a@k@c@d@e.mp3";
  Write(dir_ / "film_wav_dl" / video, "");
  // Three bytes, not zero: on the encoding road a test for an empty file would not be enough to
  // notice the cut copy.
  Write(dir_ / "film_wav_dl" / sound, "cut");
  ASSERT_TRUE(runner_.SaveNewKydsMyDubbingData(5, "r1", "n", 98, "a@b@c@d@e", 80, "", ""));
  ASSERT_TRUE(runner_.PublishDubbingData(6, "n", 0, "a@k@c@d@e", 70));
  EXPECT_EQ(Read(dir_ / "film_wav_dl" / video), "whole video");
  // The encoded bytes are not known beforehand, so the kept copy is compared with the staged file.
  // The size check that follows rules out that both are the same short remnant.
  EXPECT_EQ(Read(dir_ / "film_wav_dl" / sound), Read(Staged("k", sound)));
  EXPECT_GT(Read(Staged("k", sound)).size(), 100u);
}

TEST_F(DubbingTest, HomeworkVideoOfType96IsPostedAtOnce) {
  Write(dir_ / "temp" / "r1.mp4", "video");
  // The return value is the text the poster filled in, so the empty string means refused or not
  // posted.
  EXPECT_EQ(runner_.SaveMyDubbingDataZy(5, "r1", "n", 96, "a@uuid-2@c@d@e", 91.5f, "p"), "share-1");
  ASSERT_EQ(posted_.size(), 1u);
  const VbxRunner::DubResult& r = posted_[0];
  EXPECT_EQ(r.serverUrl, "http://127.0.0.1:9/");
  EXPECT_EQ(r.sessionKey, "4242");
  EXPECT_EQ(r.cartoonId, 5);
  // Type 96 is reported under the second media part, although the folder and the file name begin
  // with r1. The types posted by SaveMyDubbingData report r1 instead.
  EXPECT_EQ(r.resultUUID, "uuid-2");
  EXPECT_EQ(r.publicType, 96);
  EXPECT_EQ(r.score, 91.5f);
  EXPECT_EQ(r.videoUrl, "https://res.voxbee.example/r1@7@a@uuid-2@c@d@e.mp4");
  EXPECT_EQ(r.paramData, "p");
  EXPECT_EQ(r.scoreDetail, "");
  EXPECT_EQ(r.taskTime.size(), 14u);
  EXPECT_EQ(Tracks("publicType, isPublished"), (Table{{"96", "1"}}));

  // Refused: "" and unpublished, the same row.
  accept_ = false;
  EXPECT_EQ(runner_.SaveMyDubbingDataZy(5, "r1", "n", 96, "a@uuid-2@c@d@e", 91.5f, "p"), "");
  EXPECT_EQ(Tracks("publicType, isPublished"), (Table{{"96", "0"}}));

  // Another type posts nothing; it rewrites the 96 row, and the next save, looking for 96,
  // adds a row.
  accept_ = true;
  // The lookup asks for type 96 whatever type is passed. The first call finds the 96 row and turns
  // it into 5; the second finds no 96 any more and inserts.
  EXPECT_EQ(runner_.SaveMyDubbingDataZy(5, "r1", "n", 5, "a@uuid-2@c@d@e", 91.5f, "p"), "");
  EXPECT_EQ(runner_.SaveMyDubbingDataZy(5, "r1", "n", 5, "a@uuid-2@c@d@e", 91.5f, "p"), "");
  // These two are the accepted and the refused post of type 96 above; type 5 added none.
  EXPECT_EQ(posted_.size(), 2u);
  EXPECT_EQ(Tracks("publicType"), (Table{{"5"}, {"5"}}));
}

TEST_F(DubbingTest, PublishedVideoIsPostedForTypes97To99) {
  Write(dir_ / "temp" / "r1.mp4", "video");
  ASSERT_TRUE(runner_.SaveMyDubbingData(5, "r1", "n", 97, "a@b@c@d@e", 80, "p"));
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].resultUUID, "r1");
  EXPECT_EQ(posted_[0].videoUrl, "https://res.voxbee.example/r1@7@a@b@c@d@e.mp4");
  EXPECT_EQ(Tracks("publicType, isPublished, paramData"), (Table{{"97", "1", "p"}}));
  // Eight parts once empty ones count: no result UUID. A refusal leaves the row unpublished.
  accept_ = false;
  // The call answers true although the poster refuses: the result reports the save, and
  // isPublished alone tells how the post went. The name r1@7@a@@b@c@d@e has eight parts when split
  // with the empty one, where seven are expected.
  ASSERT_TRUE(runner_.SaveMyDubbingData(6, "r1", "n", 99, "a@@b@c@d@e", 80, "p"));
  EXPECT_EQ(posted_.back().resultUUID, "");
  // 96 is not posted here.
  ASSERT_TRUE(runner_.SaveMyDubbingData(7, "r1", "n", 96, "a@b@c@d@e", 80, "p"));
  EXPECT_EQ(posted_.size(), 2u);
  EXPECT_EQ(Tracks("unitId, publicType, isPublished"), (Table{{"5", "97", "1"}, {"6", "99", "0"}, {"7", "96", "0"}}));
}

TEST_F(DubbingTest, RecordingIsEncodedAndRowsAreFoundByType0) {
  WriteWav(dir_ / "temp" / "k1.wav", 16000);
  // The second media part, k1, selects the recording in temp and names the staging folder.
  ASSERT_TRUE(runner_.PublishDubbingData(5, "n", 0, "a@k1@c@d@e", 70));
  const fs::path staged = Staged("k1", "k1@7@a@k1@c@d@e.mp3");
  ASSERT_TRUE(fs::exists(staged));
  EXPECT_EQ(Read(dir_ / "film_wav_dl" / "k1@7@a@k1@c@d@e.mp3"), Read(staged));
  // Reads the format back with a separate program: mp3 at 16000 Hz, one channel, 32000 bits per
  // second.
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,sample_rate,channels,bit_rate", "-of", "csv=p=0",
                                         staged.string()}),
            "mp3,16000,1,32000\n");
  // Type 5 is stored, but the next publication looks for type 0 and adds a row.
  ASSERT_TRUE(runner_.PublishDubbingData(5, "n", 5, "a@k1@c@d@e", 70));
  ASSERT_TRUE(runner_.PublishDubbingData(5, "n", 5, "a@k1@c@d@e", 70));
  EXPECT_EQ(Tracks("publicType, mp3File, paramData"),
            (Table{{"5", "k1@7@a@k1@c@d@e.mp3", "NULL"}, {"5", "k1@7@a@k1@c@d@e.mp3", "NULL"}}));
  EXPECT_TRUE(posted_.empty());

  // Both rows belong to unit 5 but one alone is renamed. Unit 9 has no row, which gives false
  // below.
  EXPECT_TRUE(runner_.UpdatePublishDubbingData(5, "renamed", 3));
  EXPECT_EQ(Tracks("publicType, publicName, isPublished, isReady, isDel"),
            (Table{{"3", "renamed", "0", "1", "0"}, {"5", "n", "0", "1", "0"}}));
  EXPECT_FALSE(runner_.UpdatePublishDubbingData(9, "x", 3));
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.UpdatePublishDubbingData(5, "x", 3));
}

TEST_F(DubbingTest, HomeworkRecordingIsCopiedAndNamedInTheResult) {
  // The first result id contains a quote, doubled here for SQL, so the runner has to escape it
  // when it looks up the result and writes to it.
  Exec(db_,
       "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
       "isReady, state, fileNo, isUploaded) values ('it''s', 5, 1, 41, 0, 90, '20200101000000', 1, 1, 0, 0, 0),"
       "('r2', 5, 1, 41, 0, 85.5, '20200101000000', 1, 1, 0, 0, 0)");
  // These bytes are no playable sound, so finding them unchanged shows that an existing mp3 is
  // copied and not encoded again.
  Write(dir_ / "temp" / "k1.mp3", "ID3 mp3 bytes");
  ASSERT_TRUE(runner_.ZuoyeDubbingData(5, "n", 4, "a@k1@c\"q@d@e", 70, "it's"));
  const std::string name = "k1@7@a@k1@c\"q@d@e.mp3";
  EXPECT_EQ(Read(Staged("k1", name)), "ID3 mp3 bytes");
  EXPECT_EQ(Read(dir_ / "film_wav_dl" / name), "ID3 mp3 bytes");
  EXPECT_EQ(Tracks("publicType, mp3File"), (Table{{"4", name}}));
  const std::string text = Rows(db_, "select sendData from vbx_resultlist where resultUuid = 'it''s'")[0][0];
  // objId, type and fraction come from the result row, so the score is 90 and not the 70 passed
  // in. The quote inside the file name must be escaped for the text to stay valid JSON.
  EXPECT_EQ(text,
            "{\"fileNo\":\"\",\"correctSelectName\":\"\",\"selectName\":\"https://res.voxbee.example/"
            "k1@7@a@k1@c\\\"q@d@e.mp3\",\"multiQuestion\":\"0\",\"objId\":\"5\",\"type\":\"41\",\"fraction\":\"90\","
            "\"files\":\"\",\"objlist\":[]}");
  const std::string file = (dir_ / "result.json").string();
  vbx_fixtures::WriteFile(file, text);
  // Parsing the text gives back the plain name, quote included, so the escaping is undone exactly
  // once.
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"jq", "-r", ".selectName", file}),
            "https://res.voxbee.example/" + name + "\n");
  // Any unit of the user: the same row; 85.5 is written as such.
  Write(dir_ / "temp" / "k2.mp3", "ID3 second");
  // The track is found whatever its type: the single row goes from 4 to 6 and from k1 to k2, where
  // PublishDubbingData would look for type 0.
  ASSERT_TRUE(runner_.ZuoyeDubbingData(5, "n", 6, "a@k2@c@d@e", 70, "r2"));
  EXPECT_EQ(Tracks("publicType, mp3File"), (Table{{"6", "k2@7@a@k2@c@d@e.mp3"}}));
  EXPECT_NE(Rows(db_, "select sendData from vbx_resultlist where resultUuid = 'r2'")[0][0].find("\"fraction\":\"85.5\""),
            std::string::npos);
  // No result row: the track alone.
  EXPECT_TRUE(runner_.ZuoyeDubbingData(5, "n", 6, "a@k2@c@d@e", 70, "none"));
}

class SentenceDubbingTest : public DubbingTest {
 protected:
  // The stored sentence list, decrypted by openssl.
  std::string SentenceList(const std::string& hex) {
    std::string bytes;
    // Two hex digits make one byte, for example 0a gives 10. The bound i + 1 drops an odd last
    // digit instead of reading past the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const std::string in = (dir_ / "list.bin").string();
    vbx_fixtures::WriteFile(in, bytes);
    // DES lives in the legacy provider of OpenSSL 3. Naming any provider stops the default one
    // from loading by itself, so both are listed.
    std::string plain = vbx_fixtures::ProgramOutput({"openssl", "enc", "-d", "-des-ecb", "-nopad", "-provider",
                                                     "legacy", "-provider", "default", "-K", "74616d7269767834",
                                                     "-in", in});
    // With -nopad openssl returns whole 8 byte blocks, so the text is cut at the first NUL. If
    // there is none, find gives npos and substr keeps everything.
    return plain.substr(0, plain.find('\0'));
  }
};

TEST_F(SentenceDubbingTest, SentencesAreStagedAndOneRowDescribesTheDubbing) {
  Write(dir_ / "film_wav_dl" / "w1.mp3", "one");
  Write(dir_ / "film_wav_dl" / "w2.mp3", "two");
  Write(dir_ / "blank.mp3", "blank");
  // A leftover in a folder this save also uses, to show that the clean-up spares the new files
  // beside it.
  Write(dir_ / "task_wav_up" / "e1" / "old.mp3", "old");
  // The entries cover a normal sentence, one not dubbed, a second one sharing folder e1, one whose
  // recording is missing, and one that is no object. The key deatilId is read with this spelling,
  // while the stored list writes detailId.
  const std::string params = R"({"data":[1],"param":{"unitId":5,"unitType":41,"publicType":97,"resultScore":90.5,
    "commitId":"c'1","paramData":"pd","data":[
      {"myDub":1,"deatilId":11,"evalWav":"w1.mp3","evalUuid":"e1","baseMp3Name":"b1","score":80.5},
      {"myDub":0,"deatilId":12,"evalWav":"","evalUuid":"e2","baseMp3Name":"b2","score":70},
      {"myDub":1,"deatilId":13,"evalWav":"w2.mp3","evalUuid":"e1","baseMp3Name":"b3","score":60},
      {"myDub":1,"deatilId":14,"evalWav":"gone.mp3","evalUuid":"e3","baseMp3Name":"b4","score":50},
      "skipped"]}})";
  ASSERT_TRUE(runner_.SaveMyDubbingAudio(params));
  // A file no track lists goes once the row is in; both sentences of the shared folder stay.
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "e1" / "old.mp3"));
  EXPECT_EQ(Read(Staged("e1", "e1@7@b1.mp3")), "one");
  EXPECT_EQ(Read(Staged("e1", "e1@7@b3.mp3")), "two");
  // gone.mp3 does not exist, so blank.mp3 is staged under the sentence's own name. Sentence 12 has
  // myDub 0 and gets no folder at all.
  EXPECT_EQ(Read(Staged("e3", "e3@7@b4.mp3")), "blank");
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "e2"));
  // mp3File holds the encrypted list here and not a file name. It is selected last so it can be
  // left out of the plain comparison and decrypted on its own.
  const Table row = Tracks("userId, unitId, publicType, fraction, publicName, isPublished, isReady, sendData, isDel, "
                           "unitType, resultUuid, isNewFlow, commitId, paramData, mp3File");
  ASSERT_EQ(row.size(), 1u);
  // sendData joins the base names of the dubbed sentences, each followed by a semicolon, so b2 is
  // absent. The public name is the current user's, as the parameters give none.
  EXPECT_EQ(std::vector<std::string>(row[0].begin(), row[0].end() - 1),
            (std::vector<std::string>{"7", "5", "97", "90.5", "Lily", "0", "1", "b1;b3;b4;", "0", "41", "", "1",
                                      "c'1", "pd"}));
  const std::string list = SentenceList(row[0].back());
  // Sentence 12 was sent with score 70 but is not dubbed, so it is stored as 0 with no file. It
  // keeps its place in the list, while the entry that is no object leaves no trace.
  EXPECT_EQ(list,
            "[{\"detailId\":11,\"myDub\":1,\"score\":80.5,\"recordFile\":\"https://res.voxbee.example/e1@7@b1.mp3\"},"
            "{\"detailId\":12,\"myDub\":0,\"score\":0,\"recordFile\":\"\"},"
            "{\"detailId\":13,\"myDub\":1,\"score\":60.0,\"recordFile\":\"https://res.voxbee.example/e1@7@b3.mp3\"},"
            "{\"detailId\":14,\"myDub\":1,\"score\":50.0,\"recordFile\":\"https://res.voxbee.example/e3@7@b4.mp3\"}]");
  const std::string file = (dir_ / "list.json").string();
  vbx_fixtures::WriteFile(file, list);
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"jq", "-c", "[.[].score]", file}), "[80.5,0,60,50]\n");
}

TEST_F(SentenceDubbingTest, DefaultsAndRefusals) {
  // An integer score does not count; "data" beside "param" is ignored.
  ASSERT_TRUE(runner_.SaveMyDubbingAudio(R"({"data":[{"evalWav":"w"}],"param":{"resultScore":90}})"));
  ASSERT_TRUE(runner_.SaveMyDubbingAudio(R"({"param":{"resultScore":9e1}})"));
  ASSERT_TRUE(runner_.SaveMyDubbingAudio("{}"));
  // Three rows although unit and commit id are the same in all: this call adds a row every time.
  // The integer 90 counts as absent and gives 0.0, while 9e1 is a floating-point number and gives
  // 90.0.
  EXPECT_EQ(Tracks("fraction, mp3File, sendData, commitId"),
            (Table{{"0.0", "", "", ""}, {"90.0", "", "", ""}, {"0.0", "", "", ""}}));
  EXPECT_FALSE(runner_.SaveMyDubbingAudio("[1]"));
  EXPECT_FALSE(runner_.SaveMyDubbingAudio("not json"));
  // A score no float holds (it is sent as one): false, nothing staged.
  EXPECT_FALSE(runner_.SaveMyDubbingAudio(R"({"param":{"resultScore":1e300}})"));
  EXPECT_FALSE(runner_.SaveMyDubbingAudio(R"({"param":{"resultScore":-1e39}})"));
  // A name that would leave its folder: false, nothing staged.
  EXPECT_FALSE(runner_.SaveMyDubbingAudio(
      R"({"param":{"data":[{"evalWav":"w","evalUuid":"..","baseMp3Name":"b"}]}})"));
  EXPECT_FALSE(runner_.SaveMyDubbingAudio(
      R"({"param":{"data":[{"evalWav":"../w","evalUuid":"e","baseMp3Name":"b"}]}})"));
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / "e"));
  EXPECT_EQ(Tracks("count(*)"), (Table{{"3"}}));
  // A closed database: the answer is false and no staged file is left without its row.
  Write(dir_ / "film_wav_dl" / "w.mp3", "w");
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.SaveMyDubbingAudio(
      R"({"param":{"data":[{"evalWav":"w.mp3","evalUuid":"e9","baseMp3Name":"b"}]}})"));
  EXPECT_FALSE(fs::exists(Staged("e9", "e9@-1@b.mp3")));
}

TEST_F(SentenceDubbingTest, CommitPostsTheRowOfItsCommitId) {
  ASSERT_TRUE(runner_.SaveMyDubbingAudio(
      R"({"param":{"unitId":5,"publicType":97,"resultScore":88.5,"commitId":"c'1","paramData":"pd"}})"));
  ASSERT_TRUE(runner_.SaveMyDubbingAudio(R"({"param":{"unitId":6,"publicType":0,"commitId":"zero"}})"));
  ASSERT_TRUE(runner_.SaveMyDubbingAudio(R"({"param":{"unitId":7,"publicType":97,"commitId":"old"}})"));
  // The second statement marks every row deleted, so a commit can be seen clearing isDel. With
  // isNewFlow 0 the row old must not be found.
  Exec(db_, "update vbx_filmsharedtrack set isNewFlow = 0, isDel = 1 where commitId = 'old';"
            "update vbx_filmsharedtrack set isDel = 1");
  // Taken before any commit: scoreDetail has to be this stored text, still encrypted.
  const std::string list = Tracks("mp3File")[0][0];

  std::string data;
  // The id has to match as a whole: c is just the beginning of c'1.
  EXPECT_FALSE(runner_.CommitMyDubbingResult("c", data));
  EXPECT_FALSE(runner_.CommitMyDubbingResult("old", data));
  EXPECT_TRUE(posted_.empty());

  // Refused: false, unpublished, isDel cleared; data untouched.
  accept_ = false;
  data = "before";
  // isDel is cleared although the post is refused, so clearing it does not depend on the answer,
  // and the same row can be committed again further down.
  EXPECT_FALSE(runner_.CommitMyDubbingResult("c'1", data));
  EXPECT_EQ(data, "before");
  EXPECT_EQ(Tracks("isPublished, isDel"), (Table{{"0", "0"}, {"0", "1"}, {"0", "1"}}));
  ASSERT_EQ(posted_.size(), 1u);
  const VbxRunner::DubResult& r = posted_[0];
  EXPECT_EQ(r.cartoonId, 5);
  EXPECT_EQ(r.publicType, 97);
  EXPECT_EQ(r.publicName, "Lily");
  EXPECT_EQ(r.score, 88.5f);
  EXPECT_EQ(r.videoUrl, "");
  EXPECT_EQ(r.paramData, "pd");
  EXPECT_EQ(r.scoreDetail, list);
  // The id is the 14 characters of taskTime, an underscore, and 36 more characters, the length of
  // a UUID in text form: 15 + 36 = 51.
  EXPECT_EQ(r.resultUUID.substr(0, 15), r.taskTime + "_");
  EXPECT_EQ(r.resultUUID.size(), 15u + 36u);

  accept_ = true;
  data.clear();
  EXPECT_TRUE(runner_.CommitMyDubbingResult("c'1", data));
  EXPECT_EQ(data, "share-1");
  EXPECT_EQ(Tracks("isPublished"), (Table{{"1"}, {"0"}, {"0"}}));

  // Type 0 posts nothing and answers true.
  data.clear();
  EXPECT_TRUE(runner_.CommitMyDubbingResult("zero", data));
  EXPECT_EQ(data, "");
  EXPECT_EQ(posted_.size(), 2u);
  // The commit of type 0 cleared isDel on its row without posting; the row old was never matched
  // and stays 1.
  EXPECT_EQ(Tracks("isDel"), (Table{{"0"}, {"0"}, {"1"}}));

  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.CommitMyDubbingResult("c'1", data));
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name ("J?rg ?bungen/学校?"): each runner stages and keeps its own dubbing, never
// in the other folder.
TEST_F(RunnerTest, DubbingOfAFolderOutsideGbkAndItsLookalikeStaysInTheirFolder) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    const std::string k = "k" + std::to_string(i);
    fs::create_directories(folders[i] / "temp");
    WriteWav(folders[i] / "temp" / (k + ".wav"), 16000);
    // The text differs per folder while both runners use e1 and b1 below, so a write into the
    // wrong folder would show in the contents.
    Write(folders[i] / "film_wav_dl" / ("w" + std::to_string(i) + ".mp3"), "sentence " + std::to_string(i));
    VbxRunner runner;
    runner.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    runner.SetCurUserId(7);
    ASSERT_TRUE(runner.GetUserDatabase()->isOpen());
    EXPECT_TRUE(runner.PublishDubbingData(5, "n", 0, "a@" + k + "@c@d@e", 70));
    EXPECT_TRUE(runner.SaveMyDubbingAudio(R"({"param":{"unitId":5,"unitType":41,"publicType":97,"commitId":"c",)"
                                          R"("data":[{"myDub":1,"deatilId":11,"evalWav":"w)" +
                                          std::to_string(i) + R"(.mp3","evalUuid":"e1","baseMp3Name":"b1"}]}})"));
    // Closes this user's database before the runner goes out of scope and the next folder gets its
    // turn.
    runner.SetCurUserId(-1);
  }
  // Checked after both runners have finished, so a file the second one put into the first folder
  // is noticed as well.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    const std::string k = "k" + std::to_string(i), other = "k" + std::to_string(1 - i);
    const std::string name = k + "@7@a@" + k + "@c@d@e.mp3";
    EXPECT_TRUE(fs::exists(folders[i] / "task_wav_up" / k / name));
    EXPECT_TRUE(fs::exists(folders[i] / "film_wav_dl" / name));
    EXPECT_FALSE(fs::exists(folders[i] / "task_wav_up" / other));
    EXPECT_EQ(Read(folders[i] / "task_wav_up" / "e1" / "e1@7@b1.mp3"), "sentence " + std::to_string(i));
  }
}

}  // namespace
}  // namespace runner_test

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

using RowMap = std::map<std::string, std::string>;

class ScoresTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    runner_.SetCurUserId(kUser);
    ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
    db_ = UserDbPath(kUser);
    // Durability is not under test: keep the many small commits off the disk's flush.
    sql::RecordSet(runner_.GetUserDatabase()->getHandle()).query("PRAGMA synchronous = OFF");
  }

  // The columns of the rows whose resultUuid is the text (NULL as "NULL").
  std::vector<RowMap> ByUuid(const std::string& uuid) {
    return Select("resultUuid = '" + sql::escapeQuotes(uuid) + "'");
  }
  std::vector<RowMap> Select(const std::string& where) {
    static const char* kColumns[] = {"resultUuid", "objId",   "unitId",   "type",       "actionType",
                                     "fraction",   "taskTime", "isLocalOnly", "isReady", "sendData",
                                     "state",      "fileNo",  "isUploaded", "isUploadedWav", "serviceUrl",
                                     "recordId"};
    std::string cols;
    for (const char* c : kColumns) cols += std::string(cols.empty() ? "" : ", ") + c;
    std::vector<RowMap> out;
    for (const auto& r : Rows(db_, "SELECT " + cols + " FROM vbx_resultlist WHERE " + where + " ORDER BY _ID")) {
      RowMap m;
      for (size_t i = 0; i < r.size(); ++i) m[kColumns[i]] = r[i];
      out.push_back(m);
    }
    return out;
  }
  int Count() { return std::stoi(Rows(db_, "SELECT COUNT(*) FROM vbx_resultlist")[0][0]); }

  // "isLocalOnly/isReady/state/fileNo/isUploaded/isUploadedWav" of a row.
  static std::string Marks(const RowMap& r) {
    return r.at("isLocalOnly") + "/" + r.at("isReady") + "/" + r.at("state") + "/" + r.at("fileNo") + "/" +
           r.at("isUploaded") + "/" + r.at("isUploadedWav");
  }

  static constexpr int kUser = 10256;
  std::string db_;
};

// A new row stores each value with the type a rewrite of the row gives it: numbers as integers,
// the score cut to eight decimals, a unit that is no integer as its text (or the number it reads).
TEST_F(ScoresTest, NewAndRewrittenRowsStoreTheSameTypes) {
  auto typed = [&](const std::string& uuid) {
    return Rows(db_, "SELECT typeof(objId) || ':' || objId, typeof(unitId) || ':' || unitId, typeof(fraction) || ':' || "
                     "fraction, typeof(state), typeof(isReady), typeof(taskTime), typeof(sendData) FROM vbx_resultlist "
                     "WHERE resultUuid = '" + uuid + "'");
  };
  const std::string added = runner_.SaveEvalScore("", 7, 11, 12, 3, 1.0 / 3, 0, 4);
  const auto stored = typed(added);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (std::vector<std::string>{"integer:7", "integer:11", "real:0.33333333", "integer", "integer",
                                                 "text", "null"}));
  ASSERT_EQ(runner_.SaveEvalScore(added, 7, 11, 12, 3, 1.0 / 3, 0, 4), added);
  EXPECT_EQ(typed(added), stored);

  const struct {
    const char* relation;
    const char* unit;
  } units[] = {{"42", "integer:42"}, {"R-7", "text:R-7"}, {"1.5", "real:1.5"}, {"", "text:"}};
  for (const auto& u : units) {
    const std::string uuid = runner_.SaveDanyuanListenTestScore("page", 3, 0, u.relation, 66.125, "a", 0);
    const auto row = typed(uuid);
    ASSERT_EQ(row.size(), 1u) << u.relation;
    EXPECT_EQ(row[0][1], u.unit);
    EXPECT_EQ(row[0][2], "real:66.125");
    EXPECT_EQ(row[0][6], "text");
  }
}

TEST_F(ScoresTest, EvalScoreAddsRewritesAndSetsMarks) {
  std::string a = runner_.SaveEvalScore("", 0, 11, 12, 3, 80.5, 0, 4);
  std::string b = runner_.SaveEvalScore("", 0, 11, 12, 3, 70, 0, 4);
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Count(), 2);
  auto rows = ByUuid(a);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["objId"], "0");
  EXPECT_EQ(rows[0]["unitId"], "11");
  EXPECT_EQ(rows[0]["type"], "12");
  EXPECT_EQ(rows[0]["actionType"], "3");
  EXPECT_EQ(rows[0]["fraction"], "80.5");
  EXPECT_EQ(rows[0]["taskTime"].size(), 14u);
  EXPECT_EQ(Marks(rows[0]), "1/1/0/4/0/0");
  EXPECT_EQ(rows[0]["sendData"], "NULL");

  // Saving again with the UUID rewrites the row and keeps its UUID.
  EXPECT_EQ(runner_.SaveEvalScore(a, 0, 11, 12, 3, 95, 2, 4), a);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(ByUuid(a)[0]["fraction"], "95.0");
  EXPECT_EQ(ByUuid(a)[0]["state"], "2");

  // A UUID that has no row yet becomes the new row's.
  EXPECT_EQ(runner_.SaveEvalScore("page-uuid", 5, 1, 2, 3, 60, 0, 0), "page-uuid");
  EXPECT_EQ(ByUuid("page-uuid").size(), 1u);

  // Type 13 always adds with a new UUID, except in posted mode.
  std::string c = runner_.SaveEvalScore(a, 0, 11, 13, 3, 50, 0, 4);
  EXPECT_NE(c, a);
  EXPECT_EQ(ByUuid(a).size(), 1u);
  EXPECT_EQ(runner_.SaveEvalScore(c, 0, 11, 13, 3, 50, 99, 99), c);
  EXPECT_EQ(ByUuid(c).size(), 1u);
  EXPECT_EQ(Marks(ByUuid(c)[0]), "0/1/99/99/1/1");

  struct Case {
    int obj_id, state, file_no;
    const char* marks;
  } cases[] = {
      {0, 99, 99, "0/1/99/99/1/1"},   // posted mode
      {0, 99, 98, "1/1/99/98/0/0"},   // local mode with state 99
      {5, 3, 1, "1/0/3/1/0/0"},       // task result waits
      {-5, -1, 0, "1/0/0/0/0/0"},     // activity, negative state: not ready, state raised
      {-5, 3, 0, "1/1/3/0/0/0"},      // activity ready
      {0, -7, 0, "1/1/0/0/0/0"},      // practice, state raised
  };
  for (const Case& k : cases) {
    std::string u = runner_.SaveEvalScore("", k.obj_id, 1, 2, 3, 10, k.state, k.file_no);
    auto r = ByUuid(u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Marks(r[0]), k.marks) << k.obj_id << " " << k.state << " " << k.file_no;
  }
}

TEST_F(ScoresTest, UuidKeyTakesQuotesLiterally) {
  for (const std::string uuid : {"it's", "x'; DROP TABLE vbx_resultlist; --", "' OR '1'='1"}) {
    EXPECT_EQ(runner_.SaveEvalScore(uuid, 0, 1, 2, 3, 10, 0, 0), uuid);
    EXPECT_EQ(runner_.SaveEvalScore(uuid, 0, 1, 2, 3, 20, 0, 0), uuid);
    auto rows = ByUuid(uuid);
    ASSERT_EQ(rows.size(), 1u) << uuid;
    EXPECT_EQ(rows[0]["fraction"], "20.0");
  }
  EXPECT_EQ(Count(), 3);
  // Texts stored as given.
  std::string s = runner_.SaveEvalScoreEx("", 0, 1, 2, 3, 10, 0, 0, "a'b\"; DROP TABLE vbx_tasklist; --");
  EXPECT_EQ(ByUuid(s)[0]["sendData"], "a'b\"; DROP TABLE vbx_tasklist; --");
  EXPECT_EQ(Rows(db_, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'vbx_tasklist'")[0][0], "1");
}

TEST_F(ScoresTest, FamilyMembers) {
  // Kyds: the service address on every path.
  std::string k = runner_.SaveKydsEvalScore("", 0, 1, 2, 3, 10, 0, 0, "http://a/'x");
  EXPECT_EQ(ByUuid(k)[0]["serviceUrl"], "http://a/'x");
  EXPECT_EQ(runner_.SaveKydsEvalScore(k, 0, 1, 2, 3, 10, 0, 0, "http://b"), k);
  EXPECT_EQ(ByUuid(k)[0]["serviceUrl"], "http://b");

  // TingShuo: found by objId, unitId and type; a rewrite answers the text it was given.
  std::string t = runner_.SaveTingShuoScore("", 7, 8, 9, 1, 50, -2, 3);
  EXPECT_EQ(t.size(), 36u);
  EXPECT_EQ(Marks(ByUuid(t)[0]), "1/0/0/3/0/0");
  EXPECT_EQ(runner_.SaveTingShuoScore("", 7, 8, 9, 2, 60, 1, 3), "");
  EXPECT_EQ(runner_.SaveTingShuoScore("other", 7, 8, 9, 2, 60, 1, 3), "other");
  ASSERT_EQ(Select("objId = 7").size(), 1u);
  EXPECT_EQ(ByUuid(t)[0]["actionType"], "2");

  // TingShuoTest: 66666 rewrites with a new UUID each time; other action types add.
  std::string t1 = runner_.SaveTingShuoTestScore("", 20, 1, 2, 66666, 1, 0, 0);
  std::string t2 = runner_.SaveTingShuoTestScore(t1, 20, 1, 2, 66666, 2, 0, 0);
  EXPECT_NE(t1, t2);
  ASSERT_EQ(Select("objId = 20").size(), 1u);
  EXPECT_EQ(Select("objId = 20")[0]["resultUuid"], t2);
  runner_.SaveTingShuoTestScore("", 21, 1, 2, 5, 1, 0, 0);
  runner_.SaveTingShuoTestScore("", 21, 1, 2, 5, 1, 0, 0);
  EXPECT_EQ(Select("objId = 21").size(), 2u);

  // EvalScoreEx: state as given, ready unless a task result.
  std::string e = runner_.SaveEvalScoreEx("", 0, 1, 2, 3, 10, -3, 1, "data");
  EXPECT_EQ(Marks(ByUuid(e)[0]), "1/1/-3/1/0/0");
  EXPECT_EQ(runner_.SaveEvalScoreEx(e, 4, 1, 13, 3, 10, 2, 1, "data2"), e);
  EXPECT_EQ(Marks(ByUuid(e)[0]), "1/0/2/1/0/0");
  EXPECT_EQ(ByUuid(e)[0]["sendData"], "data2");

  // ZyRokt: record id 1 awaited for action types 1 and 2; a rewrite answers the stored UUID.
  std::string z = runner_.SaveZyRoktScore("", 30, 2, 3, 1, 10, 0, 0);
  EXPECT_EQ(ByUuid(z)[0]["recordId"], "1");
  EXPECT_EQ(runner_.SaveZyRoktScore("page", 30, 2, 3, 1, 20, 0, 0), z);
  std::string z3 = runner_.SaveZyRoktScore("", 30, 2, 3, 3, 10, 0, 0);
  EXPECT_EQ(ByUuid(z3)[0]["recordId"], "NULL");
  EXPECT_TRUE(runner_.SaveZyRoktRecordId(30, 2, 3, 1, 4711));
  EXPECT_EQ(ByUuid(z)[0]["recordId"], "4711");
  EXPECT_EQ(ByUuid(z)[0]["fraction"], "20.0");
  EXPECT_FALSE(runner_.SaveZyRoktRecordId(30, 2, 3, 9, 1));

  // KaTong: action type 0; answers "" after a rewrite; types 41 and 42 wrap the answer in JSON.
  std::string ka = runner_.SaveKaTongScore("", 40, 5, 42, 7, 85.5, 0, 0, "A\"B\xB2\xE2\x81\x5C");
  ASSERT_EQ(ka.size(), 36u);
  EXPECT_EQ(ByUuid(ka)[0]["actionType"], "0");
  EXPECT_EQ(ByUuid(ka)[0]["sendData"],
            "{\"fileNo\":\"\",\"correctSelectName\":\"\",\"selectName\":\"A\\\"B\xB2\xE2\x81\x5C\","
            "\"multiQuestion\":\"0\",\"objId\":\"5\",\"type\":\"42\",\"fraction\":\"85.5\",\"files\":\"\","
            "\"objlist\":[]}");
  EXPECT_EQ(runner_.SaveKaTongScore("", 40, 5, 42, 7, 85, 0, 0, "C"), "");
  EXPECT_NE(ByUuid(ka)[0]["sendData"].find("\"fraction\":\"85\""), std::string::npos);
  std::string k43 = runner_.SaveKaTongScore("", 40, 5, 43, 7, 85, 0, 0, "plain");
  EXPECT_EQ(ByUuid(k43)[0]["sendData"], "plain");

  // Listening test: found by task and type, paper marks 7777.
  std::string l = runner_.SaveListenTestScore("page-l", 50, 6, "rel", 77, "answers", 19);
  EXPECT_NE(l, "page-l");
  auto lr = ByUuid(l);
  ASSERT_EQ(lr.size(), 1u);
  EXPECT_EQ(Marks(lr[0]), "1/0/7777/0/0/0");
  EXPECT_EQ(lr[0]["unitId"], "0");
  EXPECT_EQ(lr[0]["actionType"], "6");
  EXPECT_EQ(lr[0]["sendData"], "answers");
  EXPECT_EQ(runner_.SaveListenTestScore("page-again", 50, 6, "rel", 78, "answers2", 19), "page-again");
  EXPECT_EQ(Select("objId = 50").size(), 1u);

  // Unit listening test: always adds, type 21, the relation id as unit.
  std::string d1 = runner_.SaveDanyuanListenTestScore("p", 60, 6, "123", 50, "ans", 99);
  std::string d2 = runner_.SaveDanyuanListenTestScore(d1, 60, 6, "123", 50, "ans", 99);
  EXPECT_NE(d1, d2);
  auto dr = ByUuid(d1);
  ASSERT_EQ(dr.size(), 1u);
  EXPECT_EQ(dr[0]["type"], "21");
  EXPECT_EQ(dr[0]["unitId"], "123");
  EXPECT_EQ(Marks(dr[0]), "1/1/0/0/0/0");

  // Special test: always adds with the page's UUID, type 22, state as given.
  EXPECT_EQ(runner_.SaveZhuanxiangTestScore("zx", 70, -4, "r", 40, "ans", 9), "zx");
  EXPECT_EQ(runner_.SaveZhuanxiangTestScore("zx", 70, -4, "r", 40, "ans", 9), "zx");
  auto zx = ByUuid("zx");
  ASSERT_EQ(zx.size(), 2u);
  EXPECT_EQ(zx[0]["type"], "22");
  EXPECT_EQ(zx[0]["objId"], "0");
  EXPECT_EQ(Marks(zx[0]), "1/1/-4/0/0/0");

  // Set paper: found by task and type.
  std::string p1 = runner_.SaveTaotiScore("", 80, 66, "papers", 3, 31, 2);
  EXPECT_EQ(Marks(ByUuid(p1)[0]), "1/0/7777/0/0/0");
  EXPECT_EQ(runner_.SaveTaotiScore("given", 80, 67, "papers2", 3, 31, 2), "given");
  EXPECT_EQ(ByUuid(p1)[0]["sendData"], "papers2");
}

TEST_F(ScoresTest, ClosedDatabaseMissingTableAndFailedStatement) {
  runner_.SetCurUserId(-1);
  EXPECT_EQ(runner_.SaveEvalScore("u", 0, 1, 2, 3, 10, 0, 0), "");
  EXPECT_EQ(runner_.SaveTingShuoScore("u", 0, 1, 2, 3, 10, 0, 0), "");
  EXPECT_EQ(runner_.SaveKaTongScore("u", 0, 1, 42, 3, 10, 0, 0, "A"), "");
  EXPECT_EQ(runner_.SaveListenTestScore("u", 1, 2, "r", 3, "a", 4), "u");
  EXPECT_EQ(runner_.SaveDanyuanListenTestScore("u", 1, 2, "r", 3, "a", 4), "u");
  EXPECT_EQ(runner_.SaveZhuanxiangTestScore("u", 1, 2, "r", 3, "a", 4), "u");
  EXPECT_EQ(runner_.SaveTaotiScore("u", 1, 2, "s", 3, 4, 5), "u");
  EXPECT_FALSE(runner_.SaveZyRoktRecordId(1, 2, 3, 4, 5));
  // No row, so no recording is prepared either: a file that no row lists would stay for ever.
  std::ofstream(dir_ / "blank.mp3") << "blank";
  EXPECT_EQ(runner_.SaveQytkScore("u", 0, 1, 2, 3, 10, 0, 0, "a@b@c@d@e"), "");
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up"));
  fs::remove_all(dir_ / "task_wav_up");
  fs::remove(dir_ / "blank.mp3");

  runner_.SetCurUserId(kUser);
  // A statement that fails is reported as a failure, not as a saved result.
  Exec(db_, "CREATE TRIGGER refuse BEFORE INSERT ON vbx_resultlist BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(runner_.SaveEvalScore("", 0, 1, 2, 3, 10, 0, 0), "");
  std::string made = runner_.SaveDanyuanListenTestScore("page", 1, 2, "r", 3, "a", 4);
  EXPECT_NE(made, "page");  // the new UUID, once made
  EXPECT_EQ(Count(), 0);

  Exec(db_, "DROP TABLE vbx_resultlist");
  EXPECT_EQ(runner_.SaveEvalScore("", 0, 1, 2, 3, 10, 0, 0), "");
  EXPECT_EQ(runner_.SaveListenTestScore("u", 1, 2, "r", 3, "a", 4), "u");
  EXPECT_FALSE(runner_.SaveZyRoktRecordId(1, 2, 3, 4, 5));
}

// A WAV file of 16 kHz mono 16-bit samples.
void WriteWav(const fs::path& p, double seconds) {
  const int rate = 16000;
  const uint32_t n = static_cast<uint32_t>(rate * seconds);
  std::ofstream f(p, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(36 + n * 2);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(n * 2);
  for (uint32_t i = 0; i < n; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.1))));
}

TEST_F(ScoresTest, QuestionBankPaperPreparesItsRecordings) {
  fs::create_directories(dir_ / "temp");
  WriteWav(dir_ / "temp" / "rec1.wav", 0.5);

  // One five-field item, an empty one, a two-field one, and one whose name would leave the folder
  // (it gets no file and is not listed).
  const std::string send = "1@rec1@q@0@x;;x@y;1@../../escape@q@0@x";
  std::string u = runner_.SaveQytkScore("page", 0, 1, 2, 3, 70, -1, 5, send);
  ASSERT_EQ(u.size(), 36u);
  auto r = ByUuid(u);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Marks(r[0]), "0/1/0/5/0/1");
  EXPECT_EQ(r[0]["sendData"], "1@rec1@q@0@x;x@y");
  EXPECT_EQ(runner_.SaveQytkScore("page", 0, 1, 2, 3, 70, -1, 5, "1@rec1@q@0@x;;x@y").size(), 36u);
  EXPECT_EQ(Rows(db_, "SELECT count(*) FROM vbx_resultlist WHERE sendData = '1@rec1@q@0@x;;x@y'")[0][0], "1");

  const fs::path folder = dir_ / "task_wav_up" / u;
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
  const std::string mp3 = u + "@10256@1@rec1@q@0@x.mp3";
  EXPECT_EQ(files, std::set<std::string>{mp3});
  std::ifstream in(folder / mp3, std::ios::binary);
  char head[3] = {};
  in.read(head, 3);
  EXPECT_EQ(std::string(head, 3), "ID3");
  EXPECT_GT(fs::file_size(folder / mp3), 1000u);
  EXPECT_FALSE(fs::exists(dir_ / "escape@q@0@x.mp3"));

  // A missing recording: no file and not listed without "blank.mp3", a copy of it when it exists.
  std::string v = runner_.SaveQytkScore("", 0, 1, 2, 3, 70, 0, 0, "1@gone@q@0@x");
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / v));
  ASSERT_EQ(ByUuid(v).size(), 1u);
  EXPECT_EQ(ByUuid(v)[0]["sendData"], "");
  EXPECT_EQ(Marks(ByUuid(v)[0]), "0/1/0/0/0/0");
  { std::ofstream(dir_ / "blank.mp3") << "blank"; }
  std::string w = runner_.SaveQytkScore("", 0, 1, 2, 3, 70, 0, 0, "1@gone@q@0@x");
  std::ifstream copy(dir_ / "task_wav_up" / w / (w + "@10256@1@gone@q@0@x.mp3"));
  std::string text((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "blank");

  // No items: no file, isUploadedWav 0.
  std::string x = runner_.SaveQytkScore("", 0, 1, 2, 3, 70, 0, 0, "");
  EXPECT_EQ(Marks(ByUuid(x)[0]), "0/1/0/0/0/0");
  EXPECT_FALSE(fs::exists(dir_ / "task_wav_up" / x));
}

// The application folder "学生乗" and the recording "录音" are GBK in the program and UTF-8 on disk.
TEST_F(ScoresTest, QuestionBankRecordingsUnderANonAsciiFolder) {
  const std::string gbk_app = "\xD1\xA7\xC9\xFA\x81\x5C", utf8_app = "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  const std::string gbk_rec = "\xC2\xBC\xD2\xF4", utf8_rec = "\xE5\xBD\x95\xE9\x9F\xB3";
  const fs::path app = dir_ / utf8_app;
  fs::create_directories(app / "temp");
  WriteWav(app / "temp" / (utf8_rec + ".wav"), 0.5);
  { std::ofstream(app / "blank.mp3") << "blank"; }
  runner_.SetAppDir(dir_.string() + "\\" + gbk_app);
  runner_.SetCurUserId(-1);
  runner_.SetCurUserId(kUser);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
  ASSERT_TRUE(fs::exists(app / "10256.db"));

  std::string u = runner_.SaveQytkScore("page", 0, 1, 2, 3, 70, -1, 5, "1@" + gbk_rec + "@q@0@x;2@gone@q@0@x");
  ASSERT_EQ(u.size(), 36u);
  const fs::path folder = app / "task_wav_up" / u;
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
  const std::string encoded = u + "@10256@1@" + utf8_rec + "@q@0@x.mp3", copied = u + "@10256@2@gone@q@0@x.mp3";
  EXPECT_EQ(files, (std::set<std::string>{encoded, copied}));
  std::ifstream in(folder / encoded, std::ios::binary);
  char head[3] = {};
  in.read(head, 3);
  EXPECT_EQ(std::string(head, 3), "ID3");
  std::ifstream copy(folder / copied);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "blank");
  EXPECT_EQ(Rows((app / "10256.db").string(), "SELECT COUNT(*) FROM vbx_resultlist WHERE resultUuid = '" + u + "'"),
            (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(ScoresTest, ConcurrentSavesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kSaves = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> uuids(kThreads);
  const std::string shared = "shared-result";
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        std::string u = runner_.SaveEvalScore("", t + 1, i, 2, 3, i, 0, 0);
        if (u.empty()) ++failures;
        uuids[t].push_back(u);
        // Rewrite it at once, and save one result that every thread shares.
        if (runner_.SaveEvalScore(u, t + 1, i, 2, 3, 100, 1, 0) != u) ++failures;
        if (runner_.SaveEvalScore(shared, 0, 0, 2, 3, t, 0, 0) != shared) ++failures;
        int c = 0;
        double a = 0;
        if (!runner_.GetDayPracticeScore(c, a, "2019")) ++failures;
      }
    });
  }
  // The companion writes to the same file meanwhile, through its own connection.
  std::thread companion([&] {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    sqlite3_exec(other, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    for (int i = 0; i < 20; ++i) {
      std::string sql = "BEGIN IMMEDIATE; INSERT INTO vbx_evaluationScore (paperId, paperScore, evalScore) VALUES (" +
                        std::to_string(i) + ", 1, 1); COMMIT;";
      if (sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ++failures;
    }
    sqlite3_close(other);
  });
  for (auto& th : threads) th.join();
  companion.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count(), kThreads * kSaves + 1);
  EXPECT_EQ(ByUuid(shared).size(), 1u);
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& u : uuids[t]) {
      auto r = ByUuid(u);
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0]["objId"], std::to_string(t + 1));
      EXPECT_EQ(r[0]["fraction"], "100.0");
    }
  }
  EXPECT_EQ(Rows(db_, "SELECT COUNT(*) FROM vbx_evaluationScore")[0][0], "20");
}

// Two processes save the same results at once: each result is one row, read back by sqlite3.
// Two processes saving the same rows of one user file at once: each row is found and written
// under the file's write lock, so none is added twice.
TEST_F(ScoresTest, TwoProcessesSavingTheSameRowsKeepOneRowEach) {
  ASSERT_TRUE(vbx_fixtures::HaveProgram("sqlite3"));
  constexpr int kRounds = 3;
  constexpr int kRows = 1000;
  struct Case {
    const char* mode;  // the probe's fifth argument, "" for results
    const char* table;
    const char* key;
  };
  // The play lists' sound, in the unit folder of unit 1 of type 0; the dubbings' stand-in recording
  // and its kept copy.
  fs::create_directories(dir_ / "unit_zip_dl" / "0" / "1");
  std::ofstream(dir_ / "unit_zip_dl" / "0" / "1" / "a.mp3") << "mp3";
  std::ofstream(dir_ / "blank.mp3") << "blank";
  fs::create_directories(dir_ / "film_wav_dl");
  std::ofstream(dir_ / "film_wav_dl" / ("k@" + std::to_string(kUser) + "@a@k@c@d@e.mp3")) << "blank";
  for (const Case& c : {Case{"", "vbx_resultlist", "resultUuid"}, Case{"dubbing", "vbx_filmsharedtrack", "unitId"},
                        Case{"playlist", "vbx_playwavlist", "playListId"}}) {
    const std::string mode = c.mode;
    for (int round = 0; round < kRounds; ++round) {
      const std::string prefix =
          mode == "dubbing" ? std::to_string(1 + round * kRows) : "round" + std::to_string(round) + "-";
      std::vector<std::string> args = {VBX_RESULT_SAVE_PROBE, dir_.string(), std::to_string(kUser), prefix,
                                       std::to_string(kRows)};
      if (!mode.empty()) args.push_back(mode);
      std::error_code ec;
      fs::remove(dir_ / "go", ec);
      std::string out[2];
      int status[2] = {-1, -1};
      std::vector<std::thread> savers;
      for (int p = 0; p < 2; ++p) {
        savers.emplace_back([&, p] {
          vbx_fixtures::RunOptions options;
          options.output = &out[p];
          status[p] = vbx_fixtures::RunProgram(args, options);
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ofstream(dir_ / "go").put('1');
      for (auto& s : savers) s.join();
      for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(status[p], 0) << c.table << " " << p;
        EXPECT_EQ(out[p], "0\n") << c.table << " " << p;
      }
      const std::string rows = mode == "dubbing" ? "unitId BETWEEN " + prefix + " AND " +
                                                       std::to_string(std::stoi(prefix) + kRows - 1)
                                                 : std::string(c.key) + " LIKE '" + prefix + "%'";
      EXPECT_EQ(vbx_fixtures::ProgramOutput({"sqlite3", db_, std::string("SELECT count(*), count(DISTINCT ") + c.key +
                                                                 ") FROM " + c.table + " WHERE " + rows}),
                std::to_string(kRows) + "|" + std::to_string(kRows) + "\n")
          << c.table << " round " << round;
    }
  }
}

TEST_F(ScoresTest, SavesWhileTheUserSwitches) {
  // Switching the user closes the connection that other threads are saving through: each save
  // lands whole in one of the two files, or fails cleanly.
  std::atomic<bool> stop{false};
  std::atomic<int> landed{0};
  std::vector<std::thread> savers;
  std::vector<std::vector<std::string>> saved(4);
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&, t] {
      while (!stop.load()) {
        std::string u = runner_.SaveEvalScore("", 0, t, 2, 3, 10, 0, 0);
        if (!u.empty()) {
          saved[t].push_back(u);
          ++landed;
        }
      }
    });
  }
  // Each user keeps the file until a save has landed in it (a slow build saves slower than
  // a few milliseconds), while the other savers are still under way.
  for (int i = 0; i < 20; ++i) {
    runner_.SetCurUserId(i % 2 ? kUser : 20000);
    const int before = landed.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (landed.load() == before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  for (auto& th : savers) th.join();

  std::set<std::string> stored;
  for (const std::string& file : {UserDbPath(kUser), UserDbPath(20000)}) {
    for (const auto& r : Rows(file, "SELECT resultUuid FROM vbx_resultlist")) stored.insert(r[0]);
  }
  size_t total = 0;
  for (const auto& list : saved) {
    total += list.size();
    for (const std::string& u : list) EXPECT_EQ(stored.count(u), 1u) << u;
  }
  EXPECT_GT(total, 0u);
  EXPECT_EQ(stored.size(), total);
}

}  // namespace
}  // namespace runner_test

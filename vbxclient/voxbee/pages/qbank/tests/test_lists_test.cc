// The open and finished question-bank tests against the school-service double: the paged read,
// the tests listed, the packages' state and addresses, and what is recorded in the database.
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/qbank/tests/qbank_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/unit_maps.h"

namespace qbank_test {
namespace {

// The two paths double as keys into the service double: its paged items, its failures and its
// record of requests are all looked up by them.
constexpr char kCurrent[] = "vbxGate/api/data/test/getCurrentTestList";
constexpr char kHistory[] = "vbxGate/api/data/test/getHistoryTestList";

// Replaces each occurrence of the mark, which must not be empty. The search resumes after the
// inserted value, so a value that contains the mark is not expanded again.
std::string Replace(std::string text, const std::string& mark, const std::string& value) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

// Seven tests, three to a page: three pages. Test 2 is done; test 3's "testDone" is the number 1.
constexpr char kOpenTests[] = R"([
 {"testId":1,"testDone":false,"submitEvalModel":2,"testDuration":30,"testType":1,"ftime":"20240105083000",
  "etime":"2024","remark":"备注","sendData":"S%201","showResult":1,
  "unitList":[{"paperId":101,"paperName":"第一套","gradeName":"高一","zipFile":"/p/101.zip","zipKeys":"K1","version":"12"}]},
 {"testId":2,"testDone":true,"unitList":[{"paperId":102,"paperName":"done"}]},
 {"testId":3,"testDone":1,"unitList":[{"paperId":103,"paperName":"三","zipFile":"z3","zipKeys":"K3","version":"12"}]},
 {"testId":4,"unitList":[{"paperId":104,"paperName":"四","zipFile":"z4","zipKeys":"K4","version":"12"}]},
 {"testId":5,"unitList":[{"paperId":105,"paperName":"五","zipFile":"/u/5.zip","zipKeys":"not-hex","version":"99"}]},
 {"testId":6,"unitList":[]},
 {"testId":7,"testDuration":"long","showResult":"1",
  "unitList":[{"paperId":107,"paperName":7,"zipFile":"z7","zipKeys":"K7","version":" +12abc"}]}
])";

// Keeps one set of open tests whose packages differ in keys, version on disk and map entry, so
// that a single listing passes through the different ways a package's state is decided.
class QbankList : public QbankTest {
 protected:
  void SetUp() override {
    QbankTest::SetUp();
    service_.fixture().pageSize = 3;
    std::string items = kOpenTests;
    // The quotes belong to the mark, so only a whole JSON string such as "K1" is swapped for the
    // hex of the encrypted "key-K1". Test 5 keeps "not-hex", which yields an empty key and so
    // stands for a package without keys.
    for (const char* k : {"K1", "K3", "K4", "K7"})
      items = Replace(items, std::string("\"") + k + "\"", "\"" + Encrypted(std::string("key-") + k) + "\"");
    service_.fixture().pagedItems[kCurrent] = items;
    StartService();
    // The folders are named by unit type and paper id. Against the "12" the service sends for
    // these papers, the versions on disk are one older, equal and one newer.
    Write("unit_zip_dl/91/101/data.json", R"({"version":"11"})");
    Write("unit_zip_dl/91/103/data.json", R"({"version":"12"})");
    Write("unit_zip_dl/91/104/data.json", R"({"version":"13"})");
    // A package folder without a data.json: the folder alone must not make paper 107 count as
    // present.
    std::filesystem::create_directories(app_ / "unit_zip_dl/91/107");
    // The runner's map: test 5 (no keys) is ready, and paper 101's test id is too (keys decide).
    runner::AddUnitZipFile(91, 5);
    runner::AddUnitZipFile(91, 1);
  }
  rapidjson::Document List() { return Page("qytk_list.tpl", "right_qytklist.tpl"); }
  // The resource host (the service's address, ending in "/") the package addresses start with.
  std::string Host() const { return service_.BaseUrl(); }
};

TEST_F(QbankList, ThreePagesListTheOpenTestsWithTheirPackages) {
  // The seeded row shares test 1's test and paper ids but has another unit type, old content and
  // the deleted mark. It shows that the update finds a row by those two ids and resets the rest.
  Sql("INSERT INTO vbx_evaluation(_ID,paperId,unitType,paperName,content,testId,isDel) "
      "VALUES(42,101,3,'old','old content',1,1);");
  // Puts a page into the history cache first, so that finding it empty at the end proves the
  // listing cleared it.
  runner::WithSharedCaches([](runner::SharedCaches& c) { c.historyTestPages[1] = "{}"; });
  auto page = List();
  const auto& rows = Rows(page, "PAPER_INFO");
  struct Expected {
    const char* test;
    const char* paper;
    const char* name;
    const char* keys;
    std::string zip;
    const char* status;
  } expected[] = {
      {"1", "101", "第一套", "key-K1", "/p/101.zip", "none_zipfile"},     // data.json 11 < 12
      {"3", "103", "三", "key-K3", "z3", "already_zipfile"},               // 12
      {"4", "104", "四", "key-K4", "z4", "already_zipfile"},               // 13
      {"5", "105", "五", "", Host() + "u/5.zip", "already_zipfile"},      // no keys: the map
      {"6", "0", "", "", Host(), "none_zipfile"},                          // no paper
      {"7", "107", "", "key-K7", "z7", "none_zipfile"},                    // no data.json
  };
  // Asserted rather than expected, because the loop below indexes the expected array by row
  // number. Seven tests less the done one make six rows.
  ASSERT_EQ(rows.Size(), std::size(expected));
  // Addresses differ by keys: with a key, "/p/101.zip" is passed on as sent. Without one, the host
  // is put in front and the leading slash dropped, so "/u/5.zip" becomes the host plus "u/5.zip".
  // Paper 107's name is the number 7, not text, and so reads as empty.
  for (rapidjson::SizeType i = 0; i < rows.Size(); ++i) {
    const auto& e = expected[i];
    EXPECT_EQ(Var(rows[i], "TEST_ID"), e.test) << i;
    EXPECT_EQ(Var(rows[i], "PAPER_ID"), e.paper) << i;
    EXPECT_EQ(Var(rows[i], "PAPER_NAME"), e.name) << i;
    EXPECT_EQ(Var(rows[i], "TEST_ZIPKEYS"), e.keys) << i;
    EXPECT_EQ(Var(rows[i], "PAPER_ZIPFILE"), e.zip) << i;
    EXPECT_EQ(Var(rows[i], "PAPER_ZIP_STATUS"), e.status) << i;
    EXPECT_EQ(Var(rows[i], "UNIT_TYPE"), "91");
    EXPECT_EQ(Var(rows[i], "PAPER_PIC"), "images/exam_pic.png");
  }
  // The first test's passed-on members; mistyped ones read as 0.
  const std::pair<const char*, const char*> first[] = {
      {"TEST_LONG", "30"},           {"TEST_FTIME", "2024-01-05 08:30"}, {"TEST_ETIME", "2024"},
      {"TEST_REMARK", "备注"},       {"TEST_TYPE", "1"},                 {"TEST_SUBMIEVALMODEL", "2"},
      {"TEST_SENTDATA", "S%201"},    {"TEST_SHOWRESULT", "1"}};
  // A full stamp loses its seconds, "20240105083000" becoming "2024-01-05 08:30", while one too
  // short to split, "2024", is passed on unchanged.
  for (const auto& [name, value] : first) EXPECT_EQ(Var(rows[0], name), value) << name;
  // Test 3 has no "submitEvalModel" at all, so a missing number reads as 0 just like the mistyped
  // ones of test 7 checked next.
  EXPECT_EQ(Var(rows[1], "TEST_SUBMIEVALMODEL"), "0");
  EXPECT_EQ(Var(rows[5], "TEST_LONG"), "0");
  EXPECT_EQ(Var(rows[5], "TEST_SHOWRESULT"), "0");
  // The kept key is the openssl decryption of what the service sent.
  const auto sent_items = service_.fixture().pagedItems[kCurrent];
  rapidjson::Document items;
  items.Parse(sent_items.c_str());
  // Guards the test's own data: if the encryption helper produced something openssl cannot turn
  // back into "key-K1", the key columns above would prove nothing.
  EXPECT_EQ(Decrypted(items[0]["unitList"][0]["zipKeys"].GetString()), "key-K1");

  // Pages 1 to 3, each with its own rising stamp; the session key is never sent.
  const auto sent = service_.RequestsTo(kCurrent);
  ASSERT_EQ(sent.size(), 3u);
  int64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].Param("page"), std::to_string(i + 1));
    // Compared as a number and strictly greater, so two pages sharing one stamp would fail.
    const int64_t stamp = std::stoll(sent[i].Param("timestamp"));
    EXPECT_GT(stamp, last);
    last = stamp;
    // 4242 is the session key set in StartService; each parameter value is compared, whatever its
    // name.
    for (const auto& [name, value] : sent[i].params) EXPECT_NE(value, "4242") << name;
  }
  EXPECT_TRUE(service_.Problems().empty());
  // The known paper updated in place, the others added once; the done test not recorded.
  const std::string table =
      "42|1|101|91|第一套|0|高一|/p/101.zip|0|key-K1|2\n"
      "43|3|103|91|三|0||z3|0|key-K3|0\n"
      "44|4|104|91|四|0||z4|0|key-K4|0\n"
      "45|5|105|91|五|0||/u/5.zip|0||0\n"
      "46|6|0|91||0|||0||0\n"
      "47|7|107|91||0||z7|0|key-K7|0\n";
  // Ordering by _ID makes the text comparable and exposes the ids: the seeded row keeps 42 and the
  // new ones follow from 43 in listing order. The stored zipFile is the service's own text,
  // without the host shown on the page.
  const char kSelect[] =
      "SELECT _ID,testId,paperId,unitType,paperName,content IS NULL,gradeName,zipFile,isDel,zipKeys,submitEvalModel "
      "FROM vbx_evaluation ORDER BY _ID;";
  EXPECT_EQ(Select(kSelect), table);
  // All six rows hold empty text rather than NULL, which includes row 42, whose old content was
  // overwritten.
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_evaluation WHERE content = '';"), "6\n");
  // Listed again: nothing is added.
  EXPECT_EQ(Rows(List(), "PAPER_INFO").Size(), 6u);
  // A second insert of a known test and paper would appear here as a row with _ID 48 or higher.
  EXPECT_EQ(Select(kSelect), table);
  // The history cache was emptied.
  EXPECT_TRUE(runner::WithSharedCaches([](runner::SharedCaches& c) { return c.historyTestPages.empty(); }));
}

TEST_F(QbankList, ADatabaseErrorAbandonsOnlyThatPapersWriteAndAClosedDatabaseListsAll) {
  // The trigger refuses only test 4, which sits in the middle of the list, so the rows for 5, 6
  // and 7 show that recording goes on after the error.
  Sql("CREATE TRIGGER refuse BEFORE INSERT ON vbx_evaluation WHEN NEW.testId = 4 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // Switched on for this one render and off again before the test's own query.
  runner::UserDatabase()->setThrowing(true);
  EXPECT_EQ(Rows(List(), "PAPER_INFO").Size(), 6u);
  runner::UserDatabase()->setThrowing(false);
  EXPECT_EQ(Select("SELECT testId FROM vbx_evaluation ORDER BY testId;"), "1\n3\n5\n6\n7\n");

  // With no user database open, nothing can be recorded, yet the same six tests are listed. Test 1
  // still has its older data.json and stays without a package.
  SetCurUserId(-1);
  auto page = List();
  ASSERT_EQ(Rows(page, "PAPER_INFO").Size(), 6u);
  EXPECT_EQ(Var(Rows(page, "PAPER_INFO")[0], "PAPER_ZIP_STATUS"), "none_zipfile");
}

TEST_F(QbankList, PagingStopsAtTheFirstFailureAndWithoutATotal) {
  // A refusal on page 2: page 1's rows.
  service_.fixture().failingPages[kCurrent] = 2;
  auto refused = List();
  // Page 1 holds tests 1, 2 and 3, and test 2 is done, which leaves two rows. Two requests in
  // total show that page 3 is not asked for after the refusal.
  ASSERT_EQ(Rows(refused, "PAPER_INFO").Size(), 2u);
  EXPECT_EQ(Var(Rows(refused, "PAPER_INFO")[1], "TEST_ID"), "3");
  EXPECT_EQ(service_.RequestsTo(kCurrent).size(), 2u);
  service_.fixture().failingPages.clear();
  // Request counts accumulate over the test, so they are cleared before each new case.
  service_.ClearRequests();

  // No "totalPage": page 1 only.
  service_.SetReplyBody(kCurrent, R"({"code":0,"data":{"dataList":[{"testId":9},{"testId":10,"testDone":true}]}})");
  auto single = List();
  // Test 9 has no "unitList" and is still listed; test 10 is done and left out.
  ASSERT_EQ(Rows(single, "PAPER_INFO").Size(), 1u);
  EXPECT_EQ(Var(Rows(single, "PAPER_INFO")[0], "TEST_ID"), "9");
  EXPECT_EQ(service_.RequestsTo(kCurrent).size(), 1u);
  service_.ClearRequests();

  // A reply without "dataList" lists nothing; later pages are still asked for.
  service_.SetReplyBody(kCurrent, R"({"code":0,"data":{"totalPage":2}})");
  EXPECT_EQ(Rows(List(), "PAPER_INFO").Size(), 0u);
  EXPECT_EQ(service_.RequestsTo(kCurrent).size(), 2u);
  service_.ClearRequests();

  service_.SetFailure(kCurrent, school_service::Failure::kMalformedJson);
  EXPECT_EQ(Rows(List(), "PAPER_INFO").Size(), 0u);
  // A body that cannot be parsed gives no page total either, so the reading ends after the first
  // request.
  EXPECT_EQ(service_.RequestsTo(kCurrent).size(), 1u);
}

TEST_F(QbankList, AReplyPastTheTimeOutListsNothing) {
  service_.SetFailure(kCurrent, school_service::Failure::kSlow);
  // The delay has to stay longer than the client's time-out, otherwise the reply would arrive and
  // the tests would be listed.
  service_.SetSlowMs(23000);
  EXPECT_EQ(Rows(List(), "PAPER_INFO").Size(), 0u);
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_evaluation;"), "0\n");
}

// Finished tests: only "testDone" true; test 11 twice with two papers.
constexpr char kFinishedTests[] = R"([
 {"testId":11,"testDone":true,"testDuration":40,"testType":2,"ftime":"20240105083000","etime":"20240106083000",
  "remark":"r","resultTime":"20240105090000","resultContent":"结果","reportContent":"报告","partScore":"1,2",
  "testScore":"87.5","showResult":1,"unitList":[{"paperId":201,"paperName":"卷","zipFile":"/h/201.zip","paperScore":"90"}]},
 {"testId":12,"testDone":false,"unitList":[{"paperId":1}]},
 {"testId":13,"testDone":true,"testScore":"100","unitList":[{"paperId":203}]},
 {"testId":14,"testDone":true,"testScore":"","unitList":[]},
 {"testId":11,"testDone":true,"testScore":" 60abc","unitList":[{"paperId":202,"paperScore":95,"zipFile":7}]},
 {"testId":15,"testDone":1},
 {"testId":16}
])";

// Seven entries at four to a page give two pages, with the second entry for test 11 on page 2.
// None of them has keys, so the runner's map decides the package state, and only test 13 is
// entered there.
class QbankHistory : public QbankTest {
 protected:
  void SetUp() override {
    QbankTest::SetUp();
    service_.fixture().pageSize = 4;
    service_.fixture().pagedItems[kHistory] = kFinishedTests;
    StartService();
    runner::AddUnitZipFile(91, 13);
  }
  rapidjson::Document History(const std::string& query) {
    return Page("qytk_history.tpl", "right_qytkhistory.tpl", query);
  }
  // The resource host (the service's address, ending in "/") the package addresses start with.
  std::string Host() const { return service_.BaseUrl(); }
  // Shared by the service and cache tests, so both sources must give identical rows. Tests 12, 15
  // and 16 are absent: false, the number 1 and a missing "testDone" do not count as finished.
  // Scores keep their leading number, " 60abc" giving 60 and empty text 0, and the numeric zipFile
  // of paper 202 leaves just the host.
  void ExpectFinishedRows(const rapidjson::Document& page) {
    const auto& rows = Rows(page, "PAPER_INFO");
    struct Expected {
      const char* test;
      const char* paper;
      const char* score;
      std::string zip;
      const char* status;
    } expected[] = {
        {"11", "201", "87.5", Host() + "h/201.zip", "none_zipfile"},
        {"13", "203", "100", Host(), "already_zipfile"},
        {"14", "0", "0", Host(), "none_zipfile"},
        {"11", "202", "60", Host(), "none_zipfile"},
    };
    ASSERT_EQ(rows.Size(), std::size(expected));
    for (rapidjson::SizeType i = 0; i < rows.Size(); ++i) {
      EXPECT_EQ(Var(rows[i], "TEST_ID"), expected[i].test) << i;
      EXPECT_EQ(Var(rows[i], "PAPER_ID"), expected[i].paper) << i;
      EXPECT_EQ(Var(rows[i], "TEST_EVAL_SCORE"), expected[i].score) << i;
      EXPECT_EQ(Var(rows[i], "PAPER_ZIPFILE"), expected[i].zip) << i;
      EXPECT_EQ(Var(rows[i], "PAPER_ZIP_STATUS"), expected[i].status) << i;
    }
    const std::pair<const char*, const char*> first[] = {
        {"UNIT_TYPE", "91"},         {"TEST_TYPE", "2"},          {"PAPER_NAME", "卷"},
        {"TEST_LONG", "40"},         {"TEST_FTIME", "2024-01-05 08:30"}, {"TEST_ETIME", "2024-01-06 08:30"},
        {"TEST_REMARK", "r"},        {"SHOW_RESULT", "1"},        {"RESULT_CONTENT", "结果"},
        {"REPORT_CONTENT", "报告"},  {"PAPER_PIC", "images/exam_pic.png"}};
    for (const auto& [name, value] : first) EXPECT_EQ(Var(rows[0], name), value) << name;
  }
};

TEST_F(QbankHistory, ServiceModeListsTheFinishedTestsAndRecordsMissingResultsOnce) {
  // A result already stored for test 13 and paper 203 with score 5, where the service reports 100.
  // The page shows 100, but the stored row must keep its 5 and its answer.
  Sql("INSERT INTO vbx_evaluationScore(_ID,paperId,paperScore,evalScore,testId,isUploaded,isDel,answer) "
      "VALUES(5,203,1,5,13,0,0,'kept');");
  ExpectFinishedRows(History("mode=1"));
  const auto sent = service_.RequestsTo(kHistory);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Param("page"), "2");
  EXPECT_LT(std::stoll(sent[0].Param("timestamp")), std::stoll(sent[1].Param("timestamp")));
  for (const auto& r : sent)
    for (const auto& [name, value] : r.params) EXPECT_NE(value, "4242") << name;
  EXPECT_TRUE(service_.Problems().empty());
  // Replies never enter the cache.
  EXPECT_TRUE(runner::WithSharedCaches([](runner::SharedCaches& c) { return c.historyTestPages.empty(); }));
  // Test 11 gets two rows because its papers differ: a result is known by test and paper together.
  // New rows are marked as uploaded. Paper 201's score "90" is text and is stored as 90.0, while
  // paper 202's 95 is a number and is stored as 0.0.
  const std::string table =
      "5|13|203|1.0|5.0||||0|0|0|\n"
      "6|11|201|90.0|87.5|1,2|报告|20240105090000|1|0|1|结果\n"
      "7|14|0|0.0|0.0||||1|0|1|\n"
      "8|11|202|0.0|60.0||||1|0|1|\n";
  const char kSelect[] =
      "SELECT _ID,testId,paperId,paperScore,evalScore,evalScoreDetail,reportContent,evalTime,isUploaded,isDel,"
      "answer IS NULL,resultContent FROM vbx_evaluationScore ORDER BY _ID;";
  EXPECT_EQ(Select(kSelect), table);
  // The second render finds all four results stored, so it shows the same rows and adds none.
  ExpectFinishedRows(History("mode=1"));
  EXPECT_EQ(Select(kSelect), table);
}

TEST_F(QbankHistory, OtherModesWalkTheCacheInPageOrderWithoutRequests) {
  // No mode and an empty cache: nothing, and no request.
  EXPECT_EQ(Rows(History(""), "PAPER_INFO").Size(), 0u);
  // The service's two pages as the message handler keeps them, stored out of order; one broken page.
  rapidjson::Document items;
  items.Parse(kFinishedTests);
  // Wraps the entries from "from" up to but not including "to" in the service's reply format: 0 to
  // 4 gives the first four, 4 to 7 the last three.
  auto page_text = [&](int from, int to) {
    std::string text = R"({"code":0,"data":{"totalPage":2,"dataList":[)";
    for (int i = from; i < to; ++i) {
      if (i > from) text += ",";
      text += kit::Compact(&items[i]);
    }
    return text + "]}}";
  };
  // Stored in the order 3, 2, 1, so the expected rows come out right only if the pages are walked
  // by number and the broken one is skipped.
  runner::WithSharedCaches([&](runner::SharedCaches& c) {
    c.historyTestPages[3] = "{broken";
    c.historyTestPages[2] = page_text(4, 7);
    c.historyTestPages[1] = page_text(0, 4);
  });
  // Only the exact text "1" selects the service: "01" is not read as a number, and the 1 belonging
  // to another parameter does not count.
  for (const char* query : {"", "mode=01", "mode=2&x=1", "mode="}) ExpectFinishedRows(History(query));
  EXPECT_TRUE(service_.RequestsTo(kHistory).empty());
  // Cached pages are recorded as well, and four renders over the same four results still leave
  // four rows.
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_evaluationScore;"), "4\n");
  // The cache is only read.
  EXPECT_EQ(runner::WithSharedCaches([](runner::SharedCaches& c) { return c.historyTestPages.size(); }), 3u);
}

TEST_F(QbankHistory, TheHistoryDetailIsAlwaysEmpty) {
  // Even the mode that makes the history list ask the service gives no text and sends no request
  // here.
  EXPECT_EQ(Html("qytk_history.tpl", "right_qytkhistorydetail.tpl", "mode=1&testId=3"), "");
  EXPECT_TRUE(service_.RequestsTo(kHistory).empty());
}

}  // namespace
}  // namespace qbank_test

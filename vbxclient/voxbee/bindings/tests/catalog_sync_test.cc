// The stamped catalog messages against the school-service double: every page requested, the
// table emptied once, the stamp kept only after a complete sync.
#include <string>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"

namespace {

// Unit 999 is a marker: while it is in the table, no sync has emptied it.
class CatalogSyncTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    runner_test::Exec(UserDbFile(),
                      "INSERT INTO vbx_partabccatalog (unitId, unitName, unitType) VALUES (999, 'old', 5)");
  }
  // Goes through SendBool, which waits for the FILE thread, so requests, rows and stamp can be
  // read as soon as this returns. It also fails the test unless exactly one reply came.
  bool Sync(std::span<const dispatch::MessageBinding> messages = binding_partlist::Messages(),
            const std::string& name = "JsExt.SyncPartList#p") {
    return SendBool(messages, name);
  }
  // Each id is followed by a blank, the last one too: one unit reads "5 " and an empty table "".
  // Sorting makes the text independent of the insert order.
  std::string Units() {
    std::string out;
    for (const auto& row : runner_test::Rows(UserDbFile(), "SELECT unitId FROM vbx_partabccatalog ORDER BY unitId"))
      out += row[0] + " ";
    return out;
  }
  // The stamp lives in the system database, the units in the user's. The at() calls throw if the
  // user row is missing, which fails the test.
  std::string Stamp() {
    return runner_test::Rows(app_dir_ + "/sys.db", "SELECT partAbcCatalogTimeStamp FROM vbx_user").at(0).at(0);
  }
};

TEST_F(CatalogSyncTest, TwoPagesAreStoredAndTheLastStampKept) {
  EXPECT_TRUE(Sync());
  auto requests = service_.RequestsTo("voxbeeweb/index/partlist.do");
  ASSERT_EQ(requests.size(), 2u);
  // Pages count from 0, so a total of two means the requests 0 and 1.
  EXPECT_EQ(requests[0].Param("pageNum"), "0");
  EXPECT_EQ(requests[1].Param("pageNum"), "1");
  EXPECT_EQ(requests[0].Param("sessionKey"), "4242");
  // The stamp stored by the fixture is what the request carries.
  EXPECT_EQ(requests[0].Param("timestamp"), "20200101000000");
  // 999 is gone and the units of both pages are there, so the table was emptied once: emptying it
  // again for the second page would have dropped the first page's units.
  EXPECT_EQ(Units(), "801 802 804 ");
  EXPECT_EQ(Stamp(), service_.fixture().unitListTimestamp);
}

TEST_F(CatalogSyncTest, AFaultyReplyAnswersFalseAndKeepsTheStamp) {
  // A count of 0 still stores the first page; a refusing or HTML-answering route stores nothing.
  struct Case {
    const char* body;
    // The units expected afterwards. "5 " means the table was replaced although the answer is
    // false; "999 " means it was not touched.
    const char* units;
  } cases[] = {
      {R"({"code":200,"data":{"result":true,"totalPage":0,"unitList":[{"unitId":5,"unitType":1,"unitName":"x"}]}})",
       "5 "},
      {R"({"code":200,"data":{"result":false,"totalPage":2,"unitList":[]}})", "999 "},
      {"<html>busy</html>", "999 "},
  };
  for (const Case& c : cases) {
    // Puts the marker back for each case, since the first case leaves unit 5 in its place.
    runner_test::Exec(UserDbFile(),
                      "DELETE FROM vbx_partabccatalog; INSERT INTO vbx_partabccatalog (unitId, unitName, unitType) "
                      "VALUES (999, 'old', 5)");
    service_.SetReplyBody("voxbeeweb/index/partlist.do", c.body);
    EXPECT_FALSE(Sync()) << c.body;
    EXPECT_EQ(Units(), c.units) << c.body;
    // Not reset between cases, because no case may change it.
    EXPECT_EQ(Stamp(), "20200101000000");
  }
}

// "JsExt.SyncBookExerciseList": one page, the table replaced by the ids of the reply (one row
// per id), the stamp left empty; a reply that is no array keeps the table and the stamp.
TEST_F(CatalogSyncTest, BookExercisesReplaceTheTable) {
  // Requests to this route add up over the cases, hence the comparison with before + 1 below.
  const std::string route = "vbxInterface/action/getExamQuestionExistBook.do";
  auto books = [&] {
    std::string out;
    for (const auto& row : runner_test::Rows(UserDbFile(), "SELECT bookId, isDel FROM vbx_bookexercise ORDER BY bookId"))
      out += row[0] + "|" + row[1] + " ";
    return out;
  };
  auto stamp = [&] {
    return runner_test::Rows(app_dir_ + "/sys.db", "SELECT bookExerciseTimeStamp FROM vbx_user_ext").at(0).at(0);
  };
  auto sync = [&] { return Sync(binding_bookexercise::Messages(), "JsExt.SyncBookExerciseList#b"); };
  struct Case {
    const char* body;
    bool ok;
    const char* books;
    const char* stamp;
  } cases[] = {
      {"[12,15,12]", true, "12|0 15|0 ", ""},
      {R"({"code":500,"msg":"busy"})", false, "7|1 ", "old-stamp"},
      {"<html>busy</html>", false, "7|1 ", "old-stamp"},
      {"[]", true, "", ""},
  };
  // Row 7|1 and 'old-stamp' differ from anything a reply could store here, so a kept table and a
  // replaced one cannot be confused. The list [12,15,12] becomes "12|0 15|0 ", and the empty list
  // is a success that empties the table, unlike an error object.
  for (const Case& c : cases) {
    runner_test::Exec(UserDbFile(), "DELETE FROM vbx_bookexercise; INSERT INTO vbx_bookexercise (bookId, isDel) VALUES (7, 1)");
    runner_test::Exec(app_dir_ + "/sys.db", "UPDATE vbx_user_ext SET bookExerciseTimeStamp = 'old-stamp'");
    service_.SetReplyBody(route, c.body);
    const size_t before = service_.RequestsTo(route).size();
    EXPECT_EQ(sync(), c.ok) << c.body;
    EXPECT_EQ(service_.RequestsTo(route).size(), before + 1) << c.body;
    EXPECT_EQ(books(), c.books) << c.body;
    EXPECT_EQ(stamp(), c.stamp) << c.body;
  }
}

}  // namespace

// A page of the headless twin sends the catalog messages through the browser road to the
// bindings, which ask the school-service double: the replies reach the page under the names
// sent, the rows are in the databases, and refusing or HTML-answering routes answer false
// without losing a stored row.
#include <map>
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/tests/message_page.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

// The messages a page of ours sends, with their arguments as page script.
constexpr PageMessage kMessages[] = {
    {"JsExt.SyncPictureBookList#a", "['12', '3', '']"},
    {"JsExt.PictureBookDetail", "[41, 0]"},
    {"JsExt.SaveAndGetBookPageStar", "[2, '2026-01-01 08:00:00', '88.5', 41, '[]']"},
    {"JsExt.SyncPictureBookRecord", "['41', 0, 0]"},
    {"JsExt.GetBookQuestionList", "[41, 0]"},
    {"JsExt.SyncBookList", "[]"},
    {"JsExt.CheckListenLib", "[]"},
    {"JsExt.SyncFilmTrackList", "[]"},
    {"JsExt.SyncPartList", "[]"},
    {"JsExt.GetTaskRecordId", "['u1', 'a&b', 5]"},
};

// The page counterpart of CatalogTest: messages come from page script rather than from a delegate
// called in the test, so these tests also cover the names and argument lists as a page writes
// them.
class CatalogPageTest : public MessagePageTest {
 protected:
  void SetUp() override {
    // Comes first because it logs the user in and opens both databases; the insert below needs the
    // user database's tables.
    CatalogUserTest::SetUp();
    runner::SetOssInfo("id", "key", "bucket", Base() + "oss");
    // This is the row that JsExt.GetTaskRecordId names by 'u1'. Its recordId is left out here, so
    // the 3301 read back later can only have been written while the messages were handled.
    runner_test::Exec(UserDbFile(),
                      "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, "
                      "isLocalOnly, isReady, state, fileNo, isUploaded) VALUES ('u1', 1, 1, 1, 0, 0, 't', 0, 1, 0, 0, 0)");
    // Started last, so the resource host and the stored row are in place before the page can send
    // anything.
    StartPage(kMessages);
  }
  // The first value of each reply, by the message's name.
  std::map<std::string, std::string> FirstValues(const std::vector<std::string>& lines) {
    // Keyed by name, so a second reply under the same name would overwrite the first unnoticed.
    // The callers therefore compare the number of lines as well.
    std::map<std::string, std::string> out;
    for (const std::string& line : lines) {
      const size_t bar = line.find('|');
      const size_t next = line.find('|', bar + 1);
      // "JsExt.SaveAndGetBookPageStar|true|12|..." gives "true", the text between the first two
      // bars. "JsExt.SyncBookList|false" has no second bar, so next is npos and the rest of the
      // line is taken.
      out[line.substr(0, bar)] = line.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    }
    return out;
  }
  // The count stays text, as in "2". A query that yields no line gives "", which equals no
  // expected count and so fails the comparison.
  std::string Count(const std::string& db, const std::string& table) {
    auto rows = outside::Sqlite(db, "SELECT count(*) FROM " + table);
    return rows.empty() ? "" : rows[0];
  }
};

TEST_F(CatalogPageTest, ThePageHearsEveryCatalogUnderItsNameAndTheRowsAreStored) {
  auto lines = SendAll();
  ASSERT_EQ(lines.size(), std::size(kMessages));
  auto first = FirstValues(lines);
  // False for JsExt.SyncBookList and JsExt.CheckListenLib does not mean that nothing happened: the
  // checks further down find the new version, the catalogs and the listen flag in place.
  const std::map<std::string, std::string> want = {
      {"JsExt.SyncPictureBookList#a", "true"}, {"JsExt.PictureBookDetail", "true"},
      {"JsExt.SaveAndGetBookPageStar", "true"}, {"JsExt.SyncPictureBookRecord", "true"},
      {"JsExt.GetBookQuestionList", "true"},   {"JsExt.SyncBookList", "false"},
      {"JsExt.CheckListenLib", "false"},       {"JsExt.SyncFilmTrackList", "true"},
      {"JsExt.SyncPartList", "true"},          {"JsExt.GetTaskRecordId", "true"}};
  // Comparing whole maps also catches a missing or unexpected name, and a reply that lost its
  // suffix, such as "#a".
  EXPECT_EQ(first, want);
  // The one reply whose every value is checked. It is looked up by name plus bar, so the order in
  // which replies arrive does not matter.
  for (const std::string& line : lines) {
    if (line.starts_with("JsExt.SaveAndGetBookPageStar|")) {
      EXPECT_EQ(line, "JsExt.SaveAndGetBookPageStar|true|12|2|3|<b>Good</b>|140");
    }
  }

  // Each request went out signed where its route asks it (the double checks the signature, the
  // uuid and timestamp rules and reports what it missed).
  for (const char* route :
       {"vbxGate/api/data/picturebook/getBookList", "vbxGate/api/data/picturebook/getBookDetail",
        "vbxGate/api/data/picturebook/saveAndGetBookPageStar", "vbxGate/api/data/picturebook/getPictureBookRecord",
        "vbxGate/api/data/picturebook/getBookQuestionList", "vbxGate/api/data/cartoon/getCartoonList",
        "vbxGate/api/data/textbook/submitEvaluationResult"}) {
    auto sent = service_.RequestsTo(route);
    // Must be an ASSERT: the next line indexes sent[0], which does not exist when the route was
    // never asked.
    ASSERT_FALSE(sent.empty()) << route;
    EXPECT_FALSE(sent[0].Param("sign").empty()) << route;
  }
  // The part list is left out of the signature loop and checked by its session key instead, the
  // 4242 set by the fixture.
  EXPECT_EQ(service_.RequestsTo("voxbeeweb/index/partlist.do").at(0).Param("sessionKey"), "4242");
  EXPECT_EQ(service_.RequestsTo("oss/WordExLib/version.xml").size(), 1u);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();

  const std::string user = UserDbFile(), sys = SysDbFile();
  // Book 41 is the one named in the star message, and its 12 and 140 are the numbers of that
  // reply. Book 42 got no stars and keeps zeros.
  EXPECT_EQ(outside::Sqlite(user, "SELECT objId, myStar, myAllStar, totalStar FROM vbx_pictureBookCatalog ORDER BY objId"),
            (std::vector<std::string>{"41|12|140|15", "42|0|0|0"}));
  EXPECT_EQ(Count(user, "vbx_pictureBookRecordCatalog"), "2");
  EXPECT_EQ(Count(user, "vbx_filmtrackNewcatalog"), "2");
  EXPECT_EQ(Count(user, "vbx_partabccatalog"), "3");
  EXPECT_EQ(outside::Sqlite(user, "SELECT recordId FROM vbx_resultlist WHERE resultUuid = 'u1'"),
            std::vector<std::string>{"3301"});
  EXPECT_EQ(outside::Sqlite(sys, "SELECT wordExVerMd5 FROM vbx_system_ext"), std::vector<std::string>{"v7f3"});
  EXPECT_EQ(Count(sys, "vbx_wordExBookCatalog"), "2");
  EXPECT_EQ(Count(sys, "vbx_grammarLibCatalog"), "2");
  EXPECT_TRUE(runner::IsListenLibChecked());
}

// Refusing and HTML-answering routes: every reply carries false and the stored rows stay.
TEST_F(CatalogPageTest, FaultyRoutesAnswerFalseAndKeepTheStoredRows) {
  // A healthy run first, so that the tables hold rows a faulty run could lose.
  SendAll();
  const std::vector<const char*> tables = {"vbx_pictureBookCatalog", "vbx_pictureBookRecordCatalog",
                                           "vbx_filmtrackNewcatalog", "vbx_partabccatalog"};
  std::vector<std::string> before;
  // Only row counts are compared: a row rewritten in place would not show here.
  for (const char* table : tables) before.push_back(Count(UserDbFile(), table));
  for (auto failure : {school_service::Failure::kRefuse, school_service::Failure::kHttp500Html}) {
    // The oss/ files are not among the failing routes. JsExt.SyncBookList and JsExt.CheckListenLib
    // answer false on a healthy host too, so the check below holds for them either way.
    for (const char* route :
         {"vbxGate/api/data/picturebook/getBookList", "vbxGate/api/data/picturebook/getBookDetail",
          "vbxGate/api/data/picturebook/saveAndGetBookPageStar", "vbxGate/api/data/picturebook/getPictureBookRecord",
          "vbxGate/api/data/picturebook/getBookQuestionList", "vbxGate/api/data/cartoon/getCartoonList",
          "voxbeeweb/index/partlist.do", "vbxGate/api/data/textbook/submitEvaluationResult"})
      service_.SetFailure(route, failure);
    expect_no_problems_ = false;
    auto lines = SendAll();
    // Without this count a message that got no reply would pass, since the loop below looks only
    // at the replies that came.
    EXPECT_EQ(lines.size(), std::size(kMessages));
    for (const auto& [name, value] : FirstValues(lines)) EXPECT_EQ(value, "false") << name;
    std::vector<std::string> after;
    for (const char* table : tables) after.push_back(Count(UserDbFile(), table));
    EXPECT_EQ(after, before);
  }
}

}  // namespace

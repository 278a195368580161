/*
 * Renders the contest list page against a test database and checks which stages it shows, in which
 * order and with which cells. Each test inserts its stage rows before rendering, and the user's
 * city and grade from the fixture decide how the rows are grouped and which can be joined. Where
 * possible the expectation is confirmed by an independent program, sqlite3 for the city condition
 * and openssl for the encrypted address. Tests that loop over cases empty the tables first,
 * because the cases reuse the same ids.
 */
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"

namespace {

using contest_test::ContestTest;
using contest_test::Rows;
using contest_test::Var;

class ContestList : public ContestTest {
 protected:
  rapidjson::Document List(const std::string& query) {
    return Page("contestlist.tpl", "content_contestlist.tpl", query);
  }
  // Each row's stage id and IS_LOADED, "id:loaded" joined by ",".
  static std::string Order(const rapidjson::Value& page) {
    // Keeps the order of the page's rows. IS_LOADED is 1 for a stage of the user's own city and 0
    // for another, so the text shows the grouping as well.
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "STAGE_INFO").GetArray())
      out += (out.empty() ? "" : ",") + Var(r, "STAGE_ID") + ":" + Var(r, "IS_LOADED");
    return out;
  }
  // groups goes into a single-quoted SQL text unchanged, so it must not contain a single quote;
  // the double quotes of JSON do no harm.
  void StageInfo(int stage, const std::string& groups) {
    Sql("INSERT INTO vbx_activitystageinfo (stageId, name, resGroupList) VALUES (" + std::to_string(stage) +
        ", 'info', '" + groups + "');");
  }
  // openssl's DES-ECB of the hex text with the default key, zero padding removed.
  static std::string OpensslDecrypt(const std::string& hex) {
    // xxd turns the hexadecimal into bytes. -nopad stops openssl from expecting its own padding,
    // and tr then deletes the zero bytes that fill the last block. The legacy provider is named
    // because OpenSSL 3 keeps single DES there.
    return page_templates::RunCommand("echo -n " + hex +
                                      " | xxd -r -p | openssl enc -d -des-ecb -nopad -provider legacy -provider "
                                      "default -K 74616d7269767834 | tr -d '\\000'");
  }
};

TEST_F(ContestList, OwnCityFirstNewestFirstInEachGroup) {
  Stage(1, 11, "310100", 1);  // own city, oldest row
  Stage(1, 12, "999", 1);
  Stage(1, 13, "310100", 2);  // another belong type
  Stage(1, 14, "888", 1);
  Stage(1, 15, "310100", 1);
  rapidjson::Document page = List("belongType=1");
  // The user's city is 310100, so 15 and 11 come first, then 14 and 12 of other cities, the later
  // inserted row first in each pair. Stage 13 has belong type 2 and is left out. The first row
  // also gives CUR_STAGE_ID.
  EXPECT_EQ(Order(page), "15:1,11:1,14:0,12:0");
  EXPECT_EQ(Var(page, "BELONG_TYPE"), "1");
  EXPECT_EQ(Var(page, "CUR_STAGE_ID"), "15");
  // Other cities only: the first of them is the current stage.
  page = List("belongType=2x");
  // "2x" is read as the number 2. Stage 13 is the only row of that type and lies in the user's own
  // city, hence the 1.
  EXPECT_EQ(Order(page), "13:1");
  EXPECT_EQ(Var(page, "BELONG_TYPE"), "2");
  // Nothing of that kind: an empty loop, -1.
  page = List("");
  EXPECT_EQ(Order(page), "");
  EXPECT_EQ(Var(page, "BELONG_TYPE"), "0");
  EXPECT_EQ(Var(page, "CUR_STAGE_ID"), "-1");
}

TEST_F(ContestList, ACityIdWithAQuoteSelectsNothingElse) {
  Stage(1, 21, "310100", 1);
  // Stage doubles the quotes, so the column holds this text exactly as the user's city id below
  // has it.
  Stage(1, 22, "x' OR '1'='1", 1);
  SetCurUserCityId("x' OR '1'='1");
  // The sqlite3 program agrees: one row of that exact city.
  EXPECT_EQ(Select("SELECT stageId FROM vbx_activitylist WHERE cityId == 'x'' OR ''1''=''1';"), "22\n");
  // Pasted in unescaped, the city would end the quoted text early and make the condition true for
  // every row, so 21 would count as own city too. As one quoted text it matches only stage 22.
  EXPECT_EQ(Order(List("belongType=1")), "22:1,21:0");
  SetCurUserCityId("310100' --");
  // Compared as a whole, this id equals neither city, so both stages fall into the second group
  // even though it begins with the city of stage 21.
  EXPECT_EQ(Order(List("belongType=1")), "22:0,21:0");
}

TEST_F(ContestList, StageCellsEventPagesAndTheEncryptedAddress) {
  const std::string event = "https://act.test/vbxGate/event/?eventCode=E1";
  Stage(5, 31, "310100", 1,
        {{"statusDesc", "'进行中'"}, {"organizer", "'School <A>'"}, {"url", "'" + event + "'"}, {"isHot", "1"},
         {"status", "2"}});
  // The event address stands in the middle of the text and is still recognised. This is the second
  // host, which goes with http, while the first goes with https.
  Stage(5, 32, "310100", 1, {{"url", "'see http://act2.test/vbxGate/event/?eventCode=E2'"}});
  Stage(5, 33, "310100", 1, {{"url", "'http://act.test/vbxGate/event/?eventCode=E3'"}});  // wrong scheme
  const rapidjson::Document page = List("belongType=1");
  const rapidjson::Value& rows = Rows(page, "STAGE_INFO");
  ASSERT_EQ(rows.Size(), 3u);
  // The newest row comes first, so the last of the three is stage 31, the first one inserted.
  const rapidjson::Value& r = rows[2];
  EXPECT_EQ(Var(r, "STAGE_ID"), "31");
  EXPECT_EQ(Var(r, "ACTIVITY_ID"), "5");
  EXPECT_EQ(Var(r, "STAGE_STATUS"), "2");
  EXPECT_EQ(Var(r, "STAGE_STATUSDESC"), "进行中");
  EXPECT_EQ(Var(r, "STAGE_NAME"), "Stage 31");
  EXPECT_EQ(Var(r, "STAGE_ORGANIZER"), "School <A>");
  EXPECT_EQ(Var(r, "STAGE_TIMELINE"), "2024.03.5-2024.04.4");
  EXPECT_EQ(Var(r, "STAGE_IS_HOT"), "1");
  EXPECT_EQ(Var(r, "STAGE_IS_NEWKYDS"), "1");
  EXPECT_EQ(Var(rows[1], "STAGE_IS_NEWKYDS"), "1");
  EXPECT_EQ(Var(rows[0], "STAGE_IS_NEWKYDS"), "0");
  EXPECT_EQ(Var(rows[0], "STAGE_IS_HOT"), "0");
  // Upper-case hexadecimal that openssl decrypts back to the url.
  const std::string hex = Var(r, "STAGE_URL");
  // npos means that no character lies outside the upper-case hexadecimal digits.
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
  EXPECT_EQ(OpensslDecrypt(hex), event);
  EXPECT_EQ(OpensslDecrypt(Var(rows[0], "STAGE_URL")), "http://act.test/vbxGate/event/?eventCode=E3");
}

TEST_F(ContestList, CoversLocalOrFromTheWeb) {
  MakeImage("activity_img_dl/good.png");
  // The file exists but is no picture, so its case expects STAGE_HAS_PIC 0 and a web address
  // beside the local one.
  Write("activity_img_dl/fake.png", "no picture");
  // The local name is what follows the last slash or backslash of img. A full web address is kept
  // as it is, and a relative one is put behind the server address with its backslash unchanged.
  struct Case {
    const char* img;
    const char* has;
    const char* local;
    const char* web;
  } cases[] = {
      {"", "0", "", ""},
      {"up/good.png", "1", "../activity_img_dl/good.png", ""},
      {"https://cdn.test/c/fake.png", "0", "../activity_img_dl/fake.png", "https://cdn.test/c/fake.png"},
      {"up\\missing.png", "0", "../activity_img_dl/missing.png", "http://gate.test/up\\missing.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.img);
    Sql("DELETE FROM vbx_activitylist;");
    Stage(1, 41, "310100", 1, {{"img", std::string("'") + c.img + "'"}});
    const rapidjson::Document page = List("belongType=1");
    ASSERT_EQ(Rows(page, "STAGE_INFO").Size(), 1u);
    const rapidjson::Value& r = Rows(page, "STAGE_INFO")[0];
    EXPECT_EQ(Var(r, "STAGE_HAS_PIC"), c.has);
    EXPECT_EQ(Var(r, "STAGE_IMG_LOCAL"), c.local);
    EXPECT_EQ(Var(r, "STAGE_IMG_WEB"), c.web);
  }
}

// A stage can be joined when it is not joined yet, has activity type 0 and status 1, and one of
// its groups lists the user's grade code. The codes here are g7 for 七年级, g10 for 高一 and g1 for
// 一年级. In " g7,g7" the first piece fails because of its space and the second matches. A number as
// gradeIds or an element that is no object is passed over. A grade name without a code must not
// match the empty piece after "g7,".
TEST_F(ContestList, JoinableStagesByTypeStatusAndWholeGradeCodes) {
  struct Case {
    const char* grade;  // UTF-8 grade name
    int activity_type;
    int status;
    const char* groups;
    bool joined;
    const char* could_join;
  } cases[] = {
      {"七年级", 0, 1, R"([{"gradeIds":"g1,g7"}])", false, "1"},
      {"七年级", 0, 1, R"([{"gradeIds":"g1,g7"}])", true, "0"},   // joined already
      {"七年级", 1, 1, R"([{"gradeIds":"g7"}])", false, "0"},      // activity type 1
      {"七年级", 0, 2, R"([{"gradeIds":"g7"}])", false, "0"},      // status not 1
      {"高一", 0, 1, R"([{"gradeIds":"g1,,g10"}])", false, "1"},   // empty piece between
      {"一年级", 0, 1, R"([{"gradeIds":"g1,,g10"}])", false, "1"},
      {"高一", 0, 1, R"([{"gradeIds":"g1"}])", false, "0"},        // pieces compared whole
      {"七年级", 0, 1, R"([{"gradeIds":7},"g7",{"gradeIds":"g8"}])", false, "0"},
      {"七年级", 0, 1, R"([{"gradeIds":"g8"},{"gradeIds":" g7,g7"}])", false, "1"},
      {"七年级", 0, 1, R"({"gradeIds":"g7"})", false, "0"},        // not an array
      {"七年级", 0, 1, "not json", false, "0"},
      {"七年级", 0, 1, "", false, "0"},
      {"Grade 7", 0, 1, R"([{"gradeIds":"g7,"}])", false, "0"},   // no grade code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.grade) + " " + c.groups);
    // The join flag has a table of its own. Left in place, the flag of the second case would mark
    // stage 51 as joined in all the later ones.
    Sql("DELETE FROM vbx_activitylist; DELETE FROM vbx_activitystageinfo; DELETE FROM vbx_initializeInfo;");
    SetCurUserGradeName(c.grade);
    Stage(2, 51, "310100", 1, {{"activityType", std::to_string(c.activity_type)}, {"status", std::to_string(c.status)}});
    StageInfo(51, c.groups);
    if (c.joined) Joined(2, 51);
    const rapidjson::Document page = List("belongType=1");
    ASSERT_EQ(Rows(page, "STAGE_INFO").Size(), 1u);
    const rapidjson::Value& r = Rows(page, "STAGE_INFO")[0];
    EXPECT_EQ(Var(r, "STAGE_COULD_JOIN"), c.could_join);
    EXPECT_EQ(Var(r, "STAGE_IS_JOINED"), c.joined ? "1" : "0");
  }
  // A stage without stored information is not joinable.
  Sql("DELETE FROM vbx_activitystageinfo;");
  EXPECT_FALSE(ContentContestListPage::CanJoinStage(51, 1, "", 0));
}

TEST_F(ContestList, ClosedDatabaseAndADatabaseError) {
  Stage(1, 61, "310100", 1);
  // The join test's table read fails: the whole page is empty.
  Sql("ALTER TABLE vbx_activitystageinfo RENAME TO gone;");
  // The renamed table raises an error only while throwing is on, so it is switched off again
  // before the second half.
  runner::UserDatabase()->setThrowing(true);
  EXPECT_EQ(Html("contestlist.tpl", "content_contestlist.tpl", "belongType=1"), "");
  runner::UserDatabase()->setThrowing(false);
  SetCurUserId(-1);
  // Without a user database the page is still rendered, unlike after the error above: the list is
  // empty, the current stage is -1, and the belong type comes from the query.
  const rapidjson::Document page = List("belongType=3");
  EXPECT_EQ(Rows(page, "STAGE_INFO").Size(), 0u);
  EXPECT_EQ(Var(page, "BELONG_TYPE"), "3");
  EXPECT_EQ(Var(page, "CUR_STAGE_ID"), "-1");
}

}  // namespace

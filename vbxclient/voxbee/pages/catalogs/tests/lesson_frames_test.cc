/*
 * Renders the lesson unit frames and checks how a lesson's units reach the page. Textbook, phonics
 * and topic frames take them from the service's part list; extension and phonetic frames read them
 * from a local catalog table. The tests script or seed that source, render with Frame, then
 * compare the unit loops as flat text along with the "noresult" markers of empty lists. For
 * textbook and topic frames the last good reply is also kept in a store outside the page, and some
 * tests fill that store beforehand to tell a kept reply from a replaced one.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

using catalog_test::CatalogTest;
using page_templates::Var;

// Used to script the reply, to set a failure and to filter the request log, so all three act on
// the same endpoint.
constexpr char kParts[] = "vbxGate/api/data/textbook/getLessonPartList";

class LessonFrames : public CatalogTest {
 protected:
  // The frames share one template; the page name alone picks the case.
  rapidjson::Document Frame(const std::string& page, const std::string& query) {
    return Page("lesson_units.tpl", page, query);
  }
  // The order of these ten names is the order in which the expected rows read: "2,10,Listen,,,0"
  // is unit 2 of type 10 with empty content and remark and HAS_REMARK 0.
  static std::string Units(const rapidjson::Value& page, const char* loop) {
    return Table(page, loop,
                 {"UNIT_ID", "UNIT_TYPE", "UNIT_NAME", "CONTENT", "REMARK", "HAS_REMARK", "UNIT_PIC", "UNIT_ZIPFILE",
                  "UNIT_ZIP_STATUS", "UNIT_ACTIONTYPE_STATUS"});
  }
};

TEST_F(LessonFrames, TextbookLessonUnitsSplitByTypeAndTheReplyKeptForTheExercisePages) {
  // Units 1 and 5 are of type 0 and belong in list A, the other types in list B. Unit 2 has a
  // numeric content and remark and unit 3 a numeric zipFiles, which must read as if they were not
  // there. Unit 5 lacks most fields, so anything left over from an earlier row would show up in
  // it.
  const std::string reply =
      R"({"code":0,"data":[)"
      R"({"unitId":1,"unitType":0,"unitName":"Words","content":"c1","picurl":"p/1.png","zipFiles":"/z/1.zip","remark":"r"},)"
      R"({"unitId":2,"unitType":10,"unitName":"Listen","content":5,"remark":7},)"
      R"({"unitId":3,"unitType":1,"unitName":"Read","zipFiles":9},)"
      R"({"unitId":4,"unitType":21,"unitName":"Other","zipFiles":"/z/4.zip"},)"
      R"({"unitId":5,"unitType":0,"unitName":"Say"}]})";
  service_.SetReplyBody(kParts, reply);
  // EVAL_STATE is 1 for the first two queries and 0 for mode 2 with order type 1 and for lesson 0.
  // The unitType sent is 1 for mode 1 and 0 for the others, yet the page lists the same units each
  // time, since it splits by the types in the reply.
  struct Case {
    const char* query;
    int order_type;
    const char* eval_state;
    const char* unit_type;
  } cases[] = {
      {"bookType=0&mode=4&bookId=5&lessonId=12&lessonNo=%E7%AC%AC1", 0, "1", "0"},
      {"bookType=0&mode=1&bookId=5&lessonId=12&lessonNo=%E7%AC%AC1", 0, "1", "1"},
      {"bookType=0&mode=2&bookId=5&lessonId=12&lessonNo=%E7%AC%AC1", 1, "0", "0"},  // real-time evaluation
      {"bookType=0&bookId=5&lessonId=0&lessonNo=%E7%AC%AC1", 0, "0", "0"},          // lesson 0: still asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    service_.ClearRequests();
    // Every case serves the same reply, so without this reset the comparison with the store below
    // could pass on what the previous case left there.
    runner::SetLessonPartListJson("");
    // The order type belongs to the user and not to the query, so it has to be set again for each
    // case.
    SetCurUserOrderType(c.order_type);
    const rapidjson::Document page = Frame("main_training_ifm.tpl", c.query);
    EXPECT_EQ(Var(page, "EVAL_STATE"), c.eval_state);
    EXPECT_EQ(Var(page, "BOOK_TYPE"), "0");
    EXPECT_EQ(Var(page, "BOOK_ID"), "5");
    EXPECT_EQ(Var(page, "LESSON_NO"), "第1");  // UTF-8 in the UTF-8 page
    // The host ends in "/" and the zip path starts with one; only one remains, so /z/1.zip becomes
    // the host plus z/1.zip. A unit without a zip gets the bare host. Type 0 counts as
    // already_zipfile although no package was put on disk.
    EXPECT_EQ(Units(page, "UNIT_INFO_A"),
              "1,0,Words,c1,r,1,p/1.png," + Host() + "z/1.zip,already_zipfile,action_12 / 5,0,Say,,,0," +
                  "images/muban_shu.png," + Host() + ",already_zipfile,action_12");
    // A remark that is no text is none; a type without a default picture has none (fresh rows).
    EXPECT_EQ(Units(page, "UNIT_INFO_B"),
              "2,10,Listen,,,0,images/muban_shu10_xl.png," + Host() + ",none_zipfile,action_0 / 3,1,Read,,,0," +
                  "images/muban_shu1.png," + Host() + ",already_zipfile,action_34 / 4,21,Other,,,0,," +
                  Host() + "z/4.zip,none_zipfile,action_34");
    EXPECT_EQ(Var(page, "INFOA_NORESULT"), "");
    EXPECT_EQ(Var(page, "INFOB_NORESULT"), "");
    // The reply is kept unchanged, character for character, and not rebuilt from the parsed units.
    EXPECT_EQ(runner::LessonPartListJson(), reply);
    const auto sent = service_.RequestsTo(kParts);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BodyKeys(sent[0].body), "timestamp,unitType,lessonId");
    EXPECT_EQ(sent[0].Param("unitType"), c.unit_type);
    // Derives the expected id from the query: only the last case contains "lessonId=0", and the
    // others ask for 12.
    EXPECT_EQ(sent[0].Param("lessonId"), std::string(c.query).find("lessonId=0") == std::string::npos ? "12" : "0");
  }
}

TEST_F(LessonFrames, TextbookLessonWithoutUnitsOrAfterAFailedRequest) {
  // Differs from every body below, so the store shows whether it was overwritten.
  const std::string earlier = R"({"code":0,"data":[]})";
  // Code 0 without a data array is a success with two empty lists, so both markers are set. Code 1
  // is a failure even though it brings a unit: ids and markers then stay empty.
  struct Case {
    const char* what;
    const char* body;
    school_service::Failure failure;
    bool success;
    const char* marker_a;
    const char* marker_b;
  } cases[] = {
      {"only type 0", R"({"code":0,"data":[{"unitId":1,"unitType":0,"unitName":"W"}]})", school_service::Failure::kNone,
       true, "", "noresult"},
      {"no data", R"({"code":0,"units":[]})", school_service::Failure::kNone, true, "noresult", "noresult"},
      {"code 1", R"({"code":1,"data":[{"unitId":1,"unitType":0}]})", school_service::Failure::kNone, false, "", ""},
      {"malformed", R"({"code":0,"data":[)", school_service::Failure::kMalformedJson, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.ClearRequests();
    // Put back for each case, because the successful ones overwrite it.
    runner::SetLessonPartListJson(earlier);
    service_.SetReplyBody(kParts, c.body);
    // Set in every case, also to kNone, so that a failure mode cannot carry over into the next
    // one.
    service_.SetFailure(kParts, c.failure);
    const rapidjson::Document page = Frame("main_training_ifm.tpl", "bookType=0&bookId=5&lessonId=12&lessonNo=L1");
    // Comes from the query and the user, not from the reply, so it is set even when the request
    // fails.
    EXPECT_EQ(Var(page, "EVAL_STATE"), "1");
    EXPECT_EQ(Var(page, "BOOK_ID"), c.success ? "5" : "");
    EXPECT_EQ(Var(page, "LESSON_ID"), c.success ? "12" : "");
    EXPECT_EQ(Var(page, "LESSON_NO"), c.success ? "L1" : "");
    EXPECT_EQ(Var(page, "INFOA_NORESULT"), c.marker_a);
    EXPECT_EQ(Var(page, "INFOB_NORESULT"), c.marker_b);
    // Stored only after a successful request.
    EXPECT_EQ(runner::LessonPartListJson(), c.success ? std::string(c.body) : earlier);
    EXPECT_EQ(service_.RequestsTo(kParts).size(), 1u);  // no retry
  }
}

TEST_F(LessonFrames, ExtensionBookLessonUnitsFromTheCatalogWithTheirMarkers) {
  // Lesson 2 appears twice with another lesson between, to show that units are gathered from all
  // entries of that number. Lesson 4 has an object where the unit list should be, and unit 5 has
  // its own picurl, which the frame does not use.
  SysSql(
      "INSERT INTO vbx_wordExBookCatalog (bookId, bookName, lessonList) VALUES (30, 'Ext', '["
      "{\"lessonNo\":2,\"unitList\":[{\"unitNo\":5,\"unitName\":\"A\",\"zipFile\":\"WordExLib/u12.zip\",\"remark\":3,"
      "\"picurl\":\"own.png\"},{\"unitNo\":6,\"unitName\":\"B\",\"zipFile\":\"WordExLib/u13.zip\"}]},"
      "{\"lessonNo\":3,\"unitList\":[{\"unitNo\":8,\"unitName\":\"C\",\"zipFile\":\"x.zip\",\"remark\":\"see\"}]},"
      "{\"lessonNo\":2,\"unitList\":[{\"unitNo\":7,\"unitName\":\"D\",\"zipFile\":\"WordExLib/u14.zip\"}]},"
      "{\"lessonNo\":4,\"unitList\":{\"unitNo\":9}}]');");
  // Ends the test early if the seed did not load; otherwise the noresult cases could pass for the
  // wrong reason.
  ASSERT_EQ(SysSelect("SELECT bookId FROM vbx_wordExBookCatalog;"), "30\n");
  // The marker file in the folder named after the zip, without its extension, is what makes a
  // package count as present. Only u12 has it, so u13 and u14 stay none_zipfile.
  Write("unit_zip_dl/WordExLib/u12/__vbx__", "");
  const std::string host = service_.BaseUrl();
  auto units = [](const rapidjson::Value& page) {
    return Table(page, "UNIT_INFO",
                 {"UNIT_ID", "UNIT_TYPE", "UNIT_NAME", "REMARK", "HAS_REMARK", "UNIT_PIC", "UNIT_ZIPFILE",
                  "UNIT_ZIP_STATUS", "DOWNLOAD_ZIPPATH"});
  };
  struct Case {
    const char* query;
    const char* lesson_id;
    const char* lesson_no;
    std::string units;
    const char* marker;
  } cases[] = {
      // No lesson asked for: the book's first lesson, and the later lesson of the same number; a
      // remark that is present but no text: HAS_REMARK with an empty remark.
      {"bookType=1&bookId=30", "2", "",
       "5,23,A,,1,images/muban_shu19.jpg," + host + "WordExLib/u12.zip,already_zipfile,WordExLib\\u12 / " +
           "6,23,B,,0,images/muban_shu19.jpg," + host + "WordExLib/u13.zip,none_zipfile,WordExLib\\u13 / " +
           "7,23,D,,0,images/muban_shu19.jpg," + host + "WordExLib/u14.zip,none_zipfile,WordExLib\\u14",
       ""},
      {"bookType=1&bookId=30&lessonId=3", "3", "",
       "8,23,C,see,1,images/muban_shu19.jpg," + host + "x.zip,none_zipfile,x", ""},
      {"bookType=1&bookId=30&lessonId=4", "4", "", "", "noresult"},  // unitList not an array
      {"bookType=1&bookId=30&lessonId=9", "9", "", "", "noresult"},  // no such lesson
      {"bookType=1&bookId=31", "0", "", "", "noresult"},             // no such book
      {"bookType=1&lessonId=2", "2", "", "", "noresult"},            // no book
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const rapidjson::Document page = Frame("main_trainingExt_ifm.tpl", c.query);
    EXPECT_EQ(Var(page, "BOOK_TYPE"), "1");
    // The lesson asked for is shown even when it is not found, such as 9. Without one it is the
    // book's first lesson, 2, or 0 when the book does not exist.
    EXPECT_EQ(Var(page, "LESSON_ID"), c.lesson_id);
    EXPECT_EQ(Var(page, "LESSON_NO"), c.lesson_no);
    EXPECT_EQ(Var(page, "EVAL_STATE"), "");
    EXPECT_EQ(units(page), c.units);
    EXPECT_EQ(Var(page, "INFOA_NORESULT"), c.marker);
  }
  // The log is not cleared in this test, so this covers all the cases: the frame works from the
  // catalog alone.
  EXPECT_TRUE(service_.RequestsTo(kParts).empty());
}

TEST_F(LessonFrames, PhonicsLessonUnitsInFourListsByType) {
  service_.SetReplyBody(
      kParts,
      R"({"code":0,"data":[{"unitId":1,"unitType":14,"unitName":"Video","picurl":"v.png","zipFiles":"/p/1.zip"},)"
      R"({"unitId":2,"unitType":15,"unitName":"Card"},{"unitId":3,"unitType":3,"unitName":"Not listed"},)"
      R"({"unitId":4,"unitType":17,"unitName":"Sentence","zipFiles":"/p/4.zip"},)"
      R"({"unitId":5,"unitType":14,"unitName":"Video 2","picurl":""}]})");
  // Type 14 goes to list A, 15 to B and 17 to D; type 3 fits none of the lists and is dropped
  // without a trace.
  rapidjson::Document page = Frame("main_phonics_ifm.tpl", "bookId=3&lessonId=20");
  EXPECT_EQ(Var(page, "BOOK_ID"), "3");
  EXPECT_EQ(Var(page, "LESSON_ID"), "20");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "");
  auto units = [](const rapidjson::Value& p, const char* loop) {
    return Table(p, loop, {"UNIT_ID", "UNIT_TYPE", "UNIT_NAME", "UNIT_PIC", "UNIT_ZIPFILE", "UNIT_ZIP_STATUS"});
  };
  // An empty picurl counts as a missing one, so unit 5 gets the default picture of its type.
  // Unlike in the textbook frame, the status here is none_zipfile.
  EXPECT_EQ(units(page, "UNIT_INFO_A"), "1,14,Video,v.png," + Host() + "p/1.zip,none_zipfile / 5,14,Video 2," +
                                            "images/muban_shu14.jpg," + Host() + ",none_zipfile");
  EXPECT_EQ(units(page, "UNIT_INFO_B"), "2,15,Card,images/muban_shu15.jpg," + Host() + ",none_zipfile");
  EXPECT_EQ(units(page, "UNIT_INFO_C"), "");
  EXPECT_EQ(units(page, "UNIT_INFO_D"), "4,17,Sentence,images/muban_shu17.jpg," + Host() + "p/4.zip,none_zipfile");
  // The bars show whose marker is set: A and B stand before the first, C between them and D after
  // the second, so only C may say noresult.
  EXPECT_EQ(Var(page, "INFOA_NORESULT") + Var(page, "INFOB_NORESULT") + "|" + Var(page, "INFOC_NORESULT") + "|" +
                Var(page, "INFOD_NORESULT"),
            "|noresult|");
  auto sent = service_.RequestsTo(kParts);
  ASSERT_EQ(sent.size(), 1u);
  // A single request with type -1 feeds all four lists.
  EXPECT_EQ(sent[0].Param("unitType"), "-1");
  EXPECT_EQ(sent[0].Param("lessonId"), "20");

  // A resource host without a trailing "/" keeps its last character and gets one.
  runner::SetOssInfo("id", "key", "bucket", "https://oss.example");
  // The reply scripted at the start is still in force, so only the host differs from the first
  // render.
  page = Frame("main_phonics_ifm.tpl", "bookId=3&lessonId=20");
  EXPECT_EQ(units(page, "UNIT_INFO_D"), "4,17,Sentence,images/muban_shu17.jpg,https://oss.example/p/4.zip,none_zipfile");

  // No data: the ids, four empty lists and four markers; a failed request: nothing.
  service_.SetReplyBody(kParts, R"({"code":0})");
  page = Frame("main_phonics_ifm.tpl", "bookId=3");
  // Without a lessonId in the query the id shown is 0.
  EXPECT_EQ(Var(page, "LESSON_ID"), "0");
  EXPECT_EQ(Var(page, "INFOA_NORESULT") + Var(page, "INFOB_NORESULT") + Var(page, "INFOC_NORESULT") +
                Var(page, "INFOD_NORESULT"),
            "noresultnoresultnoresultnoresult");
  service_.SetReplyBody(kParts, R"({"code":1,"data":[]})");
  page = Frame("main_phonics_ifm.tpl", "bookId=3&lessonId=20");
  EXPECT_EQ(Var(page, "BOOK_ID"), "");
  // A failed request sets no marker, so the page can tell it from a lesson without units.
  EXPECT_EQ(Var(page, "INFOA_NORESULT"), "");
}

TEST_F(LessonFrames, PhoneticLessonUnitsFromTheUsersCatalog) {
  // The same list goes into all three books, so a lesson missing below is due to the book's isDel
  // value and not to its data.
  const std::string list =
      "[{\"lessonId\":40,\"lessonNo\":\"P1\",\"unitList\":[{\"unitId\":1,\"unitType\":0,\"unitName\":\"a\","
      "\"picurl\":\"\",\"zipFile\":\"/f/1.zip\"},{\"unitId\":2,\"unitType\":1,\"unitName\":\"b\"},"
      "{\"unitId\":3,\"unitType\":0,\"unitName\":\"c\",\"picurl\":\"c.png\",\"zipFile\":\"/f/3.zip\"}]},"
      "{\"lessonId\":41,\"lessonNo\":\"P2\",\"unitList\":[{\"unitId\":4,\"unitType\":0,\"unitName\":\"d\"}]}]";
  Sql("INSERT INTO vbx_phoneticcatalog (bookId, bookName, lessonList, isDel) VALUES (12, 'Sounds', '" + list +
      "', 0), (13, 'Gone', '" + list + "', 1), (14, 'Null', '" + list + "', NULL);");
  // Also confirms that book 14 really holds NULL. In SQL, NULL <> 1 is not true, so the frame's
  // filter passes over that book as it does the deleted one.
  ASSERT_EQ(Select("SELECT bookId, isDel IS NULL FROM vbx_phoneticcatalog WHERE isDel IS NULL OR isDel <> 1;"),
            "12|0\n14|1\n");
  auto units = [](const rapidjson::Value& p) {
    return Table(p, "UNIT_INFO", {"UNIT_ID", "UNIT_TYPE", "UNIT_NAME", "UNIT_PIC", "UNIT_ZIPFILE", "UNIT_ZIP_STATUS"});
  };
  // Without a lessonId the first lesson, 40, is taken and EVAL_STATE is 0; a query that names a
  // lesson gives 1, found or not. Unit 2 is of type 1 and is left out, so lesson 40 lists units 1
  // and 3. An unknown lesson such as 42 keeps its id but has no number.
  struct Case {
    const char* query;
    const char* eval_state;
    const char* lesson_id;
    const char* lesson_no;
    std::string units;
  } cases[] = {
      {"bookId=12", "0", "40", "P1",
       "1,0,a,images/muban_shu11.png," + Host() + "f/1.zip,already_zipfile / 3,0,c,c.png," + Host() +
           "f/3.zip,already_zipfile"},
      {"bookId=12&lessonId=41", "1", "41", "P2", "4,0,d,images/muban_shu11.png," + Host() + ",already_zipfile"},
      {"bookId=12&lessonId=42", "1", "42", "", ""},
      {"bookId=13&lessonId=41", "1", "41", "", ""},  // deleted
      {"bookId=14&lessonId=41", "1", "41", "", ""},  // isDel NULL: "isDel <> 1" lists it not
      {"lessonId=41", "1", "41", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const rapidjson::Document page = Frame("main_phonetic_ifm.tpl", c.query);
    EXPECT_EQ(Var(page, "EVAL_STATE"), c.eval_state);
    EXPECT_EQ(Var(page, "LESSON_ID"), c.lesson_id);
    EXPECT_EQ(Var(page, "LESSON_NO"), c.lesson_no);
    EXPECT_EQ(units(page), c.units);
    // The marker must be set exactly when no units are expected, so it needs no column of its own.
    EXPECT_EQ(Var(page, "INFOA_NORESULT"), c.units.empty() ? "noresult" : "");
  }
}

TEST_F(LessonFrames, TopicLessonUnitsOfTypeOneWithTheirPictures) {
  // Only t1.png exists on disk; t4.png, the other picture in the reply, is left to come from the
  // web.
  MakeImage("activity_img_dl/topic/t1.png", "png");
  const std::string reply =
      R"({"code":0,"data":[{"unitId":1,"unitType":1,"unitName":"Talk","picurl":"img/t1.png","zipFiles":"/t/1.zip"},)"
      R"({"unitId":2,"unitType":1,"unitName":"Talk 2","zipFiles":"/t/2.zip"},)"
      R"({"unitId":3,"unitType":0,"unitName":"Words"},)"
      R"({"unitId":4,"unitType":1,"unitName":"Talk 3","picurl":"http://cdn/t4.png"}]})";
  service_.SetReplyBody(kParts, reply);
  rapidjson::Document page = Frame("main_topic_ifm.tpl", "bookId=8&lessonId=60");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "1");
  EXPECT_EQ(Var(page, "BOOK_ID"), "8");
  EXPECT_EQ(Var(page, "LESSON_ID"), "60");
  // Unit 1 has its picture on disk, so it has a local path and no web address. Unit 2 has no
  // picture and gets neither. Unit 4 gets both, with UNIT_HAS_PIC 0. Unit 3 is of type 0 and is
  // not listed.
  EXPECT_EQ(Table(page, "UNIT_INFO",
                  {"UNIT_ID", "UNIT_TYPE", "UNIT_NAME", "UNIT_HAS_PIC", "UNIT_IMG_LOCAL", "UNIT_IMG_WEB", "UNIT_PIC",
                   "UNIT_ZIPFILE", "UNIT_ZIP_STATUS"}),
            "1,1,Talk,1,../activity_img_dl/topic/t1.png,,," + Host() + "t/1.zip,already_zipfile / " +
                "2,1,Talk 2,0,,,," + Host() + "t/2.zip,already_zipfile / " +
                "4,1,Talk 3,0,../activity_img_dl/topic/t4.png,http://cdn/t4.png,," + Host() + ",already_zipfile");
  EXPECT_EQ(Var(page, "INFOA_NORESULT"), "");
  EXPECT_EQ(runner::LessonPartListJson(), reply);
  auto sent = service_.RequestsTo(kParts);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("unitType"), "1");

  // A failed request: an empty list with its marker, the ids unset, the earlier reply kept.
  service_.SetReplyBody(kParts, R"({"code":1,"data":[]})");
  page = Frame("main_topic_ifm.tpl", "bookId=8");
  // This query has no lessonId, which is why the state is 0 here and 1 above.
  EXPECT_EQ(Var(page, "EVAL_STATE"), "0");
  EXPECT_EQ(Var(page, "BOOK_ID"), "");
  // Unlike the textbook and phonics frames, this one sets its marker after a failed request too.
  EXPECT_EQ(Var(page, "INFOA_NORESULT"), "noresult");
  EXPECT_EQ(runner::LessonPartListJson(), reply);
  // Only other types: none listed.
  service_.SetReplyBody(kParts, R"({"code":0,"data":[{"unitId":3,"unitType":0,"unitName":"Words"}]})");
  page = Frame("main_topic_ifm.tpl", "bookId=8&lessonId=60");
  EXPECT_EQ(Table(page, "UNIT_INFO", {"UNIT_ID"}), "");
  EXPECT_EQ(Var(page, "INFOA_NORESULT"), "noresult");
}

// A reply past the request's 20 s: a failed request, the earlier part list kept.
TEST_F(LessonFrames, AReplyPastTheTimeOutIsAFailedRequest) {
  const std::string earlier = R"({"code":0,"data":[]})";
  runner::SetLessonPartListJson(earlier);
  // A good list that would fill UNIT_INFO_A if it came in time, so the empty page below can only
  // be due to the delay.
  service_.SetReplyBody(kParts, R"({"code":0,"data":[{"unitId":1,"unitType":0,"unitName":"W"}]})");
  // One second over the 20 s limit; the value has to stay above that limit if either of them
  // changes.
  service_.SetSlowMs(21000);
  service_.SetFailure(kParts, school_service::Failure::kSlow);
  const rapidjson::Document page = Frame("main_training_ifm.tpl", "bookType=0&bookId=5&lessonId=12");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "1");
  // Joined into one text, which is empty only if the id, the marker and the list all are.
  EXPECT_EQ(Var(page, "BOOK_ID") + Var(page, "INFOA_NORESULT") + Units(page, "UNIT_INFO_A"), "");
  EXPECT_EQ(runner::LessonPartListJson(), earlier);
}

}  // namespace

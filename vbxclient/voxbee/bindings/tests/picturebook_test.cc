// The picture-book messages against the school-service double: the catalog of a version and
// grade, the record history page by page, a record's deletion and the category list.
#include <filesystem>
#include <fstream>
#include <string>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

// The double knows a route by this exact text, without host or leading slash; the same constant
// picks out recorded requests, sets a failure, replaces a reply body or names the page that fails.
// A spelling that differs from the requested path makes the counts below come out as zero.
constexpr char kBooks[] = "vbxGate/api/data/picturebook/getBookList";
constexpr char kRecords[] = "vbxGate/api/data/picturebook/getPictureBookRecord";
constexpr char kDelete[] = "vbxGate/api/data/picturebook/deletePictureBookRecord";

// Starts every test with one stale row, id 999, in the catalog and in the record table. A test can
// then tell a replaced table, where 999 is gone, from one that was only added to or left alone.
class PictureBookTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    // The base SetUp has to come first, because these inserts need the user database with its
    // tables. The record row belongs to user 10086, the same user the local records further down
    // are written for.
    runner_test::Exec(UserDbFile(), "INSERT INTO vbx_pictureBookCatalog (objId, gradeTermId, level, versionId) VALUES (999, 1, 1, 1);"
                                    "INSERT INTO vbx_pictureBookRecordCatalog (recordId, bookId, userId) VALUES (999, 1, 10086)");
  }
  std::string Books() { return Column(UserDbFile(), "SELECT objId FROM vbx_pictureBookCatalog ORDER BY objId"); }
  // Reads the three remembered values inside WithSharedCaches and hands back a joined copy, so no
  // reference to the caches leaves the callback. An empty last value still shows, as in "7|1|".
  std::string Selection() {
    return runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) {
      return c.pictureBookVersionId + "|" + c.pictureBookGradeIndex + "|" + c.pictureBookListArg3;
    });
  }
};

// The three texts are captured by value because the returned filler is called after List has
// returned and its parameters are gone.
auto List(std::string a, std::string b, std::string c) {
  return [a, b, c](embed::ListValue& l) {
    l.SetString(0, a);
    l.SetString(1, b);
    l.SetString(2, c);
  };
}

// Grade "3" and version "12": categoryId "gradeId@1006"; the catalog is replaced. A refusal or
// an HTML page keeps the old books, the selection changes all the same; a wrong list sends nothing.
TEST_F(PictureBookTest, BookListReplacesTheCatalogAndKeepsTheSelection) {
  // The tag "#a" after the name does not stop the message from being taken. Of the three arguments
  // the third is only remembered: it appears in Selection() as "x" but not among the request's
  // parameters. Books() giving "41 42" without 999 shows the replacement.
  EXPECT_TRUE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList#a", List("12", "3", "x")));
  auto requests = service_.RequestsTo(kBooks);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Param("categoryId"), "gradeId@1006");
  EXPECT_EQ(requests[0].Param("versionId"), "12");
  EXPECT_FALSE(requests[0].HasParam("x"));
  EXPECT_EQ(Books(), "41 42");
  EXPECT_EQ(Selection(), "12|3|x");

  // The failures from here on are provoked, so the fixture's expectation of no problems is lifted
  // only now; the successful sync above still ran under it.
  expect_no_problems_ = false;
  // Both failures come with a new selection, 7 and 1, while the books stay "41 42". The selection
  // therefore does not depend on the server's answer, and catalog and selection may disagree after
  // a failed sync.
  for (auto failure : {school_service::Failure::kRefuse, school_service::Failure::kHttp500Html}) {
    service_.SetFailure(kBooks, failure);
    EXPECT_FALSE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList", List("7", "1", "")));
    EXPECT_EQ(Books(), "41 42");
    EXPECT_EQ(Selection(), "7|1|");
  }
  // With the failure cleared, the false below can only come from the argument list, whose grade is
  // the int 3 where a text is expected.
  service_.SetFailure(kBooks, school_service::Failure::kNone);
  EXPECT_FALSE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList",
                        [](embed::ListValue& l) { l.SetString(0, "12"); l.SetInt(1, 3); l.SetString(2, ""); }));
  // Three requests: the first sync and the two failed ones. The list with the int added none, and
  // it left the selection at "7|1|" too, so the argument types are checked before anything is
  // remembered.
  EXPECT_EQ(service_.RequestsTo(kBooks).size(), 3u);
  EXPECT_EQ(Selection(), "7|1|");

  // A reply without books empties the catalog and answers true.
  service_.SetReplyBody(kBooks, R"({"code":0,"data":[]})");
  EXPECT_TRUE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList", List("12", "3", "")));
  EXPECT_EQ(Books(), "");
}

// Pages 1, 2, 3 of ten each; the first empties the table, a record seen twice is kept once.
TEST_F(PictureBookTest, RecordHistoryIsFetchedPageByPage) {
  // The double hands out one record per page whatever the client asks for, which forces several
  // pages although each request says pageSize 10.
  service_.fixture().pageSize = 1;
  auto args = [](embed::ListValue& l) {
    l.SetString(0, "41");
    l.SetInt(1, 0);
    l.SetInt(2, 0);
  };
  EXPECT_TRUE(SendBool(binding_picturebook::Messages(), "JsExt.SyncPictureBookRecord#r", args));
  auto requests = service_.RequestsTo(kRecords);
  ASSERT_EQ(requests.size(), 3u);
  // Pages count from 1, so request i carries page i + 1, and the size and book id are repeated in
  // each request.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].Param("page"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].Param("pageSize"), "10");
    EXPECT_EQ(requests[i].Param("bookId"), "41");
  }
  // Three pages of one record each leave two rows, since one record comes twice. The seeded 999 is
  // missing because the first page cleared the table.
  EXPECT_EQ(Column(UserDbFile(), "SELECT recordId FROM vbx_pictureBookRecordCatalog ORDER BY recordId"), "91 92");

  // Only the book id: answered at once, nothing sent.
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.SyncPictureBookRecord",
                        [](embed::ListValue& l) { l.SetString(0, "41"); }));
  EXPECT_EQ(service_.RequestsTo(kRecords).size(), 3u);

  // The second page refused: the first page stays.
  service_.fixture().failingPages[kRecords] = 2;
  // The double fails page 2 of this route only; page 1 is still answered, so the fetch breaks off
  // halfway.
  expect_no_problems_ = false;
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.SyncPictureBookRecord", args));
  // Record 92 from the earlier run is gone as well: the first page emptied the table again and
  // stored 91, and the refusal of page 2 brings nothing back. A broken fetch leaves a shorter
  // history, not the old one.
  EXPECT_EQ(Column(UserDbFile(), "SELECT recordId FROM vbx_pictureBookRecordCatalog"), "91");
}

TEST_F(PictureBookTest, DeleteAndCategories) {
  EXPECT_TRUE(SendBool(binding_picturebook::Messages(), "JsExt.DeletePictureBookRecord#d",
                       [](embed::ListValue& l) { l.SetString(0, "91"); }));
  ASSERT_EQ(service_.RequestsTo(kDelete).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kDelete)[0].Param("recordId"), "91");
  // The table never held 91 here, so what this pins is that a deletion touches no other record:
  // the seeded 999 stays.
  EXPECT_EQ(Column(UserDbFile(), "SELECT recordId FROM vbx_pictureBookRecordCatalog"), "999");

  // Any arguments; the second value stays empty.
  auto reply = Send(binding_picturebook::Messages(), "JsExt.GetCategoryList#c",
                    [](embed::ListValue& l) { l.SetInt(0, 1); l.SetString(1, "x"); });
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(0));
  // The type is checked besides the text, so the second value has to be a real empty string and
  // not an entry of another type.
  EXPECT_EQ(reply->GetArgumentList()->GetType(1), embed::ValueType::kString);
  EXPECT_EQ(reply->GetArgumentList()->GetString(1), "");

  expect_no_problems_ = false;
  service_.SetFailure(kDelete, school_service::Failure::kRefuse);
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.DeletePictureBookRecord",
                        [](embed::ListValue& l) { l.SetString(0, "91"); }));
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.DeletePictureBookRecord",
                        [](embed::ListValue& l) { l.SetInt(0, 91); }));
  // Two requests: the successful deletion and the refused one. The id given as the int 91 was
  // turned down before sending.
  EXPECT_EQ(service_.RequestsTo(kDelete).size(), 2u);
}

}  // namespace

namespace {

// An unnamed namespace opened again in the same source is the same namespace, so the classes and
// helpers above remain visible here. Route() adds the last path part, for example "getBookDetail",
// to this prefix.
constexpr char kPb[] = "vbxGate/api/data/picturebook/";

std::string Route(const std::string& path) { return kPb + path; }

// Fills a list with ints from index 0 on, so Ints({41, 0}) sets index 0 to 41 and index 1 to 0.
// The vector is captured by value, as the filler outlives the call.
auto Ints(std::vector<int> values) {
  return [values](embed::ListValue& l) {
    for (size_t i = 0; i < values.size(); ++i) l.SetInt(i, values[i]);
  };
}

// The value at a JSON pointer of the reply text, read by python3 json; "" when it is not JSON.
std::string JsonAt(const std::string& json, const std::string& expression) {
  // The reply goes in on standard input and the expression becomes Python source over d, inside a
  // double-quoted argument: write its strings with single quotes. The "\n" is a real line break
  // between two statements. An expression that raises, such as one with a missing key, also prints
  // nothing and gives "". The compact separators make lists compare as "[1,2,null,3]", with None
  // shown as null.
  return outside::Run(outside::Python() + " -c \"import sys, json\nd = json.loads(sys.stdin.read())\n"
                      "sys.stdout.write(json.dumps(" + expression + ", separators=(',', ':')))\"",
                      json);
}

// Adds book 41, the one the messages below ask about, with its request data and pages, next to the
// seeded 999. The pages lie in two groups, ids 1 and 2 and then id 3.
class PictureBookWorkTest : public PictureBookTest {
 protected:
  void SetUp() override {
    PictureBookTest::SetUp();
    runner_test::Exec(UserDbFile(),
                      "INSERT INTO vbx_pictureBookCatalog (objId, gradeTermId, level, versionId, paramData, pageList) "
                      "VALUES (41, 1, 1, 1, 'pd41', '[[{\"id\":1},{\"id\":2}],[{\"id\":3}]]')");
  }
  // Writes one local result of user 10086 and the matching upload file. The column list starts
  // with pageId while the parameters start with the book. The file name is pasted into the SQL, so
  // it must hold no single quote. In the homework tests the first parameter is the task's number,
  // not the book's.
  void Local(int book, int level, int page, const std::string& file, double score = 80) {
    runner_test::Exec(UserDbFile(), "INSERT INTO vbx_pictureBookLocalRecord (pageId, bookId, userId, level, score, "
                                    "recordFile, recordUploadFile, pronunciation, fluency, integrity, rhythm, isSummit) "
                                    "VALUES (" + std::to_string(page) + ", " + std::to_string(book) + ", 10086, " +
                                    std::to_string(level) + ", " + std::to_string(score) + ", '" + file + "', 'up-" +
                                    file + "', 1, 2, 3, 4, 1)");
    // Its recording prepared for upload.
    const std::filesystem::path folder = std::filesystem::path(app_dir_) / "task_wav_up" / file;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (file + "@10086@100@up-" + file + "@0@1@0.mp3")) << "mp3";
  }
  // "JsExt.SaveBookFinishProgress" of book 41 at progress 3, 4 of 6 stars, with the score text.
  embed::RefPtr<embed::ProcessMessage> FinishProgress(const std::string& score) {
    // The star counts are easy to swap: index 4 takes the total, 6, and index 5 the earned ones,
    // 4. The score is passed as text, which lets the tests send words and infinities.
    return Send(binding_picturebook::Messages(), "JsExt.SaveBookFinishProgress", [&](embed::ListValue& l) {
      l.SetInt(0, 41);
      l.SetInt(1, 3);
      l.SetString(2, "t");
      l.SetString(3, score);
      l.SetInt(4, 6);
      l.SetInt(5, 4);
    });
  }
  // Turns a reply of mixed types into texts so that one comparison covers it all. A bool true and
  // the text "true" look alike afterwards. The reply must not be null, as it is used unchecked.
  std::vector<std::string> Values(const embed::RefPtr<embed::ProcessMessage>& reply) {
    std::vector<std::string> out;
    auto l = reply->GetArgumentList();
    for (size_t i = 0; i < l->GetSize(); ++i)
      out.push_back(l->GetType(i) == embed::ValueType::kBool  ? (l->GetBool(i) ? "true" : "false")
                    : l->GetType(i) == embed::ValueType::kInt ? std::to_string(l->GetInt(i))
                                                               : l->GetString(i));
    return out;
  }
};

// Outside homework the book's paramData goes out and the selected level lands in its row; in
// homework the task's level-3 results mark the flat pages. A wrong list, a refusal, a book
// without a row: each with its own reply.
TEST_F(PictureBookWorkTest, DetailStoresTheLevelOrMarksThePages) {
  // The second int is the task, and 0 means no homework. The first three values are then joined
  // for the comparison: "true", "41" and the level list.
  auto reply = Send(binding_picturebookdetail::Messages(), "JsExt.PictureBookDetail#d", Ints({41, 0}));
  ASSERT_TRUE(reply);
  auto v = Values(reply);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0] + v[1] + v[2], R"(true41[{"level":3,"done":true}])");
  auto sent = service_.RequestsTo(Route("getBookDetail"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("paramData"), "pd41");
  // In SQL a NULL operand makes the whole || chain NULL, so the text matches only when all four
  // columns were filled; the insert in SetUp had left them out.
  EXPECT_EQ(Column(UserDbFile(), "SELECT finishProgress || '|' || totalStar || '|' || myStar || '|' || myAllStar "
                                 "FROM vbx_pictureBookCatalog WHERE objId = 41"),
            "2|15|6|20");
  // The page list is flat and has four entries: ids 1 and 2, one entry without an id, then 3.
  // Positions in it therefore differ from page ids.
  EXPECT_EQ(JsonAt(v[3], "[p.get('id') for p in d['pageList']]"), "[1,2,null,3]");
  EXPECT_EQ(JsonAt(v[3], "[d['pageList'][0]['startTime'], d['pageList'][3]['endTime'], d['pageList'][0]['done']]"),
            R"(["00:00.000","59:59.999",false])");

  // The row is stored under task 5, not under book 41, and its page 0 is a position in the flat
  // list: it marks pageList[0], whose id is 1. No level list comes back in homework, so the joined
  // text ends after "true41".
  Local(5, 3, 0, "rec0.mp3", 91);
  reply = Send(binding_picturebookdetail::Messages(), "JsExt.PictureBookDetail", Ints({41, 5}));
  ASSERT_TRUE(reply);
  v = Values(reply);
  EXPECT_EQ(v[0] + v[1] + v[2], "true41");
  EXPECT_EQ(service_.RequestsTo(Route("getBookDetail")).at(1).Param("paramData"), "");
  EXPECT_EQ(JsonAt(v[3], "[d['pageList'][0]['recordFile'], d['pageList'][0]['done'], d['pageList'][1]['done']]"),
            R"(["rec0.mp3",true,false])");

  // No catalog row (neither the book's nor the selected level's): an empty paramData, the
  // detail all the same, ok false.
  runner_test::Exec(UserDbFile(), "DELETE FROM vbx_pictureBookCatalog WHERE objId = 41");
  reply = Send(binding_picturebookdetail::Messages(), "JsExt.PictureBookDetail", Ints({77, 0}));
  v = Values(reply);
  EXPECT_EQ(v[0] + v[1], "false77");
  EXPECT_EQ(service_.RequestsTo(Route("getBookDetail")).at(2).Param("paramData"), "");
  EXPECT_NE(JsonAt(v[3], "d['bookInfo']"), "");

  // A wrong list answers with book 0, since no id was accepted from it, whereas the refusal
  // further down still returns the 41 it was asked for.
  reply = Send(binding_picturebookdetail::Messages(), "JsExt.PictureBookDetail",
               [](embed::ListValue& l) { l.SetInt(0, 41); l.SetString(1, "0"); });
  EXPECT_EQ(Values(reply), (std::vector<std::string>{"false", "0", "", ""}));
  expect_no_problems_ = false;
  service_.SetFailure(Route("getBookDetail"), school_service::Failure::kRefuse);
  EXPECT_EQ(Values(Send(binding_picturebookdetail::Messages(), "JsExt.PictureBookDetail", Ints({41, 0}))),
            (std::vector<std::string>{"false", "41", "", ""}));
  // Four requests: book 41 without and with homework, book 77, and the refused one. The wrong list
  // sent none.
  EXPECT_EQ(service_.RequestsTo(Route("getBookDetail")).size(), 4u);
}

// Page stars into the book's row (none: stored false, the stars all the same); the finish
// progress sends the score text's leading number; a delivered record queues its two pages.
TEST_F(PictureBookWorkTest, ProgressAndRecords) {
  auto star = [&](int book) {
    return Values(Send(binding_picturebook::Messages(), "JsExt.SaveAndGetBookPageStar#s", [book](embed::ListValue& l) {
      l.SetInt(0, 2);
      l.SetString(1, "2026-01-01 08:00:00");
      l.SetString(2, "88.5");
      l.SetInt(3, book);
      l.SetString(4, "[]");
    }));
  };
  // The second value, 12, and the last, 140, are the ones that land in myStar and myAllStar of the
  // book's row.
  EXPECT_EQ(star(41), (std::vector<std::string>{"true", "12", "2", "3", "<b>Good</b>", "140"}));
  EXPECT_EQ(Column(UserDbFile(), "SELECT myStar || '|' || myAllStar FROM vbx_pictureBookCatalog WHERE objId = 41"),
            "12|140");
  EXPECT_EQ(star(99), (std::vector<std::string>{"false", "12", "2", "3", "<b>Good</b>", "140"}));

  // "87.5abc" is cut to 87.5, "abc" has no number and becomes 0, and a leading blank is skipped.
  // Requests are cleared in each pass so that the count of one belongs to that text alone.
  for (auto [text, score] : {std::pair{"87.5abc", "87.5"}, std::pair{"abc", "0"}, std::pair{" 87.5", "87.5"}}) {
    service_.ClearRequests();
    auto reply = FinishProgress(text);
    EXPECT_EQ(Values(reply), (std::vector<std::string>{"true", "5", "145", "4", "6"}));
    auto sent = service_.RequestsTo(Route("saveBookFinishProgress"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(JsonAt(sent[0].decrypted, "d['score']"), score) << sent[0].decrypted;
  }

  // Pages 1 and 3 have recordings and page 2 has none, which is why two rows are queued. Their
  // actionType is the page id, and the 3 at the end equals the level asked for.
  Local(41, 3, 1, "r1.mp3");
  Local(41, 3, 3, "r3.mp3");
  EXPECT_TRUE(SendBool(binding_picturebook::Messages(), "JsExt.SaveUserPictureBookRecord", Ints({41, 3})));
  EXPECT_EQ(Column(UserDbFile(), "SELECT actionType || '|' || resultUuid || '|' || unitId FROM vbx_resultlist "
                                 "WHERE type = 9 ORDER BY actionType"),
            "1|r1.mp3|3 3|r3.mp3|3");
  // Sent again while those rows still wait: each recording stays queued once.
  EXPECT_TRUE(SendBool(binding_picturebook::Messages(), "JsExt.SaveUserPictureBookRecord", Ints({41, 3})));
  EXPECT_EQ(Column(UserDbFile(), "SELECT count(*) FROM vbx_resultlist WHERE type = 9"), "2");
  auto record = service_.RequestsTo(Route("saveUserPictureBookRecord")).at(0).decrypted;
  // The expression accepts either an object with a pageList or a bare list. It counts three
  // entries, one more than the recordings queued.
  EXPECT_EQ(JsonAt(record, "len(d['pageList']) if isinstance(d, dict) and 'pageList' in d else len(d)"), "3")
      << record;
}

// A page's time text stays inside its JSON string; a score that is no finite number gets the
// failure reply, and nothing is sent or stored.
TEST_F(PictureBookWorkTest, PageTextsAndScoresThatAreNoNumbers) {
  auto star = [&](const char* time, const char* score) {
    return Values(Send(binding_picturebook::Messages(), "JsExt.SaveAndGetBookPageStar", [&](embed::ListValue& l) {
      l.SetInt(0, 2);
      l.SetString(1, time);
      l.SetString(2, score);
      l.SetInt(3, 41);
      l.SetString(4, "[]");
    }));
  };
  EXPECT_EQ(star("2026-01-01 \"08\":00", "41"), (std::vector<std::string>{"true", "12", "2", "3", "<b>Good</b>", "140"}));
  auto sent = service_.RequestsTo(Route("saveAndGetBookPageStar"));
  ASSERT_EQ(sent.size(), 1u);
  // Exactly three keys, with the quotes intact in the timestamp, show that the time text could not
  // end its string early and add a key. The score left as the text "41" and arrives as a number.
  EXPECT_EQ(JsonAt(sent[0].decrypted, "[d['pageId'], d['timestamp'], d['score'], len(d)]"),
            R"([2,"2026-01-01 \"08\":00",41,3])");
  // Sets both columns to 1, because the successful call above had stored 12 and 140; a write by
  // one of the refused scores would show.
  runner_test::Exec(UserDbFile(), "UPDATE vbx_pictureBookCatalog SET myStar = 1, myAllStar = 1");
  // The first text starts with a number and is still refused. This message is stricter than the
  // finish progress, which takes "87.5abc" as 87.5.
  for (const char* score : {"1,\"x\":2", "", "nan", "inf"})
    EXPECT_EQ(star("t", score), (std::vector<std::string>{"false", "0", "0", "0", "", "0"})) << score;
  EXPECT_EQ(service_.RequestsTo(Route("saveAndGetBookPageStar")).size(), 1u);
  EXPECT_EQ(Column(UserDbFile(), "SELECT myStar || '|' || myAllStar FROM vbx_pictureBookCatalog WHERE objId = 41"),
            "1|1");

  // "1e999" is written as a number but exceeds the range of a double and becomes infinite, so it
  // gets the same reply as "inf".
  for (const char* score : {"nan", "inf", " -inf", "1e999"}) {
    auto reply = FinishProgress(score);
    EXPECT_EQ(Values(reply), (std::vector<std::string>{"false", "0", "0", "0", "0"})) << score;
  }
  EXPECT_TRUE(service_.RequestsTo(Route("saveBookFinishProgress")).empty());
}

// The homework record under both names sends the same request; the activity record goes to the
// page's address.
TEST_F(PictureBookWorkTest, HomeworkAndActivityRecords) {
  auto homework = [](embed::ListValue& l) {
    l.SetInt(0, 8);
    l.SetInt(1, 41);
    l.SetInt(2, 3);
    l.SetString(3, R"({"pages":[1]})");
  };
  std::vector<std::string> bodies;
  for (const char* name : {"JsExt.SaveUserPictureBookRecordZy", "JsExt.SubmitTaskResultV2#h"}) {
    service_.ClearRequests();
    EXPECT_EQ(Values(Send(binding_picturebook::Messages(), name, homework)), (std::vector<std::string>{"true", "7001"}));
    auto sent = service_.RequestsTo(Route("saveUserPictureBookRecord"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].decrypted, R"({"pages":[1]})");
    // Task 8, book 41 and level 3 are joined to "8413", so equal entries mean equal parameters
    // under both names. The page's own JSON is the request body, unchanged.
    bodies.push_back(sent[0].Param("taskId") + sent[0].Param("bookId") + sent[0].Param("level"));
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"8413", "8413"}));

  // The address comes from the message itself at index 2. Base() leads it to the double, which
  // then knows the request by the rest of the path.
  auto reply = Send(binding_picturebook::Messages(), "JsExt.SaveUserPictureBookRecordActivity", [&](embed::ListValue& l) {
    l.SetString(0, "EV1");
    l.SetString(1, "{}");
    l.SetString(2, Base() + "act/pictureBookRecord");
    l.SetInt(3, 7);
  });
  EXPECT_EQ(Values(reply), (std::vector<std::string>{"true", "7002"}));
  EXPECT_EQ(service_.RequestsTo("act/pictureBookRecord").at(0).Param("eventId"), "EV1");
  // The list lacks its fourth value, the JSON text, and is answered with false and 0.
  EXPECT_EQ(Values(Send(binding_picturebook::Messages(), "JsExt.SaveUserPictureBookRecordZy", Ints({8, 41, 3}))),
            (std::vector<std::string>{"false", "0"}));
}

// Questions and key words marked with the task's answers; the composition list, the plain
// pages, the versions and the two record layouts.
TEST_F(PictureBookWorkTest, LookupsAndRecordDetails) {
  // The level column separates the kinds of answer of task 9. Level 4 is a question's answer: page
  // 1 is the question's position and the file field "2" the choice. Level 5 is a key word: page 0
  // marks the first one.
  Local(9, 4, 1, "2");
  Local(9, 5, 0, "w0.mp3");
  // Checks the common "true, text" reply and returns the text. EXPECT is used because ASSERT needs
  // a function returning void, and this lambda returns a string.
  auto text = [&](const char* name, std::function<void(embed::ListValue&)> args) {
    auto v = Values(Send(binding_picturebook::Messages(), name, args));
    EXPECT_EQ(v.size(), 2u) << name;
    EXPECT_EQ(v.at(0), "true") << name;
    return v.size() == 2 ? v[1] : std::string();
  };
  const std::string questions = text("JsExt.GetBookQuestionList#q", Ints({41, 9}));
  EXPECT_EQ(JsonAt(questions, "[[q['select'], q['done']] for q in d['data']['questionList']]"),
            "[[-1,false],[2,true]]");
  // Task 0 leaves both questions at -1 although the rows of task 9 are still in the table.
  EXPECT_EQ(JsonAt(text("JsExt.GetBookQuestionList", Ints({41, 0})),
                   "[q['select'] for q in d['data']['questionList']]"),
            "[-1,-1]");
  EXPECT_EQ(service_.RequestsTo(Route("getBookQuestionList")).at(0).Param("taskId"), "9");
  // JsonAt with plain "d" gives "" for anything that does not parse, so a non-empty result proves
  // that valid JSON was stored with the book.
  EXPECT_FALSE(JsonAt(Column(UserDbFile(), "SELECT questionList FROM vbx_pictureBookCatalog WHERE objId = 41"), "d")
                   .empty());

  const std::string words = text("JsExt.GetBookKeywordList", Ints({41, 9}));
  EXPECT_EQ(JsonAt(words, "[w['done'] for w in d['data']['keywordList']]"), "[true,false,false]");
  EXPECT_EQ(service_.RequestsTo(Route("getBookKeywordList")).at(0).Param("taskId"), "9");

  EXPECT_TRUE(SendBool(binding_picturebook::Messages(), "JsExt.GetBookCompositionList", Ints({77})));
  EXPECT_EQ(JsonAt(text("JsExt.GetBookDetailSimple", Ints({41})), "[p.get('score') for p in d['pageList']]"),
            "[-1.0,-1.0,null,-1.0]");
  EXPECT_EQ(text("JsExt.GetVersionList", Ints({1, 2})), service_.fixture().replies[Route("getVersionList")]);

  auto detail = [&](int type) {
    return text("JsExt.PictureBookRecordDetail", [type](embed::ListValue& l) {
      l.SetString(0, "91");
      l.SetInt(1, type);
    });
  };
  EXPECT_EQ(JsonAt(detail(3), "[d['score'], d['name'], [p['pageId'] for p in d['pageList']]]"), R"([87.4,"Cat",[1,3,3]])");
  // A type without a layout of its own still answers "true", which text() checks, but with an
  // empty text.
  EXPECT_EQ(detail(5), "");
  // compositionList is a JSON text inside the JSON, hence the second json.loads in the expression.
  EXPECT_EQ(JsonAt(detail(7), "json.loads(d['compositionList'])[0]['title']"), R"("My cat")");
}

}  // namespace

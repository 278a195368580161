// The picture-book messages against the school-service double: the catalog of a version and
// grade, the record history page by page, a record's deletion and the category list.
#include <string>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"

namespace {

constexpr char kBooks[] = "vbxGate/api/data/picturebook/getBookList";
constexpr char kRecords[] = "vbxGate/api/data/picturebook/getPictureBookRecord";
constexpr char kDelete[] = "vbxGate/api/data/picturebook/deletePictureBookRecord";

class PictureBookTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    runner_test::Exec(UserDbFile(), "INSERT INTO vbx_pictureBookCatalog (objId, gradeTermId, level, versionId) VALUES (999, 1, 1, 1);"
                                    "INSERT INTO vbx_pictureBookRecordCatalog (recordId, bookId, userId) VALUES (999, 1, 10086)");
  }
  std::string Books() { return Column(UserDbFile(), "SELECT objId FROM vbx_pictureBookCatalog ORDER BY objId"); }
  std::string Selection() {
    return runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) {
      return c.pictureBookVersionId + "|" + c.pictureBookGradeIndex + "|" + c.pictureBookListArg3;
    });
  }
};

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
  EXPECT_TRUE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList#a", List("12", "3", "x")));
  auto requests = service_.RequestsTo(kBooks);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Param("categoryId"), "gradeId@1006");
  EXPECT_EQ(requests[0].Param("versionId"), "12");
  EXPECT_FALSE(requests[0].HasParam("x"));
  EXPECT_EQ(Books(), "41 42");
  EXPECT_EQ(Selection(), "12|3|x");

  expect_no_problems_ = false;
  for (auto failure : {school_service::Failure::kRefuse, school_service::Failure::kHttp500Html}) {
    service_.SetFailure(kBooks, failure);
    EXPECT_FALSE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList", List("7", "1", "")));
    EXPECT_EQ(Books(), "41 42");
    EXPECT_EQ(Selection(), "7|1|");
  }
  service_.SetFailure(kBooks, school_service::Failure::kNone);
  EXPECT_FALSE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList",
                        [](embed::ListValue& l) { l.SetString(0, "12"); l.SetInt(1, 3); l.SetString(2, ""); }));
  EXPECT_EQ(service_.RequestsTo(kBooks).size(), 3u);
  EXPECT_EQ(Selection(), "7|1|");

  // A reply without books empties the catalog and answers true.
  service_.SetReplyBody(kBooks, R"({"code":0,"data":[]})");
  EXPECT_TRUE(SendBool(binding_picturebooklist::Messages(), "JsExt.SyncPictureBookList", List("12", "3", "")));
  EXPECT_EQ(Books(), "");
}

// Pages 1, 2, 3 of ten each; the first empties the table, a record seen twice is kept once.
TEST_F(PictureBookTest, RecordHistoryIsFetchedPageByPage) {
  service_.fixture().pageSize = 1;
  auto args = [](embed::ListValue& l) {
    l.SetString(0, "41");
    l.SetInt(1, 0);
    l.SetInt(2, 0);
  };
  EXPECT_TRUE(SendBool(binding_picturebook::Messages(), "JsExt.SyncPictureBookRecord#r", args));
  auto requests = service_.RequestsTo(kRecords);
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].Param("page"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].Param("pageSize"), "10");
    EXPECT_EQ(requests[i].Param("bookId"), "41");
  }
  EXPECT_EQ(Column(UserDbFile(), "SELECT recordId FROM vbx_pictureBookRecordCatalog ORDER BY recordId"), "91 92");

  // Only the book id: answered at once, nothing sent.
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.SyncPictureBookRecord",
                        [](embed::ListValue& l) { l.SetString(0, "41"); }));
  EXPECT_EQ(service_.RequestsTo(kRecords).size(), 3u);

  // The second page refused: the first page stays.
  service_.fixture().failingPages[kRecords] = 2;
  expect_no_problems_ = false;
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.SyncPictureBookRecord", args));
  EXPECT_EQ(Column(UserDbFile(), "SELECT recordId FROM vbx_pictureBookRecordCatalog"), "91");
}

TEST_F(PictureBookTest, DeleteAndCategories) {
  EXPECT_TRUE(SendBool(binding_picturebook::Messages(), "JsExt.DeletePictureBookRecord#d",
                       [](embed::ListValue& l) { l.SetString(0, "91"); }));
  ASSERT_EQ(service_.RequestsTo(kDelete).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kDelete)[0].Param("recordId"), "91");
  EXPECT_EQ(Column(UserDbFile(), "SELECT recordId FROM vbx_pictureBookRecordCatalog"), "999");

  // Any arguments; the second value stays empty.
  auto reply = Send(binding_picturebook::Messages(), "JsExt.GetCategoryList#c",
                    [](embed::ListValue& l) { l.SetInt(0, 1); l.SetString(1, "x"); });
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(0));
  EXPECT_EQ(reply->GetArgumentList()->GetType(1), embed::ValueType::kString);
  EXPECT_EQ(reply->GetArgumentList()->GetString(1), "");

  expect_no_problems_ = false;
  service_.SetFailure(kDelete, school_service::Failure::kRefuse);
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.DeletePictureBookRecord",
                        [](embed::ListValue& l) { l.SetString(0, "91"); }));
  EXPECT_FALSE(SendBool(binding_picturebook::Messages(), "JsExt.DeletePictureBookRecord",
                        [](embed::ListValue& l) { l.SetInt(0, 91); }));
  EXPECT_EQ(service_.RequestsTo(kDelete).size(), 2u);
}

}  // namespace

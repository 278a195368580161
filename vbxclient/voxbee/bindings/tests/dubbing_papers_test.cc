// The dubbing catalogs, the listening-speaking paper lists and the task record id against the
// school-service double: pages from 1, tables replaced or merged, stamps and runner stores
// changed only as far as the sync got.
#include <string>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

constexpr char kAlbums[] = "vbxGate/api/data/cartoon/getCartoonAlbumList";
constexpr char kFilms[] = "vbxGate/api/data/cartoon/getCartoonList";
constexpr char kMyDubs[] = "vbxGate/api/data/cartoon/getMyCartoonDubResultList";
constexpr char kCategories[] = "vbxGate/api/data/listenSpeakExam/getCategoryList";
constexpr char kPapers[] = "vbxGate/api/data/listenSpeakExam/getPaperList";
constexpr char kEvaluation[] = "vbxGate/api/data/textbook/submitEvaluationResult";

auto Strings(std::vector<std::string> values) {
  return [values](embed::ListValue& list) {
    for (size_t i = 0; i < values.size(); ++i) list.SetString(i, values[i]);
  };
}

class DubbingTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    runner_test::Exec(UserDbFile(),
                      "INSERT INTO vbx_cartoonAlbumList (unitId, unitName, previewImg) VALUES (999, 'old', 'o.png');"
                      "INSERT INTO vbx_filmtrackNewcatalog (unitId, unitType, name, gradeId) VALUES (999, 1, 'old', 1);"
                      "INSERT INTO vbx_filmMyDubUpload (resultId, userId, cartoonId, score) VALUES (999, 10086, 1, 1)");
    runner_test::Exec(SysDbFile(), "UPDATE vbx_user_ext SET filmTrackCatalogTimeStamp = 'old-stamp'");
  }
  std::string FilmStamp() {
    return runner_test::Rows(SysDbFile(), "SELECT filmTrackCatalogTimeStamp FROM vbx_user_ext").at(0).at(0);
  }
  std::string Pages(const std::string& route) {
    std::string out;
    for (const auto& r : service_.RequestsTo(route)) out += (out.empty() ? "" : " ") + r.Param("page");
    return out;
  }
  VbxRunner::SharedCaches Caches() {
    return runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) { return c; });
  }
};

// The three paged lists from page 1: the first page empties the table, every page is stored.
TEST_F(DubbingTest, PagedListsStoreEveryPageFromPageOne) {
  struct Case {
    std::span<const dispatch::MessageBinding> module;
    const char* name;
    std::function<void(embed::ListValue&)> args;
    const char* route;
    const char* query;
    const char* rows;
    const char* pages;
  } cases[] = {
      {binding_cartoonalbum::Messages(), "JsExt.SyncCartoonAlbumList#a", {}, kAlbums,
       "SELECT unitId FROM vbx_cartoonAlbumList ORDER BY unitId", "1 2 3 4 5", "1 2 3"},
      {binding_filmtrack::Messages(), "JsExt.SyncFilmTrackList", {}, kFilms,
       "SELECT unitId FROM vbx_filmtrackNewcatalog ORDER BY unitId", "71 72", "1"},
      {binding_filmmyload::Messages(), "JsExt.SyncFilmMyLoadList#m", Strings({"grade@3"}), kMyDubs,
       "SELECT resultId FROM vbx_filmMyDubUpload ORDER BY resultId", "601 602 603", "1 2"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SendBool(c.module, c.name, c.args)) << c.name;
    EXPECT_EQ(Column(UserDbFile(), c.query), c.rows) << c.name;
    EXPECT_EQ(Pages(c.route), c.pages) << c.name;
    for (const auto& r : service_.RequestsTo(c.route)) EXPECT_FALSE(r.Param("sign").empty()) << c.name;
  }
  EXPECT_EQ(service_.RequestsTo(kMyDubs).at(0).Param("paramData"), "grade@3");
  EXPECT_EQ(FilmStamp(), service_.fixture().cartoonCatalogTimestamp);
}

// A second page that fails: page 1 stays (the old rows are gone), the stamp is kept.
TEST_F(DubbingTest, AFailingPageEndsTheSyncAndKeepsTheStamp) {
  service_.fixture().pageSize = 1;
  service_.fixture().failingPages[kFilms] = 2;
  expect_no_problems_ = false;
  EXPECT_FALSE(SendBool(binding_filmtrack::Messages(), "JsExt.SyncFilmTrackList"));
  EXPECT_EQ(Pages(kFilms), "1 2");
  EXPECT_EQ(Column(UserDbFile(), "SELECT unitId FROM vbx_filmtrackNewcatalog"), "71");
  EXPECT_EQ(FilmStamp(), "old-stamp");
  // No page count: the first page is stored all the same.
  service_.SetReplyBody(kAlbums, R"({"code":0,"data":{"dataList":[{"id":8,"name":"A8","previewImg":"8.png"}]}})");
  EXPECT_FALSE(SendBool(binding_cartoonalbum::Messages(), "JsExt.SyncCartoonAlbumList"));
  EXPECT_EQ(Column(UserDbFile(), "SELECT unitId FROM vbx_cartoonAlbumList"), "8");
}

// The filter is kept as given; -1, -1, 0 send three empty values, three empty texts the
// unfiltered form; no row is deleted. A wrong list changes nothing and sends nothing.
TEST_F(DubbingTest, NewFilmTrackListKeepsTheFilterAndMerges) {
  auto filtered = [&](std::vector<std::string> filter) {
    service_.ClearRequests();
    const bool ok = SendBool(binding_filmtrack::Messages(), "JsExt.SyncNewFilmTrackList#f", Strings(filter));
    auto requests = service_.RequestsTo(kFilms);
    EXPECT_EQ(requests.size(), ok ? 1u : 0u);
    return requests;
  };
  auto requests = filtered({"-1", "-1", "0"});
  ASSERT_EQ(requests.size(), 1u);
  for (const char* name : {"difficulty", "voiceType", "filmType"}) {
    EXPECT_TRUE(requests[0].HasParam(name)) << name;
    EXPECT_EQ(requests[0].Param(name), "") << name;
  }
  EXPECT_EQ(requests[0].Param("pageSize"), "1000");
  auto caches = Caches();
  EXPECT_EQ(caches.dubDifficulty + "|" + caches.dubVoiceType + "|" + caches.dubFilmType, "-1|-1|0");
  EXPECT_EQ(Column(UserDbFile(), "SELECT unitId FROM vbx_filmtrackNewcatalog ORDER BY unitId"), "71 72 999");

  requests = filtered({"", "", ""});
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].HasParam("voiceType"));

  requests = filtered({"2", "1"});
  EXPECT_TRUE(requests.empty());
  caches = Caches();
  EXPECT_EQ(caches.dubDifficulty + "|" + caches.dubVoiceType + "|" + caches.dubFilmType, "||");
}

TEST_F(DubbingTest, OneDubbingAndOneAlbum) {
  struct Case {
    std::function<void(embed::ListValue&)> args;
    const char* video;
    double score;
    size_t requests;
  } cases[] = {
      {Strings({"r-603"}), "v603", 60.5, 1},
      {Strings({"r-none"}), "", 0, 1},
      {[](embed::ListValue& l) { l.SetInt(0, 603); }, "", 0, 0},
  };
  for (const Case& c : cases) {
    service_.ClearRequests();
    auto reply = Send(binding_filmmyload::Messages(), "JsExt.GetMyCartoonDubResult#d", c.args);
    ASSERT_TRUE(reply);
    auto out = reply->GetArgumentList();
    EXPECT_EQ(out->GetString(0), c.video);
    EXPECT_EQ(out->GetType(1), embed::ValueType::kDouble);
    EXPECT_DOUBLE_EQ(out->GetDouble(1), c.score);
    EXPECT_EQ(service_.RequestsTo(kMyDubs).size(), c.requests);
  }

  EXPECT_TRUE(SendBool(binding_cartoonalbumdetail::Messages(), "JsExt.SyncCartoonAlbumListDetail", Strings({"1"})));
  EXPECT_EQ(Column(UserDbFile(), "SELECT unitId FROM vbx_filmtrackNewcatalog ORDER BY unitId"), "71 999");
  EXPECT_EQ(service_.RequestsTo("vbxGate/api/data/cartoon/getCartoonListByAlbumId").at(0).Param("albumId"), "1");
  service_.SetFailure("vbxGate/api/data/cartoon/getCartoonListByAlbumId", school_service::Failure::kRefuse);
  expect_no_problems_ = false;
  EXPECT_FALSE(SendBool(binding_cartoonalbumdetail::Messages(), "JsExt.SyncCartoonAlbumListDetail", Strings({"1"})));
}

// Categories: the paper pages go first; a failure keeps the old reply. Papers: each page's text
// by its number, the reply false in every case; a string id changes nothing.
TEST_F(DubbingTest, PaperListsFillTheRunnerStores) {
  runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) {
    c.paperCategoryReply = "old";
    c.paperListPages[7] = "kept";
  });
  EXPECT_FALSE(SendBool(binding_filmtrack::Messages(), "JsExt.SyncGetPaperList", Strings({"3"})));
  EXPECT_TRUE(service_.RequestsTo(kPapers).empty());
  EXPECT_EQ(Caches().paperListPages.size(), 1u);
  EXPECT_FALSE(SendBool(binding_filmtrack::Messages(), "JsExt.SyncGetCategoryList", Strings({"x"})));
  EXPECT_TRUE(service_.RequestsTo(kCategories).empty());
  EXPECT_EQ(Caches().paperCategoryReply, "old");

  service_.fixture().pageSize = 1;
  EXPECT_FALSE(SendBool(binding_filmtrack::Messages(), "JsExt.SyncGetPaperList#p",
                        [](embed::ListValue& l) { l.SetInt(0, 3); }));
  auto requests = service_.RequestsTo(kPapers);
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].Param("page"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].Param("categoryId"), "3");
    EXPECT_EQ(requests[i].Param("pageSize"), "1000");
  }
  auto pages = Caches().paperListPages;
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages.begin()->first, 1);
  EXPECT_NE(pages[2].find(R"("id":12,"name":"Paper B","zipUrl":"/dl/paper12.zip")"), std::string::npos)
      << pages[2];

  EXPECT_TRUE(SendBool(binding_filmtrack::Messages(), "JsExt.SyncGetCategoryList#c"));
  EXPECT_TRUE(Caches().paperListPages.empty());
  const std::string categories = Caches().paperCategoryReply;
  EXPECT_NE(categories.find(R"("code":0,"data":[{"id":1,"name":"Grade 3","children":[{"id":11,)"), std::string::npos)
      << categories;

  runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) { c.paperListPages[1] = "page"; });
  service_.SetFailure(kCategories, school_service::Failure::kHttp500Html);
  expect_no_problems_ = false;
  EXPECT_FALSE(SendBool(binding_filmtrack::Messages(), "JsExt.SyncGetCategoryList"));
  EXPECT_EQ(Caches().paperCategoryReply, categories);
  EXPECT_TRUE(Caches().paperListPages.empty());
}

// The data goes out encoded twice; the row of the uuid (a quote in it) gets the record id; an
// empty uuid changes no row; a wrong count gets no reply; a refusal stores nothing.
TEST_F(DubbingTest, TaskRecordIdSubmitsAndKeepsTheRecordId) {
  runner_test::Exec(UserDbFile(),
                    "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, "
                    "isLocalOnly, isReady, state, fileNo, isUploaded, recordId) VALUES "
                    "('u''1', 1, 1, 1, 0, 0, 't', 0, 1, 0, 0, 0, 0), ('u2', 1, 1, 1, 0, 0, 't', 0, 1, 0, 0, 0, 0)");
  auto args = [](std::string uuid, std::string data) {
    return [uuid, data](embed::ListValue& l) {
      l.SetString(0, uuid);
      l.SetString(1, data);
      l.SetInt(2, 55);
    };
  };
  auto ids = [&] { return Column(UserDbFile(), "SELECT recordId FROM vbx_resultlist ORDER BY resultUuid"); };
  EXPECT_TRUE(SendBool(binding_taskrecordid::Messages(), "JsExt.GetTaskRecordId#r", args("u'1", "a&b")));
  auto requests = service_.RequestsTo(kEvaluation);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("data=a%2526b"), std::string::npos) << requests[0].body;
  EXPECT_EQ(requests[0].Param("taskId"), "55");
  EXPECT_EQ(ids(), "3301 0");

  EXPECT_TRUE(SendBool(binding_taskrecordid::Messages(), "JsExt.GetTaskRecordId", args("", "x")));
  EXPECT_EQ(ids(), "3301 0");

  EXPECT_FALSE(Send(binding_taskrecordid::Messages(), "JsExt.GetTaskRecordId", Strings({"u2", "x"})));
  EXPECT_EQ(service_.RequestsTo(kEvaluation).size(), 2u);

  service_.SetFailure(kEvaluation, school_service::Failure::kRefuse);
  expect_no_problems_ = false;
  EXPECT_FALSE(SendBool(binding_taskrecordid::Messages(), "JsExt.GetTaskRecordId", args("u2", "x")));
  EXPECT_EQ(ids(), "3301 0");
}

}  // namespace

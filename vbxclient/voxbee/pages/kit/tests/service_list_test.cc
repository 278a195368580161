#include <gtest/gtest.h>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/tests/kit_fixture.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_taskList.h"

namespace {

constexpr char kPath[] = "vbxGate/api/data/task/getCurrentTaskList";
constexpr char kUuid[] = "0f3c2a4e-1111-4222-8333-944455556666";

// The task list with a time-out the test can wait for.
class QuickTaskList : public httpclient_getCurrentTaskList {
 public:
  explicit QuickTaskList(const std::string& base) : httpclient_getCurrentTaskList(base) { timeout = 1; }
};

class ServiceList : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    std::filesystem::create_directories(app_ / "temp");
    service_.fixture().pagedItems[kPath] =
        R"([{"taskId":1},{"taskId":2},{"taskId":3},{"taskId":4},{"taskId":5}])";  // three pages of two
    ASSERT_TRUE(service_.Start());
    runner::StartMainCurlPool();
    runner::SetServerUrl(service_.BaseUrl());
    runner::SetLoginUuid(kUuid);
    service_.ExpectLoginUuid(kUuid);
  }
  void TearDown() override { service_.Stop(); }

  // The task ids read page by page, and the pages asked for.
  std::string Walk(int* pages = nullptr) {
    std::string ids;
    const int asked = kit::ReadServicePages<QuickTaskList>(
        runner::ServerUrl(),
        [](QuickTaskList& r, const std::string& stamp, int page) { r.setParams("5", stamp, page); },
        [](const rapidjson::Value& reply) { return kit::ArrayMember(kit::Member(&reply, "data"), "dataList"); },
        [&](const rapidjson::Value& item) {
          ids += std::to_string(kit::Int(&item, "taskId"));
          return kit::Int(&item, "taskId") != 3;  // the rest of this page is skipped
        });
    if (pages) *pages = asked;
    return ids;
  }
  school_service::SchoolService service_;
};

TEST_F(ServiceList, PagesAreReadUntilTheTotalOrAFailure) {
  int pages = 0;
  EXPECT_EQ(Walk(&pages), "1235");
  EXPECT_EQ(pages, 3);
  const auto sent = service_.RequestsTo(kPath);
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i].Param("page"), std::to_string(i + 1));
  EXPECT_NE(sent[0].Param("timestamp"), sent[1].Param("timestamp"));  // made unique

  // A refusal on page 2 keeps page 1 and asks no further.
  service_.fixture().failingPages[kPath] = 2;
  service_.ClearRequests();
  EXPECT_EQ(Walk(), "12");
  EXPECT_EQ(service_.RequestsTo(kPath).size(), 2u);
  service_.fixture().failingPages.clear();

  // Malformed JSON, and a reply past the time-out: nothing read.
  service_.SetFailure(kPath, school_service::Failure::kMalformedJson);
  EXPECT_EQ(Walk(), "");
  service_.SetFailure(kPath, school_service::Failure::kSlow);
  service_.SetSlowMs(2500);
  EXPECT_EQ(Walk(), "");
  service_.SetFailure(kPath, school_service::Failure::kNone);
}

// A reply's "totalPage" is believed only as far as kMaxServicePages: a claim of INT_MAX pages
// asks for no more (and never counts past INT_MAX); none, a text or a non-positive one asks for
// one page.
TEST_F(ServiceList, PageCountsAreBounded) {
  const std::pair<const char*, int> cases[] = {
      {"2147483647", kit::kMaxServicePages}, {"\"9\"", 1}, {"-5", 1}, {"0", 1}, {"null", 1},
  };
  for (const auto& [total, asked] : cases) {
    service_.SetReplyBody(kPath, std::string(R"({"code":0,"data":{"totalPage":)") + total +
                                     R"(,"dataList":[{"taskId":6}]}})");
    service_.ClearRequests();
    int pages = 0;
    EXPECT_EQ(Walk(&pages), std::string(size_t(asked), '6')) << total;
    EXPECT_EQ(pages, asked) << total;
    EXPECT_EQ(service_.RequestsTo(kPath).size(), size_t(asked)) << total;
  }
}

TEST_F(ServiceList, OnePageListReadsTheDataArray) {
  service_.SetReplyBody(kPath, R"({"code":0,"data":[{"taskId":7},{"taskId":8}]})");
  std::string ids;
  QuickTaskList request(runner::ServerUrl());
  EXPECT_TRUE(kit::ReadServiceList(
      request, [&](const std::string& stamp) { request.setParams("5", stamp, 1); },
      [&](const rapidjson::Value& e) { ids += std::to_string(kit::Int(&e, "taskId")); }));
  EXPECT_EQ(ids, "78");
  for (const char* body : {R"({"code":1,"data":[{"taskId":7}]})", R"({"code":0,"data":{}})", "not json"}) {
    service_.SetReplyBody(kPath, body);
    QuickTaskList request(runner::ServerUrl());
    EXPECT_FALSE(kit::ReadServiceList(request, [&](const std::string& s) { request.setParams("5", s, 1); },
                                      [&](const rapidjson::Value&) { ADD_FAILURE() << body; }))
        << body;
  }
}

}  // namespace

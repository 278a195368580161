// The lookup messages against the school-service double: applications, the menu with its stored
// copy, points values with the points not yet uploaded and special training.
#include <string>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/books.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

constexpr char kMenu[] = "vbxInterface/action/getPCMenu.do";
constexpr char kPoints[] = "vbxInterface/data/getIntegrationValue.do";

class LookupsTest : public CatalogTest {
 protected:
  std::vector<std::string> Values(std::span<const dispatch::MessageBinding> module, const std::string& name,
                                  const std::function<void(embed::ListValue&)>& args = {}) {
    auto reply = Send(module, name, args);
    if (!reply) return {"no reply"};
    std::vector<std::string> out;
    auto l = reply->GetArgumentList();
    for (size_t i = 0; i < l->GetSize(); ++i)
      out.push_back(l->GetType(i) == embed::ValueType::kBool ? (l->GetBool(i) ? "true" : "false") : l->GetString(i));
    return out;
  }
};

using Strings = std::vector<std::string>;

// The service's menu is kept; an empty menu or no service answers the stored one; none stored: false.
TEST_F(LookupsTest, MenuFallsBackOnTheStoredCopy) {
  EXPECT_EQ(Values(binding_getmenu::Messages(), "JsExt.GetMenu#m"), (Strings{"true", R"({"items":["home","tasks"]})"}));
  EXPECT_EQ(service_.RequestsTo(kMenu).at(0).Param("userId"), "10086");
  service_.SetReplyBody(kMenu, "<menu></menu>");
  EXPECT_EQ(Values(binding_getmenu::Messages(), "JsExt.GetMenu"), (Strings{"true", R"({"items":["home","tasks"]})"}));
  EXPECT_EQ(Column(UserDbFile(), "SELECT initValue FROM vbx_initializeInfo WHERE initItem = 'menuString'"),
            R"({"items":["home","tasks"]})");
  runner_test::Exec(UserDbFile(), "DELETE FROM vbx_initializeInfo");
  expect_no_problems_ = false;
  service_.SetFailure(kMenu, school_service::Failure::kHttp500Html);
  EXPECT_EQ(Values(binding_getmenu::Messages(), "JsExt.GetMenu"), (Strings{"false", ""}));
}

// 3 with 12@15: the service lists 12 (4 points) and one level-2 record of 12 waits: 5; 15 has
// only a level-1 record: its half point is cut to 0. A wrong list gets no reply.
TEST_F(LookupsTest, PointsValuesAddThePointsNotYetUploaded) {
  service_.SetReplyBody(kPoints, R"({"code":0,"data":[{"actionType":"3","relationId":"12","actionValue":4}]})");
  runner_test::Exec(UserDbFile(), "INSERT INTO vbx_integrationvaluerecord (actionType, relationId, level, isUploaded, "
                                  "isDel) VALUES (3, 12, 2, 0, 0), (3, 15, 1, 0, 0)");
  auto args = [](int type, std::string ids) {
    return [type, ids](embed::ListValue& l) {
      l.SetInt(0, type);
      l.SetString(1, ids);
    };
  };
  EXPECT_EQ(Values(binding_integration::Messages(), "JsExt.GetIntegrationValue#p", args(3, "12@15")),
            (Strings{"true", "12:5;15:0"}));
  auto sent = service_.RequestsTo(kPoints).at(0);
  EXPECT_EQ(sent.Param("relationIds"), "12@15");
  EXPECT_EQ(sent.Param("actionType"), "3");
  EXPECT_EQ(outside::Sqlite(UserDbFile(), "SELECT actionType, relationId, actionValue, isDel FROM vbx_integrationvalue"),
            Strings{"3|12|5.0|0"});  // the sum, as the request class keeps it
  // The menu pages show that stored sum: the waiting record is not counted a second time; 15,
  // not listed and so not stored, shows its waiting half point.
  EXPECT_DOUBLE_EQ(runner::IntegrationValue(3, 12), 5);
  EXPECT_DOUBLE_EQ(runner::IntegrationValue(3, 15), 0.5);

  service_.SetReplyBody(kPoints, R"({"code":0,"data":[]})");
  EXPECT_EQ(Values(binding_integration::Messages(), "JsExt.GetIntegrationValue", args(3, "12")), (Strings{"true", ""}));
  EXPECT_EQ(Values(binding_integration::Messages(), "JsExt.GetIntegrationValue",
                   [](embed::ListValue& l) { l.SetString(0, "3"); l.SetString(1, "12"); }),
            Strings{"no reply"});
  EXPECT_EQ(Values(binding_integration::Messages(), "JsExt.GetSpecialTrainList",
                   [](embed::ListValue& l) { l.SetString(0, "7"); }),
            Strings{"no reply"});
  EXPECT_EQ(service_.RequestsTo(kPoints).size(), 2u);
}

TEST_F(LookupsTest, ApplicationsAndTraining) {
  auto apply = Values(binding_getapply::Messages(), "JsExt.GetApply");
  ASSERT_EQ(apply.size(), 2u);
  EXPECT_EQ(apply[0], "true");
  EXPECT_EQ(outside::NormalJson(apply[1]), outside::NormalJson(R"({"result":true,"applyList":[{"id":1}],"note":"x"})"));

  auto training = Values(binding_integration::Messages(), "JsExt.GetSpecialTrainList#t",
                         [](embed::ListValue& l) { l.SetInt(0, 7); });
  ASSERT_EQ(training.size(), 2u);
  EXPECT_EQ(training[0], "true");
  EXPECT_EQ(outside::NormalJson(training[1]), outside::NormalJson(R"({"code":0,"data":[{"id":1,"name":"Vowels"}]})"));
  EXPECT_EQ(service_.RequestsTo("vbxInterface/data/getSpecialTrainingList.do").at(0).Param("bookId"), "7");

  expect_no_problems_ = false;
  service_.SetFailure("voxbeeweb/index/getApply.do", school_service::Failure::kRefuse);
  EXPECT_EQ(Values(binding_getapply::Messages(), "JsExt.GetApply"), (Strings{"false", ""}));
  service_.SetReplyBody("vbxInterface/data/getSpecialTrainingList.do", R"({"code":0,"data":{}})");
  EXPECT_EQ(Values(binding_integration::Messages(), "JsExt.GetSpecialTrainList",
                   [](embed::ListValue& l) { l.SetInt(0, 7); }),
            (Strings{"false", ""}));

}

// The ping sets the online flag; a reached service resets a failure count from 3 only; an
// unreached one leaves the flag false and the count as it was.
TEST_F(LookupsTest, NetOnlineFollowsThePing) {
  struct Case {
    bool reachable;
    int failures_before;
    int failures_after;
  } cases[] = {{true, 2, 2}, {true, 3, 0}, {false, 5, 5}};
  expect_no_problems_ = false;
  for (const Case& c : cases) {
    service_.SetFailure("voxbeeweb/index/ping.do",
                        c.reachable ? school_service::Failure::kNone : school_service::Failure::kHttp500Html);
    runner::SetOnline(!c.reachable);
    runner::SetCloudEvalFailCount(c.failures_before);
    EXPECT_EQ(Values(binding_netonline::Messages(), "JsExt.NetOnline#n"), Strings{c.reachable ? "true" : "false"});
    EXPECT_EQ(runner::IsOnline(), c.reachable);
    EXPECT_EQ(runner::CloudEvalFailCount(), c.failures_after);
  }
}

// A stored notice keeps its read mark, new ones come unread; the reply counts the unread rows.
TEST_F(LookupsTest, NoticesKeepTheirReadMarks) {
  runner_test::Exec(UserDbFile(), "INSERT INTO vbx_noticelist (msgId, title, isRead, isDel) VALUES (1, 'old', 1, 0)");
  auto reply = Send(binding_notice::Messages(), "JsExt.NoticeList#l");
  ASSERT_TRUE(reply);
  auto l = reply->GetArgumentList();
  EXPECT_TRUE(l->GetBool(0));
  EXPECT_EQ(l->GetInt(1), 1);
  EXPECT_NE(l->GetString(2).find(R"("msgId":2)"), std::string::npos) << l->GetString(2);
  EXPECT_EQ(outside::Sqlite(UserDbFile(), "SELECT msgId, title, isRead FROM vbx_noticelist ORDER BY msgId"),
            (Strings{"1|Welcome|1", "2|Exam|0"}));

  EXPECT_EQ(Values(binding_notice::Messages(), "JsExt.ReadNotice", [](embed::ListValue& l) { l.SetInt(0, 2); }),
            Strings{"true"});
  EXPECT_EQ(service_.RequestsTo("voxbeeweb/index/readNotice.do").at(0).Param("msgId"), "2");
  EXPECT_EQ(Values(binding_notice::Messages(), "JsExt.ReadNotice", [](embed::ListValue& l) { l.SetString(0, "2"); }),
            Strings{"no reply"});

  expect_no_problems_ = false;
  service_.SetFailure("voxbeeweb/index/getNoticeList.do", school_service::Failure::kRefuse);
  reply = Send(binding_notice::Messages(), "JsExt.NoticeList");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->GetArgumentList()->GetBool(0));
  EXPECT_EQ(reply->GetArgumentList()->GetInt(1), 0);
  EXPECT_EQ(reply->GetArgumentList()->GetString(2), "");
  EXPECT_EQ(Column(UserDbFile(), "SELECT count(*) FROM vbx_noticelist"), "2");
}

}  // namespace

// The double reports what a client sends wrong, so that the client tests can rely on it.
#include <httplib.h>

#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

namespace {

using ::testing::HasSubstr;

class SchoolServiceTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    expect_no_problems_ = false;
  }
  httplib::Result Get(const std::string& target, const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", service_.port());
    return client.Get(target.c_str(), headers);
  }
};

TEST_F(SchoolServiceTest, ReportsMissingHeadersRepeatedCountersAndBadSignatures) {
  const httplib::Headers good_key = {{"vbx_key", DesEncryptToHex("1700000000000@100000")}, {"vbx_os", "pc"}};
  ASSERT_TRUE(Get("/voxbeeweb/index/ping.do?hashcode=x&machineId=M", good_key));
  EXPECT_TRUE(service_.Problems().empty());
  ASSERT_TRUE(Get("/voxbeeweb/index/ping.do?hashcode=x&machineId=M", good_key));
  ASSERT_TRUE(Get("/voxbeeweb/index/ping.do?hashcode=x", {{"vbx_os", "win"}}));
  ASSERT_TRUE(Get("/voxbeeweb/index/ping.do", {{"vbx_key", DesEncryptToHex("1700000000123@100001")}, {"vbx_os", "pc"}}));
  const std::string signed_query = "/vbxGate/api/checkUserLogin?userName=a&pwd=&vbxAccessToken=&machineId=M"
                                   "&terminalType=3&terminalVersion=9.9.2&timestamp=20260101000000&uuid=u&sign=";
  const std::string sign = DesEncryptToHex("@3@9.9.2@20260101000000@u");
  ASSERT_TRUE(Get(signed_query + sign, {{"vbx_key", DesEncryptToHex("1700000000000@100002")}, {"vbx_os", "pc"}}));
  ASSERT_TRUE(Get(signed_query + "00" + sign, {{"vbx_key", DesEncryptToHex("1700000000000@100003")}, {"vbx_os", "pc"}}));
  EXPECT_THAT(service_.Problems(),
              ::testing::ElementsAre(HasSubstr("counter 100000 after 100000"), HasSubstr("vbx_os is \"win\""),
                                     HasSubstr("no vbx_key"), HasSubstr("vbx_key is \"1700000000123@100001\""),
                                     HasSubstr("sign does not match")));
}

TEST_F(SchoolServiceTest, GzipsOnlyItsGzipPathsForClientsThatAcceptIt) {
  httplib::Client client("127.0.0.1", service_.port());
  client.set_decompress(false);
  auto gzipped = client.Get("/voxbeeweb/index/modifyUnitList.do?timestamp=&machineId=M", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(gzipped);
  EXPECT_EQ(gzipped->get_header_value("Content-Encoding"), "gzip");
  auto plain = client.Get("/vbxGate/gate/data/getServerInfo?machineId=M", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_THAT(plain->body, HasSubstr("\"serverTime\""));
}

TEST_F(SchoolServiceTest, PlainRoutesWantARefererAndNoClientHeadersAndPrefixRoutesAnswer) {
  const std::string stage = "/vbxInterface/action/getActivityListStage.do?version=v2&stageId=1&machineId=M";
  ASSERT_TRUE(Get(stage, {{"Referer", "http://127.0.0.1/"}}));
  EXPECT_TRUE(service_.Problems().empty());
  ASSERT_TRUE(Get(stage, {{"vbx_key", DesEncryptToHex("1700000000000@100010")}, {"vbx_os", "pc"}}));
  EXPECT_THAT(service_.Problems(),
              ::testing::ElementsAre(HasSubstr("no Referer"), HasSubstr("vbx_key or vbx_os on a plain request")));
  auto review = Get("/vbx-web/paper/exercise/9?x=1", {{"vbx_key", DesEncryptToHex("1700000000000@100011")}, {"vbx_os", "pc"}});
  ASSERT_TRUE(review);
  EXPECT_EQ(review->status, 200);
  EXPECT_THAT(review->body, HasSubstr("\"exercise\""));
  auto unknown = Get("/vbx-web/paper/other/9", {{"vbx_key", DesEncryptToHex("1700000000000@100012")}, {"vbx_os", "pc"}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(SchoolServiceTest, PagedRoutesServeTheirItemsPageByPage) {
  const httplib::Headers key = {{"vbx_os", "pc"}};
  for (int page = 1; page <= 4; ++page) {
    auto reply = Get("/vbxGate/api/data/cartoon/getCartoonAlbumList?page=" + std::to_string(page), key);
    ASSERT_TRUE(reply);
    EXPECT_THAT(reply->body, HasSubstr("\"totalPage\":3"));
    EXPECT_THAT(reply->body, page == 4 ? HasSubstr("\"dataList\":[]") : HasSubstr("\"id\":" + std::to_string(2 * page - 1)));
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "sonalo/common/snl_select.h"
#include "testing/fixtures/loopback.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"

namespace {

TEST(SonaloSelect, FirstAcceptingServerWins) {
  sonalo_cloud::LogServer a, b;  // any listener will do
  std::string refused = std::to_string(vbx_fixtures::RefusedPort());
  std::string pa = std::to_string(a.Port()), pb = std::to_string(b.Port());
  snl_race_candidate c[] = {{"127.0.0.1", refused.c_str(), -1}, {"127.0.0.1", "0", -1},
                            {"127.0.0.1", pa.c_str(), -1},      {"127.0.0.1", pb.c_str(), -1}};
  int win = -2;
  EXPECT_EQ(snl_select_server(c, 4, &win), 0);
  EXPECT_EQ(win, 2);  // the refused one is out at once, the two accepting ones rank by list order
  snl_race_candidate none[] = {{"127.0.0.1", refused.c_str(), -1}, {"127.0.0.1", "x", -1}};
  EXPECT_EQ(snl_select_server(none, 2, &win), -1);
  EXPECT_EQ(win, -1);
}

TEST(SonaloSelect, HttpDnsAnswer) {
  sonalo_cloud::HttpDns dns;
  dns.Set("two.test", "127.0.0.3;127.0.0.4");
  setenv("SONALO_HTTPDNS", ("127.0.0.1:" + std::to_string(dns.Port())).c_str(), 1);
  char ip[64];
  EXPECT_EQ(_get_ip_by_dnspod("two.test", ip, sizeof(ip)), 0);
  EXPECT_STREQ(ip, "127.0.0.3");
  EXPECT_NE(_get_ip_by_dnspod("unknown.test", ip, sizeof(ip)), 0);
  setenv("SONALO_HTTPDNS", "127.0.0.1:1", 1);
}

}  // namespace

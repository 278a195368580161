/*
 * Tests the pure text side of a session: adding ids to a start text, resolving a server URL and
 * parsing the start parameters. Each test feeds literal texts, mostly from a table, and checks the
 * return code before the fields it filled. No handle or worker takes part.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sonalo/common/snl_cfg.h"
#include "sonalo/common/snl_error.h"

namespace {

TEST(SonaloCfg, TokenAndRequestIds) {
  char token[64];
  char* out = nullptr;
  ASSERT_EQ(snl_agn_add_token(R"({"request":{"coreType":"x"}})", token, &out), 0);
  // A generated id has 24 characters.
  EXPECT_EQ(strlen(token), 24u);
  std::string text = out;
  free(out);
  EXPECT_NE(text.find(std::string("\"tokenId\":\"") + token + "\""), std::string::npos);
  EXPECT_NE(text.find("\"request_id\":\""), std::string::npos);
  std::string long_id(80, 'k');
  ASSERT_EQ(snl_agn_add_token((R"({"request":{"tokenId":")" + long_id + "\"}}").c_str(), token, &out), 0);
  // The caller's buffer holds 64 bytes, so an id of 80 characters is cut to 63 plus the
  // terminator, while the text passed on keeps all 80.
  EXPECT_EQ(std::string(token), long_id.substr(0, 63));
  EXPECT_NE(std::string(out).find(long_id), std::string::npos);
  free(out);
  EXPECT_EQ(snl_agn_add_token("nope", token, &out), SNL_EPARAM_JSON);
  EXPECT_EQ(snl_agn_add_token("{}", token, &out), SNL_EREQUEST);
}

TEST(SonaloCfg, TranslateUrl) {
  struct Case {
    const char* url;
    int rc;
    const char* out;
    const char* port;
    int tls;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:8080", 0, "ws://127.0.0.1:8080", "8080", 0},
      {"wss://127.0.0.1", 0, "wss://127.0.0.1", "443", 1},
      {"ws://localhost:99/x/y", 0, "ws://127.0.0.1:99/x/y", "99", 0},
      {"http://127.0.0.1", 0, "http://127.0.0.1", "80", 0},
      {"ftp://127.0.0.1:21", SNL_EURL, "", "", 0},
  };
  for (const auto& k : cases) {
    snl_server_addr rec = {};
    EXPECT_EQ(snl_translate_url(&rec, k.url, 1, SNL_RESOLVE_SYSTEM), k.rc) << k.url;
    // A refused URL has no record worth comparing.
    if (k.rc) continue;
    EXPECT_STREQ(rec.url, k.out);
    EXPECT_STREQ(rec.port, k.port);
    EXPECT_EQ(rec.tls, k.tls);
  }
  snl_server_addr rec = {};
  ASSERT_EQ(snl_translate_url(&rec, "wss://localhost:1", 1, SNL_RESOLVE_SYSTEM), 0);
  EXPECT_STREQ(rec.name, "localhost");  // the certificate check keeps the configured name
}

// The value "cloud" is matched with its case, coreType must be a string, and an enabled vad is
// refused. Each fault has a code of its own.
TEST(SonaloCfg, StartParameters) {
  struct Case {
    const char* text;
    int rc;
  };
  const Case cases[] = {
      {R"({"coreProvideType":"cloud","request":{"coreType":"x"}})", 0},
      {R"({"coreProvideType":"Cloud","request":{"coreType":"x"}})", SNL_EPROVIDE},
      {R"({"coreProvideType":"cloud"})", SNL_EREQUEST},
      {R"({"coreProvideType":"cloud","request":{"coreType":7}})", SNL_ECORETYPE},
      {R"({"vad":{"vadEnable":1},"coreProvideType":"cloud","request":{"coreType":"x"}})", SNL_EVAD},
      {"[", SNL_EPARAM_JSON},
  };
  for (const auto& k : cases) {
    snl_agn_param p = {};
    EXPECT_EQ(snl_agn_param_parse(&p, k.text), k.rc) << k.text;
  }
  snl_agn_param p = {};
  ASSERT_EQ(snl_agn_param_parse(&p, R"({"coreProvideType":"cloud","enableRetry":2,"soundIntensityEnable":"y",)"
                                    R"("audio":{"compress":"raw","quality":"q","vbr":1},"request":{"coreType":"x"}})"),
            0);
  EXPECT_EQ(p.enable_retry, 2);
  EXPECT_EQ(p.sound_intensity, 0);  // present but not a number
  // Values of the wrong type, here a string for compress and for quality, are not errors but end
  // up as 0.
  EXPECT_EQ(p.compress, 0);
  EXPECT_EQ(p.quality, 0);
  EXPECT_EQ(p.vbr, 1);
  // Not in the text at all, so this is the default.
  EXPECT_EQ(p.complexity, 2);
}

}  // namespace

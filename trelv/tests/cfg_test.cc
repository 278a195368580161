#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "trelv/src/egn/trv_cfg.h"
#include "trelv/src/egn/trv_log.h"

namespace {

TEST(TrvCfg, DefaultsAndTypes) {
  trv_cfg* cfg = trv_cfg_parse(R"({"appKey":"a","secretKey":"b"})");
  ASSERT_NE(cfg, nullptr);
  EXPECT_STREQ(cfg->server, getenv("TRELV_SERVER"));
  EXPECT_STREQ(cfg->sdkCfgAddr, getenv("TRELV_SDK_CFG_ADDR"));
  EXPECT_EQ(cfg->connect_timeout, 20);
  EXPECT_EQ(cfg->server_timeout, 60);
  EXPECT_EQ(cfg->auto_switch_protocol, 0);
  EXPECT_EQ(cfg->ping_space, 20);
  EXPECT_NE(std::string(reinterpret_cast<char*>(cfg->server_list->data)).find("serverList"), std::string::npos);
  trv_cfg_free(cfg);

  std::string longer(200, 'k');
  cfg = trv_cfg_parse((R"({"appKey":")" + longer + R"(","secretKey":"b","cloud":{"connectTimeout":"50",)"
                       R"("serverTimeout":6000,"autoSwitchProtocol":1,"server":"ws://127.0.0.1:5"}})").c_str());
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(std::string(cfg->appKey), longer.substr(0, 127));
  EXPECT_EQ(cfg->connect_timeout, 20);  // a text is not a number
  EXPECT_EQ(cfg->server_timeout, 6000);
  EXPECT_EQ(cfg->auto_switch_protocol, 1);
  EXPECT_STREQ(cfg->server, "ws://127.0.0.1:5");
  trv_cfg_free(cfg);

  // Numbers beyond the int range saturate: a huge time-out never turns negative.
  struct Range {
    const char* number;
    int value;
  } ranges[] = {{"1e300", INT_MAX}, {"-1e300", INT_MIN}, {"2147483648", INT_MAX}, {"-2147483649", INT_MIN},
                {"2147483647", INT_MAX}, {"-7.9", -7}, {"0", 0}};
  for (const Range& r : ranges) {
    std::string text = std::string(R"({"appKey":"a","secretKey":"b","cloud":{"connectTimeout":)") + r.number +
                       R"(,"serverTimeout":)" + r.number + "}}";
    cfg = trv_cfg_parse(text.c_str());
    ASSERT_NE(cfg, nullptr) << r.number;
    EXPECT_EQ(cfg->connect_timeout, r.value) << r.number;
    EXPECT_EQ(cfg->server_timeout, r.value) << r.number;
    trv_cfg_free(cfg);
  }
  int threshold = trv_log_threshold();
  cfg = trv_cfg_parse(R"({"appKey":"a","secretKey":"b","sdkLog":{"level":1e300}})");
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(trv_log_threshold(), INT_MAX);
  trv_cfg_free(cfg);
  trv_log_set_threshold(threshold);

  for (const char* bad : {"not json", R"({"appKey":"a"})", R"({"secretKey":"b"})", R"({"appKey":1,"secretKey":"b"})"})
    EXPECT_EQ(trv_cfg_parse(bad), nullptr) << bad;
}

TEST(TrvCfg, RedactedTextHidesTheSecret) {
  char* shown = trv_cfg_redacted(R"({"appKey":"a","secretKey":"TOPSECRET","cloud":{}})");
  EXPECT_EQ(std::string(shown), R"({"appKey":"a","secretKey":"***","cloud":{}})");
  free(shown);
  shown = trv_cfg_redacted(R"({"secretKey":"TOPSECRET" broken)");
  EXPECT_EQ(std::string(shown).find("TOPSECRET"), std::string::npos);
  free(shown);
}

TEST(TrvParam, ParseAndChecks) {
  struct Case {
    const char* text;
    int parse;
    int check;
  } cases[] = {
      {"nope", 20000, 0},
      {R"({"coreProvideType":"native","request":{"coreType":"sent.eval"}})", 20011, 0},
      {R"({"audio":{"audioType":"wav"}})", 0, 20001},
      {R"({"request":{},"audio":{"audioType":"wav"}})", 0, -1},
      {R"({"request":{"coreType":"sent.eval"}})", 0, 20002},
      {R"({"request":{"coreType":"sent.eval"},"audio":{"audioType":"wav","sampleRate":8000}})", 0, 20003},
      {R"({"request":{"coreType":"sent.eval"},"audio":{"audioType":"wav","channel":2}})", 0, 20004},
      {R"({"request":{"coreType":"sent.eval"},"audio":{"audioType":"mp3","sampleRate":44100,"channel":2}})", 0, 0},
      {R"({"request":{"coreType":"sent.eval"},"audio":{}})", 0, 0},
  };
  for (const Case& c : cases) {
    trv_start_param p{};
    EXPECT_EQ(trv_param_parse(&p, c.text), c.parse) << c.text;
    if (c.parse == 0) {
      EXPECT_EQ(trv_param_check(&p), c.check) << c.text;
    }
    trv_param_clear(&p);
  }
}

TEST(TrvParam, Fields) {
  trv_start_param p{};
  ASSERT_EQ(trv_param_parse(&p, R"({"protocol":"http","soundIntensityEnable":1,"app":{"userId":"u7"},)"
                                R"("request":{"coreType":"word.eval"},"audio":{"audioType":"wav","compress":"speex","max_ogg_delay":9600}})"),
            0);
  EXPECT_EQ(p.protocol, TRV_PROTO_HTTP);
  EXPECT_EQ(p.flags, unsigned(TRV_FLAG_JSON | TRV_FLAG_REQUEST | TRV_FLAG_SOUND));
  EXPECT_STREQ(p.compress, "opus");
  EXPECT_STREQ(p.core_type, "word.eval");
  EXPECT_STREQ(p.userId, "u7");
  EXPECT_EQ(p.max_ogg_delay, 9600);
  EXPECT_EQ(p.sampleRate, 16000);
  ASSERT_EQ(trv_param_parse(&p, R"({"request":{"coreType":"x"},"audio":{"audioType":"wav","compress":"raw"}})"), 0);
  EXPECT_STREQ(p.compress, "raw");
  EXPECT_EQ(p.protocol, TRV_PROTO_WS);
  ASSERT_EQ(trv_param_parse(&p, R"({"request":{"coreType":"x"}})"), 0);
  EXPECT_STREQ(p.audioType, "");
  EXPECT_STREQ(p.coreProvideType, "cloud");
  trv_param_clear(&p);
}

}  // namespace

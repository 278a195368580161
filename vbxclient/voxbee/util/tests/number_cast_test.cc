#include "vbxclient/voxbee/util/number_cast.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(NumberCastTest, IntegersOnlyWhereTheCutFits) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  EXPECT_EQ(CutToInteger<int>(2.9), 2);
  EXPECT_EQ(CutToInteger<int>(-2.9), -2);
  EXPECT_EQ(CutToInteger<int>(2147483647.9), 2147483647);
  EXPECT_EQ(CutToInteger<int>(-2147483648.9), -2147483648);
  EXPECT_EQ(CutToInteger<uint32_t>(-0.5), 0u);
  EXPECT_EQ(CutToInteger<uint32_t>(4294967295.5), 4294967295u);
  EXPECT_EQ(CutToInteger<int64_t>(9.2e18), int64_t{9200000000000000000});
  for (double out : {nan, inf, -inf, 1e300, -1e300, 2147483648.0, -2147483649.0, 1e10}) {
    EXPECT_FALSE(CutToInteger<int>(out)) << out;
  }
  for (double out : {nan, -1.0, 4294967296.0}) EXPECT_FALSE(CutToInteger<uint32_t>(out)) << out;
  for (double out : {nan, 9.3e18, -9.3e18, 1e300}) EXPECT_FALSE(CutToInteger<int64_t>(out)) << out;
}

TEST(NumberCastTest, FloatsWithinTheFloatRange) {
  EXPECT_EQ(ToFloat(2.5), 2.5f);
  EXPECT_EQ(ToFloat(-3.4e38), -3.4e38f);
  EXPECT_TRUE(std::isnan(*ToFloat(std::nan(""))));
  for (double out : {1e39, -1e39, 1e300, HUGE_VAL, -HUGE_VAL}) EXPECT_FALSE(ToFloat(out)) << out;
}

}  // namespace

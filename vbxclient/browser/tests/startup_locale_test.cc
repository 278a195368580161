// The browser's start-up under a decimal-comma locale: GTK takes the process locale from the
// environment, and numbers read afterwards by any library of the process still take a point.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "testing/fixtures/files.h"
#include "vbxclient/browser/main_context.h"
#include "vbxclient/voxbee/util/tests/comma_locale.h"

namespace {

TEST(BrowserStartup, NumbersAreReadWithAPointUnderACommaLocale) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir dir("vbx_startup_locale");
  ASSERT_TRUE(UseCommaLocale(dir.path())) << "localedef could not make a decimal-comma locale";
  // The process starts in the C locale; the environment names the comma locale, as a user's would.
  std::setlocale(LC_NUMERIC, "C");
  setenv("LC_NUMERIC", "xx_XX", 1);
  MainContextImpl context(nullptr, true);
  const bool started = context.Initialize(embed::Settings(), nullptr);
  const double read = std::strtod("2.5", nullptr);
  const std::string point = std::localeconv()->decimal_point;
  if (started) context.Shutdown();
  unsetenv("LC_NUMERIC");
  RestoreCLocale();
  ASSERT_TRUE(started);
  EXPECT_EQ(read, 2.5);
  EXPECT_EQ(point, ".");
}

}  // namespace

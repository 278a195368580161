#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vbxclient/browser/maintenance.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

TEST(MaintenanceTest, CrashReportCarriesEveryDatabaseButUtf) {
  vbx_fixtures::TempDir temp("vbx_mt");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "folder.db");
  for (const char* n : {"sys.db", "setting.db", "utf.db", "UTF.db", "user_12.db", "notes.txt", "x.db.bak"})
    std::ofstream(dir / n) << "x";
  std::string folder = dir.string() + "/";
  EXPECT_EQ(CrashDatabases(folder),
            (std::vector<std::string>{folder + "UTF.db", folder + "setting.db", folder + "sys.db", folder + "user_12.db"}));
  EXPECT_TRUE(CrashDatabases("").empty());
  EXPECT_EQ(GetClientVersion(), "9.9.2");
}

}  // namespace

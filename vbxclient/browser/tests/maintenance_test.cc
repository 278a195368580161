/*
 * Checks which files CrashDatabases lists for an application folder, using real files in temporary
 * folders. Each test fills its folders first, then compares the returned paths, as full strings
 * and in order, with the ones it wrote.
 */
#include "vbxclient/browser/maintenance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

TEST(MaintenanceTest, CrashReportCarriesEveryDatabaseButUtf) {
  vbx_fixtures::TempDir temp("vbx_mt");
  const fs::path dir = temp.path();
  // A directory whose name ends in .db must not be listed as a database.
  fs::create_directories(dir / "folder.db");
  for (const char* n : {"sys.db", "setting.db", "utf.db", "UTF.db", "user_12.db", "notes.txt", "x.db.bak"})
    std::ofstream(dir / n) << "x";
  const path::FsPath folder = path::FsPath::FromSystem(dir.string() + "/");
  std::vector<std::string> found;
  for (const path::FsPath& db : CrashDatabases(folder)) found.push_back(db.str());
  const std::string d = dir.string() + "/";
  // Byte order puts "UTF.db" before "setting.db"; only the exact lower-case "utf.db" is left out,
  // and "x.db.bak" fails on its ending.
  EXPECT_EQ(found, (std::vector<std::string>{d + "UTF.db", d + "setting.db", d + "sys.db", d + "user_12.db"}));
  EXPECT_TRUE(CrashDatabases(path::FsPath()).empty());
  EXPECT_EQ(GetClientVersion(), "9.9.2");
}

// Application folders whose names GBK cannot write, and two whose GBK texts are the same
// ("jörg", "j?rg"): each record carries the databases of its own folder.
TEST(MaintenanceTest, CrashReportCarriesTheDatabasesOfItsOwnFolder) {
  vbx_fixtures::TempDir temp("vbx_mt");
  const std::string base = temp.path();
  const std::string own[] = {base + "/J\xC3\xB6rg/\xE4\xB6\xAE", base + "/j\xC3\xB6rg", base + "/j?rg",
                             base + "/\xE5\xAD\xA6\xE6\xA0\xA1"};  // Jörg/䶮, jörg, j?rg, 学校
  int n = 0;
  for (const std::string& dir : own) {
    fs::create_directories(dir);
    // The number differs per folder, 1.db to 4.db, so a listing taken from the wrong folder shows
    // in the file name.
    std::ofstream(dir + "/" + std::to_string(++n) + ".db") << "x";
  }
  // Restarts the count so the second pass expects the same numbers in the same order.
  n = 0;
  for (const std::string& dir : own) {
    SCOPED_TRACE(dir);
    const std::vector<path::FsPath> found = CrashDatabases(path::FsPath::FromSystem(dir));
    // Stops here on an empty list, before found[0] is read.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].str(), dir + "/" + std::to_string(++n) + ".db");
  }
}

}  // namespace

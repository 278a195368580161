// A logged-in user with the runner's schema in a scratch application folder; rows are seeded with
// the sqlite3 program, pages rendered through the factory from the fixture templates and read back
// with read_page.py.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "testing/page_templates/page_reader.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace homework_test {

using page_templates::Rows;
using page_templates::Var;

// 2024-03-05 08:30:00 in Shanghai.
inline int64_t FixedNow() { return 1709598600; }

class HomeworkTest : public ::testing::Test {
 protected:
  static constexpr int kUser = 7;
  HomeworkTest();
  ~HomeworkTest() override;
  void SetUp() override;
  void TearDown() override;
  // The runner's user and profile as the pages read them.
  void SetCurUserId(int user_id);
  void SetCurUserOrderType(int order_type);
  void SetCurUserGradeName(const std::string& grade_name);
  void SetCurUserCityId(const std::string& city_id);
  void SetCurUserName(const std::string& name);
  void SetCurUserClassName(const std::string& class_name);
  void SetCurUserArea(const std::string& area);
  void SetVbxAccessToken(const std::string& token);
  void SetServerUrl(const std::string& url);
  void SetSessionKey(int64_t key);
  // The runner's application folder.
  void SetAppFolder(const path::FsPath& folder);
  void SetLocalEngineReady(bool ready);
  std::string Db() const { return app_ / (std::to_string(kUser) + ".db"); }
  // Statements run by the sqlite3 program.
  void Sql(const std::string& statements) {
    const std::string file = app_ / "seed.sql";
    std::ofstream(file) << statements;
    ASSERT_EQ(page_templates::RunCommand("sqlite3 " + page_templates::ShellWord(Db()) + " < " +
                                         page_templates::ShellWord(file) + " 2>&1; echo $?"),
              "0\n")
        << statements;
  }
  // Rows of a select as the sqlite3 program prints them.
  std::string Select(const std::string& select) {
    const std::string file = app_ / "select.sql";
    std::ofstream(file) << select;
    return page_templates::RunCommand("sqlite3 " + page_templates::ShellWord(Db()) + " < " +
                                      page_templates::ShellWord(file));
  }
  std::string Write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // The fixture template copied under the page's own file name and rendered for the query.
  std::string Html(const std::string& fixture, const std::string& page, const std::string& query = "") {
    const std::string target = app_ / ("web/" + page);
    std::filesystem::create_directories(app_ / "web");
    std::filesystem::copy_file(page_templates::TemplatesDir() + "/" + fixtures_ + "/" + fixture, target,
                               std::filesystem::copy_options::overwrite_existing);
    return RenderPageHandler(path::FsPath::FromSystem(target), query);
  }
  rapidjson::Document Page(const std::string& fixture, const std::string& page, const std::string& query = "") {
    return page_templates::ReadPage(Html(fixture, page, query));
  }
  // A stamp N seconds from the fixed now.
  static std::string Stamp(int64_t offset) {
    std::time_t t = std::time_t(FixedNow() + offset);
    std::tm tm{};
    localtime_r(&t, &tm);
    return FormatTimestamp14(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }

  std::string fixtures_ = "homework";  // the folder of testing/page_templates
  vbx_fixtures::TempDir app_{"vbx_homework"};

  // The process's runner, made after the folder and gone before it.
  runner::Instance runner_;
};

}  // namespace homework_test

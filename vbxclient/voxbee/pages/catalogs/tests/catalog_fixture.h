// The homework fixture's logged-in user plus sys.db, the school-service double and the catalog
// fixture templates.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"

namespace catalog_test {

class CatalogTest : public homework_test::HomeworkTest {
 protected:
  static constexpr char kUuid[] = "0f3c2a4e-1111-4222-8333-944455556666";
  void SetUp() override;
  void TearDown() override {
    service_.Stop();
    EXPECT_TRUE(service_.Problems().empty());
    HomeworkTest::TearDown();
  }
  std::string SysDb() const { return app_ / "sys.db"; }
  void SysSql(const std::string& statements) {
    const std::string file = app_ / "sys_seed.sql";
    std::ofstream(file) << statements;
    ASSERT_EQ(page_templates::RunCommand("sqlite3 " + SysDb() + " < " + file + " 2>&1; echo $?"), "0\n")
        << statements;
  }
  std::string SysSelect(const std::string& select) {
    const std::string file = app_ / "sys_select.sql";
    std::ofstream(file) << select;
    return page_templates::RunCommand("sqlite3 " + SysDb() + " < " + file);
  }
  // A small picture made by ImageMagick, its type confirmed by identify.
  void MakeImage(const std::string& relative, const std::string& format) {
    const std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_EQ(page_templates::RunCommand("convert -size 4x4 xc:red " + format + ":" + p.string() +
                                         " && identify -format %m " + p.string()),
              format == "png" ? "PNG" : "JPEG");
  }
  // The names of a form body in the order sent (python3 urllib.parse.parse_qsl), without the
  // signing names every request carries.
  static std::string BodyKeys(const std::string& body) {
    const std::string file = page_templates::WriteTemp(body, ".body");
    std::string out = page_templates::RunCommand(
        "python3 -c 'import sys,urllib.parse\n"
        "common={\"sign\",\"machineId\",\"terminalType\",\"terminalVersion\",\"uuid\"}\n"
        "sys.stdout.write(\",\".join(k for k,v in urllib.parse.parse_qsl(open(sys.argv[1]).read()) if k not in common))' " +
        file);
    std::remove(file.c_str());
    return out;
  }
  // The loop's rows, each as its cells joined by ",", rows joined by " / ".
  static std::string Table(const rapidjson::Value& page, const char* loop, std::initializer_list<const char*> cells) {
    std::string out;
    for (const rapidjson::Value& r : page_templates::Rows(page, loop).GetArray()) {
      if (!out.empty()) out += " / ";
      bool first = true;
      for (const char* c : cells) {
        if (!first) out += ",";
        first = false;
        out += page_templates::Var(r, c);
      }
    }
    return out;
  }
  // The service's address (it ends in "/"), the resource host the unit frames put before a package.
  std::string Host() const { return service_.BaseUrl(); }
  school_service::SchoolService service_;
};

}  // namespace catalog_test

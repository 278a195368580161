// The catalog fixture's logged-in user and school-service double with the dubbing fixture
// templates, clip packages under unit_zip_dl and the runner's vocabularies in GBK.
#pragma once

#include <map>
#include <string>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"

namespace dubbing_test {

using page_templates::Rows;
using page_templates::RunCommand;
using page_templates::Var;

class DubbingTest : public catalog_test::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    fixtures_ = "dubbing";
  }
  void TearDown() override;
  // One vocabulary given in UTF-8, stored in GBK as the parameter reply leaves it.
  static std::map<std::string, std::string> Gbk(const std::map<std::string, std::string>& utf8) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : utf8) out[codepage::Utf8ToAnsi(k)] = codepage::Utf8ToAnsi(v);
    return out;
  }
  // "value=name" of each row of an option loop, joined by ","; "<absent>" without the loop.
  static std::string Options(const rapidjson::Value& page, const char* loop, const char* stem) {
    if (Var(page, (std::string(loop) + "_SET").c_str()) == "<absent>") return "<absent>";
    std::string out;
    for (const rapidjson::Value& r : Rows(page, loop).GetArray())
      out += Var(r, (std::string(stem) + "_VALUE").c_str()) + "=" + Var(r, (std::string(stem) + "_NAME").c_str()) + ",";
    return out;
  }
  // The named cells of each row, "|" between cells and "," after each row.
  static std::string Cells(const rapidjson::Value& page, const char* loop, std::initializer_list<const char*> names) {
    std::string out;
    for (const rapidjson::Value& r : Rows(page, loop).GetArray()) {
      bool first = true;
      for (const char* n : names) {
        if (!first) out += "|";
        out += Var(r, n);
        first = false;
      }
      out += ",";
    }
    return out;
  }
  // A homework task row with its unit list and send flag.
  void Task(int id, const std::string& unit_list, const std::string& send_dat = "") {
    Sql("INSERT INTO vbx_tasklist (taskId, ftime, etime, isSubmit, taskType, unitList, sendDat) VALUES (" +
        std::to_string(id) + ", '', '', 0, 1, '" + unit_list + "', '" + send_dat + "');");
  }
  // A stored result "objId,unitId,type,actionType" with its uuid and fraction.
  void Result(const std::string& key, const std::string& uuid, const std::string& fraction) {
    Sql("INSERT INTO vbx_resultlist (objId, unitId, type, actionType, resultUuid, fraction, taskTime, isLocalOnly,"
        " isReady, state, fileNo, isUploaded) VALUES (" + key + ", '" + uuid + "', " + fraction + ", '', 0, 1, 0, 0, 0);");
  }
  // A clip package the runner takes as ready.
  void ReadyClip(int id);
  std::string UnitDir(int type, int id) const {
    return app_ / ("unit_zip_dl/" + std::to_string(type) + "/" + std::to_string(id));
  }
};

}  // namespace dubbing_test

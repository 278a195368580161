// The homework fixture's logged-in user (a city and a grade) with the contest fixture templates
// and helpers for stage rows, covers and the join flag.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"

namespace contest_test {

using page_templates::Rows;
using page_templates::Var;

class ContestTest : public homework_test::HomeworkTest {
 protected:
  void SetUp() override;
  // A vbx_activitylist row: the city quoted (quotes doubled), `more` column/SQL-literal pairs
  // replacing the defaults or adding columns.
  void Stage(int activity, int stage, const std::string& city, int belong,
             std::map<std::string, std::string> more = {}) {
    std::string quoted;
    for (char c : city) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    std::map<std::string, std::string> cells = {
        {"activityId", std::to_string(activity)}, {"stageId", std::to_string(stage)},
        {"cityId", "'" + quoted + "'"},         {"name", "'Stage " + std::to_string(stage) + "'"},
        {"startTime", "'1709598600000'"},       {"endTime", "'1712190600000'"},
        {"activityType", "0"},                  {"status", "1"},
        {"isHome", "0"},                        {"isHot", "0"},
        {"belongType", std::to_string(belong)}};
    for (auto& [k, v] : more) cells[k] = v;
    std::string columns, values;
    for (auto& [k, v] : cells) {
      columns += (columns.empty() ? "" : ", ") + k;
      values += (values.empty() ? "" : ", ") + v;
    }
    Sql("INSERT INTO vbx_activitylist (" + columns + ") VALUES (" + values + ");");
  }
  // A vbx_resultlist row of a contest resource.
  void Result(const std::string& uuid, int obj, int activity, int group, int res, double fraction, int ready = 1) {
    Sql("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly,"
        " isReady, state, fileNo, isUploaded) VALUES ('" + uuid + "', " + std::to_string(obj) + ", " +
        std::to_string(activity) + ", " + std::to_string(group) + ", " + std::to_string(res) + ", " +
        std::to_string(fraction) + ", '20240305083000', 0, " + std::to_string(ready) + ", 0, 0, 0);");
  }
  void Joined(int activity, int stage) {
    Sql("INSERT INTO vbx_initializeInfo (initItem) VALUES ('joinActivity" + std::to_string(activity) + "," +
        std::to_string(stage) + "');");
  }
  // A small picture made by ImageMagick under the application folder.
  void MakeImage(const std::string& relative) {
    const std::filesystem::path p = app_ / relative;
    std::filesystem::create_directories(p.parent_path());
    ASSERT_EQ(page_templates::RunCommand("convert -size 4x4 xc:red png:" + p.string() + " && identify -format %m " +
                                         p.string()),
              "PNG");
  }
};

}  // namespace contest_test

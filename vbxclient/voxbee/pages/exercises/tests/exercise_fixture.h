// The homework pages' fixture (a logged-in user, the runner's schema, sqlite3 seeding) with the
// school-service double and the exercise fixture templates.
#pragma once

#include <rapidjson/document.h>

#include <filesystem>
#include <string>

#include "platform/codepage/codepage.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"

namespace exercise_test {

using page_templates::Rows;
using page_templates::Var;

constexpr char kTexts[] = "vbxGate/api/data/textbook/getLessonUnitTextList";

class ExerciseTest : public homework_test::HomeworkTest {
 protected:
  void SetUp() override;
  void TearDown() override {
    service_.Stop();
    HomeworkTest::TearDown();
  }
  // The lesson texts the double answers: a "textList" of the given elements.
  void Texts(const std::string& elements) {
    service_.SetReplyBody(kTexts, R"({"code":0,"data":{"textList":[)" + elements + "]}}");
  }
  rapidjson::Document Exercise(const std::string& fixture, const std::string& page, const std::string& query = "") {
    const std::string target = app_ / ("web/" + page);
    std::filesystem::create_directories(app_ / "web");
    std::filesystem::copy_file(page_templates::TemplatesDir() + "/exercises/" + fixture, target,
                               std::filesystem::copy_options::overwrite_existing);
    return page_templates::ReadPage(RenderPageHandler(path::FsPath::FromSystem(target), query));
  }
  // A task row with its upload flag, and a stored result.
  static std::string TaskRow(int task, const std::string& send_dat) {
    return "INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,sendDat) VALUES(" + std::to_string(task) +
           ",'20240301080000','20240310183000',0,0,'" + send_dat + "');";
  }
  static std::string ResultRow(const std::string& uuid, int obj, int unit, int type, int action, double fraction) {
    return "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,"
           "state,fileNo,isUploaded) VALUES('" + uuid + "'," + std::to_string(obj) + "," + std::to_string(unit) + "," +
           std::to_string(type) + "," + std::to_string(action) + "," + std::to_string(fraction) +
           ",'20240302101010',0,1,0,0,0);";
  }
  // A page-data text as UTF-8.
  std::string Data(const std::string& key);

  school_service::SchoolService service_;
};

}  // namespace exercise_test

// The exam-practice frames over fixture catalogs: the grade tabs of the parts, the simulation
// tabs by module masks, and the list of simulated exams with their three packages.
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/qbank/tests/qbank_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace qbank_test {
namespace {

class ExamPractice : public QbankTest {
 protected:
  // A part catalog row.
  static std::string Part(int id, int type, const std::string& grade, const char* is_del = "0") {
    return "INSERT INTO vbx_partabccatalog(unitId,unitName,unitType,gradeName,isDel) VALUES(" + std::to_string(id) +
           ",'u'," + std::to_string(type) + ",'" + grade + "'," + is_del + ");";
  }
  // The style and class of each tab, then the selected value.
  std::string Tabs(const rapidjson::Document& page, std::initializer_list<const char*> keys, const char* selected) {
    std::string out;
    for (const char* k : keys)
      out += Var(page, (std::string("TD_STYLE_") + k).c_str()) + "/" + Var(page, (std::string("TD_CLASS_") + k).c_str()) + ";";
    return out + Var(page, selected);
  }
  std::string Grades(const char* page) {
    return Tabs(Page("part_tabs.tpl", page), {"G10", "G11", "G12"}, "ID_GRADE_ACTIVED");
  }
  std::string Simulation() {
    const std::string html = Html("simulation.tpl", "right_simulation.tpl");
    if (html.empty()) return "<empty>";
    return Tabs(page_templates::ReadPage(html), {"MFLD", "JSBY", "KTZW", "MNKS"}, "URL_ACTIVED");
  }
  void Masks(const std::vector<std::string>& items) {
    runner::ClearUserModules();
    runner::SetUserModuleMasks(items);
  }
};

constexpr char kAllShownFirst[] = "/active;/blnormal;/blnormal;g10";

TEST_F(ExamPractice, PartTabsShowTheGradesOfTheirOwnCatalog) {
  // Nothing yet, and rows that count for nothing: other types, deleted or NULL marks, a trailing
  // blank, a junior grade.
  EXPECT_EQ(Grades("right_partA.tpl"), kAllShownFirst);
  Sql(Part(1, 5, "高二") + Part(2, 5, "高三") + Part(3, 6, "高三") + Part(4, 4, "高一", "1") +
      Part(5, 4, "高二", "NULL") + Part(6, 4, "高一 ") + Part(7, 4, "九年级"));
  EXPECT_EQ(Grades("right_partA.tpl"), kAllShownFirst);
  EXPECT_EQ(Grades("right_partB.tpl"), "display: none;/blnormal;/active;/blnormal;g11");
  EXPECT_EQ(Grades("right_partC.tpl"), "display: none;/blnormal;display: none;/blnormal;/active;g12");
  // A database error empties the page; a closed one shows every tab.
  runner::UserDatabase()->setThrowing(true);
  Sql("DROP TABLE vbx_partabccatalog;");
  EXPECT_EQ(Html("part_tabs.tpl", "right_partB.tpl"), "");
  runner::UserDatabase()->setThrowing(false);
  SetCurUserId(-1);
  EXPECT_EQ(Grades("right_partC.tpl"), kAllShownFirst);
}

TEST_F(ExamPractice, SimulationTabsNeedAModuleAndACatalogEntry) {
  Sql(Part(1, 5, "高二", "1") + Part(2, 6, "高三") + Part(3, 4, "高一") +
      "INSERT INTO vbx_testcatalog(testId,testName,isDel) VALUES(1,'t',0);");
  struct Case {
    std::vector<std::string> masks;
    const char* tabs;
  } cases[] = {
      // Part A has rows but no module; part B a module but only a deleted row.
      {{"M_04@0", "M_05@1", "M_06@1", "M_07@0"},
       "display: none;/blnormal;display: none;/blnormal;/active;display: none;/blnormal;partC_list"},
      {{"M_04@-1", "M_05@1", "M_06@2", "M_07@3"},
       "display: none;/blnormal;display: none;/blnormal;/active;/blnormal;partC_list"},
      {{"M_04@1", "M_07@1"}, "/active;display: none;/blnormal;display: none;/blnormal;/blnormal;partA_list"},
      {{"M_04@0", "M_05@-1", "M_06@0", "M_07@-5"}, "<empty>"},
      {{}, "<empty>"},
  };
  for (const Case& c : cases) {
    Masks(c.masks);
    EXPECT_EQ(Simulation(), c.tabs) << c.masks.size();
  }
  // Only deleted or NULL-marked rows: every tab shown, part A selected.
  Sql("UPDATE vbx_partabccatalog SET isDel = NULL WHERE unitId = 2; UPDATE vbx_partabccatalog SET isDel = 1 WHERE unitId <> 2;"
      "UPDATE vbx_testcatalog SET isDel = NULL;");
  Masks({"M_04@1", "M_05@1", "M_06@1", "M_07@1"});
  const char kAll[] = "/active;/blnormal;/blnormal;/blnormal;partA_list";
  EXPECT_EQ(Simulation(), kAll);
  // A failing query leaves only its tab out.
  Sql("UPDATE vbx_partabccatalog SET isDel = 0; UPDATE vbx_testcatalog SET isDel = 0;");
  runner::UserDatabase()->setThrowing(true);
  Sql("ALTER TABLE vbx_partabccatalog RENAME COLUMN unitType TO kind;");
  EXPECT_EQ(Simulation(), "display: none;/blnormal;display: none;/blnormal;display: none;/blnormal;/active;simulation_list");
  runner::UserDatabase()->setThrowing(false);
  SetCurUserId(-1);
  Masks({"M_05@1"});
  EXPECT_EQ(Simulation(), kAll);
}

TEST_F(ExamPractice, SimulatedExamsListTheirThreePackages) {
  runner::SetOssInfo("id", "key", "bucket", "http://oss.example/");
  Sql(R"(INSERT INTO vbx_testcatalog(testId,testName,picurl,unitList,isDel) VALUES
 (1,'模拟一','',
  '[{"unitId":11,"unitType":4,"zipFile":"/u/a.zip"},{"unitId":12,"unitType":5,"zipFile":"/u/b.zip"},{"unitId":13,"unitType":6}]',0),
 (2,'two','p.png','[{"unitId":21,"unitType":4},{"unitId":22,"unitType":4,"zipFile":"x"},{"unitId":0,"unitType":7}]',0),
 (3,'short','','[{"unitId":1,"unitType":0},{"unitId":1,"unitType":1}]',0),
 (4,'long','','[{},{},{},{}]',0),
 (5,'object','','{"a":1}',0),
 (6,'broken','','[{',0),
 (7,'deleted','','[{"unitType":1},{"unitType":1},{"unitType":1}]',1),
 (8,'null','','[{"unitType":1},{"unitType":1},{"unitType":1}]',NULL),
 (9,'free','','[{"unitType":0,"unitId":1},"x",{"unitType":1,"unitId":"2"}]',0);)");
  runner::AddUnitZipFile(4, 11);
  runner::AddUnitZipFile(5, 12);
  runner::AddUnitZipFile(6, 13);
  runner::AddUnitZipFile(4, 22);
  auto page = Page("simulation_list.tpl", "simulation_list.tpl");
  EXPECT_EQ(Var(page, "VAR_GRADE"), "");
  const auto& rows = Rows(page, "TEST_INFO");
  ASSERT_EQ(rows.Size(), 3u);
  const char* cells[] = {"TEST_ID",     "TEST_NAME",     "TEST_PIC",   "UNITA_ID",      "UNITA_TYPE",
                         "UNITA_ZIPFILE", "UNITB_ID",    "UNITB_TYPE", "UNITB_ZIPFILE", "UNITC_ID",
                         "UNITC_TYPE",  "UNITC_ZIPFILE", "TEST_ZIP_STATUS"};
  const std::vector<std::string> expected[] = {
      {"1", "模拟一", "images/L_090103.jpg", "11", "4", "http://oss.example/u/a.zip", "12", "5",
       "http://oss.example/u/b.zip", "13", "6", "http://oss.example/", "already_zipfile"},
      // The second part A entry wins; part B stays unset; type 7 fills part C (0 with type 7: not ready).
      {"2", "two", "p.png", "22", "4", "http://oss.example/x", "", "", "", "0", "7", "http://oss.example/",
       "none_zipfile"},
      // Types 0 and 1 are always ready; an element that is not an object reads as zeros.
      {"9", "free", "images/L_090103.jpg", "", "", "", "", "", "", "0", "1", "http://oss.example/", "already_zipfile"},
  };
  for (rapidjson::SizeType i = 0; i < rows.Size(); ++i)
    for (size_t c = 0; c < std::size(cells); ++c) EXPECT_EQ(Var(rows[i], cells[c]), expected[i][c]) << i << cells[c];

  // One package missing from the map.
  runner::ClearUnitZipFileMap();
  runner::AddUnitZipFile(4, 11);
  runner::AddUnitZipFile(6, 13);
  EXPECT_EQ(Var(Rows(Page("simulation_list.tpl", "simulation_list.tpl"), "TEST_INFO")[0], "TEST_ZIP_STATUS"),
            "none_zipfile");
  // A host without a trailing "/" keeps its last character and is joined with one; an empty
  // one gives the bare zip file.
  runner::SetOssInfo("id", "key", "bucket", "http://h/r");
  EXPECT_EQ(Var(Rows(Page("simulation_list.tpl", "simulation_list.tpl"), "TEST_INFO")[0], "UNITA_ZIPFILE"),
            "http://h/r/u/a.zip");
  runner::SetOssInfo("", "", "", "");
  SetServerUrl("");
  EXPECT_EQ(Var(Rows(Page("simulation_list.tpl", "simulation_list.tpl"), "TEST_INFO")[0], "UNITA_ZIPFILE"), "/u/a.zip");

  // A database error empties the page; before login the list is empty.
  runner::UserDatabase()->setThrowing(true);
  Sql("ALTER TABLE vbx_testcatalog RENAME COLUMN isDel TO gone;");
  EXPECT_EQ(Html("simulation_list.tpl", "simulation_list.tpl"), "");
  runner::UserDatabase()->setThrowing(false);
  SetCurUserId(-1);
  auto closed = Page("simulation_list.tpl", "simulation_list.tpl");
  EXPECT_EQ(Rows(closed, "TEST_INFO").Size(), 0u);
  EXPECT_EQ(Var(closed, "VAR_GRADE"), "");
}

}  // namespace
}  // namespace qbank_test

// The exam-practice frames: the grade tabs of parts A to C, the tabs of the simulation frame and
// the list of simulated exams. A tab row is shown when it is available; the first available one
// is selected, and when none is, all are shown with the first selected.
#include <span>
#include <vector>

#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/qbank/qbank_pages.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace qbank {

namespace {

struct Tab {
  std::string_view style;
  std::string_view klass;
  std::string_view value;  // the selection variable's value when the tab is selected
};

void SetTabs(tmpl::html_template& page, std::span<const Tab> tabs, const std::vector<bool>& available,
             std::string_view selected) {
  bool any = false;
  for (bool a : available) any = any || a;
  bool chosen = false;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const bool shown = !any || available[i];
    page[tabs[i].style] << (shown ? "" : "display: none;");
    if (shown && !chosen) {
      chosen = true;
      page[tabs[i].klass] << "active";
      page[selected] << tabs[i].value;
    } else {
      page[tabs[i].klass] << "blnormal";
    }
  }
}

// The senior grades in GBK, compared with the catalog's UTF-8 names after conversion.
constexpr const char* kSeniorGrades[] = {"\xb8\xdf\xd2\xbb", "\xb8\xdf\xb6\xfe", "\xb8\xdf\xc8\xfd"};
constexpr Tab kGradeTabs[] = {
    {"TD_STYLE_G10", "TD_CLASS_G10", "g10"},
    {"TD_STYLE_G11", "TD_CLASS_G11", "g11"},
    {"TD_STYLE_G12", "TD_CLASS_G12", "g12"},
};

struct ModuleTab {
  const char* module;
  const char* table;
  const sql::Field* fields;
  const char* condition;
  Tab tab;
};
constexpr ModuleTab kSimulationTabs[] = {
    {"M_04", "vbx_partabccatalog", vbx_partabccatalog_fields, "unitType == 4 AND isDel <> 1",
     {"TD_STYLE_MFLD", "TD_CLASS_MFLD", "partA_list"}},
    {"M_05", "vbx_partabccatalog", vbx_partabccatalog_fields, "unitType == 5 AND isDel <> 1",
     {"TD_STYLE_JSBY", "TD_CLASS_JSBY", "partB_list"}},
    {"M_06", "vbx_partabccatalog", vbx_partabccatalog_fields, "unitType == 6 AND isDel <> 1",
     {"TD_STYLE_KTZW", "TD_CLASS_KTZW", "partC_list"}},
    {"M_07", "vbx_testcatalog", vbx_testcatalog_fields, "isDel <> 1",
     {"TD_STYLE_MNKS", "TD_CLASS_MNKS", "simulation_list"}},
};

}  // namespace

std::string RenderPartTabs(const path::FsPath& template_path, int unit_type) {
  tmpl::html_template page(template_path);
  std::vector<std::string> names;
  for (const char* gbk : kSeniorGrades) names.push_back(AnsiToUtf8(gbk));
  std::vector<bool> found(names.size(), false);
  const bool read = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table table(db->getHandle(), "vbx_partabccatalog", vbx_partabccatalog_fields);
    table.open("unitType == " + std::to_string(unit_type) + " AND isDel <> 1");
    for (int i = 0; i < table.recordCount(); ++i) {
      const std::string grade = table.getRecord(i)->getValue("gradeName")->asString();
      for (size_t g = 0; g < names.size(); ++g)
        if (grade == names[g]) {
          found[g] = true;
          break;
        }
    }
  });
  if (!read) return {};
  SetTabs(page, kGradeTabs, found, "ID_GRADE_ACTIVED");
  return page.process();
}

}  // namespace qbank

std::string RightSimulationPage::Render(const std::string&) {
  using qbank::kSimulationTabs;
  tmpl::html_template page(template_path);
  std::vector<int> masks;
  bool enabled = false;
  for (const auto& t : kSimulationTabs) {
    masks.push_back(runner::UserModuleMask(t.module));
    enabled = enabled || masks.back() > 0;
  }
  if (!enabled) return {};
  std::vector<bool> available;
  std::vector<qbank::Tab> tabs;
  for (size_t i = 0; i < std::size(kSimulationTabs); ++i) {
    const auto& t = kSimulationTabs[i];
    tabs.push_back(t.tab);
    bool rows = false;
    if (masks[i] > 0)
      kit::Guarded([&] {
        sql::Database* db = kit::OpenUserDatabase();
        if (db == nullptr) return;
        sql::Table table(db->getHandle(), t.table, t.fields);
        table.open(t.condition);
        rows = table.recordCount() > 0;
      });
    available.push_back(rows);
  }
  qbank::SetTabs(page, tabs, available, "URL_ACTIVED");
  return page.process();
}

std::string SimulationListPage::Render(const std::string&) {
  tmpl::html_template page(template_path);
  page["VAR_GRADE"] << "";
  const bool read = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table table(db->getHandle(), "vbx_testcatalog", vbx_testcatalog_fields);
    table.open("isDel <> 1");
    tmpl::loop rows;
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* r = table.getRecord(i);
      rapidjson::Document units;
      if (!kit::ParseJson(r->getValue("unitList")->asString(), units) || !units.IsArray() || units.Size() != 3)
        continue;
      tmpl::row row;
      row["TEST_ID"] = r->getValue("testId")->asInteger();
      row["TEST_NAME"] = r->getValue("testName")->asString();
      const std::string pic = r->getValue("picurl")->asString();
      row["TEST_PIC"] = pic.empty() ? std::string("images/L_090103.jpg") : pic;
      bool ready = true;
      for (const rapidjson::Value& u : units.GetArray()) {
        const int id = kit::Int(&u, "unitId");
        const int type = kit::Int(&u, "unitType");
        const std::string group = type == 4 ? "UNITA" : type == 5 ? "UNITB" : "UNITC";
        row[group + "_ID"] = id;
        row[group + "_TYPE"] = type;
        row[group + "_ZIPFILE"] = kit::PackageUrl(kit::String(&u, "zipFile"));
        if (!runner::IsUnitZipFileReady(type, id)) ready = false;
      }
      row["TEST_ZIP_STATUS"] = ready ? kit::kReady : kit::kNotReady;
      rows.push_back(std::move(row));
    }
    page["TEST_INFO"] = std::move(rows);
  });
  if (!read) return {};
  return page.process();
}

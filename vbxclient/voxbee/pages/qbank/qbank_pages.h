// The question-bank test pages (open tests, finished tests, a paper's detail, the testing page)
// and the exam-practice frames (parts A to C with their grade tabs, the simulation tabs and the
// list of simulated exams).
#pragma once

#include <string>

#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/pages/page_handler.h"

namespace qbank {

// The unit type of a question-bank test.
inline constexpr int kUnitType = 91;
// The folder of the application folder the testing page's resource package is copied from.
inline constexpr char kTestingFolder[] = "qytk_testing";
// The record layouts of the two views over the question-bank tables, shared with the database.
inline constexpr const sql::Field* kListViewFields = vbx_qytklist_view_fields;
inline constexpr const sql::Field* kHistoryViewFields = vbx_qytkhistory_view_fields;

std::string RenderTestList(const path::FsPath& template_path, const std::string& query);
std::string RenderTestHistory(const path::FsPath& template_path, const std::string& query);
std::string RenderPartTabs(const path::FsPath& template_path, int unit_type);

}  // namespace qbank

// The open tests of the service, their papers recorded, their packages' state.
class RightQytkListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override { return qbank::RenderTestList(template_path, query); }
};

// The finished tests with their results, from the service ("mode" 1) or the history cache.
class RightQytkHistoryPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override { return qbank::RenderTestHistory(template_path, query); }
};

// Always the empty page; the template is not read.
class RightQytkHistoryDetailPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string&) override { return {}; }
};

// A paper's detail: its stored result, sections with their scores, item scores and advice.
class RightQytkListDetailPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The page a test is taken on; constructing it makes the fixed resource package complete.
class RightQytkTestingPage : public PageHandler {
 public:
  explicit RightQytkTestingPage(const path::FsPath& template_path);
  std::string Render(const std::string& query) override;
  // The package is complete unless one of its five files is missing; then it is deleted and
  // copied again from the testing folder.
  static void PreparePackage();
};

// The frame of one exam part: three senior-grade tabs by the part's catalog.
template <int UnitType>
class RightPartPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string&) override { return qbank::RenderPartTabs(template_path, UnitType); }
};
using RightPartAPage = RightPartPage<4>;
using RightPartBPage = RightPartPage<5>;
using RightPartCPage = RightPartPage<6>;

// The exam-practice frame: the tabs of parts A to C and of the simulated exams by module and
// catalog.
class RightSimulationPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The simulated exams of the test catalog with their three packages.
class SimulationListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

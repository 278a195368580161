// The page a question-bank test is taken on: the test's context handed to the template, and the
// fixed resource package (unit type 1, unit 0) made complete from the testing folder first.
#include <array>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/qbank/qbank_pages.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

constexpr std::array<const char*, 5> kPackageFiles = {"0.mp3", "0.dat", "entrance.mp3", "MZ0615.webm",
                                                      "MZ0713.webm"};

constexpr kit::PassRow kTestingRows[] = {
    {"SEND_DAT", kit::Source::kText, "sendData"},
    {"TEST_ID", kit::Source::kInt, "testId"},
    {"PAPER_ID", kit::Source::kInt, "paperId"},
    {"UNIT_TYPE", kit::Source::kInt, "unitType"},
    {"MODE", kit::Source::kText, "mode"},
    {"TEST_TYPE", kit::Source::kInt, "testType"},
    {"SHOW_RESULT", kit::Source::kInt, "showResult"},
    {"SUBMITEVALMODEL", kit::Source::kInt, "submitEvalModel"},
    {"TEST_LONG", kit::Source::kInt, "testLong"},
};

bool IsComplete(const path::FsPath& folder) {
  if (!DirectoryExists(folder)) return false;
  for (const char* name : kPackageFiles)
    if (!FileExists(path::Join(folder, name))) return false;
  return true;
}

}  // namespace

RightQytkTestingPage::RightQytkTestingPage(const path::FsPath& template_path) : PageHandler(template_path) {
  PreparePackage();
}

void RightQytkTestingPage::PreparePackage() {
  const path::FsPath app_folder = runner::AppFolder();
  const path::FsPath package = path::Join(app_folder, {kit::kUnitRoot, "1", "0"});
  CreateDirectoryRecursive(path::Join(app_folder, {kit::kUnitRoot, "1"}));
  if (IsComplete(package)) return;
  DeleteFolder(package);
  CopyFolder(path::Join(app_folder, qbank::kTestingFolder), package);
}

std::string RightQytkTestingPage::Render(const std::string& query) {
  kit::Query q(query);
  tmpl::html_template page(template_path);
  kit::ApplyPassRows(page, q, kTestingRows);
  return page.process();
}

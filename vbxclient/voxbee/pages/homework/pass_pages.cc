// The pages that only hand their query, or one runner value, to the template.
#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"

namespace {

using kit::Source;

constexpr kit::PassRow kMainCenter[] = {{"VBXACCESSTOKEN", Source::kAccessToken}};
constexpr kit::PassRow kTaotiTingli[] = {
    {"_CALLER_", Source::kText, "caller"},    {"UNIT_ID", Source::kText, "unitId"},
    {"USER_ID", Source::kText, "userId"},     {"TASK_ID", Source::kText, "taskId"},
    {"PARAMDATA", Source::kText, "paramData"}, {"ANSWERRECORD", Source::kText, "answerRecord"},
};
constexpr std::span<const kit::PassRow> kUploadInfo{};
constexpr kit::PassRow kTaskTestAnswer[] = {
    {"_CALLER_", Source::kText, "caller"}, {"UNIT_ID", Source::kInt, "unitId"}, {"UNIT_TYPE", Source::kInt, "unitType"},
    {"MODE", Source::kInt, "mode"},        {"OBJ_ID", Source::kInt, "objId"},   {"URL", Source::kText, "url"},
    {"RESULT", Source::kText, "result"},
};

}  // namespace

std::unique_ptr<PageHandler> MakeMainCenterPage(const path::FsPath& p) { return kit::MakePassPage<kMainCenter>(p); }
std::unique_ptr<PageHandler> MakePopZyTaotiTingliExPage(const path::FsPath& p) {
  return kit::MakePassPage<kTaotiTingli>(p);
}
std::unique_ptr<PageHandler> MakeUploadInfoPage(const path::FsPath& p) { return kit::MakePassPage<kUploadInfo>(p); }
std::unique_ptr<PageHandler> MakePopTaskTestAnswerPage(const path::FsPath& p) {
  return kit::MakePassPage<kTaskTestAnswer>(p);
}

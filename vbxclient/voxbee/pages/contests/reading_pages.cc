// The outer contest reading pages hand the reading's context on; the first one also lists the
// user's play lists.
#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"

namespace {

using kit::Source;

// A row gives the template slot, how the value is read, and the name of the query value. The table
// is a template argument of MakePassPage, so it must stay a constant with static storage.
constexpr kit::PassRow kReading[] = {
    {"_CALLER_", Source::kText, "caller"},       {"STAGE_ID", Source::kText, "stageId"},
    {"ACTIVITY_ID", Source::kText, "activityId"}, {"RESGROUP_ID", Source::kText, "resGroupId"},
    {"RES_ID", Source::kText, "resId"},           {"UPLOAD_AUDIO", Source::kInt, "uploadAudio"},
    {"SHOW_SCORE", Source::kInt, "showScore"},
};

// Adds the package folder and the clause id to the first page's values; the second-level frame
// reads both from its query as fileId and cId.
constexpr kit::PassRow kReadingLevel2[] = {
    {"_CALLER_", Source::kText, "caller"},       {"FILE_ID", Source::kText, "fileId"},
    {"CLAUSE_ID", Source::kText, "cId"},          {"STAGE_ID", Source::kText, "stageId"},
    {"ACTIVITY_ID", Source::kText, "activityId"}, {"RESGROUP_ID", Source::kText, "resGroupId"},
    {"RES_ID", Source::kText, "resId"},           {"UPLOAD_AUDIO", Source::kInt, "uploadAudio"},
    {"SHOW_SCORE", Source::kInt, "showScore"},
};

}  // namespace

std::unique_ptr<PageHandler> MakePopKydsReadingPage(const path::FsPath& template_path) {
  // The hook that fills the play lists is a template argument too; the second-level page passes
  // none.
  return kit::MakePassPage<kReading, &kit::SetPlaylistLoop>(template_path);
}

std::unique_ptr<PageHandler> MakePopKydsReadingLevel2Page(const path::FsPath& template_path) {
  return kit::MakePassPage<kReadingLevel2>(template_path);
}

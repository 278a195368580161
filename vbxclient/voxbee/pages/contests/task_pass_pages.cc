// The contest pages that only hand their query on: the dubbing task's outer page, the question set,
// the test answer page and the picture-book task.
#include "vbxclient/voxbee/pages/contests/contest_task_pages.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"

namespace {

using kit::PassRow;
using kit::Source;

// The context of a contest resource with integer ids.
constexpr PassRow kResourceIds[] = {
    {"_CALLER_", Source::kText, "caller"},       {"STAGE_ID", Source::kInt, "stageId"},
    {"ACTIVITY_ID", Source::kInt, "activityId"}, {"RES_GROUP_ID", Source::kInt, "resGroupId"},
    {"RES_ID", Source::kInt, "resId"},           {"FILE_ID", Source::kText, "fileId"},
};
// The row tables below store this object's address in their group rows, which works in a constexpr
// table because a namespace-scope object has static storage.
constexpr kit::PassGroup kResourceIdsGroup{kResourceIds};

// The row with the empty name sets no variable of its own: it brings in the rows of kResourceIds
// through the pointer, so a change there also reaches the test answer page.
constexpr PassRow kDubbingRows[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kResourceIdsGroup},
    {"UPLOAD_AUDIO", Source::kInt, "uploadAudio"},
    {"SHOW_SCORE", Source::kInt, "showScore"},
    {"USER_NAME", Source::kUserName},
    {"PARAM_DATA", Source::kText, "paramData"},
};

// SUBMIT_BTN and DISPALY_CLOSE_BTN look at the same query text, submitBtn=true, with opposite
// sources, so the two always disagree. Change the text in both rows or in neither.
constexpr PassRow kTaotiExRows[] = {
    {"_CALLER_", Source::kText, "caller"},
    {"PAPER_ID", Source::kText, "paperId"},
    {"", Source::kGroup, {}, kit::kAlways, &kit::kActivityStageGroup},
    {"SUBMIT_BTN", Source::kFlag, "submitBtn=true"},
    {"DISPALY_CLOSE_BTN", Source::kNotFlag, "submitBtn=true"},
    {"TRAINSHOWSCORE", Source::kFlag, "trainShowScore=true"},
    {"USER_ID", Source::kUserId},
};

constexpr PassRow kTestAnswerRows[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kResourceIdsGroup},
    {"URL", Source::kText, "url"},
    {"RESULT", Source::kText, "result"},
};

// The ids are read as kText here, not as kInt as in kResourceIds, so this table does not use that
// group. SUBMITURL and UNIT_NAME are no plain copies either: they go through the kDes and kBase64
// sources.
constexpr PassRow kRoktRows[] = {
    {"_CALLER_", Source::kText, "caller"},
    {"UNIT_ID", Source::kText, "unitId"},
    {"UNIT_TYPE", Source::kText, "unitType"},
    {"STAGESCORE", Source::kText, "score"},
    {"STAGE_ID", Source::kText, "stageId"},
    {"ACTIVITY_ID", Source::kText, "activityId"},
    {"PICTURETYPE", Source::kText, "pictureType"},
    {"EVENTID", Source::kText, "eventId"},
    {"USERID", Source::kUserId},
    {"SUBMITURL", Source::kDes, "submitURL"},
    {"TRAINSHOWSCORE", Source::kText, "trainShowScore"},
    {"UNIT_NAME", Source::kBase64, "name"},
};

}  // namespace

// The row table is a template argument, fixed at compile time, so the template path is the only
// thing a caller chooses at run time.
std::unique_ptr<PageHandler> MakePopKydsDubbingPage(const path::FsPath& template_path) {
  return kit::MakePassPage<kDubbingRows>(template_path);
}
std::unique_ptr<PageHandler> MakePopKydsTaotiExPage(const path::FsPath& template_path) {
  return kit::MakePassPage<kTaotiExRows>(template_path);
}
std::unique_ptr<PageHandler> MakePopKydsTestAnswerPage(const path::FsPath& template_path) {
  return kit::MakePassPage<kTestAnswerRows>(template_path);
}
std::unique_ptr<PageHandler> MakePopKydsRoktPage(const path::FsPath& template_path) {
  return kit::MakePassPage<kRoktRows>(template_path);
}

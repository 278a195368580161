// The dubbing queries: finished videos and recordings saved and shared as the user's track of a
// unit, the progress of a dubbing under way, and the sentence-by-sentence dubbing with its commit.
// A save the runner could not write answers its failure text.
#include <string>

#include "vbxclient/voxbee/dispatch/query_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/escape_util.h"

namespace query {
namespace {

constexpr char kSaveFailure[] = "参数错误， 保存配音失败";
constexpr char kShareParameterError[] = "参数错误，分享失败";
constexpr char kShareRefused[] = "写入分享信息失败，请重试";
constexpr char kProgressFailure[] = "参数错误，临时成绩保存失败";
constexpr char kShortParameterError[] = "参数错误";

// The page's fraction as the runner takes it: cut to tenths, then single precision.
float Fraction(const Args& a, size_t i) { return static_cast<float>(a.Score(i)); }

// resultUuid, unitId, publicName, publicType, mp4File, paramData, fraction; the contest adds serviceUrl.
constexpr Member kVideo[] = {{"resultUuid", Type::kString}, {"unitId", Type::kInt},     {"publicName", Type::kString},
                             {"publicType", Type::kInt},    {"mp4File", Type::kString}, {"paramData", Type::kString},
                             {"fraction", Type::kScore}};
constexpr Member kContestVideo[] = {
    {"resultUuid", Type::kString}, {"unitId", Type::kInt},       {"publicName", Type::kString},
    {"publicType", Type::kInt},    {"mp4File", Type::kString},   {"paramData", Type::kString},
    {"fraction", Type::kScore},   {"serviceUrl", Type::kString, false}};
// unitId, publicName, publicType, mp3File, fraction; the homework form adds resultUuid.
constexpr Member kRecording[] = {{"unitId", Type::kInt},
                                 {"publicName", Type::kString},
                                 {"publicType", Type::kInt},
                                 {"mp3File", Type::kString},
                                 {"fraction", Type::kScore}};
constexpr Member kHomeworkRecording[] = {{"unitId", Type::kInt},        {"publicName", Type::kString},
                                         {"publicType", Type::kInt},    {"mp3File", Type::kString},
                                         {"fraction", Type::kScore},   {"resultUuid", Type::kString, false}};
constexpr Member kShare[] = {{"unitId", Type::kInt}, {"publicName", Type::kString}, {"publicType", Type::kInt}};
// Read unchecked; "unitType" is a text.
constexpr Member kProgress[] = {{"unitId", Type::kInt},        {"resultUuid", Type::kString},
                                {"unitType", Type::kString},   {"objId", Type::kInt},
                                {"actionType", Type::kInt},    {"detailList", Type::kString},
                                {"paramData", Type::kString},  {"role", Type::kString}};

Answer SaveVideo(VbxRunner& r, const Args& a) {
  return Done(r.SaveMyDubbingData(a.Int(1), a.Text(0), a.Text(2), a.Int(3), a.Text(4), Fraction(a, 6),
                                  a.Text(5)));
}

// The homework video answers the service's text of its post ("" when nothing was posted).
Answer SaveHomeworkVideo(VbxRunner& r, const Args& a) {
  bool written = false;
  std::string data = r.SaveMyDubbingDataZy(a.Int(1), a.Text(0), a.Text(2), a.Int(3), a.Text(4),
                                           Fraction(a, 6), a.Text(5), &written);
  if (!written) return std::nullopt;
  return data;
}

Answer SaveContestVideo(VbxRunner& r, const Args& a) {
  return Done(r.SaveNewKydsMyDubbingData(a.Int(1), a.Text(0), a.Text(2), a.Int(3), a.Text(4),
                                         Fraction(a, 6), a.Text(5), a.Text(7)));
}

// The parameters text is the commit id. Always a success: {"resultUuid":"<service's text>","result":b}.
Answer Commit(VbxRunner& r, const Args& a) {
  std::string data;
  const bool result = r.CommitMyDubbingResult(a.ParametersAnsi(), data);
  return "{\"resultUuid\":\"" + JsonStringContent(data) + "\",\"result\":" + (result ? "true" : "false") + "}";
}

const Row kDubbingRows[] = {
    {"Score.SaveMyDubbingData", kVideo, kSaveFailure, SaveVideo, kSaveFailure},
    {"Score.SaveMyDubbingDataZy", kVideo, kSaveFailure, SaveHomeworkVideo, kSaveFailure},
    {"Score.SaveNewKydsMyDubbingData", kContestVideo, kSaveFailure, SaveContestVideo, kSaveFailure},
    {"Upload.SaveMyDubbingAudio", {}, kSaveFailure,
     [](VbxRunner& r, const Args& a) { return Done(r.SaveMyDubbingAudio(a.ParametersAnsi())); }, kSaveFailure},
    {"Score.CommitMyDubbingResult", {}, kSaveFailure, Commit},
    {"Score.PublishDubbingData", kRecording, kShareParameterError,
     [](VbxRunner& r, const Args& a) {
       return Done(r.PublishDubbingData(a.Int(0), a.Text(1), a.Int(2), a.Text(3), Fraction(a, 4)));
     },
     kShareRefused},
    {"Score.ZuoyeDubbingData", kHomeworkRecording, kShareParameterError,
     [](VbxRunner& r, const Args& a) {
       return Done(r.ZuoyeDubbingData(a.Int(0), a.Text(1), a.Int(2), a.Text(3), Fraction(a, 4), a.Text(5)));
     },
     kShareRefused},
    {"Dubbing.UpdatePublishDubbingData", kShare, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       return IsSuccess(r.UpdatePublishDubbingData(a.Int(0), a.Text(1), a.Int(2)));
     }},
    {"Score.DubSaveTempData", kProgress, kProgressFailure,
     [](VbxRunner& r, const Args& a) {
       return Done(r.DubSaveTempData(a.Int(0), a.Text(1), a.Text(2), a.Int(3), a.Int(4), a.Text(5), a.Text(6),
                                     a.Text(7)));
     },
     kProgressFailure, false},
};

}  // namespace

std::span<const Row> DubbingRows() { return kDubbingRows; }

}  // namespace query

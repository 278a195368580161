// The result of a finished listen-speak exam from the school service: the score against the full
// score with its colour and star classes, and the tree of parts and question labels.
#include <cstdlib>
#include <string>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_listenSpeakExam.h"

std::string ExamScoreClass(double percent) {
  if (percent >= 0 && percent <= 60) return "fmt_red";
  if (percent > 60 && percent <= 80) return "fmt_yellow";
  return "fmt_green";
}

namespace {

std::string ExamStarClass(double percent) {
  // A percentage that is no number fails every bound and gets the fifth star.
  static constexpr double kBounds[] = {59.9, 69.9, 79.9, 99.9};
  int stars = 1;
  for (double bound : kBounds) {
    if (percent <= bound) break;
    ++stars;
  }
  return "listenspeak_StarImg" + std::to_string(stars);
}

std::string ExamNodeName(const std::string& name, double score, double full, bool part) {
  const double percent = score * 100 / full;
  const char* colour = percent >= 0 && percent <= 60   ? "color:#FF3C3C;"
                       : percent > 60 && percent <= 80 ? "color:#F6B10B;"
                                                       : "color:#50C341;";
  // The margin is measured in the bytes of the system code page the names are laid out for.
  const long margin = 200 - 8 * long(codepage::Utf8ToAnsi(name).size());
  return "<span style='margin-right:" + std::to_string(margin) + "px;'>" + name + "</span><span style='" + colour +
         (part ? "font-size:20px" : "font-size:16px") + "'>" + kit::ScoreTextWholeEnds(score) +
         "</span><span>/</span><span style='margin-right:0px;font-size:16px;color:#646E78'>" +
         kit::ScoreTextWholeEnds(full) + "</span>";
}


// A score variable: 0 and 100 as integers, any other value as its "%.1f" text.
void SetScore(tmpl::html_template& page, const char* variable, double score) {
  if (score == 0 || score == 100)
    page[variable] << int(score);
  else
    page[variable] << kit::ScoreText(score);
}

using kit::Source;

constexpr kit::PassRow kResultHead[] = {
    {"_CALLER_", Source::kText, "caller"},     {"UNIT_ID", Source::kText, "unitId"},
    {"UNIT_TYPE", Source::kText, "unitType"},  {"TASK_ID", Source::kInt, "taskId"},
    {"EVAL_STATE", Source::kEvalState},        {"USER_ID", Source::kUserId},
    {"UNIT_NAME", Source::kUrlDecoded, "unitname"}, {"TEMP_LOCAL", Source::kTextOrZero, "TempLocal"},
};

}  // namespace

std::string PopListenSpeakExamTestAnswerPage::Render(const std::string& query) {
  const kit::Query q(query);
  const bool preview = q.Is("bPreviewResultUrl", "1") || query.find("hideStandardAnswer=1") != std::string::npos;
  tmpl::html_template page(template_path);
  kit::ApplyPassRows(page, q, kResultHead);
  kit::JsonWriter tree;
  tree.StartArray();
  tree.StartObject().Key("id").Int(1).Key("pId").Int(0).Key("name").Text("");
  tree.Key("open").Bool(true).Key("canPlay").Bool(false).EndObject();
  httpclient_getPaperHistoryDetail request(runner::ServerUrl());
  request.setParams(runner::LocalTimeString(), q.Int("resultID"));
  rapidjson::Document reply;
  const rapidjson::Value* data = nullptr;
  if (request.excutePost() && request.isSuccess() && kit::ParseJson(request.getResponse(), reply))
    data = reply::ObjectMember(&reply, "data");
  if (data != nullptr) {
    const double score = kit::Number(data, "score");
    const double full = kit::Number(data, "allScore");
    const double percent = score * 100 / full;
    page["UNIT_SCORE_TYPE"] << ExamScoreClass(percent);
    page["UNIT_SCOREIMAGE_TYPE"] << ExamStarClass(percent);
    SetScore(page, "UNIT_SCORE", score);
    SetScore(page, "UNIT_ALLSCORE", full);
  }
  int id = 1;
  if (const rapidjson::Value* details = kit::ArrayMember(data, "detailList")) {
    for (const rapidjson::Value& detail : details->GetArray()) {
      if (!kit::HasString(&detail, "questionContent")) continue;
      const std::string html = kit::String(&detail, preview ? "previewResultUrl" : "htmlContent");
      rapidjson::Document content;
      kit::ParseJson(kit::String(&detail, "questionContent"), content);
      const rapidjson::Value* part = content.IsObject() ? &content : nullptr;
      const int part_id = ++id;
      tree.StartObject().Key("id").Int(part_id).Key("pId").Int(1);
      if (kit::HasString(part, "partName"))
        tree.Key("name").Text(ExamNodeName(kit::String(part, "partName"), kit::NumberOrText(part, "score"),
                                           kit::NumberOrText(part, "allScore"), true));
      tree.Key("open").Bool(true).Key("canPlay").Bool(false).EndObject();
      const rapidjson::Value* labels = kit::ArrayMember(part, "labelList");
      if (labels == nullptr) continue;
      for (const rapidjson::Value& label : labels->GetArray()) {
        tree.StartObject().Key("id").Int(++id).Key("pId").Int(part_id);
        tree.Key("name").Text(ExamNodeName(kit::String(&label, "labelName"), kit::NumberOrText(&label, "score"),
                                           kit::NumberOrText(&label, "allScore"), false));
        tree.Key("answerItem").Bool(false).Key("answered").Bool(false).Key("questionId").Int(kit::Int(&label, "questionId"));
        tree.Key("open").Bool(true).Key("canPlay").Bool(true).Key("htmlContent").Text(html).EndObject();
      }
    }
  }
  tree.EndArray();
  kit::StorePageData(page, "JSON_ZNODES", "JSON_MP3REC431", tree.str(), "[]");
  return page.process();
}

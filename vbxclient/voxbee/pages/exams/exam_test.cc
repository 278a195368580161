#include <taglib/mpegfile.h>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/exams/exam_paper.h"
#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/ids.h"

void PopListenSpeakExamTestLevel2Page::FindSavedAnswer(const std::string& saved, std::string& recording,
                                                       std::string& answer, int question_id, double& score) {
  exams::FindSavedAnswer(saved, recording, answer, question_id, score);
}

double ExamAudioPlayTime(const std::string& unit_folder, const std::string& name) {
  return ExamAudioPlayTime(path::ToFs(unit_folder), name);
}

double ExamAudioPlayTime(const path::FsPath& unit_folder, const std::string& name) {
  if (!kit::IsInsideName(name)) return 1.0;
  TagLib::MPEG::File file(path::JoinFs(unit_folder, name).c_str(), true, TagLib::AudioProperties::Average);
  int seconds = 0;
  if (file.isValid() && file.audioProperties() != nullptr) seconds = file.audioProperties()->lengthInSeconds();
  return seconds > 0 ? double(seconds) : 1.0;
}

std::string ExamAudioAddress(const std::string& page_prefix, const std::string& name) {
  if (name.empty()) return {};
  std::string stem = name;
  if (stem.size() > 4 && (stem.find(".mp3") != std::string::npos || stem.find(".MP3") != std::string::npos))
    stem.resize(stem.size() - 4);
  return page_prefix + stem + ".mp3";
}

namespace {

using exams::Action;
using exams::Question;

struct TreeNode {
  int id = 0, parent = 0;
  std::string name;
  const Action* item = nullptr;  // item nodes only
  bool marked = false, answered = false;
};

void WriteHead(kit::JsonWriter& w, const Action& a, bool params_after_hint) {
  w.Key("actionType").Int(a.type).Key("id").Int(a.id).Key("partId").Int(a.part_id).Key("playHint").Text(a.play_hint);
  if (params_after_hint) w.Key("playParams").Text(a.play_params);
  w.Key("priority").Int(a.priority).Key("viewId").Int(a.view_id).Key("questionId").Int(a.question_id);
}

void WriteQuestionBody(kit::JsonWriter& w, const Question& q) {
  w.Key("answer").Text(q.answer).Key("evalContent").Text(q.eval_content).Key("id").Int(q.id).Key("name").Text(q.name);
  w.Key("openEvalType").Int(q.open_eval_type).Key("options").Text(q.options).Key("questionType").Int(q.question_type);
  w.Key("remark").Text(q.remark).Key("score").Double(q.score).Key("text").Text(q.text);
}

void WriteSpokenExtras(kit::JsonWriter& w, const Question& q) {
  if (q.keypoints) w.Key("keypoints").Text(*q.keypoints);
  if (q.keypoints_weight) w.Key("keypointsWeight").Double(*q.keypoints_weight);
  if (q.negative_keypoints) w.Key("negativeKeypoints").Text(*q.negative_keypoints);
  if (q.negative_reftext) w.Key("negativeReftext").Text(*q.negative_reftext);
  if (q.score_type) w.Key("scoreType").Int(*q.score_type);
}

// The five texts of a paper and its total score.
struct ExamTexts {
  std::string steps, tree, answering, recordings;
  double total = 0;
};

ExamTexts WalkPaper(const exams::Paper& paper, int unit_type, int unit_id, const std::string& saved) {
  const std::string page_prefix = kit::UnitPagePrefix(unit_type, unit_id);
  const std::string app_prefix = kit::UnitAppPrefix(unit_type, unit_id);
  const path::FsPath folder = kit::UnitPath(unit_type, unit_id);
  ExamTexts out;
  kit::JsonWriter steps, answering, recordings;
  steps.StartArray();
  answering.StartArray();
  recordings.StartArray();
  std::vector<TreeNode> tree{{1, 0, "", nullptr}};
  int counter = 1, parent = 1;
  std::string current_name, part_name, item_hint;
  auto mark_last = [&](bool answered) {
    TreeNode& last = tree.back();
    if (last.item == nullptr) return;
    last.marked = true;
    last.answered = answered;
  };
  auto slot = [&](const Question& q) {
    recordings.StartObject().Key("mp3").Text("").Key("bEval").Bool(false).Key("recId").Text(std::to_string(q.id));
    recordings.Key("resultUuid").Text("").EndObject();
  };
  auto answering_head = [&](const Action& a) {
    answering.StartObject().Key("actionType").Int(a.type).Key("id").Int(a.id).Key("partId").Int(a.part_id);
    answering.Key("playHint").Text(item_hint).Key("partName").Text(part_name).Key("priority").Int(a.priority);
    answering.Key("viewId").Int(a.view_id).Key("questionId").Int(a.question_id).Key("playTime").Double(a.play_time);
    answering.Key("playParams").Text(a.play_params);
  };
  for (const exams::Part& part : paper.parts) {
    ++counter;
    if (part.name) current_name = part_name = *part.name;
    tree.push_back({counter, 1, current_name, nullptr});
    parent = counter;
    for (const Action& a : part.actions) {
      const bool listed = !a.questions.empty();
      steps.StartObject();
      switch (a.type) {
        case 1:
        case 2:
        case 3:
          WriteHead(steps, a, false);
          steps.Key("playTime").Double(a.play_time).Key("playParams").Text(a.play_params);
          if (a.type == 1 && a.view) {
            const exams::View& v = *a.view;
            steps.Key("view").StartObject().Key("fileName").Text(v.file_name.empty() ? "" : page_prefix + v.file_name);
            steps.Key("id").Int(v.id).Key("isDelete").Int(v.is_delete).Key("viewType").Int(v.view_type);
            steps.Key("name").Text(v.name).EndObject();
            current_name = v.name;
          }
          if (a.type != 2 && listed) {
            steps.Key("questionList").StartArray();
            for (const Question& q : a.questions) {
              out.total += q.score;
              steps.StartObject();
              WriteQuestionBody(steps, q);
              if (a.type == 3) {
                steps.Key("recId").Text(std::to_string(q.id));
                WriteSpokenExtras(steps, q);
              }
              steps.EndObject();
            }
            steps.EndArray();
          }
          break;
        case 4:
        case 5:
          WriteHead(steps, a, true);
          steps.Key("resourceId").Int(a.resource_id);
          if (a.type == 5) steps.Key("synchro").Int(a.synchro);
          if (a.resource) {
            const exams::Resource& r = *a.resource;
            current_name = r.name;
            steps.Key("resource").StartObject().Key("category").Int(r.category);
            if (a.type == 4) {
              steps.Key("fileName").Text(ExamAudioAddress(page_prefix, r.file_name));
              steps.Key("playTime").Double(ExamAudioPlayTime(folder, r.file_name));
            } else {
              steps.Key("fileName").Text(r.file_name.empty() ? "" : app_prefix + r.file_name);
            }
            steps.Key("id").Int(r.id).Key("name").Text(r.name).Key("resType").Int(r.res_type);
            steps.Key("remark").Text(r.remark).EndObject();
          }
          break;
        case 6:
          WriteHead(steps, a, false);
          item_hint = a.play_hint;
          tree.push_back({++counter, parent, a.play_hint, &a});
          break;
      }
      steps.EndObject();
      if ((a.type == 1 && listed) || a.type == 3) {
        answering_head(a);
        if (listed) {
          answering.Key("questionList").StartArray();
          for (const Question& q : a.questions) {
            std::string recording, answer;
            double score = 0;
            if (!saved.empty()) exams::FindSavedAnswer(saved, recording, answer, q.id, score);
            answering.StartObject();
            WriteQuestionBody(answering, q);
            if (a.type == 1) {
              const bool correct = (answer == q.answer && !answer.empty()) || score != 0;
              answering.Key("recId").Text(std::to_string(q.id)).Key("isCorrect").Bool(correct);
              answering.Key("userAnswer").Text(answer);
            } else {
              WriteSpokenExtras(answering, q);
              answering.Key("recId").Text(std::to_string(q.id)).Key("wav").Text(recording);
            }
            answering.Key("userScore").Double(score).EndObject();
            mark_last(!(a.type == 1 ? answer : recording).empty());
            slot(q);
          }
          answering.EndArray();
        }
        answering.EndObject();
      }
    }
  }
  steps.EndArray();
  answering.EndArray();
  recordings.EndArray();
  kit::JsonWriter t;
  t.StartArray();
  for (const TreeNode& n : tree) {
    t.StartObject().Key("id").Int(n.id).Key("pId").Int(n.parent).Key("name").Text(n.name);
    if (n.item == nullptr) {
      t.Key("open").Bool(true).Key("canPlay").Bool(false).EndObject();
      continue;
    }
    const char* color = !n.marked ? "#646E78" : n.answered ? "#00965A" : "#FF3C3C";
    t.Key("font").StartObject().Key("color").Text(color).EndObject();
    t.Key("answerItem").Bool(n.marked).Key("answered").Bool(n.marked && n.answered);
    t.Key("open").Bool(true).Key("canPlay").Bool(true).Key("actionType").Int(n.item->type);
    t.Key("actionTypeid").Int(n.item->id).Key("partId").Int(n.item->part_id).Key("priority").Int(n.item->priority);
    t.Key("viewId").Int(n.item->view_id).Key("questionId").Int(n.item->question_id).EndObject();
  }
  t.EndArray();
  out.steps = steps.str();
  out.tree = t.str();
  out.answering = answering.str();
  out.recordings = recordings.str();
  return out;
}

}  // namespace

std::string PopListenSpeakExamTestLevel2Page::Render(const std::string& query) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  kit::ApplyPassRows(page, q, kExamHeadGroup.rows);
  page["UNIT_SUBMITEVALMODE"] << q.Text("submitEvalMode");
  page["IFLY_TRAINING_ENABLE"] << runner::XfSpeechEvaluationForTrainingEnable();
  page["UNIT_RESULTUUID"] << runner::CreateUuid();
  const exams::Paper paper = exams::ReadPaper(unit_type, unit_id);
  const ExamTexts texts = WalkPaper(paper, unit_type, unit_id, q.Text("tempQuestionContent"));
  page["PLAY_BEEP"] << 0;
  page["TOTAL_SCORE"] << texts.total;
  kit::StorePageData(page, "JSON_NEWSTR", "JSON_NEWSTR1733", texts.steps, "[]");
  kit::StorePageData(page, "JSON_HTMLSTR", "JSON_HTMLSTR1742", texts.tree, "[]");
  kit::StorePageData(page, "JSON_EVALSTR", "JSON_EVALSTR1751", texts.answering, "[]");
  kit::StorePageData(page, "JSON_MP3RECS", "JSON_MP3RECS1760", texts.recordings, "[]");
  page["UNIT_TEMPACTIONID"] << q.Int("tempActionId");
  const exams::PartSummary summary = exams::SummarizeParts(paper, kit::UnitPagePrefix(unit_type, unit_id));
  if (!summary.answer_url.empty()) page["ANSWER_URL"] << summary.answer_url;
  kit::StorePageData(page, "JSON_ZNODES", "JSON_ZNODES1899", summary.json, "[]");
  page["UNIT_SUBMITURL"] << q.Text("submitURL");
  page["STAGESCORE"] << q.Text("score");
  page["STAGE_ID"] << q.Text("stageId");
  page["ACTIVITY_ID"] << q.Text("activityId");
  page["RESGROUP_ID"] << q.Text("resGroupId");
  page["EVENT_ID"] << q.Text("eventId");
  page["TEST_ID"] << q.Text("testId");
  page["TEST_NAME"] << paper.name;
  return page.process();
}

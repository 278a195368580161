#include "vbxclient/voxbee/pages/exams/exam_paper.h"

#include <cstdlib>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace exams {
namespace {

using rapidjson::Value;

std::optional<std::string> OptText(const Value* o, const char* name) {
  if (kit::Member(o, name) == nullptr) return std::nullopt;
  return kit::String(o, name);
}

Question ReadQuestion(const Value* q, bool spoken) {
  Question out;
  out.answer = kit::String(q, "answer");
  out.eval_content = kit::String(q, "evalContent");
  out.id = kit::Int(q, "id");
  out.name = kit::String(q, "name");
  out.open_eval_type = kit::Int(q, "openEvalType");
  out.options = kit::String(q, "options");
  out.question_type = kit::Int(q, "questionType");
  out.remark = kit::String(q, "remark");
  out.score = kit::Number(q, "score");
  out.text = kit::String(q, "text");
  if (spoken) {
    out.keypoints = OptText(q, "keypoints");
    if (kit::Member(q, "keypointsWeight") != nullptr) out.keypoints_weight = kit::Number(q, "keypointsWeight");
    out.negative_keypoints = OptText(q, "negativeKeypoints");
    out.negative_reftext = OptText(q, "negativeReftext");
    if (kit::Member(q, "scoreType") != nullptr) out.score_type = kit::Int(q, "scoreType");
  }
  return out;
}

bool ReadAction(const Value* a, Action& out) {
  out.type = kit::Int(a, "actionType");
  if (out.type < 1 || out.type > 6) return false;
  out.id = kit::Int(a, "id");
  out.part_id = kit::Int(a, "partId");
  out.play_hint = kit::String(a, "playHint");
  out.priority = kit::Int(a, "priority");
  out.view_id = kit::Int(a, "viewId");
  out.question_id = kit::Int(a, "questionId");
  if (out.type == 6) return true;
  out.play_params = kit::String(a, "playParams");
  if (out.type <= 3) out.play_time = kit::Number(a, "playTime");
  if (out.type == 1) {
    const Value* v = kit::Member(a, "view");
    if (v != nullptr && v->IsObject()) {
      View view;
      view.file_name = kit::String(v, "fileName");
      view.id = kit::Int(v, "id");
      view.is_delete = kit::Int(v, "isDelete");
      view.view_type = kit::Int(v, "viewType");
      view.name = kit::String(v, "name");
      out.view = view;
    }
  }
  if (out.type == 1 || out.type == 3) {
    if (const Value* list = kit::ArrayMember(a, "questionList")) {
      out.has_questions = true;
      for (const Value& q : list->GetArray()) out.questions.push_back(ReadQuestion(&q, out.type == 3));
    }
  }
  if (out.type >= 4) {
    out.resource_id = kit::Int(a, "resourceId");
    if (out.type == 5) out.synchro = kit::Int(a, "synchro");
    const Value* r = kit::Member(a, "resource");
    if (r != nullptr && r->IsObject()) {
      Resource res;
      res.category = kit::Int(r, "category");
      res.file_name = kit::String(r, "fileName");
      res.id = kit::Int(r, "id");
      res.name = kit::String(r, "name");
      res.res_type = kit::Int(r, "resType");
      res.remark = kit::String(r, "remark");
      out.resource = res;
    }
  }
  return true;
}

}  // namespace

Paper ParsePaper(const std::string& json) {
  Paper paper;
  rapidjson::Document doc;
  if (!kit::ParseJson(json, doc) || !doc.IsObject()) return paper;
  paper.name = kit::String(&doc, "name");
  const Value* parts = kit::ArrayMember(&doc, "partList");
  if (parts == nullptr) return paper;
  for (const Value& p : parts->GetArray()) {
    Part part;
    part.id = kit::Int(&p, "id");
    if (kit::HasString(&p, "name")) part.name = kit::String(&p, "name");
    part.answer_file = kit::String(kit::Member(&p, "answerView"), "fileName");
    if (const Value* actions = kit::ArrayMember(&p, "actionList")) {
      for (const Value& a : actions->GetArray()) {
        Action action;
        if (ReadAction(&a, action)) part.actions.push_back(std::move(action));
      }
    }
    paper.parts.push_back(std::move(part));
  }
  return paper;
}

Paper ReadPaper(int unit_type, int unit_id) {
  std::string text;
  if (!ReadFileToString(path::Join(kit::UnitPath(unit_type, unit_id), kPaperFile), text, kMaxJsonBytes)) return {};
  return ParsePaper(text);
}

double PartScore(const Part& part) {
  double sum = 0;
  for (const Action& a : part.actions)
    if (a.type == 1 || a.type == 3)
      for (const Question& q : a.questions) sum += q.score;
  return sum;
}

PartSummary SummarizeParts(const Paper& paper, const std::string& page_prefix) {
  PartSummary out;
  kit::JsonWriter w;
  w.StartArray();
  for (size_t i = 0; i < paper.parts.size(); ++i) {
    const Part& part = paper.parts[i];
    const double score = PartScore(part);
    out.total += score;
    w.StartObject().Key("itemId").Text(std::to_string(part.id)).Key("itemScore").Double(score);
    w.Key("name").Text(part.name.value_or(""));
    if (!part.answer_file.empty()) {
      const std::string url = page_prefix + part.answer_file;
      w.Key("answerUrl").Text(url);
      if (i == 0) out.answer_url = url;
    }
    w.EndObject();
  }
  w.EndArray();
  out.json = w.str();
  return out;
}

void FindSavedAnswer(const std::string& saved, std::string& recording, std::string& answer, int question_id,
                     double& score) {
  rapidjson::Document doc;
  if (!kit::ParseJson(kit::PercentDecodeBytes(kit::PercentDecodeBytes(saved)), doc) || !doc.IsArray()) return;
  for (const Value& e : doc.GetArray()) {
    const Value* list = kit::ArrayMember(&e, "questionList");
    if (list == nullptr) continue;
    for (const Value& entry : list->GetArray()) {
      if (kit::Int(&entry, "questionId") != question_id) continue;
      recording = kit::String(&entry, "webRecordAudio");
      answer = kit::String(&entry, "userAnswer");
      score = kit::NumberOrText(&entry, "score");
      return;
    }
  }
}

}  // namespace exams

// A listen-speak exam paper: its "data.json" read once into parts, actions (types 1 to 6), views,
// resources and questions, the part score summary built from it, and the saved-answer lookup.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace exams {

inline constexpr char kPaperFile[] = "data.json";

struct Question {
  std::string answer, eval_content, name, options, remark, text;
  int id = 0, open_eval_type = 0, question_type = 0;
  double score = 0;
  // Spoken questions only, each when the paper has it.
  std::optional<std::string> keypoints, negative_keypoints, negative_reftext;
  std::optional<double> keypoints_weight;
  std::optional<int> score_type;
};

struct View {
  std::string file_name, name;
  int id = 0, is_delete = 0, view_type = 0;
};

struct Resource {
  std::string file_name, name, remark;
  int category = 0, id = 0, res_type = 0;
};

struct Action {
  int type = 0, id = 0, part_id = 0, priority = 0, view_id = 0, question_id = 0;
  std::string play_hint, play_params;
  double play_time = 0;
  int resource_id = 0, synchro = 0;
  std::optional<View> view;
  std::optional<Resource> resource;
  bool has_questions = false;  // "questionList" is an array (maybe empty)
  std::vector<Question> questions;
};

struct Part {
  int id = 0;
  std::optional<std::string> name;  // only when the member is a text
  std::string answer_file;
  std::vector<Action> actions;  // types 1 to 6 only
};

struct Paper {
  std::string name;
  std::vector<Part> parts;
};

// The paper of the unit folder <app>/unit_zip_dl/<type>/<id>; no parts when the file is missing
// or not JSON, or its root is not an object.
Paper ReadPaper(int unit_type, int unit_id);
Paper ParsePaper(const std::string& json);

// The sum of the question scores of the part's choice and spoken steps.
double PartScore(const Part& part);

struct PartSummary {
  std::string json = "[]";  // itemId, itemScore, name, answerUrl per part
  double total = 0;
  std::string answer_url;  // the first part's answer sheet, when it has one
};
PartSummary SummarizeParts(const Paper& paper, const std::string& page_prefix);

// The first saved entry of `question_id` in the saved-answer text (percent-decoded twice, byte
// for byte); the outputs keep their values when there is none.
void FindSavedAnswer(const std::string& saved, std::string& recording, std::string& answer, int question_id,
                     double& score);

}  // namespace exams

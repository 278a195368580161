// The test sheets a page hands in as answer lists: listening tests and set tests, their upload
// text (sendData) written by concatenation as the service reads it, and the set test's recount.
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vbxclient/voxbee/dispatch/query_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/number_cast.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace query {
namespace {

// A number in the default form of a text stream (at most six significant digits).
std::string Number(double x) {
  std::ostringstream out;
  // A process locale could write a decimal comma or group the digits, which would break the JSON
  // the number is put into.
  out.imbue(std::locale::classic());
  out << x;
  return out.str();
}

// A page text inside a JSON string of sendData: each double quote as the GBK bytes A1 B0, then escaped.
std::string Prepared(const std::string& text) { return EscapeJsonText(ReplaceString(text, "\"", "\xA1\xB0", true)); }

std::span<const rapidjson::Value> List(const rapidjson::Value& object, const char* name) {
  // A missing list and a member of another type both give an empty span, so callers can loop
  // without a test. The span points into the parsed parameters and must not outlive them.
  const rapidjson::Value* v = MemberOf(object, name);
  if (v == nullptr || !v->IsArray()) return {};
  return {v->Begin(), v->End()};
}

// Read unchecked: a missing or mistyped member reads as "" or 0.
constexpr Member kSetTest[] = {{"paramData", Type::kString},  {"resultUuid", Type::kString, false},
                           {"taskId", Type::kString, false}, {"fraction", Type::kNumber, false},
                           {"paperId", Type::kString, false}, {"answer", Type::kArray, false}};
// The save reads these members by position, for example Text(4) for resultUuid and Elements(6) for
// the answers, so a member inserted or moved here means changing those indexes too. All are
// required, so a missing one refuses the query before the save is called.
constexpr Member kListenTest[] = {{"actiontype", Type::kInt},   {"score", Type::kNumber},
                                  {"relationId", Type::kString}, {"taskId", Type::kString},
                                  {"resultUuid", Type::kString}, {"paramData", Type::kString},
                                  {"answer", Type::kArray}};
constexpr Member kUnitListenTest[] = {{"actiontype", Type::kInt},
                                      {"score", Type::kNumber},
                                      {"relationId", Type::kString},
                                      {"trainningType", Type::kString}};
constexpr Member kTopicTest[] = {{"score", Type::kNumber}, {"relationId", Type::kString}, {"resultUuid", Type::kString}};

// The resultUuid answered when the row was written.
Answer IfWritten(std::string uuid, bool written) {
  // The flag alone decides: a uuid that comes back without a write is dropped, and the row's
  // refusal text is answered.
  if (!written) return std::nullopt;
  return uuid;
}

Answer SaveListenTestScore(VbxRunner& r, const Args& a) {
  // Both ids arrive as text, and their leading integer counts, so "15" and "15abc" both give 15.
  // If either has none, the query is refused before anything is saved.
  const std::optional<int> task_id = LeadingInt(a.Text(3)), obj_type = LeadingInt(a.Text(5));
  if (!task_id || !obj_type) return std::nullopt;
  const std::string type = std::to_string(*obj_type), score = Number(a.Number(1));
  const std::span<const rapidjson::Value> answers = a.Elements(6);
  // Two nested objects are opened here, each with an objlist; the inner list takes one entry per
  // answer, and "account" is the number of those entries. The strings type and score are reused at
  // each level, so every question carries the page's whole score as pScore.
  std::string send = "{\"objType\":" + type + ",\"fraction\":" + score + ",\"objlist\":[{\"objId\":0,\"objType\":" +
                     type + ",\"account\":" + std::to_string(answers.size()) +
                     ",\"fraction\":0,\"objId\":0,\"objlist\":[";
  for (size_t i = 0; i < answers.size(); ++i) {
    const rapidjson::Value& q = answers[i];
    if (i > 0) send += ",";
    send += "{\"fileNo\":\"\",\"correctSelectName\":\"" + Prepared(ElementText(q, "answer")) + "\",\"selectName\":\"" +
            Prepared(ElementText(q, "userAnswer")) + "\",\"multiQuestion\":\"0\",\"objId\":\"" +
            Prepared(ElementText(q, "questionId")) + "\",\"type\":" + type + ",\"fraction\":0,\"pScore\":" + score +
            ",\"files\":\"\",\"objlist\":[]}";
  }
  // Closes, in order, the inner objlist, its object, the outer objlist and the whole text.
  send += "]}]}";
  bool written = false;
  // The score goes to the runner as the full double, while the upload text holds at most six
  // digits: 88.123456 is saved as it is but written there as 88.1235.
  std::string uuid =
      r.SaveListenTestScore(a.Text(4), *task_id, a.Int(0), a.Text(2), a.Number(1), send, *obj_type, &written);
  return IfWritten(std::move(uuid), written);
}

// "L" and "W" are the two kinds; any other is refused.
Answer SaveDanyuanListenTestScore(VbxRunner& r, const Args& a) {
  const std::string& kind = a.Text(3);
  if (kind != "L" && kind != "W") return std::nullopt;
  bool written = false;
  // The row has no resultUuid, task or answer list, so empty texts and 0 are passed for them. The
  // test above leaves only "L" and "W", so 13 here can only mean "W".
  std::string uuid =
      r.SaveDanyuanListenTestScore("", 0, a.Int(0), a.Text(2), a.Number(1), "", kind == "L" ? 12 : 13, &written);
  return IfWritten(std::move(uuid), written);
}

// relationId is "task@action"; fewer parts are refused.
Answer SaveZhuanxiangTestScore(VbxRunner& r, const Args& a) {
  // "15@3" gives unit 15 and state 3. Parts after the second are ignored here, but the save below
  // still receives the unsplit text as well.
  const std::vector<std::string> parts = SplitString(a.Text(1), "@", false);
  if (parts.size() < 2) return std::nullopt;
  const std::optional<int> unit = LeadingInt(parts[0]), state = LeadingInt(parts[1]);
  if (!unit || !state) return std::nullopt;
  bool written = false;
  std::string uuid = r.SaveZhuanxiangTestScore(a.Text(2), *unit, *state, a.Text(1), a.Number(0), "", 22, &written);
  return IfWritten(std::move(uuid), written);
}

// An answer is right when it equals the correct one, or, where the correct one is a list of
// "[...]" choices, when it is one of them.
bool IsRight(const rapidjson::Value& q) {
  // The comparison is exact, so case and blanks count. With the correct answer "[A][B]", a given
  // "B" is found as "[B]" and is right, while "AB" is not; the added brackets keep part of a
  // choice from matching.
  const std::string correct = ElementUtf8(q, "answer"), given = ElementUtf8(q, "userAnswer");
  if (correct.find('[') == std::string::npos) return correct == given;
  return correct.find("[" + given + "]") != std::string::npos;
}

// A question's "multiQuestion" flag, nothing when it leaves the int range.
std::optional<int> MultiQuestion(const rapidjson::Value& q) {
  return CutToInteger<int>(ElementNumber(q, "multiQuestion"));
}

// A question with sub-questions counts only through them, and its own score is not added. Wrong
// answers add nothing and subtract nothing: a right single question of 2 and a multiple one whose
// subs score 1 (right) and 1 (wrong) give 3.
double Recount(std::span<const rapidjson::Value> questions) {
  double total = 0;
  for (const rapidjson::Value& q : questions) {
    if (MultiQuestion(q).value_or(0) != 0) {
      for (const rapidjson::Value& sub : List(q, "subQuestionList"))
        if (IsRight(sub)) total += ElementNumber(sub, "score");
    } else if (IsRight(q)) {
      total += ElementNumber(q, "score");
    }
  }
  return total;
}

// The set test keeps the higher of the page's total and the recount.
Answer SaveTaotiScore(VbxRunner& r, const Args& a) {
  // An empty paramData is answered as success with nothing saved. This has to come before the
  // split, where having fewer than two parts would turn it into a refusal.
  if (a.Text(0).empty()) return "";
  const std::vector<std::string> parts = SplitString(a.Text(0), "@", false);
  if (parts.size() < 2) return std::nullopt;
  const std::optional<int> unit_id = LeadingInt(parts[0]), unit_type = LeadingInt(parts[1]);
  if (!unit_id || !unit_type) return std::nullopt;
  const std::span<const rapidjson::Value> questions = a.Elements(5);
  // Every flag is checked before any text is built, so one out-of-range flag refuses the whole
  // sheet, and the later dereference of MultiQuestion has a value.
  for (const rapidjson::Value& q : questions)
    if (!MultiQuestion(q)) return std::nullopt;
  const double total = Recount(questions);
  // A page total of 80 against a recount of 85 saves 85. A missing fraction reads as 0, so the
  // recount then stands.
  const double fraction = a.Number(3) > total ? a.Number(3) : total;
  const std::string type = std::to_string(*unit_type);
  // The fractions at both outer levels stay 0; the total chosen above reaches the runner only as
  // an argument of the save. A paperId without a leading integer is written as 0 and does not
  // refuse the sheet.
  std::string send = "{\"objType\":" + type + ",\"fraction\":0,\"objlist\":[{\"objType\":" + type +
                     ",\"account\":" + std::to_string(questions.size()) + ",\"fraction\":0,\"objId\":" +
                     std::to_string(LeadingInt(a.Text(4)).value_or(0)) + ",\"objlist\":[";
  for (size_t i = 0; i < questions.size(); ++i) {
    const rapidjson::Value& q = questions[i];
    const int multi = *MultiQuestion(q);
    if (i > 0) send += ",";
    // A question with sub-questions is written with fileNo "0" and fraction 0, a plain one with an
    // empty fileNo and its own fraction.
    send += std::string("{\"fileNo\":") + (multi != 0 ? "\"0\"," : "\"\",") + "\"correctSelectName\":\"" +
            Prepared(ElementText(q, "answer")) + "\",\"selectName\":\"" + Prepared(ElementText(q, "userAnswer")) +
            "\",\"multiQuestion\":" + std::to_string(multi) + ",\"objId\":\"" + Prepared(ElementText(q, "id")) +
            "\",\"type\":" + type + ",\"fraction\":" + (multi != 0 ? "0" : Number(ElementNumber(q, "fraction"))) +
            ",\"pScore\":" + Number(ElementNumber(q, "score")) + ",\"files\":\"\",\"objlist\":[";
    // Only a multiple question fills this inner list. A plain one leaves it empty, and the same
    // closing text after the branch completes both.
    if (multi != 0) {
      const std::span<const rapidjson::Value> subs = List(q, "subQuestionList");
      for (size_t j = 0; j < subs.size(); ++j) {
        if (j > 0) send += ",";
        send += "{\"correctSelectName\":\"" + Prepared(ElementText(subs[j], "answer")) + "\",\"selectName\":\"" +
                Prepared(ElementText(subs[j], "userAnswer")) + "\",\"objId\":\"" +
                Prepared(ElementText(subs[j], "id")) + "\",\"type\":" + type +
                ",\"fraction\":0,\"pScore\":" + Number(ElementNumber(subs[j], "score")) + ",\"files\":\"\"}";
      }
    }
    send += "]}";
  }
  send += "]}]}";
  bool written = false;
  // Unlike in the listening test, a taskId without a leading integer is saved as 0, matching its
  // optional place in the member list.
  std::string uuid = r.SaveTaotiScore(a.Text(1), LeadingInt(a.Text(2)).value_or(0), fraction, send, *unit_id,
                                      *unit_type, 0, &written);
  return IfWritten(std::move(uuid), written);
}

// Bad parameters and a refused save show the page the same text. The rows keep the default checked
// reading, so the leniency of the set test comes only from the optional members of its own list.
const Row kSheetRows[] = {
    {"Score.SaveListenTestScore", kListenTest, kScoreParameterError, SaveListenTestScore, kScoreParameterError},
    {"Score.SaveDanyuanListenTestScore", kUnitListenTest, kScoreParameterError, SaveDanyuanListenTestScore,
     kScoreParameterError},
    {"Score.saveZhuanxiangTestScore", kTopicTest, kScoreParameterError, SaveZhuanxiangTestScore,
     kScoreParameterError},
    {"Score.SaveTaotiScore", kSetTest, kScoreParameterError, SaveTaotiScore, kScoreParameterError},
};

}  // namespace

// The rows have static storage, so the returned span stays valid after the call.
std::span<const Row> SheetRows() { return kSheetRows; }

}  // namespace query

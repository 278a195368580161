// The follow-up pages of a unit, read from the list its unit page stored in the runner: the
// read-aloud clause and the listen-and-say word with their neighbours, and the dictation words
// in a shuffled order.
#include <random>

#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/exercises/unit_steps.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/unit_content.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// Renders three follow-up pages from the LessonUnitText list that the runner keeps under unitId
// and unitType, so the query must carry the same pair the list was stored with. Each renderer
// first fills the template from the query and with defaults, then reads the list and writes what
// it finds there. The clause and word pages look up one entry by its id and add links to its
// neighbours. The dictation page instead shuffles pointers to all entries and hands them on as
// JSON.
std::vector<LessonUnitText> StoredList(const kit::Query& q) {
  return runner::UnitContentList(q.Int("unitId"), q.Int("unitType"));
}

// Fills the clause placeholders from one entry. Text and reference text must spell "?" and "…"
// alike before FormatTextToSpans sets one against the other: with a reference text, "Wait… why?"
// goes in as "Wait... why？", and the spans get their plain "?" back afterwards.
void SetClause(tmpl::html_template& page, const LessonUnitText& t) {
  std::string content = t.content, tpl = t.tplContent;
  if (!tpl.empty()) {
    content = ReplaceString(content, "?", "？", true);
    tpl = ReplaceString(ReplaceString(tpl, "?", "？", true), "…", "...", true);
  }
  // Stands outside the block above, so an entry without reference text also has its "…" written as
  // three dots.
  content = ReplaceString(content, "…", "...", true);
  // The clause's own reference text, wherever it stands in the list.
  const std::string spans = ReplaceString(FormatTextToSpans(content, tpl, t.evalContent, t.tplDat), "？", "?", true);
  // The annotation goes in as stored, while the reference text is the converted one from above.
  const std::string ann_spans = FormatTextToSpans(t.annotate, tpl, t.evalContent, t.tplDat);
  page["CLAUSE_ID"] << t.datIndex;
  // Empty spans mean there is no marked-up form, and the plain text is shown; the annotation
  // follows the same rule.
  page["CLAUSE_CONTENT"] << (spans.empty() ? content : spans);
  page["CLAUSE_ANNOTATE"] << (ann_spans.empty() ? t.annotate : ann_spans);
  page["CLAUSE_PLAYURL"] << t.audio;
  page["XML_DATA"] << "";
  // The cast drops any fraction, so 4.8 becomes 4.
  page["RECORD_TIME"] << int(t.duration);
}

void SetWord(tmpl::html_template& page, const LessonUnitText& t) {
  page["WORD_ID"] << t.datIndex;
  page["WORD_CONTENT"] << t.content;
  // Both the word "null" and "无" (none) stand for a missing transcription and are shown as blank.
  // The match is exact: "NULL" would be printed.
  page["WORD_PHONOGRAM"] << (t.phonogram == "null" || t.phonogram == "无" ? std::string() : t.phonogram);
  page["WORD_ANNOTATE"] << t.annotate;
  page["WORD_PLAYURL"] << t.audio;
  page["XML_DATA"] << "";
}

}  // namespace

// Writes the clause page in two passes: values from the address first, then those of the entry
// whose id is "cId". If no entry matches, SetClause is skipped and the clause text placeholders
// are not filled here.
std::string RenderReadingClause(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  page["SHOW_ANIMAL"] << exercises::ShowAnimal();
  page["EVAL_STATE"] << kit::EvalStateOrParam(q);
  page["INTEGRAL_TYPE"] << q.Text("integralType");
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
  page["CLAUSE_ID"] << q.Text("cId");
  page["OBJ_ID"] << q.Text("objId");
  // Holds for a clause that is not found; SetClause writes the entry's own duration.
  page["RECORD_TIME"] << 3;
  page["LESSON_NO"] << "";
  page["UNIT_NAME"] << "";
  page["IFLY_TRAINING_ENABLE"] << runner::XfSpeechEvaluationForTrainingEnable();
  const std::vector<LessonUnitText> list = StoredList(q);
  exercises::SetFirstEntry(page, list, "UNIT_NAME_JSON113");
  const exercises::Found f = exercises::FindEntry(list, q.Int("cId"), true);
  if (f.entry) SetClause(page, *f.entry);
  // Called even when nothing was found, so it has to cope with a Found whose entry is null.
  exercises::SetEntryNeighbours(page, f, "PRE_GO_CLAUSEID", "NEXT_GO_CLAUSEID");
  page["STAGESCORE"] << q.Text("score");
  return page.process();
}

// Works like RenderReadingClause, but looks up "wId", carries a task id in place of the integral
// type and has no recording time.
std::string RenderListenWord(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  page["SHOW_ANIMAL"] << exercises::ShowAnimal();
  page["EVAL_STATE"] << kit::EvalStateOrParam(q);
  page["TASK_ID"] << q.Text("taskId");
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
  page["OBJ_ID"] << q.Text("objId");
  page["WORD_ID"] << q.Text("wId");
  page["LESSON_NO"] << "";
  page["UNIT_NAME"] << "";
  page["IFLY_TRAINING_ENABLE"] << runner::XfSpeechEvaluationForTrainingEnable();
  const std::vector<LessonUnitText> list = StoredList(q);
  exercises::SetFirstEntry(page, list, nullptr);
  const exercises::Found f = exercises::FindEntry(list, q.Int("wId"), false);
  if (f.entry) SetWord(page, *f.entry);
  exercises::SetEntryNeighbours(page, f, "PRE_GO_WORDID", "NEXT_GO_WORDID");
  page["STAGESCORE"] << q.Text("score");
  return page.process();
}

// Builds the shuffled word list as JSON and stores it as page data. An empty stored list still
// gives a valid document, with an empty "items" array.
std::string RenderDictationWords(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  page["_CALLER_"] << q.Text("caller");
  page["LIST_XMLDATA"] << "{}";
  page["LESSON_NO"] << "";
  page["UNIT_NAME"] << "";
  const std::vector<LessonUnitText> list = StoredList(q);
  exercises::SetFirstEntry(page, list, nullptr);
  // Each word at a random place among those before it; a generator of the render's own.
  std::mt19937 generator{std::random_device{}()};
  // Points into the list above, which must stay alive and unchanged until the JSON is written.
  std::vector<const LessonUnitText*> words;
  for (const LessonUnitText& t : list) {
    // Both bounds are inclusive, and p equal to words.size() appends. For three words the ranges
    // are 0..0, 0..1 and 0..2, which makes 1 * 2 * 3 = 6 equally likely orders.
    const size_t p = std::uniform_int_distribution<size_t>(0, words.size())(generator);
    words.insert(words.begin() + std::ptrdiff_t(p), &t);
  }
  kit::JsonWriter json;
  json.StartObject().Key("xml").StartObject().Key("unitId").Int(q.Int("unitId")).Key("items").StartArray();
  for (const LessonUnitText* t : words) {
    // The id is the entry's own datIndex, not its place after the shuffle, so a result can still
    // be traced back to its word.
    json.StartObject().Key("itemId").Int(t->datIndex).Key("playUrl").Text(t->audio).Key("content").Text(t->content);
    json.Key("annotate").Text(t->annotate).Key("itemScore").Double(0.0).EndObject();
  }
  // Closes the items array, the "xml" object and the root, in that order; the text is complete
  // only after all three.
  json.EndArray().EndObject().EndObject();
  kit::StorePageData(page, "LIST_XMLDATA", "LIST_XMLDATA_164", json.str());
  page["UNIT_CONTENT"] << q.Base64("name");
  return page.process();
}

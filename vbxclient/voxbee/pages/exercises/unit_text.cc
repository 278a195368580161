// The unit pages that fetch a unit's lesson texts: dictation, listen-and-say, read-aloud and
// recitation. One body, a row per page: which context it shows, its navigation and result
// kinds, its page-data keys and item members, and whether it lists words or clauses. The list
// stays in the runner for the follow-up pages and the evaluation.
#include <algorithm>

#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/exercises/unit_steps.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/unit_content.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/text_normalize.h"

namespace {

// Says whether a page shows EVAL_STATE at all and, if so, whether the free-use mode forces it to
// 0.
enum EvalStateKind { kNoEvalState, kEvalState, kEvalStateZeroInFreeUse };
// Words and clauses fill different template loops. The last kind also turns the annotation into
// spans, where the second shows it as plain text.
enum Rows { kWordRows, kClauseRows, kClauseRowsFormattedAnnotate };

// One row of the page table. The flags switch single steps of RenderUnitText on or off, so a new
// page is a new row as long as it needs no new step.
struct UnitTextPage {
  EvalStateKind eval_state;
  bool free_use;        // "readUsetype" "1" zeroes the task context
  bool caller;          // _CALLER_
  bool address;         // TITLE, ACTION_TYPE, UPLOAD_FILE, RES_URL, SERVICEURL
  bool training_flag;   // IFLY_TRAINING_ENABLE
  // Type of the units offered as neighbours. It is fixed per page and does not follow the query's
  // unitType.
  int nav_type;
  // Selects which stored result of the task is shown; one task and unit can have a result per
  // action.
  int action_type;
  bool send_wav;        // OBJ_UNIT_SENDWAV
  // Passed on to the fetch to ask for the closing entry, which the clause pages need and the word
  // pages must not have.
  bool with_tail;
  bool lesson_no_default;  // LESSON_NO "" before the walk
  // Key the item JSON is stored under; the page's LIST_XMLDATA variable names this key.
  const char* list_key;
  const char* name_key;       // page data of the unit name; null: UNIT_NAME from the first text
  const char* name_default;   // set to "{}" before the walk
  bool item_wav_url, item_custom_pron, item_rec_time;
  Rows rows;
  bool unit_content;    // "name" into UNIT_CONTENT
  bool word_content;    // UNIT_WORD_TYPE, UNIT_WORD_CONTENT
};

// RenderUnitText uses its kind as an index into this table, so the order of the rows is fixed by
// the kinds its callers pass, and a kind must be from 0 to 3.
constexpr UnitTextPage kPages[] = {
    {.eval_state = kNoEvalState, .free_use = true, .caller = false, .address = true, .training_flag = false,
     .nav_type = 0, .action_type = 2, .send_wav = false, .with_tail = false, .lesson_no_default = false,
     .list_key = "LIST_XMLDATA_306", .name_key = nullptr, .name_default = nullptr, .item_wav_url = false,
     .item_custom_pron = false, .item_rec_time = false, .rows = kWordRows, .unit_content = true, .word_content = false},
    {.eval_state = kEvalState, .free_use = false, .caller = true, .address = false, .training_flag = true,
     .nav_type = 0, .action_type = 1, .send_wav = true, .with_tail = false, .lesson_no_default = true,
     .list_key = "LIST_XMLDATA_336", .name_key = nullptr, .name_default = nullptr, .item_wav_url = true,
     .item_custom_pron = false, .item_rec_time = false, .rows = kWordRows, .unit_content = true, .word_content = false},
    {.eval_state = kEvalStateZeroInFreeUse, .free_use = true, .caller = false, .address = true, .training_flag = true,
     .nav_type = 1, .action_type = 1, .send_wav = true, .with_tail = true, .lesson_no_default = true,
     .list_key = "LIST_XMLDATA471", .name_key = "UNIT_NAME_JSON337", .name_default = "UNIT_NAME_JSON",
     .item_wav_url = true, .item_custom_pron = true, .item_rec_time = true, .rows = kClauseRows, .unit_content = true,
     .word_content = false},
    {.eval_state = kEvalState, .free_use = true, .caller = false, .address = true, .training_flag = true,
     .nav_type = 1, .action_type = 2, .send_wav = true, .with_tail = true, .lesson_no_default = true,
     .list_key = "LIST_XMLDATA470", .name_key = "UNIT_NAME_JSON340", .name_default = "UNIT_NAME",
     .item_wav_url = true, .item_custom_pron = false, .item_rec_time = true, .rows = kClauseRowsFormattedAnnotate,
     .unit_content = false, .word_content = true},
};

// Two marks in the data that mean a word has no phonogram; they must not appear on the page.
bool IsNoPhonogram(const std::string& p) { return p == "null" || p == "无"; }

tmpl::row WordRow(const LessonUnitText& t) {
  tmpl::row r;
  r["WORD_ID"] = t.datIndex;
  r["WORD_CONTENT"] = t.content;
  r["WORD_PHONOGRAM"] = IsNoPhonogram(t.phonogram) ? std::string() : t.phonogram;
  r["WORD_ANNOTATE"] = t.annotate;
  // Lengths are counted in bytes, so a phonetic symbol outside ASCII counts more than once. 34
  // bytes still give lh_style1, 35 give lh_style2. The raw text is measured, which makes no
  // difference for the marks of a missing phonogram, as both are short.
  r["LINE_STYLE"] = t.phonogram.size() < 35 ? "lh_style1" : "lh_style2";
  r["WORD_STYLE"] = t.content.size() <= 13 ? "b_style1" : "b_style2";
  return r;
}

// A clause row; `content` and `tpl` have had their "?" made full-width where the text has a template.
tmpl::row ClauseRow(const LessonUnitText& t, std::string content, std::string tpl, bool format_annotate,
                    bool engine_ready) {
  // Both stay empty unless the formatter fills them, and the row then falls back to the plain
  // text.
  std::string spans, ann_spans;
  if (engine_ready) {
    // The ellipsis is replaced in the content and in the template alike, so the two still match
    // when they are compared.
    content = ReplaceString(content, "…", "...", true);
    if (!tpl.empty()) tpl = ReplaceString(tpl, "…", "...", true);
    // Turns the full-width question marks back after the spans are built; they are needed only
    // while content and template are matched.
    spans = ReplaceString(FormatTextToSpans(content, tpl, t.evalContent, t.tplDat), "？", "?", true);
    if (format_annotate) ann_spans = FormatTextToSpans(t.annotate, tpl, t.evalContent, t.tplDat);
  } else {
    // Without the local engine the clause serves as its own reference. The calls run from the
    // inside out: reference text first, then apostrophes, then commas. No template is passed.
    const std::string norm = NormalizeCommas(NormalizeApostrophes(NormalizeRefText(content)));
    spans = FormatTextToSpans(content, "", norm, "");
    if (format_annotate) ann_spans = FormatTextToSpans(t.annotate, tpl, t.annotate, t.tplDat);
  }
  tmpl::row r;
  r["CLAUSE_ID"] = t.datIndex;
  r["CLAUSE_CONTENT"] = spans.empty() ? content : spans;
  // Also the path for pages that do not format annotations, as ann_spans is then never filled.
  r["CLAUSE_ANNOTATE"] = ann_spans.empty() ? t.annotate : ann_spans;
  r["CLAUSE_BREAK"] = "<br/>";
  return r;
}

}  // namespace

// Runs in a fixed order: page context, navigation and stored result, defaults, the fetch, then one
// pass over the texts that builds the JSON items and the template rows together.
std::string RenderUnitText(const path::FsPath& template_path, const std::string& query, int kind) {
  const UnitTextPage& v = kPages[kind];
  const kit::Query q(query);
  const int obj_id = q.Int("objId"), unit_id = q.Int("unitId"), unit_type = q.Int("unitType");
  // Needs both the page's support and the query's value, so readUsetype=1 has no effect on
  // listen-and-say.
  const bool free_use = v.free_use && kit::IsFreeUse(q);
  tmpl::html_template page(template_path);

  page["USER_ID"] << runner::CurrentUserId();
  if (v.address) {
    // Only the title is URL-decoded; the values below are passed on as the query gives them.
    page["TITLE"] << q.UrlDecoded("title");
    for (const auto& [var, param] : {std::pair{"ACTION_TYPE", "actionType"}, {"UPLOAD_FILE", "uploadFile"},
                                     {"RES_URL", "resUrl"}, {"SERVICEURL", "serviceUrl"}})
      page[var] << q.Text(param);
  }
  page["SHOW_ANIMAL"] << exercises::ShowAnimal();
  // In free use the read-aloud page shows 0 whatever the query says; other pages with a state take
  // it from kit::EvalStateOrParam.
  if (v.eval_state != kNoEvalState)
    page["EVAL_STATE"] << (free_use && v.eval_state == kEvalStateZeroInFreeUse ? 0 : kit::EvalStateOrParam(q));
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
  if (v.caller) page["_CALLER_"] << q.Text("caller");
  // Zeroes just what the page displays. obj_id keeps the query's value, so a free-use page with
  // objId=12 shows object 0 but still gets the result of task 12 and hides its navigation.
  if (free_use) {
    for (const char* name : {"OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "INTEGRAL_TYPE"}) page[name] << 0;
  } else {
    page["OBJ_ID"] << q.Text("objId");
    page["BOOK_TYPE"] << q.Text("bookType");
    page["BOOK_ID"] << q.Text("bookId");
    page["LESSON_ID"] << q.Text("lessonId");
    page["INTEGRAL_TYPE"] << q.Int("integralType");
  }
  if (v.training_flag) page["IFLY_TRAINING_ENABLE"] << runner::XfSpeechEvaluationForTrainingEnable();
  exercises::SetUnitNavigation(page, obj_id, v.nav_type, unit_id);
  // Read from the database only for pages that show the flag.
  const std::string send_dat = v.send_wav ? exercises::TaskSendDat(obj_id) : std::string();
  exercises::SetStoredResult(page, obj_id, unit_id, unit_type, v.action_type);
  if (v.send_wav) {
    // In free use the query's uploadFile decides. Otherwise a task must exist and its flag must be
    // exactly "Y"; a lower-case "y" gives "N".
    const bool send = free_use ? q.Is("uploadFile", "1") : obj_id > 0 && send_dat == "Y";
    page["OBJ_UNIT_SENDWAV"] << (send ? "Y" : "N");
  }

  // These defaults must come before the fetch: with an empty list SetFirstEntry writes nothing and
  // they are what the page shows.
  if (v.lesson_no_default) page["LESSON_NO"] << "";
  if (v.name_key) {
    page[v.name_default] << "{}";
  } else {
    page["UNIT_NAME"] << "";
  }
  page["DISP_TITLE"] << "";
  page["LIST_XMLDATA"] << "{}";
  // Asked once, so the clauses of one page are all formatted the same way.
  const bool engine_ready = runner::IsLocalEngineReady();
  const std::vector<LessonUnitText> list = exercises::FetchLessonTexts(q.Text("unitId"), unit_id, unit_type, v.with_tail);

  double total = 0;
  std::string words;
  tmpl::loop rows;
  kit::JsonWriter json;
  json.StartObject().Key("xml").StartObject();
  // Without texts these two members are left out and the JSON is {"xml":{"items":[]}}.
  if (!list.empty()) json.Key("unitId").Int(unit_id).Key("data").Text("");
  // Writes to the page and not to the JSON being built, so it can stand between the two keys.
  exercises::SetFirstEntry(page, list, v.name_key);
  json.Key("items").StartArray();
  for (const LessonUnitText& t : list) {
    // Copies, because the question marks are changed below while the list itself keeps its text.
    std::string content = t.content, tpl = t.tplContent;
    // Taken before the question marks change. Each text is followed by a space, so the joined
    // string ends with one.
    if (v.word_content) words += content + " ";
    // Only a clause with a template is changed, and then in both texts, so that they still match.
    // The JSON item below gets the full-width form too.
    if (v.rows != kWordRows && !tpl.empty()) {
      tpl = ReplaceString(tpl, "?", "？", true);
      content = ReplaceString(content, "?", "？", true);
    }
    json.StartObject().Key("itemId").Int(t.datIndex).Key("id").Int(t.id).Key("content").Text(content);
    json.Key("playUrl").Text(t.audio);
    if (v.item_wav_url) json.Key("itemWavUrl").Text("");
    json.Key("itemScore").Double(0.0);
    if (v.item_custom_pron) json.Key("customizedPron").Text(t.customizedPron);
    if (v.item_rec_time) json.Key("itemRecTime").Double(t.duration);
    json.EndObject();
    // Sums the closing entry as well when the list has one.
    total += t.duration;
    rows.push_back(v.rows == kWordRows ? WordRow(t)
                                       : ClauseRow(t, content, tpl, v.rows == kClauseRowsFormattedAnnotate, engine_ready));
  }
  json.EndArray().EndObject().EndObject();
  // The sum is capped at 190 and its fraction cut: three clauses of 4.9 give 14.7 and show as 14.
  // The limit is written as a double because std::min needs both arguments of one type.
  if (v.rows != kWordRows) page["RECORD_TIME"] << int(std::min(total, 190.0));
  kit::StorePageData(page, "LIST_XMLDATA", v.list_key, json.str());
  // The rows are moved, not copied, and must not be used after this line.
  page[v.rows == kWordRows ? "WORD_INFO" : "CLAUSE_INFO"] = std::move(rows);

  page["STAGESCORE"] << q.Text("score");
  page["STAGE_ID"] << q.Text("stageId");
  page["ACTIVITY_ID"] << q.Text("activityId");
  page["RESGROUP_ID"] << q.Text("resGroupId");
  if (v.unit_content) page["UNIT_CONTENT"] << q.Text("name");
  if (v.word_content) {
    // The flag is the reverse of what the number suggests: unit type 0 gives 1, any other type 0.
    // The joined texts are passed on for type 0 alone.
    page["UNIT_WORD_TYPE"] << (unit_type == 0 ? 1 : 0);
    page["UNIT_WORD_CONTENT"] << (unit_type == 0 ? words : "");
  }
  return page.process();
}

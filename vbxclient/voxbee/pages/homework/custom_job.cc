// Custom homework: the outer page says whether the task may still be answered; the inner frame
// builds one row per question of the unit's "data.xml" with its items and answer slots, filled
// with the user's last saved answers.
#include <map>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using homework::Bool;
using homework::Text;

// & " < > as character references, in that order.
std::string AttributeText(const std::string& text) {
  std::string out = ReplaceString(text, "&", "&amp;", true);
  out = ReplaceString(out, "\"", "&quot;", true);
  out = ReplaceString(out, "<", "&lt;", true);
  return ReplaceString(out, ">", "&gt;", true);
}

// A choice key in its normal form: decoded, upper-cased, blanks removed, full-width commas made
// plain, encoded again.
std::string NormalKey(const std::string& key) {
  std::string text = ToUpperAscii(kit::DecodeBase64Text(key));
  text = ReplaceString(text, " ", "", true);
  text = ReplaceString(text, "，", ",", true);
  std::string out(Base64EncodeLen(text.size()), '\0');
  const int n = Base64Encode(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  out.resize(n > 0 ? size_t(n - 1) : 0);
  return out;
}

constexpr const char* kTypeLabels[] = {"填空题", "单选题", "多选题", "对错题", "是非题"};

std::string AnswerRow(const pugi::xml_node& a, const std::string& qid, const std::map<std::string, std::string>& saved,
                      const std::map<std::string, std::string>& scores) {
  const std::string aid = kit::XmlText(a, "answerId");
  const int kind = kit::XmlInt(a, "answerType");
  std::string key = kit::XmlText(a, "answerKey");
  if (kind == 1 || kind == 2) key = NormalKey(key);
  std::string val;
  if (auto it = saved.find(qid + "@" + aid); it != saved.end()) {
    std::vector<std::string> parts = SplitString(it->second, "@", true);
    if (parts.size() == 2) val = parts[1];
  }
  std::string sc;
  if (auto it = scores.find(qid + "@" + aid); it != scores.end()) sc = it->second;
  std::string row = "<tr><td class=\"ans_title\" style=\"text-align:left; padding:5px;\">" +
                    kit::XmlText(a, "answerTitle") + "</td>";
  if (kind < 0 || kind > 4) return row + "</tr>";
  row += std::string("<td class=\"ans_type\">") + kTypeLabels[kind] + "</td>";
  const char* open = kind == 0   ? "<textarea class=\"_uInput\" data-qid=\""
                     : kind <= 2 ? "<input type=\"text\" class=\"_uInput\" data-qid=\""
                                 : "<select class=\"_uInput\" data-qid=\"";
  // The saved answer, key and score come from outside: escaped like the tip, so a quote cannot
  // end the attribute.
  row += std::string("<td class=\"ans_input\" style=\"text-align:left; padding:5px;\">") + open + AttributeText(qid) +
         "\" data-ansid=\"" + AttributeText(aid) + "\" data-val=\"" + AttributeText(val) + "\" data-key=\"" +
         AttributeText(key) + "\" data-type=\"0\" data-score=\"" + AttributeText(sc);
  if (kind == 0) {
    row += "\" rows=\"3\" style=\"width:100%;margin: 3px 0;\"></textarea></td>";
  } else if (kind <= 2) {
    row += "\" placeholder=\"" + AttributeText(kit::XmlText(a, "answerTip")) +
           "\" style=\"width:100%;margin: 3px 0;\"></input></td>";
  } else {
    row += "\" style=\"width:30%;margin: 3px 0;\">";
    row += kind == 3 ? "<option value=\"-1\">--请选择--</option><option value=\"1\">T</option><option "
                       "value=\"0\">F</option></select></td>"
                     : "<option value=\"-1\">--请选择--</option><option value=\"1\">&radic;</option><option "
                       "value=\"0\">&Chi;</option></select></td>";
  }
  return row + "</tr>";
}

std::string RenderOuter(const path::FsPath& template_path, const kit::Query& q) {
  tmpl::html_template page(template_path);
  page["_CALLER_"] << q.Text("caller");
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
  page["OBJ_ID"] << q.Text("objId");
  page["BOOK_ID"] << q.Text("bookId");
  page["LESSON_ID"] << q.Text("lessonId");
  int can_eval = 1;
  const int task_id = q.Int("objId");
  if (task_id > 0) {
    kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
      if (tasks.exists() && tasks.open("taskId == " + sql::intToStr(task_id)) && tasks.recordCount() > 0 &&
          Bool(tasks.getRecord(0), "isSubmit"))
        can_eval = 0;
    });
  }
  page["_CANEVAL_"] << can_eval;
  return page.process();
}

std::string RenderInner(const path::FsPath& template_path, const kit::Query& q) {
  tmpl::html_template page(template_path);
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
  page["OBJ_ID"] << q.Text("objId");
  page["BOOK_ID"] << q.Text("bookId");
  page["LESSON_ID"] << q.Text("lessonId");
  const int task_id = q.Int("objId");
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  homework::StoredResult stored;
  if (task_id > 0) stored = homework::ReadStoredResult(task_id, unit_id, unit_type);
  const std::string& uuid = stored.uuid;
  const std::string& send_data = stored.send_data;
  page["RESULT_SCORE"] << stored.score;
  page["RESULT_UUID"] << uuid;
  std::map<std::string, std::string> saved;
  if (!uuid.empty() && !send_data.empty()) {
    for (const std::string& piece : SplitString(send_data, "$", true)) {
      std::vector<std::string> f = SplitString(piece, "@", true);
      if (f.size() == 4) saved[f[0] + "@" + f[1]] = f[2] + "@" + f[3];
    }
  }
  if (!DirectoryExists(kit::UnitRootPath())) return page.process();
  const path::FsPath folder = kit::UnitPath(unit_type, unit_id);
  pugi::xml_document data;
  if (!kit::LoadXml(path::Join(folder, "data.xml"), data)) return page.process();
  int answers = 0;
  std::string ids;
  tmpl::loop loop;
  for (pugi::xml_node question : data.child("xml").child("questions").children("question")) {
    const std::string qid = kit::XmlText(question, "questionId");
    tmpl::row row;
    row["QUESTION_ID"] = qid;
    row["QUESTION_SCORE"] = kit::XmlText(question, "score");
    ids += ids.empty() ? qid : "," + qid;
    std::map<std::string, std::string> answer_scores;
    for (pugi::xml_node a : question.child("answers").children("answer"))
      answer_scores[qid + "@" + kit::XmlText(a, "answerId")] = kit::XmlText(a, "score");
    pugi::xml_document qdoc;
    // A question id that leaves the unit folder opens nothing.
    const path::FsPath qfolder = path::JoinFs(folder, qid);
    if (kit::IsInsideName(qid) && kit::LoadXml(path::Join(qfolder, "question.xml"), qdoc)) {
      const pugi::xml_node xml = qdoc.child("xml");
      const std::string page_path = kit::UnitPagePrefix(unit_type, unit_id) + qid + "/";
      std::string content, attachment, rows;
      for (pugi::xml_node item : xml.child("resource").children("item")) {
        const std::string url = kit::XmlText(item, "itemUrl");
        const int kind = kit::XmlInt(item, "itemType");
        if (!kit::IsInsideName(url)) continue;
        const path::FsPath local = path::JoinFs(qfolder, url);
        if (kind == 1) {
          std::string text;
          // A text resource is bounded as the unit's JSON is.
          if (FileExists(local) && ReadFileToString(local, text, kMaxJsonBytes) && !text.empty())
            content += "<div class=\"cnt_text\"><pre style=\"margin:0;\">" + text + "</pre></div>";
        } else if (kind == 2) {
          if (FileExists(local))
            content += "<div class=\"cnt_img\"><img src=\"" + page_path + url + "\"></img></div>";
        } else {
          const std::string wav = kit::WavBesideMp3(url);
          if (!wav.empty() && FileExists(path::JoinFs(qfolder, wav)))
            attachment += "<img class=\"cnt_mp3\" data-mp3=\"" + page_path + wav + "\" src=\"images/mp3_icon.png\"></img>";
        }
      }
      for (pugi::xml_node a : xml.child("answers").children("answer")) {
        ++answers;
        rows += AnswerRow(a, qid, saved, answer_scores);
      }
      row["QUESTION_CONTENT"] = content;
      row["QUESTION_ATTACHMENT"] = attachment;
      row["QUESTION_ANSWERS"] = rows;
    }
    loop.push_back(std::move(row));
  }
  page["RESULT_FILENO"] << answers;
  page["QUESTION_IDS"] << ids;
  page["QUESTION_INFO"] = std::move(loop);
  return page.process();
}

}  // namespace

std::string RenderCustomJob(const path::FsPath& template_path, const std::string& query, int inner) {
  const kit::Query q(query);
  return inner ? RenderInner(template_path, q) : RenderOuter(template_path, q);
}

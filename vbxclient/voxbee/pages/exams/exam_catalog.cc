// The listen-speak exam catalogue: the category list from the stored category reply, one
// category's sub-categories and papers from the stored paper list pages, and the history of sat
// papers asked of the school service while rendering.
#include <ctime>
#include <map>
#include <string>

#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/web/httpclient_listenSpeakExam.h"

namespace {

constexpr char kCategoryPage[] = "listenspeakexam_ifm.tpl?paramData=";

// A category entry's row: its name and address when they are of their kinds.
tmpl::row CategoryRow(const rapidjson::Value& entry, bool first, const char* suffix, std::string& address) {
  tmpl::row row;
  row["UNIT_CATEGORYLIST_CLASS"] = first ? "active" : "";
  if (kit::HasString(&entry, "name")) row["UNIT_CATEGORYLISTNAME"] = kit::String(&entry, "name");
  address.clear();
  if (reply::HasInt(&entry, "id")) {
    address = kCategoryPage + std::to_string(kit::Int(&entry, "id")) + suffix;
    row["UNIT_CATEGORYLIST_URL"] = address;
  }
  return row;
}

// The cells a paper row shares on the category and the history page.
tmpl::row PaperRow(const rapidjson::Value& paper, int unit_type) {
  const double score = kit::Number(&paper, "recentScore");
  const double full = kit::Number(&paper, "recentAllScore");
  tmpl::row row;
  row["UNIT_NAME"] = kit::String(&paper, "name");
  row["UNIT_TYPE"] = unit_type;
  row["UNIT_ID"] = kit::Int(&paper, "id");
  row["UNIT_IS_OPEN"] = 1;
  row["UNIT_ZIPFILE"] = kit::String(&paper, "zipUrl");
  row["UNIT_RECENTSCORE"] = kit::ScoreTextWholeEnds(score);
  row["UNIT_RECENTALLSCORE"] = kit::ScoreTextWholeEnds(full);
  row["UNIT_ALLSCORE_TYPE"] = ExamScoreClass(score * 100 / full);
  return row;
}

int PaperUnitType() { return kit::ExamUnitType(runner::CurUserGradeName()); }

}  // namespace

std::string ListenSpeakExamListPage::Render(const std::string&) {
  tmpl::html_template page(template_path);
  const std::string reply = runner::WithSharedCaches([](runner::SharedCaches& c) { return c.paperCategoryReply; });
  rapidjson::Document doc;
  kit::ParseJson(reply, doc);
  std::map<int, std::string> children;
  if (const rapidjson::Value* categories = kit::ArrayMember(&doc, "data")) {
    tmpl::loop rows;
    std::string address;
    for (rapidjson::SizeType i = 0; i < categories->Size(); ++i) {
      const rapidjson::Value& category = (*categories)[i];
      rows.push_back(CategoryRow(category, i == 0, "", address));
      if (i == 0 && !address.empty()) page["UNIT_CATEGORY0_URL"] << address;
      std::string text;
      const rapidjson::Value* list = kit::ArrayMember(&category, "children");
      if (list != nullptr && !list->Empty()) {
        text = "{\"children\":[";
        for (rapidjson::SizeType k = 0; k < list->Size(); ++k) text += (k ? "," : "") + kit::Compact(&(*list)[k]);
        text += "]}";
      }
      children.emplace(reply::HasInt(&category, "id") ? kit::Int(&category, "id") : 0, std::move(text));
    }
    page["UNIT_CATEGORYLIST_PARAM"] = std::move(rows);
    page["UNIT_CATEGORYLIST_CLASS_"] << "";
    page["UNIT_CATEGORYLISTNAME_"] << "训练记录";
    page["UNIT_CATEGORYLIST_URL_"] << "listenspeakexamhistory_ifm.tpl";
  }
  runner::WithSharedCaches([&](runner::SharedCaches& c) { c.categoryChildren = std::move(children); });
  return page.process();
}

std::string ListenSpeakExamIfmPage::Render(const std::string& query) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  bool have_children = false, found = false;
  std::string children_text;
  std::map<int, std::string> pages;
  runner::WithSharedCaches([&](runner::SharedCaches& c) {
    if (q.Empty("second")) c.paperListPages.clear();
    have_children = !c.categoryChildren.empty();
    auto it = c.categoryChildren.find(q.Int("paramData"));
    found = it != c.categoryChildren.end();
    if (found) children_text = it->second;
    pages = c.paperListPages;
  });
  page["UNIT_CATEGORY0_URL"] << "";
  page["UNIT_PARAMDATA"] << q.Text("paramData");
  page["UNIT_PARAMSECOND"] << q.Text("second");
  bool sub_categories = false;
  if (have_children) {
    tmpl::loop rows;
    rapidjson::Document doc;
    const rapidjson::Value* list = nullptr;
    if (found && kit::ParseJson(children_text, doc)) list = kit::ArrayMember(&doc, "children");
    if (list != nullptr) {
      sub_categories = !list->Empty();
      std::string address;
      for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
        rows.push_back(CategoryRow((*list)[i], i == 0, "&second=2", address));
        if (i == 0 && !address.empty()) page["UNIT_CATEGORY0_URL"] << address;
      }
    }
    page["UNIT_CATEGORYLIST_PARAM"] = std::move(rows);
  }
  page["UNIT_CATEGORYLIST_DISPLAY"] << (sub_categories ? "display:block" : "display:none");
  page["UNIT_CATEGORYLIST_DISPLAYTYPE"] << sub_categories;
  const int unit_type = PaperUnitType();
  tmpl::loop papers;
  for (const auto& [number, text] : pages) {
    kit::ReadListPage(
        text, [](const rapidjson::Value& r) { return kit::ArrayMember(reply::ObjectMember(&r, "data"), "dataList"); },
        [&](const rapidjson::Value& paper) {
          tmpl::row row = PaperRow(paper, unit_type);
          const int id = kit::Int(&paper, "id");
          const std::string saved = kit::String(&paper, "tempQuestionContent");
          const bool never_taken =
              kit::Number(&paper, "recentAllScore") == 0 && kit::Number(&paper, "recentScore") == 0 && saved.empty();
          row["UNIT_ZIPPARASEXT"] = DesDecryptFromHex(kit::String(&paper, "encryptKey"));
          row["UNIT_SUBMITEVALMODE"] = kit::Int(&paper, "submitEvalMode");
          row["UNIT_ZIP_STATUS"] =
              kit::DataJsonReadiness(unit_type, id, kit::LeadingInt64(kit::String(&paper, "version")));
          // The saved answers travel percent-encoded twice, byte for byte: the UTF-8 of the reply
          // reaches the paper page unchanged.
          row["UNIT_TEMPQUESTIONCONTENT"] =
              EncodeUriComponent(EncodeUriComponent(saved, TextCodePage::kUtf8), TextCodePage::kUtf8);
          row["UNIT_TEMPACTIONID"] = kit::Int(&paper, "tempActionId");
          row["UNIT_TEMP_STATUS"] = never_taken ? "" : saved.empty() ? "none_savetemp" : "already_savetemp";
          row["UNIT_NOTEST_STATUS"] = never_taken ? "none_test" : "";
          papers.push_back(std::move(row));
          return true;
        });
  }
  page["UNIT_INFO"] = std::move(papers);
  return page.process();
}

std::string ListenSpeakExamHistoryIfmPage::Render(const std::string&) {
  tmpl::html_template page(template_path);
  const int unit_type = PaperUnitType();
  tmpl::loop papers;
  kit::ReadServicePages<httpclient_getPaperHistoryList>(
      runner::ServerUrl(),
      [](httpclient_getPaperHistoryList& r, const std::string& stamp, int number) { r.setParams(stamp, number); },
      [](const rapidjson::Value& r) { return kit::ArrayMember(reply::ObjectMember(&r, "data"), "dataList"); },
      [&](const rapidjson::Value& paper) {
        tmpl::row row = PaperRow(paper, unit_type);
        const int id = kit::Int(&paper, "id");
        const int status = kit::Int(&paper, "evalStatus");
        row["UNIT_ZIP_STATUS"] = kit::FolderReadiness(unit_type, id);
        row["UNIT_EVALSTATUS"] = status;
        row["UNIT_EVALSTATUS_TYPE"] = status == 2;
        const std::time_t seconds = std::time_t(kit::Int64(&paper, "resultTime") / 1000);
        std::tm tm{};
        char text[32] = "";
        if (localtime_r(&seconds, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        row["UNIT_RESULT_TIME"] = text;
        row["UNIT_RESULT_ID"] = kit::Int(&paper, "resultId");
        papers.push_back(std::move(row));
        return true;
      });
  page["UNIT_INFO"] = std::move(papers);
  return page.process();
}

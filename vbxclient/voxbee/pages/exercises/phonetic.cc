// The phonetic unit pages: the unit's words from its "list.xml" with the neighbouring phonetic
// units of the lesson, and the single word with its neighbouring words.
#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/exercises/unit_steps.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/unit_maps.h"

namespace {

// One "item" of a phonetic unit.
struct Word {
  int id;
  std::string content;
  std::string phonogram;  // as read
  std::string annotate;
  std::string play_url;
  explicit Word(const pugi::xml_node& item)
      : id(kit::XmlInt(item, "itemId")),
        content(kit::XmlText(item, "content")),
        phonogram(kit::XmlText(item, "phonogram")),
        annotate(kit::XmlText(item, "annotate")),
        play_url(kit::XmlText(item, "playUrl")) {}
  // "null" and "无" mean none.
  std::string Phonogram() const { return phonogram == "null" || phonogram == "无" ? std::string() : phonogram; }
};

pugi::xml_object_range<pugi::xml_named_node_iterator> Items(const pugi::xml_document& doc) {
  return doc.child("xml").child("items").children("item");
}

// The phonetic units (type 0) before and after `unit_id` in the lesson of the book's catalog;
// false when the catalog read fails.
bool CatalogNeighbours(int book_id, int lesson_id, int unit_id, exercises::Neighbours& n) {
  return kit::Guarded([&] {
    sql::Table catalog = homework::UserTable(kit::OpenUserDatabase(), "vbx_phoneticcatalog", vbx_phoneticcatalog_fields);
    if (!catalog.open("bookId == " + std::to_string(book_id) + " AND isDel <> 1") || catalog.recordCount() == 0) return;
    rapidjson::Document lessons;
    if (!kit::ParseJson(homework::Text(catalog.getRecord(0), "lessonList"), lessons) || !lessons.IsArray()) return;
    int target = lesson_id;
    for (const rapidjson::Value& lesson : lessons.GetArray()) {
      const int id = kit::Int(&lesson, "lessonId");
      if (target == 0) target = id;
      const rapidjson::Value* units = kit::ArrayMember(&lesson, "unitList");
      if (id != target || units == nullptr) continue;
      n = {};
      bool found = false;
      for (const rapidjson::Value& u : units->GetArray()) {
        if (kit::Int(&u, "unitType") != 0) continue;
        const int uid = kit::Int(&u, "unitId");
        if (found) {
          n.next = uid;
          break;
        }
        if (uid == unit_id)
          found = true;
        else
          n.prev = uid;
      }
    }
  });
}

class PopPhoneticIfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override {
    const kit::Query q(query);
    tmpl::html_template page(template_path);
    page["SHOW_ANIMAL"] << exercises::ShowAnimal();
    page["EVAL_STATE"] << kit::EvalStateOrParam(q);
    for (const auto& [var, param] : {std::pair{"UNIT_ID", "unitId"}, {"UNIT_TYPE", "unitType"}, {"OBJ_ID", "objId"},
                                     {"BOOK_ID", "bookId"}, {"LESSON_ID", "lessonId"}})
      page[var] << q.Text(param);
    const int obj = q.Int("objId"), book = q.Int("bookId"), lesson = q.Int("lessonId");
    const int unit = q.Int("unitId"), type = q.Int("unitType");
    page["PRE_GO_HIDDEN"] << "go_hidden";
    page["PRE_GO_UNITID"] << 0;
    page["NEXT_GO_HIDDEN"] << "go_hidden";
    page["NEXT_GO_UNITID"] << 0;
    std::string send_dat;
    if (obj >= 1) {
      send_dat = exercises::TaskSendDat(obj);
    } else if (book >= 1 && runner::UserDatabase()->isOpen()) {
      exercises::Neighbours n;
      if (!CatalogNeighbours(book, lesson, unit, n)) return "";
      if (n.prev > 0 && runner::IsUnitZipFileReady(0, n.prev)) {
        page["PRE_GO_HIDDEN"] << "";
        page["PRE_GO_UNITID"] << n.prev;
      }
      if (n.next > 0 && runner::IsUnitZipFileReady(0, n.next)) {
        page["NEXT_GO_HIDDEN"] << "";
        page["NEXT_GO_UNITID"] << n.next;
      }
    }
    exercises::SetStoredResult(page, obj, unit, type, 1);
    page["OBJ_UNIT_SENDWAV"] << (obj >= 1 && send_dat == "Y" ? "Y" : "N");
    page["DISP_TITLE"] << "";
    page["LIST_XMLDATA"] << "{}";
    pugi::xml_document doc;
    if (!kit::LoadUnitXml(type, unit, doc)) return page.process();
    const pugi::xml_node xml = doc.child("xml");
    page["DISP_TITLE"] << kit::XmlText(xml, "lessonNo") + "-" + kit::XmlText(xml, "lessonName") + " [" +
                              kit::XmlText(xml, "unitName") + "]";
    const std::string base = kit::UnitPagePrefix(type, unit);
    kit::JsonWriter json;
    json.StartObject().Key("xml").StartObject().Key("unitId").Int(unit).Key("data").Text(kit::XmlText(xml, "data"));
    json.Key("items").StartArray();
    tmpl::loop rows;
    for (const pugi::xml_node& item : Items(doc)) {
      const Word w(item);
      json.StartObject().Key("itemId").Int(w.id).Key("playUrl").Text(base + w.play_url);
      json.Key("itemWavUrl").Text("").Key("itemScore").Double(0.0).EndObject();
      tmpl::row r;
      r["WORD_ID"] = w.id;
      r["WORD_CONTENT"] = w.content;
      r["WORD_PHONOGRAM"] = w.Phonogram();
      r["WORD_ANNOTATE"] = w.annotate;
      r["LINE_STYLE"] = w.content.size() < 35 ? "lh_style1" : "lh_style2";
      r["WORD_STYLE"] = w.phonogram.size() < 14 ? "b_style1" : "b_style2";
      rows.push_back(std::move(r));
    }
    json.EndArray().EndObject().EndObject();
    kit::StorePageData(page, "LIST_XMLDATA", "LIST_XMLDATA353", json.str());
    page["WORD_INFO"] = std::move(rows);
    return page.process();
  }
};

class PopPhoneticLevel2IfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override {
    const kit::Query q(query);
    tmpl::html_template page(template_path);
    page["SHOW_ANIMAL"] << exercises::ShowAnimal();
    page["EVAL_STATE"] << kit::EvalStateOrParam(q);
    page["UNIT_ID"] << q.Text("unitId");
    page["UNIT_TYPE"] << q.Text("unitType");
    page["WORD_ID"] << q.Text("wId");
    const int word = q.Int("wId"), unit = q.Int("unitId"), type = q.Int("unitType");
    int prev = -1, next = -1;
    pugi::xml_document doc;
    if (kit::LoadUnitXml(type, unit, doc)) {
      const std::string data = kit::XmlText(doc.child("xml"), "data");
      bool found = false;
      for (const pugi::xml_node& item : Items(doc)) {
        const Word w(item);
        if (found) {
          next = w.id;
          break;
        }
        if (w.id != word) {
          prev = w.id;
          continue;
        }
        found = true;
        page["WORD_ID"] << w.id;
        page["WORD_CONTENT"] << w.content;
        page["WORD_PHONOGRAM"] << w.Phonogram();
        page["WORD_ANNOTATE"] << w.annotate;
        page["WORD_PLAYURL"] << kit::UnitPagePrefix(type, unit) + w.play_url;
        page["XML_DATA"] << data;
      }
    }
    exercises::Found f;
    f.prev = prev;
    f.next = next;
    exercises::SetEntryNeighbours(page, f, "PRE_GO_WORDID", "NEXT_GO_WORDID");
    return page.process();
  }
};

}  // namespace

std::unique_ptr<PageHandler> MakePopPhoneticIfmPage(const path::FsPath& p) {
  return std::make_unique<PopPhoneticIfmPage>(p);
}
std::unique_ptr<PageHandler> MakePopPhoneticLevel2IfmPage(const path::FsPath& p) {
  return std::make_unique<PopPhoneticLevel2IfmPage>(p);
}

// The phonics pages: the card, game and sentence exercises' items from the unit's "list.xml" as
// page data (one body, a row each), and the lesson pages with the lesson's number from the
// user's phonics catalog (the video page adds the unit's title and video).
#include <numeric>
#include <random>

#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

enum Kind { kCard, kGame, kSentence };

struct DataPage {
  const char* key;
  Kind kind;
};
constexpr DataPage kDataPages[] = {
    {"LIST_XMLDATA132", kCard},
    {"LIST_XMLDATA195", kGame},
    {"LIST_XMLDATA156", kSentence},
};

// A file name with its extension replaced by ".wav", under the unit's address.
std::string WavAddress(const std::string& base, const std::string& name) {
  const size_t dot = name.rfind('.');
  return base + (dot == std::string::npos ? name : name.substr(0, dot)) + ".wav";
}

// A picture name with an extension goes under the unit's address; any other stays as it is.
std::string ImageAddress(const std::string& base, const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot + 1 < name.size() ? base + name : name;
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) out += (i ? " " : "") + pieces[i];
  return out;
}

// Positions 0 to n-1 in a random order.
std::vector<size_t> Shuffled(size_t n, std::mt19937& generator) {
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  for (size_t i = 1; i < n; ++i) std::swap(order[i], order[std::uniform_int_distribution<size_t>(0, i)(generator)]);
  return order;
}

// One entry's object; false when a game entry's choices and their audio do not pair up.
bool WriteEntry(kit::JsonWriter& json, const pugi::xml_node& item, Kind kind, const std::string& base,
                std::mt19937& generator) {
  const std::string play_url = WavAddress(base, kit::XmlText(item, "playUrl"));
  const std::vector<std::string> words = SplitString(kit::XmlText(item, "choices"), " ", false);
  std::vector<std::string> choices, audios;
  if (kind == kGame) {
    const std::vector<std::string> wavs = SplitString(kit::XmlText(item, "choiceWavs"), " ", false);
    if (wavs.size() != words.size()) return false;
    // A choice and its audio keep one order.
    for (size_t p : Shuffled(words.size(), generator)) {
      choices.push_back(words[p]);
      audios.push_back(WavAddress(base, wavs[p]));
    }
  } else if (kind == kSentence) {
    for (size_t p : Shuffled(words.size(), generator)) choices.push_back(words[p]);
  }
  json.StartObject().Key("sid").Int(kit::XmlInt(item, "sid")).Key("content").Text(kit::XmlText(item, "content"));
  if (kind == kSentence) {
    json.Key("choices").Text(Join(choices)).Key("playUrl").Text(play_url);
  } else {
    json.Key("image").Text(ImageAddress(base, kit::XmlText(item, "image"))).Key("playUrl").Text(play_url);
    if (kind == kGame) json.Key("choices").Text(Join(choices)).Key("choiceAudios").Text(Join(audios));
  }
  json.EndObject();
  return true;
}

// Catalog lesson numbers; false when the catalog read fails.
bool SetLessonNumber(tmpl::html_template& page, const kit::Query& q) {
  return kit::Guarded([&] {
    sql::Database* db = runner::UserDatabase();
    if (!db->isOpen()) return;
    const int book = q.Int("bookId"), lesson = q.Int("lessonId");
    page["BOOK_ID"] << book;
    page["LESSON_ID"] << lesson;
    page["LESSON_NO"] << "";
    if (book <= 0 || lesson <= 0) return;
    sql::Table catalog = homework::UserTable(db, "vbx_phonicscatalog", vbx_phonicscatalog_fields);
    if (!catalog.open("bookId == " + std::to_string(book) + " AND isDel <> 1") || catalog.recordCount() == 0) return;
    rapidjson::Document lessons;
    if (!kit::ParseJson(homework::Text(catalog.getRecord(0), "lessonList"), lessons) || !lessons.IsArray()) return;
    // The last lesson of the id decides.
    for (const rapidjson::Value& l : lessons.GetArray())
      if (kit::Int(&l, "lessonId") == lesson) page["LESSON_NO"] << kit::String(&l, "lessonNo");
  });
}

}  // namespace

std::string RenderPhonicsData(const path::FsPath& template_path, const std::string& query, int variant) {
  const DataPage& row = kDataPages[variant];
  const kit::Query q(query);
  const int unit = q.Int("unitId"), type = q.Int("unitType");
  tmpl::html_template page(template_path);
  pugi::xml_document doc;
  if (!kit::LoadUnitXml(type, unit, doc)) return page.process();
  const std::string base = kit::UnitPagePrefix(type, unit);
  const pugi::xml_node xml = doc.child("xml");
  kit::JsonWriter json;
  json.StartObject().Key("partId").Int(unit).Key("partName").Text(kit::XmlText(xml, "unitName"));
  json.Key("grade").Text("*").Key("unitType").Int(type);
  if (row.kind == kCard)
    json.Key("layoutType").Int(0);
  else
    json.Key("content").Text("");
  json.Key("items").StartArray();
  // A generator of the render's own.
  std::mt19937 generator{std::random_device{}()};
  for (const pugi::xml_node& item : xml.child("items").children("item")) WriteEntry(json, item, row.kind, base, generator);
  json.EndArray().EndObject();
  kit::StorePageData(page, "LIST_XMLDATA", row.key, ReplaceString(json.str(), "'", "&#39", true));
  return page.process();
}

std::string RenderPhonicsLesson(const path::FsPath& template_path, const std::string& query, int video) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  std::string title, address;
  if (video) {
    const int unit = q.Int("unitId"), type = q.Int("unitType");
    pugi::xml_document doc;
    if (kit::LoadUnitXml(type, unit, doc)) {
      title = kit::XmlText(doc.child("xml"), "unitName");
      address = kit::UnitAppPrefix(type, unit) + kit::XmlText(doc.child("xml"), "playUrl");
    }
  }
  if (!SetLessonNumber(page, q)) return "";
  page["_CALLER_"] << q.Text("caller");
  if (video) {
    page["PLAY_URL"] << address;
    page["UNIT_TITLE"] << title;
  } else {
    page["UNIT_ID"] << q.Text("unitId");
    page["UNIT_TYPE"] << q.Text("unitType");
  }
  return page.process();
}

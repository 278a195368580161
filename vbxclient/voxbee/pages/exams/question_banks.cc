// The question banks (grammar, vocabulary, listening): the item lists ten at a time by grade, tag
// and use, and the one-item tests with their audio. One body per page kind, driven by a bank row.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/service_request.h"

namespace {

// Serves three question banks with three page classes: a paged item list, a one-item test and a
// tag tree, each driven by a constant Bank row that names its tables and switches its variations
// on. The list and tree pages start from the user's grade, pick the libraries that serve it and
// read the tag scheme from the catalogue; the test page goes straight to one item by id. Item
// texts come from XML files under the unit root, found through the item's record. The list and
// test pages share LoadItem and the option helpers, and the tree's tagName values have the form
// that the list's tag filter compares.
struct Bank {
  const char* catalog;
  const sql::Field* catalog_fields;
  const char* items;
  const sql::Field* item_fields;
  bool picture_options;     // an inline picture option is shown as its picture
  bool explanation;         // LIBITEM_ANSWERTIP
  const char* audio_folder;  // null: no audio
  bool empty_audio_blank;   // no itemMp3: empty audio addresses
};

// The bank rows are template arguments of the Make templates below and the pages keep references
// to them, so they need static storage.
constexpr Bank kGrammar{"vbx_grammarLibCatalog", vbx_grammarLibCatalog_fields, "vbx_grammarLibItem",
                        vbx_grammarLibItem_fields, false, true, nullptr, false};
// The one bank with picture options, and the one whose audio addresses are left blank when the
// item has no itemMp3.
constexpr Bank kLexicon{"vbx_lexiconLibCatalog", vbx_lexiconLibCatalog_fields, "vbx_lexiconLibItem",
                        vbx_lexiconLibItem_fields, true, false, "LexiconLib", true};
constexpr Bank kListen{"vbx_listenLibCatalog", vbx_listenLibCatalog_fields, "vbx_listenLibItem",
                       vbx_listenLibItem_fields, false, false, "ListenLib", false};

// Line breaks stored as the texts "\r\n" and "\n" shown as <br>.
std::string Breaks(const std::string& text) {
  // The patterns are the visible characters backslash, r, backslash, n, not real control
  // characters. The longer one goes first: replacing "\n" first would turn a stored "\r\n" into
  // "\r<br>" and leave a stray "\r" in the text.
  return ReplaceString(ReplaceString(text, "\\r\\n", "<br>", true), "\\n", "<br>", true);
}

// The prefix is 11 characters long, so the prefix alone with nothing after it does not count as a
// picture.
bool IsInlinePicture(const std::string& text) { return text.size() > 11 && text.starts_with("data:image/"); }

// The picture option: its value, then the picture with its address as a quoted attribute.
std::string PictureOption(const std::string& text, const std::string& value) {
  // A double quote in the address would end the src attribute early, hence the &quot;.
  return "<span>" + value + "&nbsp;</span><img style=\"margin:0;\" src=\"" + ReplaceString(text, "\"", "&quot;", true) +
         "\"></img>";
}

// The item's content file under unit_zip_dl; false (nothing loaded) when it is missing, lies
// outside the folder or does not hold "xml".
bool LoadItem(const sql::Record* item, pugi::xml_document& doc, bool& exists) {
  const std::string name = homework::Text(item, "itemCnt");
  const path::FsPath file = path::JoinFs(kit::UnitRootPath(), name);
  // exists is reported apart from the result: a file that is there but cannot be parsed gives
  // exists true and a false return, which the list page shows differently from a missing file. The
  // name is checked before the disk is touched.
  exists = kit::IsInsideName(name) && FileExists(file);
  return exists && kit::LoadXml(file, doc) && doc.child("xml");
}

sql::Table SysTable(const char* name, const sql::Field* fields) {
  return sql::Table(runner::SysDatabase()->getHandle(), name, fields);
}

// A library serves the grade when it has its libXml_old and the grade is one of its gradRange.
bool Serves(const sql::Record* r, const std::string& grade) {
  if (homework::Text(r, "libXml_old").empty()) return false;
  // Pieces are compared whole, so a range of "10,11" serves "11" but not "1".
  for (const std::string& piece : SplitString(homework::Text(r, "gradRange"), ",", false))
    if (piece == grade) return true;
  return false;
}

// The tag paths of a scheme, in its order; none when it is no JSON array.
std::vector<std::string> SchemeNames(const std::string& scheme) {
  std::vector<std::string> names;
  rapidjson::Document doc;
  if (!kit::ParseJson(scheme, doc) || !doc.IsArray()) return names;
  // Entries without a string "name" are skipped, so [{"name":"A@B"},{"x":1}] gives just "A@B".
  for (const rapidjson::Value& entry : doc.GetArray())
    if (kit::HasString(&entry, "name")) names.push_back(kit::String(&entry, "name"));
  return names;
}

// The list and tree pages read nothing from the catalogue when this is empty.
std::string GradeCode() { return kit::GradeKey(runner::CurUserGradeName()); }

class BankListPage : public PageHandler {
 public:
  BankListPage(path::FsPath template_path, const Bank& bank) : PageHandler(std::move(template_path)), bank_(bank) {}

  std::string Render(const std::string& query) override {
    const kit::Query q(query);
    // A page number of zero or below becomes 1, which keeps the offset below from going negative.
    const int page_no = std::max(1, q.Int("page"));
    const int filter = q.Int("filterHasUsed");
    // Decoded for matching against the scheme only; FILTER_TAGNAME further down returns the
    // parameter as it was received.
    const std::string tag = q.Empty("tagName") ? std::string() : q.Base64("tagName");
    tmpl::html_template page(template_path);
    bool next = false;
    // The result of Guarded is not used: when the read stops early, the pager and filter values
    // below are still written and the page is returned.
    kit::Guarded([&] {
      const std::string grade = GradeCode();
      if (grade.empty()) return;
      std::string scheme, libraries;
      sql::Table catalog = SysTable(bank_.catalog, bank_.catalog_fields);
      catalog.open();
      for (int i = 0; i < catalog.recordCount(); ++i) {
        const sql::Record* r = catalog.getRecord(i);
        if (r == nullptr || !Serves(r, grade)) continue;
        // Items are taken from all libraries that serve the grade, but the tags come from one
        // scheme, the first that is not empty.
        if (scheme.empty()) scheme = homework::Text(r, "tagScheme");
        libraries += (libraries.empty() ? "" : ",") + sql::intToStr(homework::Int64(r, "libId"));
      }
      tmpl::loop rows;
      if (!libraries.empty()) {
        // Only items whose itemCnt equals itemCnt_old are listed; a NULL in either column leaves
        // the item out.
        std::string where = "libId in(" + libraries + ") AND itemCnt = itemCnt_old";
        const std::string tags = TagList(scheme, tag);
        if (!tags.empty()) where += " AND itemTags in(" + tags + ")";
        if (filter > 0) where += " AND hitCount=0";
        std::string statement = "select * from " + std::string(bank_.items) + " where " + where;
        // The order clause has to be added before the limit, as SQL requires. With it the items
        // with the lowest hitCount come first.
        if (runner::UserModuleMask("M_07") > 0) statement += " order by hitCount ASC";
        // Eleven records are asked for and ten shown; the eleventh only tells that a next page
        // exists. Page 3 reads from offset 20, and if 11 records come back the next button is
        // enabled. The cast widens before the multiplication, so a page number near the int
        // maximum does not overflow.
        statement += " limit 11 offset " + sql::intToStr(int64_t(page_no - 1) * 10);
        sql::Table items = SysTable(bank_.items, bank_.item_fields);
        items.query(statement);
        next = items.recordCount() > 10;
        for (int i = 0; i < items.recordCount() && i < 10; ++i) {
          const sql::Record* item = items.getRecord(i);
          if (item == nullptr) continue;
          tmpl::row row;
          bool exists = false;
          pugi::xml_document doc;
          const bool loaded = LoadItem(item, doc, exists);
          // Three outcomes: a missing file leaves LIBITEM_CONTENT unset, a file that cannot be
          // read passes a null node and shows the tag title alone, and a loaded file shows
          // everything. DATA_ITEMID is set in each case.
          if (exists) row["LIBITEM_CONTENT"] = Fragment(item, loaded ? doc.child("xml") : pugi::xml_node());
          row["DATA_ITEMID"] = homework::Int64(item, "_ID");
          rows.push_back(std::move(row));
        }
      }
      page["LIBITEM_INFO"] = std::move(rows);
    });
    page["CUR_PAGENO"] << page_no;
    page["FILTER_USEDITEM"] << filter;
    page["FILTER_TAGNAME"] << q.Text("tagName");
    page["CLS_PB"] << (page_no == 1 ? "p_cls_disable" : "p_cls_enable");
    page["CLS_PN"] << (next ? "p_cls_enable" : "p_cls_disable");
    return page.process();
  }

 private:
  // The scheme's names that are the tag or lie below it, as SQL literals.
  static std::string TagList(const std::string& scheme, const std::string& tag) {
    // An empty result means that the caller adds no tag condition.
    if (scheme.empty() || tag.empty()) return {};
    std::string list;
    for (const std::string& name : SchemeNames(scheme)) {
      // The "@" keeps siblings with a common beginning apart: the tag "A" takes "A" and "A@B" but
      // not "AB", giving 'A','A@B'.
      if (name != tag && !name.starts_with(tag + "@")) continue;
      list += (list.empty() ? "'" : ",'") + sql::escapeQuotes(name) + "'";
    }
    return list;
  }
  std::string Fragment(const sql::Record* item, const pugi::xml_node& xml) const {
    // Tag levels are shown with slashes, so "A@B" reads "[A/B]".
    std::string out = "<div class=\"tagTitle\">[" + ReplaceString(homework::Text(item, "itemTags"), "@", "/", true) +
                      "]</div>";
    if (!xml) return out;
    out += "<div class=\"itemTitle\"><pre style=\"margin:0;\">" + Breaks(kit::XmlText(xml, "content")) + "</pre></div>";
    for (pugi::xml_node option : xml.child("options").children("option")) {
      const std::string text = Breaks(kit::XmlText(option, "text"));
      // Banks without picture_options show such a text as it stands. The option's value is shown
      // only beside a picture.
      if (bank_.picture_options && IsInlinePicture(text))
        out += "<div class=\"itemOption\">" + PictureOption(text, kit::XmlText(option, "value")) + "</div>";
      else
        out += "<div class=\"itemOption\"><pre style=\"margin:0;\">" + text + "</pre></div>";
    }
    return out;
  }

  const Bank& bank_;
};

class BankTestPage : public PageHandler {
 public:
  BankTestPage(path::FsPath template_path, const Bank& bank) : PageHandler(std::move(template_path)), bank_(bank) {}

  std::string Render(const std::string& query) override {
    const kit::Query q(query);
    const int item_id = q.Int("libItemID");
    tmpl::html_template page(template_path);
    page["LIBITEM_ID"] << item_id;
    // Filled inside the lambda but handed to the page after it, so LIBITEM_OPTION is set, if only
    // to an empty loop, even when the item is not found.
    tmpl::loop options;
    kit::Guarded([&] {
      sql::Table items = SysTable(bank_.items, bank_.item_fields);
      if (!items.open("_ID=" + sql::intToStr(item_id)) || items.recordCount() == 0) return;
      sql::Record* item = items.getRecord(0);
      if (item == nullptr) return;
      page["LIB_ID"] << homework::Int64(item, "libId");
      page["BOOK_ID"] << homework::Int64(item, "bookId");
      // Done before the content file is loaded, so the audio values are written even when LoadItem
      // fails and the lambda returns.
      if (bank_.audio_folder != nullptr) Audio(page, items, item);
      bool exists = false;
      pugi::xml_document doc;
      if (!LoadItem(item, doc, exists)) return;
      const pugi::xml_node xml = doc.child("xml");
      page["LIBITEM_ANSWER"] << kit::XmlText(xml, "answer");
      if (bank_.explanation) {
        const std::string analysis = kit::XmlText(xml, "analysis");
        // An empty analysis is replaced by a fixed text so that the answer tip is never blank.
        page["LIBITEM_ANSWERTIP"] << (analysis.empty() ? std::string("(无)") : analysis);
      }
      page["LIBITEM_CONTENT"] << Breaks(kit::XmlText(xml, "content"));
      for (pugi::xml_node option : xml.child("options").children("option")) {
        const std::string text = Breaks(kit::XmlText(option, "text"));
        const std::string value = kit::XmlText(option, "value");
        tmpl::row row;
        // Without picture options the text goes to the template bare; with them the markup is
        // built here, since a picture and a text need different elements.
        if (!bank_.picture_options)
          row["LIBITEM_TEXT"] = text;
        else
          row["LIBITEM_TEXT"] =
              IsInlinePicture(text) ? PictureOption(text, value) : "<pre style=\"margin:0;\">" + text + "</pre>";
        row["LIBITEM_VALUE"] = value;
        options.push_back(std::move(row));
      }
    });
    page["LIBITEM_OPTION"] = std::move(options);
    return page.process();
  }

 private:
  // The audio addresses and whether the local WAV copy exists; the first sight of a copy for the
  // current itemMp3 is written back as itemMp3_old.
  void Audio(tmpl::html_template& page, sql::Table& items, sql::Record* item) const {
    const std::string mp3 = homework::Text(item, "itemMp3");
    std::string name = GetFileNameFromPath(mp3);
    // From here on name is the local copy's name, while mp3 keeps the stored path. The download
    // address is built from mp3 and the play address from name, so the two can end in different
    // file names.
    if (const std::string wav = kit::WavBesideMp3(name); !wav.empty()) name = wav;
    const std::string lib = sql::intToStr(homework::Int64(item, "libId"));
    const std::string book = sql::intToStr(homework::Int64(item, "bookId"));
    // For library 3 and book 12 of the lexicon bank the copy is looked for in LexiconLib/3/12/mp3
    // under the unit root. The play address repeats the same folders, so the two must be changed
    // together.
    const path::FsPath local = path::Join(kit::UnitRootPath(), {bank_.audio_folder, lib, book, "mp3"});
    const bool blank = bank_.empty_audio_blank && mp3.empty();
    page["MP3_DOWNLOADURL"] << (blank ? std::string() : JoinUrl(runner::ResourceHost(), mp3));
    page["MP3_PLAYURL"] << (blank ? std::string()
                                  : "../" + std::string(kit::kUnitRoot) + "/" + bank_.audio_folder + "/" + lib + "/" +
                                        book + "/mp3/" + name);
    // A name that is empty or leaves the folder names no copy.
    const bool present = kit::IsInsideName(name) && FileExists(path::JoinFs(local, name));
    const std::string old = homework::Text(item, "itemMp3_old");
    // Once written, itemMp3_old equals itemMp3 and later renderings skip the update. With no copy
    // present nothing is written, and the record stays as it was.
    if ((old.empty() || old != mp3) && present) {
      item->setString("itemMp3_old", mp3);
      items.updateRecord(item);
    }
    page["MP3_FILE_STATUS"] << (present ? 1 : 0);
  }

  const Bank& bank_;
};

// The bank's tags as a tree of nodes: a node is shared with the path just before while the pieces
// agree from the top; 100 levels at most.
class BankTreePage : public PageHandler {
 public:
  BankTreePage(path::FsPath template_path, const Bank& bank) : PageHandler(std::move(template_path)), bank_(bank) {}

  std::string Render(const std::string&) override {
    tmpl::html_template page(template_path);
    kit::JsonWriter nodes;
    // The array is opened before the guarded part and closed after it, so an early return for a
    // missing grade or scheme still yields "[]".
    nodes.StartArray();
    kit::Guarded([&] {
      const std::string grade = GradeCode();
      if (grade.empty()) return;
      sql::Table catalog = SysTable(bank_.catalog, bank_.catalog_fields);
      catalog.open();
      std::string scheme;
      for (int i = 0; i < catalog.recordCount(); ++i) {
        const sql::Record* r = catalog.getRecord(i);
        if (r == nullptr || !Serves(r, grade)) continue;
        // Takes the scheme of the first serving library and looks no further, even when that
        // scheme is empty; the list page instead goes on to the first one that is not empty.
        scheme = homework::Text(r, "tagScheme");
        break;
      }
      if (scheme.empty()) return;
      constexpr size_t kLevels = 100;
      // levels[k] holds the id of the latest node at depth k. It lives outside the path loop
      // because shared nodes are not written again and their children still need the parent's id.
      int levels[kLevels] = {};
      int counter = 0;
      std::vector<std::string> previous;
      for (const std::string& tag_path : SchemeNames(scheme)) {
        const std::vector<std::string> pieces = SplitString(tag_path, "@", false);
        std::string running;
        bool shared = true;
        // Traced for the paths "A@B", "A@C", "D": A gets id 1 under 0, B gets 2 under 1; then A is
        // shared and C gets 3 under 1; D gets 4 under 0. With the order "A@B", "D", "A@C" a second
        // A node would be written, since only neighbouring paths are compared.
        for (size_t k = 0; k < pieces.size() && k < kLevels; ++k) {
          // Must come before the continue below, so that shared levels also enter the path: C
          // above has the tagName "A@C", not "C".
          running += (k == 0 ? "" : "@") + pieces[k];
          // Once a piece differs, sharing stays off for the rest of the path. After "A@B", the B
          // of "X@B" is a new node although its text agrees.
          shared = shared && k < previous.size() && previous[k] == pieces[k];
          if (shared) continue;
          // Ids start at 1, which leaves 0 free as the parent of the top level. The parent's entry
          // is current by now, as the level above was either shared or written just before.
          levels[k] = ++counter;
          nodes.StartObject().Key("id").Int(counter).Key("pId").Int(k == 0 ? 0 : levels[k - 1]);
          nodes.Key("name").Text(pieces[k]).Key("tagName").Text(running).EndObject();
        }
        previous = pieces;
      }
    });
    nodes.EndArray();
    kit::StorePageData(page, "JSON_ZNODES", "JSON_ZNODES_213", nodes.str(), "[]");
    return page.process();
  }

 private:
  const Bank& bank_;
};

// The reference parameter binds the bank at compile time, which gives each bank a factory with the
// plain signature declared in the header.
template <const Bank& B>
std::unique_ptr<PageHandler> MakeTree(const path::FsPath& p) {
  return std::make_unique<BankTreePage>(p, B);
}
template <const Bank& B>
std::unique_ptr<PageHandler> MakeList(const path::FsPath& p) {
  return std::make_unique<BankListPage>(p, B);
}
template <const Bank& B>
std::unique_ptr<PageHandler> MakeTest(const path::FsPath& p) {
  return std::make_unique<BankTestPage>(p, B);
}

}  // namespace

std::unique_ptr<PageHandler> MakeGrammarLibListIfmPage(const path::FsPath& p) { return MakeList<kGrammar>(p); }
std::unique_ptr<PageHandler> MakeLexionLibListIfmPage(const path::FsPath& p) { return MakeList<kLexicon>(p); }
std::unique_ptr<PageHandler> MakeListenLibListIfmPage(const path::FsPath& p) { return MakeList<kListen>(p); }
std::unique_ptr<PageHandler> MakePopGrammarTestPage(const path::FsPath& p) { return MakeTest<kGrammar>(p); }
std::unique_ptr<PageHandler> MakePopLexionTestPage(const path::FsPath& p) { return MakeTest<kLexicon>(p); }
std::unique_ptr<PageHandler> MakePopListenTestPage(const path::FsPath& p) { return MakeTest<kListen>(p); }
std::unique_ptr<PageHandler> MakeGrammarLibListPage(const path::FsPath& p) { return MakeTree<kGrammar>(p); }
std::unique_ptr<PageHandler> MakeLexionLibListPage(const path::FsPath& p) { return MakeTree<kLexicon>(p); }
std::unique_ptr<PageHandler> MakeListenLibListPage(const path::FsPath& p) { return MakeTree<kListen>(p); }

// The play list page: the entries of one of the user's play lists whose unit the runner knows and
// whose audio lies in the unit's package, as page data.
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// The label of an entry type: word audio, text audio, none.
const char* Label(int type) { return type == 0 ? "[单词]" : type == 1 ? "[课文]" : ""; }

class PopPlaylistPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override {
    const kit::Query q(query);
    tmpl::html_template page(template_path);
    page["_CALLER_"] << q.Text("caller");
    const std::string& id = q.Text("playListId");
    if (id.empty()) return page.process();
    kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table lists = homework::UserTable(db, "vbx_playlist", vbx_playlist_fields);
      // The id is bound, never written into the statement.
      const sql::Param key[] = {std::string_view(id)};
      if (!lists.exists() || !lists.openBound("playListId == ?", key) || lists.recordCount() == 0) return;
      page["PLAYLIST_ID"] << id;
      page["PLAYLIST_NAME"] << homework::Text(lists.getRecord(0), "playListName");
      sql::Table entries = homework::UserTable(db, "vbx_playwavlist", vbx_playwavlist_fields);
      if (!entries.exists() || !entries.openBound("playListId == ?", key)) return;
      kit::JsonWriter json;
      json.StartArray();
      for (int i = 0; i < entries.recordCount(); ++i) {
        const sql::Record* r = entries.getRecord(i);
        const int unit = homework::Int32(r, "unitId"), type = homework::Int32(r, "type");
        const std::string wav = homework::Text(r, "wavUrl");  // GBK, as the runner keeps it
        std::string name, content;
        if (!runner::GetUnitTypeContent(unit, type, name, content)) continue;
        if (!FileExists(path::Join(kit::UnitPath(type, unit), wav))) continue;
        json.StartObject().Key("title").Text(Label(type) + name + "-" + content).Key("artist").Text("");
        json.Key("wav").Text(kit::UnitPagePrefix(type, unit) + codepage::AnsiToUtf8(wav));
        json.Key("keyId").Text(std::to_string(homework::Int64(r, "_ID"))).EndObject();
      }
      json.EndArray();
      kit::StorePageData(page, "PLAYLIST_DATAS", "PLAYLIST_DATAS149", json.str());
    });
    return page.process();
  }
};

}  // namespace

std::unique_ptr<PageHandler> MakePopPlaylistPage(const path::FsPath& p) { return std::make_unique<PopPlaylistPage>(p); }

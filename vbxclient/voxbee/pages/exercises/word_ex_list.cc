// The word-exercise list page: the start page of a prepared word-exercise unit of the catalog.
#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/pages/exercises/exercise_pages.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// The first element of the array whose integer member `name` is `value`; null when none.
const rapidjson::Value* FirstWith(const rapidjson::Value* array, const char* name, int value) {
  if (array == nullptr || !array->IsArray()) return nullptr;
  for (const rapidjson::Value& e : array->GetArray())
    if (e.IsObject() && kit::Int(&e, name) == value) return &e;
  return nullptr;
}

// The start page of the unit, or "about:blank".
std::string IndexUrl(int book, int lesson, int unit) {
  std::string url = "about:blank";
  kit::Guarded([&] {
    sql::Table books(runner::SysDatabase()->getHandle(), "vbx_wordExBookCatalog", vbx_wordExBookCatalog_fields);
    if (!books.open("bookId == " + std::to_string(book)) || books.recordCount() == 0) return;
    const std::string lessons_text = runner_rows::Text(books.getRecord(0), "lessonList");
    rapidjson::Document lessons;
    if (lessons_text.empty() || !kit::ParseJson(lessons_text, lessons) || !lessons.IsArray()) return;
    const rapidjson::Value* l = FirstWith(&lessons, "lessonNo", lesson);
    const rapidjson::Value* u = l ? FirstWith(kit::ArrayMember(l, "unitList"), "unitNo", unit) : nullptr;
    if (u == nullptr) return;
    std::string folder = kit::String(u, "zipFile");
    if (folder.size() > 4 &&
        (folder.find(".zip") != std::string::npos || folder.find(".ZIP") != std::string::npos))
      folder.resize(folder.size() - 4);
    // A catalog path that leaves the package folder opens nothing.
    if (!kit::IsInsideName(folder)) return;
    folder = ReplaceString(folder, "\\", "/", true);
    if (FileExists(path::Join(runner::AppFolder(), {"unit_zip_dl", folder, "__vbx__"})))
      url = "../unit_zip_dl/" + folder + "/index.html";
  });
  return url;
}

class WordExListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override {
    const kit::Query q(query);
    const std::string url = IndexUrl(q.Int("bookId"), q.Int("lessonId"), q.Int("unitId"));
    tmpl::html_template page(template_path);
    page["INDEX_URL"] << url;
    return page.process();
  }
};

}  // namespace

std::unique_ptr<PageHandler> MakeWordExListPage(const path::FsPath& p) { return std::make_unique<WordExListPage>(p); }

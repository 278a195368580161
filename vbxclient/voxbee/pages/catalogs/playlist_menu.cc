// The side menu of the user's play lists.
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/pages/catalogs/catalog_pages.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"

std::string RenderRightPlaylist(const std::string& template_path, const std::string& query, int) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  // A database error drops the list; the page is still processed.
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table lists(db->getHandle(), "vbx_playlist", vbx_playlist_fields);
    if (!lists.exists() || !lists.open() || lists.recordCount() == 0) return;
    tmpl::loop rows;
    for (int i = 0; i < lists.recordCount(); ++i) {
      const sql::Record* r = lists.getRecord(i);
      tmpl::row row;
      row["PLAYLIST_ID"] = runner_rows::Text(r, "playListId");
      row["PLAYLIST_NAME"] = runner_rows::Text(r, "playListName");
      rows.push_back(std::move(row));
    }
    page["PLAYLIST_INFO"] = std::move(rows);
  });
  return page.process();
}

// The side menu of the user's play lists.
#include "vbxclient/voxbee/pages/catalogs/catalog_pages.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

std::string RenderRightPlaylist(const path::FsPath& template_path, const std::string&, int) {
  tmpl::html_template page(template_path);
  // A database error drops the list; the page is still processed.
  kit::SetPlaylistLoop(page);
  return page.process();
}

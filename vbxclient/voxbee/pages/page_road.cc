#include "vbxclient/voxbee/pages/page_road.h"

#include <utility>

#include "vbxclient/voxbee/pages/page_handler.h"
#include "vbxclient/voxbee/runner/pages.h"

std::string RenderPageHandler(const path::FsPath& template_path, const std::string& query) {
  std::unique_ptr<PageHandler> handler = CreatePageHandler(template_path);
  return handler ? handler->Render(query) : std::string();
}

void InstallPageRenderers(SentenceReader sentences) {
  runner::PageRenderers r;
  r.render_page = &RenderPageHandler;
  r.unit_content_html = [sentences](const path::FsPath& tpl, const path::FsPath& app_folder, int unit_id,
                                    int unit_type) {
    return GetUnitContentHtml(tpl, app_folder, unit_id, unit_type, sentences);
  };
  r.activity_unit_content_html = [sentences](const path::FsPath& tpl, const path::FsPath& app_folder,
                                             const std::string& file_id) {
    return GetActivityUnitContentHtml(tpl, app_folder, file_id, sentences);
  };
  r.unit_item_spans_html = [sentences](const path::FsPath& app_folder, int unit_id, int item_id, int unit_type) {
    return GetUnitItemSpansHtml(app_folder, unit_id, item_id, unit_type, sentences);
  };
  r.activity_unit_item_spans_html = [sentences](const path::FsPath& app_folder, const std::string& file_id,
                                                int item_id) {
    return GetActivityUnitItemSpansHtml(app_folder, file_id, item_id, sentences);
  };
  r.reference_sentence = sentences;
  runner::SetPageRenderers(std::move(r));
}

// Pages rendered for the page server, inner templates of reading units, and the page-data
// store that page renders leave for their pages.
#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

constexpr char kInnerTemplate[] = "pop_reading_ifm_inner.fmt";

}  // namespace

// Replaces the whole set at once. A renderer left empty makes the methods that use it return an
// empty string.
void VbxRunner::SetPageRenderers(PageRenderers renderers) {
  std::lock_guard lock(pages_mutex_);
  page_renderers_ = std::move(renderers);
}

// Returns a copy, so the callers below run a renderer without holding pages_mutex_. A renderer may
// therefore call back into these methods, and a call already running keeps its own set when
// SetPageRenderers replaces it.
VbxRunner::PageRenderers VbxRunner::GetPageRenderers() const {
  std::lock_guard lock(pages_mutex_);
  return page_renderers_;
}

std::string VbxRunner::ReadReferenceSentence(const std::string& sentence_file, int index) {
  PageRenderers r = GetPageRenderers();
  return r.reference_sentence ? r.reference_sentence(sentence_file, index) : std::string();
}

std::string VbxRunner::RenderPage(const path::FsPath& template_path, const std::string& query) {
  PageRenderers r = GetPageRenderers();
  return r.render_page ? r.render_page(template_path, query) : std::string();
}

std::string VbxRunner::GetInnerTplFmtHtml(int unitId, int unitType) {
  const path::FsPath app_folder = AppFolder();
  const path::FsPath tpl = path::Join(app_folder, {"web", kInnerTemplate});
  PageRenderers r = GetPageRenderers();
  // The result is empty unless the template exists, the local engine is ready and the renderer is
  // set; the caller gets no hint which one failed.
  if (!FileExists(tpl) || !IsLocalEngineReady() || !r.unit_content_html) return {};
  return r.unit_content_html(tpl, app_folder, unitId, unitType);
}

std::string VbxRunner::GetActivityInnerTplFmtHtml(const std::string& fileId) {
  const path::FsPath app_folder = AppFolder();
  const path::FsPath tpl = path::Join(app_folder, {"web", kInnerTemplate});
  PageRenderers r = GetPageRenderers();
  if (!FileExists(tpl) || !IsLocalEngineReady() || !r.activity_unit_content_html) return {};
  return r.activity_unit_content_html(tpl, app_folder, fileId);
}

// Unlike GetInnerTplFmtHtml this passes no template, so no file is checked here; the engine and
// the renderer are still required.
std::string VbxRunner::GetInnerTplFmtHtml_L2(int unitId, int clauseId, int unitType) {
  PageRenderers r = GetPageRenderers();
  if (!IsLocalEngineReady() || !r.unit_item_spans_html) return {};
  return r.unit_item_spans_html(AppFolder(), unitId, clauseId, unitType);
}

std::string VbxRunner::GetActivityInnerTplFmtHtml_L2(const std::string& fileId, int clauseId) {
  PageRenderers r = GetPageRenderers();
  if (!IsLocalEngineReady() || !r.activity_unit_item_spans_html) return {};
  return r.activity_unit_item_spans_html(AppFolder(), fileId, clauseId);
}

// A second text under the same key replaces the first.
void VbxRunner::SetHtmlTemplateData(const std::string& key, const std::string& text) {
  std::lock_guard lock(html_template_data_mutex_);
  html_template_data_[key] = text;
}

// An unknown key gives the same empty string as a stored empty text. Reading does not remove the
// entry, so a page can be loaded again.
std::string VbxRunner::GetHtmlTemplateData(const std::string& key) {
  std::lock_guard lock(html_template_data_mutex_);
  auto it = html_template_data_.find(key);
  return it == html_template_data_.end() ? std::string() : it->second;
}

// What the page layer renders for the runner; it installs these at start-up (the runner sits
// below the page layer). A missing function renders the empty text.
#pragma once

#include <functional>
#include <string>

#include "platform/path/path.h"

namespace runner {

struct PageRenderers {
  std::function<std::string(const path::FsPath& template_path, const std::string& query)> render_page;
  std::function<std::string(const path::FsPath& template_path, const path::FsPath& app_folder, int unit_id,
                            int unit_type)>
      unit_content_html;
  std::function<std::string(const path::FsPath& template_path, const path::FsPath& app_folder,
                            const std::string& file_id)>
      activity_unit_content_html;
  std::function<std::string(const path::FsPath& app_folder, int unit_id, int item_id, int unit_type)>
      unit_item_spans_html;
  std::function<std::string(const path::FsPath& app_folder, const std::string& file_id, int item_id)>
      activity_unit_item_spans_html;
  // The reference sentence of a number in a sentence file (load, read and release as one call).
  std::function<std::string(const std::string& sentence_file, int index)> reference_sentence;
};

}  // namespace runner

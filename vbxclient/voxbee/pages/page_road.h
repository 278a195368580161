// Connects the runner's page calls to the page layer: .tpl pages through the page factory and
// the inner templates of reading units through the unit content functions.
#pragma once

#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/unit_content.h"

// The page of a .tpl file: the factory's handler rendered for the query; "" when no handler
// serves the file. Template errors pass to the caller.
std::string RenderPageHandler(const path::FsPath& template_path, const std::string& query);

// Installs the page renderers into the process's runner; the unit functions read reference
// sentences through the reader.
void InstallPageRenderers(SentenceReader sentences);

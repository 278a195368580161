// The catalog and menu pages: the training menu of the current book and the play-list menu.
#pragma once

#include <string>

#include "vbxclient/voxbee/pages/homework/homework_pages.h"

std::string RenderMainTraining(const std::string& template_path, const std::string& query, int);
std::string RenderRightPlaylist(const std::string& template_path, const std::string& query, int);

using MainTrainingPage = VariantPage<0, RenderMainTraining>;
using RightPlaylistPage = VariantPage<0, RenderRightPlaylist>;

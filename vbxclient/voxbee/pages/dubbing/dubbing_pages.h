// The dubbing pages: the albums and the clip catalog, the four lists of uploaded and shared
// dubbings (one list frame), the outer dubbing page and the watch page (rows of values), the
// practice frame and the extended dubbing frame with its sentence list.
#pragma once

#include <string>

#include "vbxclient/voxbee/pages/homework/homework_pages.h"

std::string RenderDubAlbum(const path::FsPath& template_path, const std::string& query, int detail);
std::string RenderDubList(const path::FsPath& template_path, const std::string& query, int);
// `kind` is a dubbing::ListKind.
std::string RenderDubbingList(const path::FsPath& template_path, const std::string& query, int kind);
std::string RenderPopDubbing(const path::FsPath& template_path, const std::string& query, int);
std::string RenderDubbingWatch(const path::FsPath& template_path, const std::string& query, int);
std::string RenderDubbingPractice(const path::FsPath& template_path, const std::string& query, int);
std::string RenderDubbingExtFrame(const path::FsPath& template_path, const std::string& query, int);

using DubAlbumPage = VariantPage<0, RenderDubAlbum>;
using DubAlbumDetialPage = VariantPage<1, RenderDubAlbum>;
using DubListPage = VariantPage<0, RenderDubList>;
using DubMyUploadListPage = VariantPage<0, RenderDubbingList>;
using MainKydsDubMyUploadListPage = VariantPage<1, RenderDubbingList>;
using DubShareListPage = VariantPage<2, RenderDubbingList>;
using MyDubShareListPage = VariantPage<3, RenderDubbingList>;
using PopDubbingPage = VariantPage<0, RenderPopDubbing>;
using PopDubbingWatchPage = VariantPage<0, RenderDubbingWatch>;
using PopDubbingIfmPage = VariantPage<0, RenderDubbingPractice>;
using PopDubbingExtIfmPage = VariantPage<0, RenderDubbingExtFrame>;

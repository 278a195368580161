// The catalog and menu pages: the training menus and their lesson frames, the exercise book,
// phonics, phonetics and topic menus, the select-material panel, the book selection pop-up and
// the play-list menu. Families share one body over a table; the variant picks the row.
#pragma once

#include <string>

#include "vbxclient/voxbee/pages/homework/homework_pages.h"

std::string RenderMainTraining(const path::FsPath& template_path, const std::string& query, int);
std::string RenderRightPlaylist(const path::FsPath& template_path, const std::string& query, int);
// Lesson frames over the service's part list: 0 textbook, 1 phonics, 2 topic.
std::string RenderPartListPage(const path::FsPath& template_path, const std::string& query, int frame);
// Lesson frames over a catalog's lesson list: 0 extension book, 1 phonetics.
std::string RenderCatalogLessonPage(const path::FsPath& template_path, const std::string& query, int frame);
std::string RenderExerciseBook(const path::FsPath& template_path, const std::string& query, int lesson_page);
std::string RenderPhonicsMenu(const path::FsPath& template_path, const std::string& query, int);
std::string RenderPhoneticMenu(const path::FsPath& template_path, const std::string& query, int);
std::string RenderTopicMenu(const path::FsPath& template_path, const std::string& query, int);
// 0 textbooks, 1 with question exercises, 2 of the word-exercise catalog, 3 phonics books.
std::string RenderSelectMaterial(const path::FsPath& template_path, const std::string& query, int variant);
// 0 textbooks of a grade, 1 of them those of the word-exercise catalog, 2 phonics books.
std::string RenderBookList(const path::FsPath& template_path, const std::string& query, int variant);
std::string RenderSelectBookPopup(const path::FsPath& template_path, const std::string& query, int);

using MainTrainingPage = VariantPage<0, RenderMainTraining>;
using RightPlaylistPage = VariantPage<0, RenderRightPlaylist>;
using MainTrainingIfmPage = VariantPage<0, RenderPartListPage>;
using MainPhonicsIfmPage = VariantPage<1, RenderPartListPage>;
using MainTopicIfmPage = VariantPage<2, RenderPartListPage>;
using MainTrainingExtIfmPage = VariantPage<0, RenderCatalogLessonPage>;
using MainPhoneticIfmPage = VariantPage<1, RenderCatalogLessonPage>;
using MainTrainingSpecialPage = VariantPage<0, RenderExerciseBook>;
using MainTrainingUnitPage = VariantPage<1, RenderExerciseBook>;
using MainPhonicsPage = VariantPage<0, RenderPhonicsMenu>;
using MainPhoneticPage = VariantPage<0, RenderPhoneticMenu>;
using MainTopicPage = VariantPage<0, RenderTopicMenu>;
using RightSelectMaterialPage = VariantPage<0, RenderSelectMaterial>;
using RightSelectMaterialExercisePage = VariantPage<1, RenderSelectMaterial>;
using RightSelectMaterialExtPage = VariantPage<2, RenderSelectMaterial>;
using RightSelectMaterialPhonicsPage = VariantPage<3, RenderSelectMaterial>;
using PopSelectBookIfmPage = VariantPage<0, RenderBookList>;
using PopSelectBookExtIfmPage = VariantPage<1, RenderBookList>;
using PopSelectBookPhonicsIfmPage = VariantPage<2, RenderBookList>;
using PopSelectBookPage = VariantPage<0, RenderSelectBookPopup>;

// The exercise pages: the unit pages that fetch a unit's lesson texts (one body, a variant each)
// and the pages that only hand their address on (pass-through rows).
#pragma once

#include <memory>
#include <string>

#include "vbxclient/voxbee/pages/homework/homework_pages.h"

// Declares the exercise pages in two forms. A render function takes the template path, the query
// and an int, and a VariantPage alias fixes that int and the function at compile time, so one body
// can serve several page types. A Make function instead builds a handler for a template path and
// returns it in a unique_ptr, which leaves the caller as its owner.
std::string RenderUnitText(const path::FsPath& template_path, const std::string& query, int kind);

using DictationIfmPage = VariantPage<0, RenderUnitText>;
using ListenAndSayIfmPage = VariantPage<1, RenderUnitText>;
using ReadingIfmPage = VariantPage<2, RenderUnitText>;
using ReciteIfmPage = VariantPage<3, RenderUnitText>;

// The follow-up pages of a unit, from the list its unit page stored.
std::string RenderReadingClause(const path::FsPath& template_path, const std::string& query, int);
// Picks one word of the stored list by the "wId" of the query. The int is there to fit VariantPage
// and is not read.
std::string RenderListenWord(const path::FsPath& template_path, const std::string& query, int);
// Uses the whole stored list, so the query names no single entry; the order of the words changes
// from render to render.
std::string RenderDictationWords(const path::FsPath& template_path, const std::string& query, int);
using ReadingLevel2IfmPage = VariantPage<0, RenderReadingClause>;
using ListenAndSayLevel2IfmPage = VariantPage<0, RenderListenWord>;
using DictationLevel2Page = VariantPage<0, RenderDictationWords>;

// Besides the rows from the address, this page and the one of MakeListenAndSayPage read the user's
// play lists from the database; the other factories in param_pages.cc use the address rows alone.
std::unique_ptr<PageHandler> MakeReadingPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeDictationRecitePage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeReadingLevel2Page(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeListenAndSayPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeListenAndSayLevel2Page(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeWordExListPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopPlaylistPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePbIndexPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePbBookPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePbDetailPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopPhoneticPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopPhoneticIfmPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopPhoneticLevel2Page(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopPhoneticLevel2IfmPage(const path::FsPath& template_path);

// The phonics exercises' items as page data, and the phonics lesson pages.
std::string RenderPhonicsData(const path::FsPath& template_path, const std::string& query, int kind);
// The card, game and sentence aliases below all pass 0 and so name one and the same type; no
// overload or specialization can tell them apart. The video page alone passes 1.
std::string RenderPhonicsLesson(const path::FsPath& template_path, const std::string& query, int video);
using PopPhonicsCardIfmPage = VariantPage<0, RenderPhonicsData>;
using PopPhonicsGameIfmPage = VariantPage<1, RenderPhonicsData>;
using PopPhonicsSentenceIfmPage = VariantPage<2, RenderPhonicsData>;
using PopPhonicsCardPage = VariantPage<0, RenderPhonicsLesson>;
using PopPhonicsGamePage = VariantPage<0, RenderPhonicsLesson>;
using PopPhonicsSentencePage = VariantPage<0, RenderPhonicsLesson>;
using PopPhonicsVideoPage = VariantPage<1, RenderPhonicsLesson>;

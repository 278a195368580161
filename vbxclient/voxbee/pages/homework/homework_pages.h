// The homework and message pages. Families share one body: the two tree grids, the two detail
// pages (a variant table), the two overdue pages; the pages that only hand values on are
// pass-through rows.
#pragma once

#include <memory>
#include <string>

#include "vbxclient/voxbee/pages/page_handler.h"

// One handler class that renders by a variant of its family's body.
template <int Variant, std::string (*Body)(const path::FsPath& template_path, const std::string& query, int variant)>
class VariantPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override { return Body(template_path, query, Variant); }
};

std::string RenderHomeworkGrid(const path::FsPath& template_path, const std::string& query, int history);
std::string RenderHomeworkDetail(const path::FsPath& template_path, const std::string& query, int buz);
std::string RenderOverdueHomework(const path::FsPath& template_path, const std::string& query, int rework);
std::string RenderTaskTest(const path::FsPath& template_path, const std::string& query, int);
std::string RenderCustomJob(const path::FsPath& template_path, const std::string& query, int inner);
std::string RenderComposition(const path::FsPath& template_path, const std::string& query, int detail);
std::string RenderZyRokt(const path::FsPath& template_path, const std::string& query, int);
std::string RenderMsgCentre(const path::FsPath& template_path, const std::string& query, int);
std::string RenderAfterLogin(const path::FsPath& template_path, const std::string& query, int);
std::string RenderTodayHomework(const path::FsPath& template_path, const std::string& query, int);

using TodoHomeworkListPage = VariantPage<0, RenderHomeworkGrid>;
using HistoryHomeworkListPage = VariantPage<1, RenderHomeworkGrid>;
using HomeworkDetailPage = VariantPage<0, RenderHomeworkDetail>;
using HomeworkDetailBuzPage = VariantPage<1, RenderHomeworkDetail>;
using OverdueHomeworkListPage = VariantPage<0, RenderOverdueHomework>;
using OverdueHomeworkReworkPage = VariantPage<1, RenderOverdueHomework>;
using PopTaskTestLevel2Page = VariantPage<0, RenderTaskTest>;
using PopCustomJobPage = VariantPage<0, RenderCustomJob>;
using PopCustomJobIfmPage = VariantPage<1, RenderCustomJob>;
using PopZyCompositionIndexPage = VariantPage<0, RenderComposition>;
using PopZyCompositionDetailPage = VariantPage<1, RenderComposition>;
using PopZyRoktPage = VariantPage<0, RenderZyRokt>;
using MainMsgCentrePage = VariantPage<0, RenderMsgCentre>;
using MainAfterLoginPage = VariantPage<0, RenderAfterLogin>;
using TodayHomeworkListPage = VariantPage<0, RenderTodayHomework>;

// The pass-through pages: the main centre, the listening question set, the upload information
// and the task test's answer page.
std::unique_ptr<PageHandler> MakeMainCenterPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopZyTaotiTingliExPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeUploadInfoPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopTaskTestAnswerPage(const path::FsPath& template_path);

// The oral-contest pages of one task or event: the dubbing task, the holiday contest frame and
// stage, the question set, answer and picture-book pages (rows of the kit), the history pages and
// the sample leaderboard, promotion and record pages.
#pragma once

#include <memory>
#include <string>

#include "vbxclient/voxbee/pages/page_handler.h"

// Pass-through pages: the dubbing task's outer page, the question set, the test answer page and
// the picture-book task.
std::unique_ptr<PageHandler> MakePopKydsDubbingPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopKydsTaotiExPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopKydsTestAnswerPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopKydsRoktPage(const path::FsPath& template_path);

// The dubbing task's frame: the clip of the resource's data.json and its lines to record.
class PopKydsDubbingIfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The event contest's stage row from the runner's stage reply; stores the reply's addresses and
// event values in the runner.
class MainTrainingKydsHolidayIfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// One event stage's items from the contest service, with the saved results and totals.
class MainTrainingKydsHolidayLevel2Page : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// Past contest stages of one belong type and year, own city first, and one past stage.
class ContentContestListHistoryPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};
class ContentContestDetailHistoryPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// Sample pages: built-in content, partly drawn from the sample random source.
class MainKydsLeaderBoardListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};
class MainKydsPromotionListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};
class MainKydsRecordListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

namespace contests {
// The sample pages' random source (non-negative values, as rand gives them); shared by the
// render threads under a lock. Tests seed it.
int SampleRandom();
void SeedSampleRandom(unsigned seed);
}  // namespace contests

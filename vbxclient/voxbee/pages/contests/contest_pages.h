// The oral-contest pages: the stage list and detail, the training main page and frames, the
// reading and test pages of one resource.
#pragma once

#include <memory>
#include <string>

#include "vbxclient/voxbee/pages/page_handler.h"

// The stages of one belong type, the user's city first, with their join state.
class ContentContestListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
  // Activity type 0, status 1 and a resource group of the user's grade code; the city is not
  // used. sql::Exception passes to the caller.
  static bool CanJoinStage(int stage_id, int status, const std::string& city_id, int activity_type);
};

// One stage in event or stage mode with its actions.
class ContentContestDetailPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// One reading resource of a contest stage, clause by clause.
class PopKydsReadingIfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// A stage's resource groups the user may train, with their frame addresses.
class MainTrainingKydsPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// One resource group's resources with package state and saved scores.
class MainTrainingKydsIfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// A contest test resource: video, section tree, recordings and proposals.
class PopKydsTestLevel2Page : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// One clause of a contest reading with its neighbours.
class PopKydsReadingLevel2IfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The outer reading pages: the reading's context (and the play lists) as pass-through rows.
std::unique_ptr<PageHandler> MakePopKydsReadingPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopKydsReadingLevel2Page(const path::FsPath& template_path);

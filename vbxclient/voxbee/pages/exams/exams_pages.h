// The listen-speak exam pages.
#pragma once

#include <memory>
#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/page_handler.h"

// The head of the exam and oral test pages: _CALLER_, UNIT_ID, UNIT_TYPE and EVAL_MODE as they
// stand, USER_ID, TASK_ID.
extern const kit::PassGroup kExamHeadGroup;

// The running exam: the paper's steps, item tree, answering steps with the saved answers merged
// in, recording slots and part score summary, left in the page-data store.
class PopListenSpeakExamTestLevel2Page : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
  static void FindSavedAnswer(const std::string& saved, std::string& recording, std::string& answer,
                              int question_id, double& score);
};

// The length in whole seconds of the MPEG audio file `name` of the unit folder as a step's play
// time: 1 when it reads as 0, cannot be opened or lies outside the folder.
double ExamAudioPlayTime(const std::string& unit_folder, const std::string& name);
double ExamAudioPlayTime(const path::FsPath& unit_folder, const std::string& name);
// The page address of a step's audio: ".mp3" in place of a ".mp3"/".MP3" ending.
std::string ExamAudioAddress(const std::string& page_prefix, const std::string& name);

// The cover before the exam: the paper's title, parts with their full scores and total, and the
// saved answers passed on still encoded.
class PopListenSpeakExamTestPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The colour class of a score percentage: red up to 60, yellow up to 80, green above, below 0 or
// for no number.
std::string ExamScoreClass(double percent);

// The listen-speak exam catalogue: the category list, one category's sub-categories and papers,
// the history of sat papers.
class ListenSpeakExamListPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};
class ListenSpeakExamIfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};
class ListenSpeakExamHistoryIfmPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The result of a sat paper from the school service: score classes and the part and label tree.
class PopListenSpeakExamTestAnswerPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The oral test unit's first page: its catalogue title, preview, answer sheet and item scores.
class PopOralTestPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The oral test proper: the unit's tree of sections and items and its empty recording slots.
class PopOralTestLevel2Page : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The question-bank test: the package's tree, recording slots, section scores and advice.
class PopQytkLevel2Page : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// The question-bank test's opening popup: ids and the test's stored send and result settings.
class PopQytkTestingPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

// A test id with bit 31 set, as a signed 32-bit number.
int TestIdMark(int test_id);

// The question-bank test's answer and report popups (passed through).
std::unique_ptr<PageHandler> MakePopQytkAnswerPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopQytkReportPage(const path::FsPath& template_path);

// The oral test catalogue: the units of the grade's part in the student's area, and the lists of
// parts A, B and C.
std::unique_ptr<PageHandler> MakeOralTestListPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePartAListPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePartBListPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePartCListPage(const path::FsPath& template_path);

// The question banks (grammar, vocabulary, listening): the item lists by grade, tag and use, the
// one-item tests with their audio, and the tag trees.
std::unique_ptr<PageHandler> MakeGrammarLibListIfmPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeLexionLibListIfmPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeListenLibListIfmPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopGrammarTestPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopLexionTestPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakePopListenTestPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeGrammarLibListPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeLexionLibListPage(const path::FsPath& template_path);
std::unique_ptr<PageHandler> MakeListenLibListPage(const path::FsPath& template_path);

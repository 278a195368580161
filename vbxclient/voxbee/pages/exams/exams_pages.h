// The listen-speak exam pages.
#pragma once

#include <string>

#include "vbxclient/voxbee/pages/page_handler.h"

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
// The page address of a step's audio: ".mp3" in place of a ".mp3"/".MP3" ending.
std::string ExamAudioAddress(const std::string& page_prefix, const std::string& name);

// The cover before the exam: the paper's title, parts with their full scores and total, and the
// saved answers passed on still encoded.
class PopListenSpeakExamTestPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  std::string Render(const std::string& query) override;
};

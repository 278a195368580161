// Textbooks of the service: the books of a grade, the lessons of a book, the parts of a lesson
// (callers read "data" of document()) and the texts of a unit, read into records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vbxclient/voxbee/runner/lesson_unit_text.h"
#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getTextbookList : public service_request {
 public:
  explicit httpclient_getTextbookList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getTextbookList") {}
  void setParams(const std::string& timestamp, int gradeId, int bookType, int filterQuestionExercise,
                 int filterTextbookAudio) {
    setField("timestamp", timestamp);
    setField("gradeId", gradeId);
    setField("bookType", bookType);
    setField("filterQuestionExercise", filterQuestionExercise);
    setField("filterTextbookAudio", filterTextbookAudio);
  }
};

class httpclient_getLessonList : public service_request {
 public:
  explicit httpclient_getLessonList(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getLessonList") {}
  void setParams(const std::string& timestamp, int bookId) {
    setField("timestamp", timestamp);
    setField("bookId", bookId);
  }
};

class httpclient_getLessonPartList : public service_request {
 public:
  explicit httpclient_getLessonPartList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getLessonPartList") {}
  // lessonId comes first here, unitType first in the body.
  void setParams(const std::string& timestamp, int lessonId, int unitType) {
    setField("timestamp", timestamp);
    setField("lessonId", lessonId);
    setField("unitType", unitType);
  }
};

// Signed with its own time id and uuid at every body.
class httpclient_getLessonUnitTextList : public service_request {
 public:
  explicit httpclient_getLessonUnitTextList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getLessonUnitTextList") {}
  void setUnitId(const std::string& unitId) { setField("unitId", unitId); }
  // The texts of "data"."textList" in order, whatever the reply's "code"; with appendTail a
  // record after the last one (next id and datIndex, same lesson, unit and type).
  std::vector<LessonUnitText> getTextList(bool appendTail);
};

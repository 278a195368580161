// One lesson text of a textbook unit, as the school service lists it.
#pragma once

#include <cstdint>
#include <string>

// One text of a unit.
struct LessonUnitText {
  int id = 0;
  int lessonId = 0;
  int unitId = 0;
  std::string unitName;
  int unitType = 0;
  std::string content;
  std::string phonogram;
  std::string annotate;
  std::string audio;
  std::string evalContent;
  std::string tplContent;
  std::string tplDat;
  std::string datFile;
  int datIndex = 0;
  int priority = 0;
  int isDelete = 0;
  int64_t createTime = 0;
  std::string remark;
  std::string imageUrl;
  double duration = 0;
  int wordId = 0;
  std::string role;
  std::string roleContent;
  std::string analyzeAudio;
  double evalSecond = 0;
  std::string customizedPron;
};

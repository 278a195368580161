#include "vbxclient/voxbee/web/httpclient_textbook.h"

namespace {

// A number with a fraction or an exponent; an integral number such as 5 leaves the field.
void ReadFraction(const rapidjson::Value& item, const char* name, double& out) {
  const rapidjson::Value* v = reply::Member(&item, name);
  if (v != nullptr && v->IsDouble()) out = v->GetDouble();
}

void ReadText(const rapidjson::Value& item, const char* name, std::string& out) {
  if (reply::HasString(&item, name)) out = reply::String(&item, name);
}

void ReadInt(const rapidjson::Value& item, const char* name, int& out) { out = reply::Int(&item, name, out); }

}  // namespace

std::vector<LessonUnitText> httpclient_getLessonUnitTextList::getTextList(bool appendTail) {
  std::vector<LessonUnitText> texts;
  ReplyDocument own;
  const rapidjson::Value* list = reply::Member(reply::ObjectMember(own.Object(rawResponse), "data"), "textList");
  if (list == nullptr || !list->IsArray()) return texts;
  const rapidjson::SizeType n = list->Size();
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    const rapidjson::Value& item = (*list)[i];
    if (!item.IsObject()) continue;
    LessonUnitText t;
    ReadInt(item, "id", t.id);
    ReadInt(item, "lessonId", t.lessonId);
    ReadInt(item, "unitId", t.unitId);
    ReadText(item, "unitName", t.unitName);
    ReadInt(item, "unitType", t.unitType);
    ReadText(item, "content", t.content);
    ReadText(item, "phonogram", t.phonogram);
    ReadText(item, "annotate", t.annotate);
    ReadText(item, "audio", t.audio);
    ReadText(item, "evalContent", t.evalContent);
    ReadText(item, "tplContent", t.tplContent);
    ReadText(item, "tplDat", t.tplDat);
    ReadText(item, "datFile", t.datFile);
    if (reply::HasInt(&item, "datIndex")) t.datIndex = static_cast<int>(i);
    ReadInt(item, "priority", t.priority);
    ReadInt(item, "isDelete", t.isDelete);
    t.createTime = reply::Int64(&item, "createTime");
    ReadText(item, "remark", t.remark);
    ReadText(item, "imageUrl", t.imageUrl);
    ReadFraction(item, "duration", t.duration);
    ReadInt(item, "wordId", t.wordId);
    ReadText(item, "role", t.role);
    ReadText(item, "roleContent", t.roleContent);
    ReadText(item, "analyzeAudio", t.analyzeAudio);
    ReadFraction(item, "evalSecond", t.evalSecond);
    ReadText(item, "customizedPron", t.customizedPron);
    texts.push_back(std::move(t));
    if (appendTail && i + 1 == n) {
      const LessonUnitText& last = texts.back();
      LessonUnitText tail;
      tail.id = last.id + 1;
      tail.lessonId = last.lessonId;
      tail.unitId = last.unitId;
      tail.unitType = last.unitType;
      tail.datIndex = last.datIndex + 1;
      texts.push_back(tail);
    }
  }
  return texts;
}

#include "vbxclient/voxbee/web/httpclient_answerRecord.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "vbxclient/voxbee/util/string_util.h"

std::string AnswerEntry(int64_t id, const std::string& answer) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  const std::string question = std::to_string(id);
  w.StartObject();
  w.Key("questionId");
  w.String(question.data(), static_cast<rapidjson::SizeType>(question.size()));
  w.Key("userAnswer");
  w.String(answer.data(), static_cast<rapidjson::SizeType>(answer.size()));
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string httpclient_getQuestionExerciseHistory::getAnswerRecords(std::string& questionIds,
                                                                    std::string& answerRecords) {
  const rapidjson::Value* list = reply::Member(successData(ReplySuccess::kCode0), "questionList");
  if (list == nullptr || !list->IsArray()) return "";
  std::string ids, answers;
  const rapidjson::SizeType n = list->Size();
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    const rapidjson::Value& question = (*list)[i];
    const rapidjson::Value* subs = reply::Member(&question, "subQuestionList");
    if (subs != nullptr && subs->IsArray()) {
      ids += std::to_string(reply::Int64(&question, "id"));
      if (subs->Empty()) {
        answers += AnswerEntry(reply::Int64(&question, "id"), reply::String(&question, "userAnswer"));
      } else {
        for (rapidjson::SizeType k = 0; k < subs->Size(); ++k) {
          const rapidjson::Value& sub = (*subs)[k];
          if (k > 0) answers += ",";
          answers += AnswerEntry(reply::Int64(&sub, "id"), reply::String(&sub, "userAnswer"));
        }
      }
    }
    if (i + 1 < n) {
      ids += ",";
      answers += ",";
    }
  }
  questionIds = ids;
  answerRecords = answers;
  return "";
}

void httpclient_getResultList::setTaskParams(const std::string& sessionKey_, int objType_, int taskId_,
                                             const std::string& objId_) {
  sessionKey = sessionKey_;
  objType = objType_;
  taskId = taskId_;
  objId = objId_;
  const bool task = objType != -1 || taskId != -1;
  useRow(task ? "httpclient_getResultList" : "httpclient_getResultList.answerRecord");
  setField("taskId", taskId);
  setField("objType", objType);
}

std::string httpclient_getResultList::getAnswerText() {
  const rapidjson::Value* data = successData(ReplySuccess::kCode0);
  const rapidjson::Value* list = reply::Member(data, "dataList");
  if (list == nullptr || !list->IsArray()) return " ";
  const int64_t total = reply::Int64(data, "totalCount");
  if (total <= 0) return "";
  const rapidjson::SizeType n = static_cast<rapidjson::SizeType>(std::min<int64_t>(total, list->Size()));
  const int64_t wanted = ParseInt64(objId);
  std::string text;
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    const rapidjson::Value& item = (*list)[i];
    const bool match = reply::Int64(&item, "objId") == wanted;
    if (objType == 21 || objType == 22) {
      if (match) text += reply::String(&item, "selectName");
    } else if (objType == 41 || objType == 42) {
      if (match) return reply::String(&item, "selectName");
    } else {
      if (reply::IsInt64(&item, "objId")) text += AnswerEntry(reply::Int64(&item, "objId"), reply::String(&item, "selectName"));
      if (i + 1 < n) text += ",";
    }
  }
  if (objType == 41 || objType == 42) return " ";
  return text;
}

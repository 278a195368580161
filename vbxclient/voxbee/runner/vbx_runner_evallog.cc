// Evaluation logs for the exam guard companion: one-line JSON records of fixed key order and
// types, sent as exam message 110. The companion reads them back key by key. Their texts are the
// client's own GBK texts (paths and names as the file system here has them), not UTF-8 as in the
// page's messages: the companion takes them as they are.
#include <algorithm>
#include <locale>
#include <sstream>
#include <string>

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

constexpr int kEvalLogMessageId = 110;

bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A data-file path with its separators written once doubled: doubled separators are first
// made single (a path given doubled is not doubled again), then every backslash byte is
// doubled. A GBK trail byte 0x5C is no separator, but as a JSON byte it is escaped too.
std::string DoubledPath(const std::string& path) {
  std::string single;
  for (size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsGbkLead(c) && i + 1 < path.size()) {
      single.append(path, i, 2);
      i += 2;
    } else if (c == '\\' && i + 1 < path.size() && path[i + 1] == '\\') {
      single += '\\';
      i += 2;
    } else {
      single += path[i];
      i += 1;
    }
  }
  std::string doubled;
  for (char c : single) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return doubled;
}

// Members written "key": value, separated by ", ", numbers in the C locale's default form.
class EvalLogWriter {
 public:
  EvalLogWriter() { out_.imbue(std::locale::classic()); }

  EvalLogWriter& Text(const char* key, const std::string& value) {
    Key(key);
    out_ << '"' << Escaped(value) << '"';
    return *this;
  }
  // A path, its separators written doubled once.
  EvalLogWriter& Path(const char* key, const std::string& value) {
    Key(key);
    out_ << '"' << DoubledPath(value) << '"';
    return *this;
  }
  EvalLogWriter& QuotedInt(const char* key, int value) {
    Key(key);
    out_ << '"' << value << '"';
    return *this;
  }
  EvalLogWriter& Int(const char* key, int value) {
    Key(key);
    out_ << value;
    return *this;
  }
  EvalLogWriter& Real(const char* key, double value) {
    Key(key);
    out_ << value;
    return *this;
  }
  EvalLogWriter& Bool(const char* key, bool value) {
    Key(key);
    out_ << (value ? "true" : "false");
    return *this;
  }
  std::string Finish() { return out_.str() + "}"; }

 private:
  void Key(const char* key) {
    out_ << (first_ ? "{" : ", ") << '"' << key << "\": ";
    first_ = false;
  }
  // Identifiers need no escaping; a quote, a backslash or a control byte would break the
  // record, so those few are escaped (everything else passes unchanged).
  static std::string Escaped(const std::string& text) {
    if (text.find_first_of("\"\\") == std::string::npos &&
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      return text;
    }
    std::string out;
    for (char c : text) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (u < 0x20) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 0xF];
      } else {
        out += c;
      }
    }
    return out;
  }

  std::ostringstream out_;
  bool first_ = true;
};

}  // namespace

bool VbxRunner::SendEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName,
                            std::string datFileName, double score, int evalType, int spendTime) {
  EvalLogWriter w;
  w.Int("userId", GetUserId()).QuotedInt("unitType", unitType).QuotedInt("unitId", unitId).Text("senId", senId);
  w.Text("wavFileName", wavFileName).Path("datFileName", datFileName).Real("score", score);
  w.Int("evalType", evalType).Int("spendTime", spendTime).Bool("appEvaluationDebug", GetAppEvaluationDebug());
  SendExamMessage(kEvalLogMessageId, w.Finish());
  return true;
}

bool VbxRunner::SendEvalLogUnitTypeText(std::string unitType, std::string itemId, std::string wavFileName,
                                        std::string datFileName, double score, int evalType, int spendTime) {
  EvalLogWriter w;
  w.Int("userId", GetUserId()).Text("unitType", unitType).Text("unitId", itemId).Text("senId", itemId);
  w.Text("wavFileName", wavFileName).Path("datFileName", datFileName).Real("score", score);
  w.Int("evalType", evalType).Int("spendTime", spendTime).Bool("appEvaluationDebug", GetAppEvaluationDebug());
  SendExamMessage(kEvalLogMessageId, w.Finish());
  return true;
}

bool VbxRunner::SendTaskEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName,
                                std::string datFileName, double score, int evalType, int spendTime, int evalModel,
                                int taskId, int actionType) {
  EvalLogWriter w;
  w.Int("userId", GetUserId()).QuotedInt("unitType", unitType).QuotedInt("unitId", unitId).Text("senId", senId);
  w.Text("wavFileName", wavFileName).Path("datFileName", datFileName);
  w.QuotedInt("actionType", actionType).QuotedInt("taskId", taskId).Int("evalModel", evalModel);
  w.Real("score", score).Int("evalType", evalType).Int("spendTime", spendTime);
  w.Bool("appEvaluationDebug", GetAppEvaluationDebug());
  SendExamMessage(kEvalLogMessageId, w.Finish());
  return true;
}

bool VbxRunner::SendOpenEvalLog(int unitType, std::string unitId, std::string senId, std::string wavFileName,
                                std::string datFileName, double score, int evalType, int spendTime, int evalModel,
                                int taskId, int actionType, int questionType, int openEvalType,
                                std::string recordId) {
  EvalLogWriter w;
  w.Int("userId", GetUserId()).QuotedInt("unitType", unitType).Text("unitId", unitId).Text("senId", senId);
  w.Text("wavFileName", wavFileName).Path("datFileName", datFileName);
  w.QuotedInt("actionType", actionType).QuotedInt("taskId", taskId).Int("evalModel", evalModel);
  w.Real("score", score).Int("evalType", evalType).Int("spendTime", spendTime);
  w.Int("questionType", questionType).Int("openEvalType", openEvalType).Text("recordId", recordId);
  w.Bool("appEvaluationDebug", GetAppEvaluationDebug());
  SendExamMessage(kEvalLogMessageId, w.Finish());
  return true;
}

bool VbxRunner::SendOpenEvalLogEx(int unitType, int unitId, std::string senId, std::string wavFileName,
                                  std::string datFileName, double score, int evalType, int spendTime,
                                  int evalModel, int taskId, int actionType, int questionType, int openEvalType,
                                  std::string recordId, int scoreType) {
  EvalLogWriter w;
  w.Int("userId", GetUserId()).QuotedInt("unitType", unitType).QuotedInt("unitId", unitId).Text("senId", senId);
  w.Text("wavFileName", wavFileName).Path("datFileName", datFileName);
  w.QuotedInt("actionType", actionType).QuotedInt("taskId", taskId).Int("evalModel", evalModel);
  w.Real("score", score).Int("scoreType", scoreType).Int("evalType", evalType).Int("spendTime", spendTime);
  w.Int("questionType", questionType).Int("openEvalType", openEvalType).Text("recordId", recordId);
  w.Bool("appEvaluationDebug", GetAppEvaluationDebug());
  SendExamMessage(kEvalLogMessageId, w.Finish());
  return true;
}

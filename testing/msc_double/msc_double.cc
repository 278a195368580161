// The test double of the speech-evaluation library: the seven functions the client calls, a
// journal of the calls and of order faults, and results in the service's XML by category.
#include "testing/msc_double/msc_double.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct State {
  std::mutex mu;
  std::string journal;
  std::string audio;
  int loginFailures = 0, loginCode = 0;
  int beginCode = 0, resultCode = 0;
  int endpointAfter = 0, resultAfterPolls = 0;
  std::vector<double> scores{3.456, 4.0, 2.5};
  bool rejected = false;
  bool raw = false;
  std::string rawText;
  bool loggedIn = false;
  // The open session.
  bool open = false;
  std::string sessionId, category;
  int blocks = 0;
  bool closed = false;  // the closing write came
  int polls = 0;
  bool delivered = false;
  std::string result;
  int sessions = 0;
};

State& S() {
  static State s;
  return s;
}

void Log(const std::string& line) { S().journal += line + "\n"; }

std::string Category(const std::string& params) {
  const auto p = params.find("category=");
  if (p == std::string::npos) return {};
  const auto e = params.find(',', p);
  return params.substr(p + 9, e == std::string::npos ? std::string::npos : e - p - 9);
}

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// The result of the session's category: the scored element with the total and the rejection
// flag, one sentence per word score, each with its word.
std::string ResultXml(const State& s) {
  const std::string total = s.scores.empty() ? "" : " total_score=\"" + Num(s.scores[0]) + "\"";
  const std::string rejected = std::string(" is_rejected=\"") + (s.rejected ? "true" : "false") + "\"";
  std::string words;
  for (size_t i = 1; i < s.scores.size(); ++i)
    words += "<sentence total_score=\"" + Num(s.scores[i]) + "\"><word content=\"w\" total_score=\"" +
             Num(s.scores[i]) + "\"/></sentence>";
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml_result>";
  if (s.category == "read_word")
    return head + "<read_word><rec_paper><read_word" + rejected + total + ">" + words +
           "</read_word></rec_paper></read_word></xml_result>";
  return head + "<" + s.category + "><rec_paper><read_chapter" + rejected + total + ">" + words +
         "</read_chapter></rec_paper></" + s.category + "></xml_result>";
}

bool Session(const char* id, const char* call) {
  State& s = S();
  if (!s.open || id == nullptr || s.sessionId != id) {
    Log(std::string("fault ") + call + " without its session");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int MSPLogin(const char*, const char*, const char* params) {
  std::lock_guard<std::mutex> lock(S().mu);
  Log(std::string("login ") + (params ? params : ""));
  if (S().loginFailures > 0) {
    --S().loginFailures;
    return S().loginCode;
  }
  S().loggedIn = true;
  return 0;
}

__attribute__((visibility("default"))) int MSPLogout() {
  std::lock_guard<std::mutex> lock(S().mu);
  Log("logout");
  S().loggedIn = false;
  return 0;
}

__attribute__((visibility("default"))) const char* QISESessionBegin(const char* params, const char*, int* code) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  Log(std::string("begin ") + (params ? params : ""));
  if (!s.loggedIn) Log("fault begin before a login");
  if (s.open) Log("fault begin while a session is open");
  if (s.beginCode != 0) {
    *code = s.beginCode;
    return nullptr;
  }
  s.open = true;
  s.sessionId = "sid-" + std::to_string(++s.sessions);
  s.category = Category(params ? params : "");
  s.blocks = 0;
  s.closed = false;
  s.polls = 0;
  s.delivered = false;
  *code = 0;
  return s.sessionId.c_str();
}

__attribute__((visibility("default"))) int QISETextPut(const char* id, const char* text, unsigned int length,
                                                       const char*) {
  std::lock_guard<std::mutex> lock(S().mu);
  Log("text " + std::to_string(length) + " " + std::string(text ? text : "", text ? length : 0));
  return Session(id, "text") ? 0 : 10108;
}

__attribute__((visibility("default"))) int QISEAudioWrite(const char* id, const void* data, unsigned int length,
                                                          int status, int* ep, int* recog) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  Log("audio " + std::to_string(length) + " " + std::to_string(status));
  if (!Session(id, "audio")) return 10108;
  *ep = 0;
  *recog = 1;
  if (status == 4) {
    if (length != 0 || data != nullptr) Log("fault closing write with data");
    if (s.closed) Log("fault second closing write");
    s.closed = true;
    return 0;
  }
  if (s.closed) Log("fault audio after the closing write");
  if ((s.blocks == 0) != (status == 1) || (status != 1 && status != 2)) Log("fault audio status " + std::to_string(status));
  s.audio.append(static_cast<const char*>(data), length);
  ++s.blocks;
  if (s.endpointAfter > 0 && s.blocks >= s.endpointAfter) *ep = 3;
  return 0;
}

__attribute__((visibility("default"))) const char* QISEGetResult(const char* id, unsigned int* length, int* status,
                                                                 int* code) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  Log("result");
  *length = 0;
  *status = 2;
  *code = 0;
  if (!Session(id, "result")) {
    *code = 10108;
    return nullptr;
  }
  if (s.resultCode != 0) {
    *code = s.resultCode;
    return nullptr;
  }
  if (!s.closed || s.delivered || s.polls++ < s.resultAfterPolls) {
    if (s.delivered) *status = 5;
    return nullptr;
  }
  s.delivered = true;
  s.result = s.raw ? s.rawText : ResultXml(s);
  *length = static_cast<unsigned int>(s.result.size());
  *status = 5;
  return s.result.c_str();
}

__attribute__((visibility("default"))) int QISESessionEnd(const char* id, const char*) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  Log(std::string("end ") + (id ? id : "(null)"));
  if (!s.open || id == nullptr || s.sessionId != id) return 10108;
  s.open = false;
  return 0;
}

__attribute__((visibility("default"))) void mscdouble_reset() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.journal.clear();
  s.audio.clear();
  s.loginFailures = s.loginCode = s.beginCode = s.resultCode = s.endpointAfter = s.resultAfterPolls = 0;
  s.scores = {3.456, 4.0, 2.5};
  s.rejected = false;
  s.raw = false;
}

__attribute__((visibility("default"))) void mscdouble_fail_logins(int n, int code) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().loginFailures = n;
  S().loginCode = code;
}
__attribute__((visibility("default"))) void mscdouble_fail_begin(int code) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().beginCode = code;
}
__attribute__((visibility("default"))) void mscdouble_fail_result(int code) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().resultCode = code;
}
__attribute__((visibility("default"))) void mscdouble_endpoint_after(int block) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().endpointAfter = block;
}
__attribute__((visibility("default"))) void mscdouble_result_after_polls(int polls) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().resultAfterPolls = polls;
}
__attribute__((visibility("default"))) void mscdouble_set_scores(const char* list, int rejected) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().scores.clear();
  std::stringstream in(list ? list : "");
  for (std::string piece; std::getline(in, piece, ',');) S().scores.push_back(std::stod(piece));
  S().rejected = rejected != 0;
}
__attribute__((visibility("default"))) void mscdouble_set_result_text(const char* text) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().raw = text != nullptr;
  S().rawText = text ? text : "";
}
__attribute__((visibility("default"))) const char* mscdouble_journal() {
  static std::string copy;
  std::lock_guard<std::mutex> lock(S().mu);
  copy = S().journal;
  return copy.c_str();
}
__attribute__((visibility("default"))) const char* mscdouble_audio(unsigned int* length) {
  static std::string copy;
  std::lock_guard<std::mutex> lock(S().mu);
  copy = S().audio;
  *length = static_cast<unsigned int>(copy.size());
  return copy.data();
}

}  // extern "C"

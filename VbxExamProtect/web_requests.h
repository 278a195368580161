// The companion's four requests to the school service, on its own small request base: the reply
// collected in memory (at most 1 MiB), the headers "vbx_key" (a rising request counter) and
// "vbx_os: pc", gzip, http and https only, terminal version "9.92". A get follows up to ten
// redirects, a POST (its body carries the access token) none; only a 2xx answer is an answer.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace companion {

inline constexpr char kTerminalVersion[] = "9.92";

// The DES-hex request key of the next request: ms since the epoch + "@" + the process-wide counter
// (the first request of a process sends 1).
std::string NextRequestKey();
// The signature: DES hex of token + "@3@9.92@" + time text + "@" + uuid.
std::string Signature(const std::string& token, const std::string& time_text, const std::string& uuid);
// A query or form value: bytes outside the unreserved set and "/@():," percent-encoded, an
// escape already written ("%" and two hex digits) kept.
std::string QueryValue(const std::string& value);

class httpclient_abstract {
 public:
  httpclient_abstract(std::string base_url, int connect_timeout, int timeout);
  virtual ~httpclient_abstract() = default;

  // False when the transfer failed or the status is not 2xx (the response is then empty).
  bool excuteRequest();  // GET of getUrl()
  std::string getResponse() const { return response_; }
  bool excutePost();     // POST of getPostData() to getUrl()
  virtual std::string getUrl() { return base_url_; }
  virtual std::string getPostData() { return {}; }

  // The reply is an object whose integer member "code" is 0 (parsed once).
  virtual bool isSuccess();

 protected:
  const rapidjson::Document& Reply();
  std::string base_url_;

 private:
  bool Transfer(bool post);

  std::string response_;
  int connect_timeout_;
  int timeout_;
  rapidjson::Document reply_;
  bool parsed_ = false;
};

class httpclient_addEvaluationDebugData : public httpclient_abstract {
 public:
  explicit httpclient_addEvaluationDebugData(std::string base_url);
  void setParams(int userId, std::string url, std::string urlDat, std::string phoneModel, std::string phoneParams,
                 std::string recordId);
  std::string getUrl() override;

 private:
  int user_id_ = 0;
  std::string url_, url_dat_, phone_model_, phone_params_, record_id_;
};

class httpclient_addevaluationlog : public httpclient_abstract {
 public:
  explicit httpclient_addevaluationlog(std::string base_url);
  void setParams(int userId, double score, int evalType, int spendTime);
  std::string getUrl() override;

 private:
  int user_id_ = 0, eval_type_ = 0, spend_time_ = 0;
  double score_ = 0;
};

class httpclient_sendEvaluationScore : public httpclient_abstract {
 public:
  explicit httpclient_sendEvaluationScore(std::string base_url);
  void setParams(int paperId, double evalScore, std::string evalScoreDetail, std::string resultContent,
                 std::string reportContent, int testId, std::string uuid, std::string machineId,
                 std::string vbxAccessToken);
  std::string getUrl() override;
  std::string getPostData() override;

 private:
  int paper_id_ = 0, test_id_ = 0;
  double eval_score_ = 0;
  std::string detail_, result_content_, report_content_, uuid_, machine_id_, token_;
};

class httpclient_sendIntegration : public httpclient_abstract {
 public:
  explicit httpclient_sendIntegration(std::string base_url);
  // `uuid` is the uuid of the login that earned the points (the row keeps it): it signs the request.
  void setParams(std::string vbxAccessToken, std::string remark, int objId, double fraction, std::string createTime,
                 double integral, int type, std::string uuid);
  std::string getUrl() override;
  // The data text before encoding.
  const std::string& data() const { return data_; }
  // Also a member "result" that is true.
  bool isSuccess() override;

 private:
  std::string token_;
  std::string uuid_;
  std::string data_;
};

}  // namespace companion

/*
 * Builds, sends and judges the companion's web requests. A caller sets the parameters on a request
 * object, then starts the base's common transfer as a get or a post, which asks the subclass for
 * its URL, and for a post its body, through virtual methods at that moment. A 2xx answer is kept
 * as text, parsed when it is first judged, and the parsed form is reused until the next transfer.
 * Signed requests read the local time once and use it both inside the signature and as a plain
 * field beside it. The request counter is shared by the whole process.
 */
#include "VbxExamProtect/web_requests.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <locale>
#include <sstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "VbxExamProtect/exam_protect.h"
#include "platform/net/curl_request.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace companion {
namespace {

constexpr size_t kMaxReply = 1 << 20;

// Atomic so that requests on several threads still draw different numbers.
std::atomic<long long> g_request_counter{0};

// The URL without its query, for log lines (the query carries the token and the signature).
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

// Spelled out as ASCII ranges rather than isalnum, so the result does not depend on the locale and
// the bytes of non-ASCII UTF-8 text (0x80 and up) are always escaped.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string NextRequestKey() {
  const long long counter = ++g_request_counter;
  // The clock is read in whole seconds, so the text before the "@" ends in 000 and the counter
  // alone tells requests of one second apart: the third request at second 1700000000 encrypts
  // "1700000000000@3".
  const long long ms = static_cast<long long>(std::time(nullptr)) * 1000;
  return DesEncryptToHex(std::to_string(ms) + "@" + std::to_string(counter));
}

// The token goes in raw, before any percent-encoding, and time_text and uuid must be the same
// strings the request sends as its timestamp and uuid fields.
std::string Signature(const std::string& token, const std::string& time_text, const std::string& uuid) {
  return DesEncryptToHex(token + "@3@" + kTerminalVersion + "@" + time_text + "@" + uuid);
}

// Keeps a value from breaking the query apart: "a b&c" becomes "a%20b%26c", a lone "100%" becomes
// "100%25", while "%41" passes unchanged.
std::string QueryValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7F: 0xE6 gives "%E6".
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // The length test comes before the two lookups, so a "%" too near the end is never read past:
    // in "5%2" i is 1, 1 + 2 < 3 fails, and the result is "5%252".
    const bool escape_kept = c == '%' && i + 2 < value.size() && IsHex(value[i + 1]) && IsHex(value[i + 2]);
    if (IsUnreserved(c) || std::string_view("/@():,").find(static_cast<char>(c)) != std::string_view::npos ||
        escape_kept) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A timeout of zero or less falls back to 6 for connecting and 20 for the whole transfer.
httpclient_abstract::httpclient_abstract(std::string base_url, int connect_timeout, int timeout)
    : base_url_(std::move(base_url)),
      connect_timeout_(connect_timeout > 0 ? connect_timeout : 6),
      timeout_(timeout > 0 ? timeout : 20) {}

bool httpclient_abstract::excuteRequest() { return Transfer(false); }
bool httpclient_abstract::excutePost() { return Transfer(true); }

// Clears the former answer first, so that after any failure below getResponse is empty and
// isSuccess cannot judge an older reply.
bool httpclient_abstract::Transfer(bool post) {
  response_.clear();
  parsed_ = false;
  // Asked for once and kept: a signed getUrl reads the clock on each call, and the log lines below
  // should name the URL really sent.
  const std::string url = getUrl();
  const std::string body = post ? getPostData() : std::string();
  std::string reply;
  net::Request r;
  r.url = url;
  r.headers = {"vbx_key: " + NextRequestKey(), "vbx_os: pc"};
  // The sink fills reply and post_body points at body, so both locals have to outlive
  // net::Perform.
  r.sink = net::StringSink(reply, kMaxReply);
  r.connect_timeout = connect_timeout_;
  r.timeout = timeout_;
  r.accept_encoding = "gzip";
  // A POST carries the access token in its body, which a 307 or 308 would resend to wherever
  // the answer points: only the gets follow redirects.
  if (!post) {
    r.max_redirects = 10;
  } else {
    r.post_body = &body;
  }
  const auto start = std::chrono::steady_clock::now();
  const net::Result result = net::Perform(r);
  const CURLcode code = result.code;
  if (!post) {
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Written before the result is checked, so failed gets leave their timing too.
    sysinfo::DebugOutput(FormatString(" curl code :%d opt_connect_timeout:%d opt_timeout:%d teimeelpase:%lld\r\n",
                                      static_cast<int>(code), connect_timeout_, timeout_, elapsed));
  }
  const long status = result.status;
  // Failures of the service reach stderr with logging off, as the client's do; the query, which
  // carries the token and the signature, is left out.
  if (code != CURLE_OK) {
    // The text goes through "%s" because a URL may hold percent signs, which must not be read as
    // format directives.
    VBX_NOTICE("%s",
               (std::string("服务的 ") + (post ? "post" : "get") + " 请求失败（curl 错误 " +
                std::to_string(static_cast<int>(code)) + "）：" + WithoutQuery(url) + "，" + curl_easy_strerror(code))
                   .c_str());
    return false;
  }
  // Only a 2xx answer is one: a failure status is a failure whatever its body says, and a
  // redirect a POST does not follow is no answer either.
  if (status < 200 || status > 299) {
    VBX_NOTICE("%s", ("服务对 " + WithoutQuery(url) + " 的回答是 HTTP " + std::to_string(status)).c_str());
    return false;
  }
  // Stored only once the status has passed, so the body of an error page never reaches the caller.
  response_ = std::move(reply);
  return true;
}

// The flag is set even when parsing fails, so bad text is not parsed again; callers must check for
// the error themselves. The next transfer makes the document stale, and the next call here refills
// it.
const rapidjson::Document& httpclient_abstract::Reply() {
  if (!parsed_) {
    ParseJson(response_, reply_);
    parsed_ = true;
  }
  return reply_;
}

bool httpclient_abstract::isSuccess() {
  const rapidjson::Document& reply = Reply();
  // FindMember may only be called on an object, so this test has to come first.
  if (reply.HasParseError() || !reply.IsObject()) return false;
  auto code = reply.FindMember("code");
  // The type counts as well: {"code":0} succeeds, {"code":"0"} and an object without "code" do
  // not.
  return code != reply.MemberEnd() && code->value.IsInt() && code->value.GetInt() == 0;
}

httpclient_addEvaluationDebugData::httpclient_addEvaluationDebugData(std::string base_url)
    : httpclient_abstract(std::move(base_url), 6, 20) {}

void httpclient_addEvaluationDebugData::setParams(int userId, std::string url, std::string urlDat,
                                                  std::string phoneModel, std::string phoneParams,
                                                  std::string recordId) {
  user_id_ = userId;
  url_ = std::move(url);
  url_dat_ = std::move(urlDat);
  phone_model_ = std::move(phoneModel);
  phone_params_ = std::move(phoneParams);
  record_id_ = std::move(recordId);
}

// Every free text goes through QueryValue, so an "&" inside the recording's URL cannot start a new
// field; the number needs no escaping.
std::string httpclient_addEvaluationDebugData::getUrl() {
  return base_url_ + "vbxInterface/action/addEvaluationDebugData.do?userId=" + std::to_string(user_id_) +
         "&url=" + QueryValue(url_) + "&urlDat=" + QueryValue(url_dat_) + "&phoneModel=" + QueryValue(phone_model_) +
         "&phoneParams=" + QueryValue(phone_params_) + "&recordId=" + QueryValue(record_id_) +
         "&version=" + kTerminalVersion + "&machineId=" + QueryValue(GetMachineId());
}

httpclient_addevaluationlog::httpclient_addevaluationlog(std::string base_url)
    : httpclient_abstract(std::move(base_url), 6, 20) {}

void httpclient_addevaluationlog::setParams(int userId, double score, int evalType, int spendTime) {
  user_id_ = userId;
  score_ = score;
  eval_type_ = evalType;
  spend_time_ = spendTime;
}

std::string httpclient_addevaluationlog::getUrl() {
  return base_url_ + "vbxInterface/action/addEvaluationLog.do?os=windows&userId=" + std::to_string(user_id_) +
         "&score=" + StreamNumber(score_) + "&evalType=" + std::to_string(eval_type_) +
         "&spendTime=" + std::to_string(spend_time_) + "&version=" + kTerminalVersion +
         "&machineId=" + QueryValue(GetMachineId());
}

httpclient_sendEvaluationScore::httpclient_sendEvaluationScore(std::string base_url)
    : httpclient_abstract(std::move(base_url), 6, 20) {}

// Values are kept raw here; getPostData encodes them, so sending the same object again gets a new
// timestamp and signature.
void httpclient_sendEvaluationScore::setParams(int paperId, double evalScore, std::string evalScoreDetail,
                                               std::string resultContent, std::string reportContent, int testId,
                                               std::string uuid, std::string machineId, std::string vbxAccessToken) {
  paper_id_ = paperId;
  eval_score_ = evalScore;
  detail_ = std::move(evalScoreDetail);
  result_content_ = std::move(resultContent);
  report_content_ = std::move(reportContent);
  test_id_ = testId;
  uuid_ = std::move(uuid);
  machine_id_ = std::move(machineId);
  token_ = std::move(vbxAccessToken);
}

std::string httpclient_sendEvaluationScore::getUrl() { return base_url_ + "vbxGate/api/data/test/submitTestResult"; }

std::string httpclient_sendEvaluationScore::getPostData() {
  // One reading for both uses: two calls could straddle a second and leave the signature at odds
  // with the timestamp field.
  const std::string time_text = LocalTimestamp14();
  return "sign=" + Signature(token_, time_text, uuid_) + "&vbxAccessToken=" + QueryValue(token_) +
         "&machineId=" + QueryValue(machine_id_) + "&terminalType=3&terminalVersion=" + kTerminalVersion +
         "&timestamp=" + time_text + "&uuid=" + QueryValue(uuid_) + "&paperId=" + std::to_string(paper_id_) +
         "&paperScore=" + StreamNumber(eval_score_) + "&partScore=" + QueryValue(detail_) +
         "&reportContent=" + QueryValue(report_content_) + "&resultContent=" + QueryValue(result_content_) +
         "&testId=" + std::to_string(test_id_) + "&submitEvalMode=1";
}

// Shorter limits than the other requests have: 2 for connecting and 4 in all.
httpclient_sendIntegration::httpclient_sendIntegration(std::string base_url)
    : httpclient_abstract(std::move(base_url), 2, 4) {}

void httpclient_sendIntegration::setParams(std::string vbxAccessToken, std::string remark, int objId, double fraction,
                                           std::string createTime, double integral, int type, std::string uuid) {
  token_ = std::move(vbxAccessToken);
  uuid_ = std::move(uuid);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  // Numbers are written as JSON strings too, so objId 5 becomes "objId":"5"; the writer escapes
  // quotes and control characters in the remark.
  auto member = [&w](const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  };
  w.StartObject();
  member("vbxAccessToken", token_);
  member("remark", remark);
  member("objId", std::to_string(objId));
  member("fraction", StreamNumber(fraction));
  member("action_value", StreamNumber(integral));
  member("createTime", createTime);
  member("type", std::to_string(type));
  w.EndObject();
  data_.assign(buffer.GetString(), buffer.GetSize());
}

std::string httpclient_sendIntegration::getUrl() {
  // The JSON is encrypted at sending time, and its hex digits can stand in the query without
  // QueryValue.
  const std::string data = DesEncryptToHex(data_);
  const std::string time_text = LocalTimestamp14();
  return base_url_ + "vbxGate/api/web/h5/store/sendIntegration?data=" + data +
         "&sign=" + Signature(token_, time_text, uuid_) + "&vbxAccessToken=" + QueryValue(token_) +
         "&machineId=" + QueryValue(GetMachineId()) + "&terminalType=3&terminalVersion=" + kTerminalVersion +
         "&timestamp=" + time_text + "&uuid=" + QueryValue(uuid_);
}

bool httpclient_sendIntegration::isSuccess() {
  // The base check goes first because it also proves the reply is an object, which FindMember
  // below relies on.
  if (!httpclient_abstract::isSuccess()) return false;
  const rapidjson::Document& reply = Reply();
  auto result = reply.FindMember("result");
  // Only the JSON literal true counts; 1 or "true" is a failure.
  return result != reply.MemberEnd() && result->value.IsTrue();
}

}  // namespace companion

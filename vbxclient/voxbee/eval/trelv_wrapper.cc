/*
 * Runs spoken-answer evaluations on engine B and turns its JSON answers into score, detail and
 * error texts. Evaluate builds the configuration and start request, feeds the audio and blocks
 * until the engine's callback delivers the answer for its token or the wait bound passes.
 * EvaluateInto hands that answer to ResolveInto, and the public resolvers all end in Resolve.
 * call_mutex_ lets one evaluation run at a time, while mutex_ guards the token, flags and answer
 * shared with the callback. ChooseTrelvRequest and ScoreQuestion sit on top and pick the core type
 * and resolver from the text.
 */
#include "vbxclient/voxbee/eval/trelv_wrapper.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "trelv/src/sdk/trelv.h"
#include "vbxclient/voxbee/audio/wav_header.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/text_normalize.h"

namespace eval {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(Writer& w, const char* key) { w.Key(key); }
void Text(Writer& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.c_str(), rapidjson::SizeType(value.size()));
}
void Int(Writer& w, const char* key, int value) {
  w.Key(key);
  w.Int(value);
}

// A raw JSON value of the request written after parsing it; false when it does not parse.
bool RawJson(Writer& w, const char* key, const std::string& json) {
  rapidjson::Document d;
  // The key is written after the parse has succeeded; a key without a value would spoil the whole
  // request.
  if (!ParseJson(json, d)) {
    VBX_LOG("trelv request: %s is not JSON, left out", key);
    return false;
  }
  w.Key(key);
  d.Accept(w);
  return true;
}

void CustomizedPron(Writer& w, const std::string& pron) {
  Key(w, "customized_pron");
  w.StartObject();
  Text(w, "type", "IPA88");
  // "pron" is present in any case: a text that does not parse is replaced by an empty object.
  if (!RawJson(w, "pron", pron)) {
    w.Key("pron");
    w.StartObject();
    w.EndObject();
  }
  w.EndObject();
}

// Where the samples of a recording start: after the "data" chunk header of a RIFF file, else
// byte 44 for a WAV and 0 for raw PCM.
size_t AudioStart(const std::string& bytes, bool wav) {
  if (const auto data = FindWavData(bytes)) return size_t(data->start);
  // The lower of 44 and the size keeps the start inside a short file: a WAV of 20 bytes without a
  // data chunk starts at 20 and feeds nothing.
  return wav ? std::min<size_t>(44, bytes.size()) : 0;
}

std::string TimeoutReport(const std::string& token) {
  rapidjson::StringBuffer out;
  Writer w(out);
  // The members have the shape of an engine error report, so Resolve treats a timeout like an
  // error the engine sent itself and returns "20013" as its code.
  w.StartObject();
  Int(w, "errId", 20013);
  Int(w, "eof", 1);
  Text(w, "error", "Server timeout.");
  Text(w, "tokenId", token);
  w.EndObject();
  return out.GetString();
}

}  // namespace

std::chrono::milliseconds TrelvWaitBoundSetting() {
  const std::string text = registry::ReadSettingOnce("TrelvEvalTimeout", "60");
  const double seconds = ParseDouble(text);
  // "1.5" gives 1500 ms. A value that is not above 0 falls back to 60000 ms, so the wait cannot
  // end up with a zero or negative bound.
  return std::chrono::milliseconds(seconds > 0 ? TruncateToInt64(seconds * 1000) : 60000);
}

// Evaluate compares this text with the one the engine was created from, so a changed key or folder
// leads to a new engine handle.
std::string TrelvConfigJson(const std::string& appKey, const std::string& secretKey, const path::FsPath& dir) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  Text(w, "appKey", appKey);
  Text(w, "secretKey", secretKey);
  Text(w, "provision", path::Join(dir, "trelv.provision").str());
  Key(w, "cloud");
  w.StartObject();
  Int(w, "enable", 1);
  Int(w, "connectTimeout", 50);
  Int(w, "serverTimeout", 6000);
  w.EndObject();
  Text(w, "native", path::Join(dir, "native.res").str());
  w.EndObject();
  return out.GetString();
}

std::string TrelvStartJson(const TrelvEvalRequest& r, int userId) {
  const std::string core = TrelvEvaluationWrapper::GetCoreType(r.coreType);
  // The request is JSON in UTF-8, so an ANSI text is converted here. Converting a text already in
  // UTF-8 a second time would garble it, which is what refTextUtf8 prevents.
  const std::string refText = r.refTextUtf8 ? r.refText : codepage::AnsiToUtf8(r.refText);
  const std::string pron =
      DecodeUriComponent(r.customizedPron.empty() ? std::string("{}") : r.customizedPron, TextCodePage::kUtf8);
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  Text(w, "coreProvideType", "cloud");
  Key(w, "app");
  w.StartObject();
  Text(w, "userId", std::to_string(userId));
  w.EndObject();
  Key(w, "audio");
  w.StartObject();
  Text(w, "audioType", r.audioType);
  // The sample format is fixed and Evaluate sends the bytes as they are, so a recording has to be
  // 16000 Hz, mono, two bytes a sample.
  Int(w, "sampleRate", 16000);
  Int(w, "channel", 1);
  Int(w, "sampleBytes", 2);
  w.EndObject();
  Key(w, "request");
  w.StartObject();
  Text(w, "coreType", core);
  Int(w, "qType", r.qType);
  // Core type 0 is "open.eval", the one kind that takes key points and negative texts.
  if (r.coreType == 0) {
    Int(w, "slack", 1);
    Int(w, "paragraph_need_word_score", 1);
    Text(w, "refText", refText);
    if (!r.keypoints.empty() && !r.keypointsWeight.empty()) {
      // Both or neither.
      rapidjson::Document a, b;
      // Both texts are parsed before either is written; testing them one at a time could leave key
      // points without their weights in the request.
      if (!ParseJson(r.keypoints, a) || !ParseJson(r.keypointsWeight, b)) {
        VBX_LOG("trelv request: keypoints are not JSON, left out");
      } else {
        RawJson(w, "keypoints", r.keypoints);
        RawJson(w, "keypoints_weight", r.keypointsWeight);
      }
    }
    if (!r.negativeRefText.empty()) Text(w, "negativeReftext", codepage::AnsiToUtf8(r.negativeRefText));
    if (!r.negativeKeypoints.empty()) RawJson(w, "negative_keypoints", r.negativeKeypoints);
    CustomizedPron(w, pron);
    Int(w, "phoneme_output", 0);
  } else if (r.coreType == 6) {
    Text(w, "refText", refText);
    CustomizedPron(w, pron);
    Int(w, "slack", 1);
    Int(w, "paragraph_need_word_score", 1);
    Int(w, "phoneme_output", 0);
  } else {
    Text(w, "refText", refText);
    CustomizedPron(w, pron);
    Int(w, "attachAudioUrl", 1);
    Int(w, "scale", 100);
    Text(w, "mode", "school");
    Int(w, "phoneme_output", 0);
  }
  w.EndObject();
  w.EndObject();
  return out.GetString();
}

TrelvEvaluationWrapper& TrelvEvaluationWrapper::Get() {
  static TrelvEvaluationWrapper wrapper;
  return wrapper;
}

// The engine's network thread ends in the destructor, which may run at exit.
TrelvEvaluationWrapper::TrelvEvaluationWrapper() : bound_(TrelvWaitBoundSetting()) { StartCryptoLibrary(); }

TrelvEvaluationWrapper::~TrelvEvaluationWrapper() {
  // Waits for a running evaluation before the handle is deleted. mutex_ is not held, so a callback
  // that still comes in during the deletion can take it.
  std::lock_guard<std::mutex> call(call_mutex_);
  if (handle_ != nullptr) trelv_delete(handle_);
  handle_ = nullptr;
}

void TrelvEvaluationWrapper::SetWaitBound(std::chrono::milliseconds bound) {
  // Takes mutex_ and not call_mutex_, so the caller need not wait for a running evaluation.
  // Evaluate copies the bound once its start has succeeded; a later change counts from the next
  // evaluation on.
  std::lock_guard<std::mutex> lock(mutex_);
  bound_ = bound;
}

std::string TrelvEvaluationWrapper::GetCoreType(int index) {
  static const char* const kTypes[] = {"open.eval",  "sent.eval", "word.eval",     "para.eval",    "align.eval",
                                       "choice.rec", "para.eval", "word.eval.pro", "sent.eval.pro"};
  // The position in the table is the request's coreType, so entries must not be reordered: 0 is
  // "open.eval", 7 "word.eval.pro", 8 "sent.eval.pro". An index outside 0 to 8 gives an empty
  // name.
  return index >= 0 && index < 9 ? kTypes[index] : "";
}

int TrelvEvaluationWrapper::OnEngineResult(const void* usrdata, const char* id, int, const void* message, int) {
  // usrdata is the this pointer handed to trelv_start. The message is read as zero-terminated text
  // and copied, so nothing refers to the engine's buffer after the return.
  auto* self = static_cast<TrelvEvaluationWrapper*>(const_cast<void*>(usrdata));
  if (self == nullptr || message == nullptr) return 0;
  const std::string text(static_cast<const char*>(message));
  VBX_LOG("_callback------------B---------------\n%s\n_callback------------E---------------",
          codepage::Utf8ToAnsi(text).c_str());
  self->OnMessage(id ? id : "", text);
  return 0;
}

void TrelvEvaluationWrapper::OnMessage(const std::string& id, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first answer wins. After a timeout done_ is set as well, so an answer that comes too late
  // is dropped.
  if (done_) return;
  if (token_.empty()) {
    // An empty token means one of two things. While trelv_start is still running the message is
    // parked until the token is known; otherwise no evaluation is waiting and it is dropped.
    if (starting_) early_.emplace_back(id, message);
    return;
  }
  if (id != token_) {
    VBX_LOG("trelv: message of token %s dropped", id.c_str());
    return;
  }
  // Answer and flag are set under the same mutex the waiting thread tests them with, so the
  // wake-up cannot be missed.
  answer_ = message;
  done_ = true;
  runner::SetTrelvResult(message);
  runner::SetTrelvResultReady(true);
  answered_.notify_all();
}

std::string TrelvEvaluationWrapper::Evaluate(const TrelvEvalRequest& request) {
  // Held to the end of the method, so a second caller waits for the whole evaluation before it, up
  // to the full wait bound. The engine handle and its configuration rely on this lock.
  std::lock_guard<std::mutex> call(call_mutex_);
  if (!runner::Present()) return {};
  // The result of the evaluation before is taken back first, so a reader of the ready flag does
  // not mistake it for the new one.
  if (runner::IsTrelvResultReady()) runner::SetTrelvResultReady(false);
  if (!runner::TrelvResult().empty()) runner::SetTrelvResult("");

  // Before the service's configuration has named the application there is no engine to start.
  const std::string app_key = DesDecryptFromHex(runner::TrelvAppKeyOpen());
  if (app_key.empty()) {
    VBX_LOG("trelv: no application configured, no evaluation started");
    return {};
  }
  const std::string config =
      TrelvConfigJson(app_key, DesDecryptFromHex(runner::TrelvSecretKeyOpen()), runner::AppFolder());
  const std::string start = TrelvStartJson(request, runner::CurrentUserId());

  std::string audio;
  {
    std::ifstream in(request.audioPath.fs(), std::ios::binary);
    // A file that cannot be opened leaves the audio empty. The evaluation still starts, just
    // without samples.
    if (in) audio.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t from = AudioStart(audio, request.audioType == "wav");

  // The engine is kept as long as its configuration text stays the same. After a failed trelv_new
  // the null handle makes the next call try again, although config_ already matches.
  if (handle_ == nullptr || config != config_) {
    if (handle_ != nullptr) trelv_delete(handle_);
    handle_ = trelv_new(config.c_str());
    config_ = config;
  }
  if (handle_ == nullptr) return {};

  {
    // The state is reset before trelv_start because the callback may run before that call returns.
    // The lock is released again first, since OnMessage needs it.
    std::lock_guard<std::mutex> lock(mutex_);
    starting_ = true;
    token_.clear();
    early_.clear();
    done_ = false;
    answer_.clear();
  }
  char id[65] = {0};
  if (trelv_start(handle_, start.c_str(), id, &OnEngineResult, this) == -1) {
    trelv_stop(handle_);
    std::lock_guard<std::mutex> lock(mutex_);
    // With starting_ off and the token still empty, OnMessage drops whatever the refused start may
    // yet deliver.
    starting_ = false;
    return {};
  }
  std::chrono::milliseconds bound;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    starting_ = false;
    token_ = id;
    bound = bound_;
    // Messages that overtook the return of trelv_start are now matched with the token. No
    // notification is needed, because the wait below tests done_ before it sleeps.
    for (const auto& [early_id, early_message] : early_) {
      if (early_id == token_ && !done_) {
        answer_ = early_message;
        done_ = true;
        runner::SetTrelvResult(early_message);
        runner::SetTrelvResultReady(true);
      }
    }
    early_.clear();
  }
  for (size_t at = from; at < audio.size(); at += 1024) {
    // The last piece may be shorter: 2500 bytes starting at 44 are fed as 1024, 1024 and 408.
    const int n = int(std::min<size_t>(1024, audio.size() - at));
    if (trelv_feed(handle_, audio.data() + at, n) == -1) trelv_stop(handle_);
  }
  trelv_stop(handle_);

  std::unique_lock<std::mutex> lock(mutex_);
  // The wait releases mutex_ so that OnMessage can store the answer, and testing done_ guards
  // against waking without one.
  if (!answered_.wait_for(lock, bound, [this] { return done_; })) {
    VBX_LOG("trelv: no answer within %lld ms, evaluation cancelled", static_cast<long long>(bound.count()));
    trelv_cancel(handle_);
    // The report needs the token, so it is built before the token is cleared.
    answer_ = TimeoutReport(token_);
    done_ = true;
    runner::SetTrelvResult(answer_);
    runner::SetTrelvResultReady(true);
  }
  // From here until the next start, messages are dropped. The answer is copied out while the lock
  // is still held.
  token_.clear();
  return answer_;
}

// ---- Resolvers ----

namespace {

// The kinds differ in where the detail comes from and in whether a good answer clears the error
// text. kOpenRecord leaves the error text as the caller set it; kWords and kSubScores clear it
// when a "words" array is present.
enum class Kind { kWords, kSubScores, kPara, kParaEx, kOpen, kOpenRecord };

struct Outputs {
  // References to the caller's strings, so copying an Outputs still writes to the same variables.
  // The pointers are null when the caller did not ask for that output.
  std::string& score;
  std::string& detail;
  std::string& error;
  std::string* recordId = nullptr;
  int scoreField = 0;
  std::map<std::string, int>* subScores = nullptr;
};

// Integer members of an answer: a missing one reads as 0, one of another type (a text, a
// fraction, a number beyond int) marks the answer broken, so that no score is made of it.
struct Ints {
  // Stays set once a value was bad, so one test after all reads covers the whole answer.
  bool broken = false;
  int Of(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return 0;
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return 0;
    if (!it->value.IsInt()) {
      broken = true;
      return 0;
    }
    return it->value.GetInt();
  }
  // The score itself must be there.
  int Required(const rapidjson::Value& object, const char* name) {
    if (!object.HasMember(name)) broken = true;
    return Of(object, name);
  }
};

// Percentages become fractions: 85 is passed on as 0.85.
std::string Hundredths(int value) { return StreamNumber(double(float(value) / 100.0f)); }

// An answer no score can be read from: a failure with its text, as an error report is.
std::string Unusable(const char* name, const std::string& json, Outputs& out) {
  out.error = UnusableAnswerText();
  VBX_LOG("TrelvEvaluationWrapper::%s %s (%zu bytes: %.200s)", name, out.error.c_str(), json.size(), json.c_str());
  out.score = "0.0";
  out.detail.clear();
  // The code is never empty, so callers that test errorCode count an unreadable answer as an
  // engine failure.
  return std::to_string(TrelvEvaluationWrapper::kUnusableErrId);
}

// The common step (error report, "recordId", "result") and the kind's own step, on copies of
// the outputs that are handed out only when the answer held its scores.
std::string Resolve(const char* name, Kind kind, const std::string& json, Outputs out) {
  rapidjson::Document d;
  if (!ParseJson(json, d) || !d.IsObject()) return Unusable(name, json, out);
  auto reported = d.FindMember("error");
  // An error text takes precedence: a "result" beside it is not read.
  if (reported != d.MemberEnd() && reported->value.IsString()) {
    auto errId = d.FindMember("errId");
    const bool hasId = errId != d.MemberEnd() && errId->value.IsInt();
    // A report without a numeric "errId" gets the code "0", which is not an empty text and so
    // still marks a failure.
    const int id = hasId ? errId->value.GetInt() : 0;
    out.error = codepage::WideToAnsi(L"测评异常:错误码 ") + std::to_string(id) + codepage::WideToAnsi(L",错误信息 ") +
                codepage::Utf8ToAnsi(reported->value.GetString());
    VBX_LOG("TrelvEvaluationWrapper::%s %s", name, out.error.c_str());
    out.score = "0.0";
    out.detail.clear();
    return std::to_string(id);
  }
  if (out.recordId != nullptr) {
    auto record = d.FindMember("recordId");
    // Written before the scores are checked, so an answer rejected further down still hands out
    // its record id. A missing id leaves the caller's value in place.
    if (record != d.MemberEnd() && record->value.IsString()) *out.recordId = record->value.GetString();
  }
  auto found = d.FindMember("result");
  if (found == d.MemberEnd() || !found->value.IsObject()) return Unusable(name, json, out);
  const rapidjson::Value& r = found->value;
  Ints ints;
  // The copies start from the caller's values, so whatever a kind does not set goes back
  // unchanged.
  std::string score = out.score, detail = out.detail, error = out.error;
  std::map<std::string, int> subScores = out.subScores != nullptr ? *out.subScores : std::map<std::string, int>{};
  const char* scoreName = out.scoreField == 1 && (kind == Kind::kWords || kind == Kind::kSubScores ||
                                                  kind == Kind::kOpenRecord)
                              ? "pronunciation"
                              : "overall";
  // kSubScores reads "overall" whatever scoreField says; "pronunciation" is one of its sub-scores
  // instead.
  const int value = ints.Required(r, kind == Kind::kSubScores ? "overall" : scoreName);
  switch (kind) {
    case Kind::kWords:
    case Kind::kSubScores: {
      if (kind == Kind::kSubScores && out.subScores != nullptr) {
        // Absent sub-scores are skipped, not set to 0, so an entry already in the caller's map
        // stays as it was.
        for (const char* sub : {"pronunciation", "fluency", "integrity", "rhythm"})
          if (r.HasMember(sub)) subScores[sub] = ints.Of(r, sub);
      }
      score = OneDecimal(value);
      auto words = r.FindMember("words");
      if (words != r.MemberEnd() && words->value.IsArray()) {
        std::string text;
        bool first = true;
        for (const auto& word : words->value.GetArray()) {
          if (!word.IsObject()) continue;
          auto scores = word.FindMember("scores");
          // A word without scores still adds a 0, which keeps the list in step with the words.
          // Pronunciations of 85 and 92 give "0.85,0.92".
          const int pron = scores != word.MemberEnd() ? ints.Of(scores->value, "pronunciation") : 0;
          text += (first ? "" : ",") + Hundredths(pron);
          first = false;
        }
        detail = text;
        error.clear();
      }
      break;
    }
    case Kind::kPara:
    case Kind::kOpen:
      detail.clear();
      score = OneDecimal(value);
      error.clear();
      break;
    case Kind::kOpenRecord:
      detail.clear();
      score = OneDecimal(value);
      break;
    case Kind::kParaEx: {
      detail.clear();
      score = OneDecimal(value);
      error.clear();
      auto sentences = r.FindMember("sentences");
      if (sentences != r.MemberEnd() && sentences->value.IsArray()) {
        std::string text;
        for (const auto& sentence : sentences->value.GetArray()) {
          if (!sentence.IsObject()) continue;
          auto details = sentence.FindMember("details");
          if (details == sentence.MemberEnd() || !details->value.IsArray()) continue;
          // The item scores of all sentences go into one flat list, and the borders between
          // sentences are not marked.
          for (const auto& item : details->value.GetArray())
            text += (text.empty() ? "" : ",") + Hundredths(ints.Of(item, "overall"));
        }
        detail = text;
        VBX_LOG("para scores: %s", text.c_str());
      }
      break;
    }
  }
  // One value of the wrong type anywhere, even in a single word, rejects the whole answer before
  // the outputs are touched.
  if (ints.broken) return Unusable(name, json, out);
  out.score = score;
  out.detail = detail;
  out.error = error;
  if (out.subScores != nullptr) *out.subScores = subScores;
  return {};
}

}  // namespace

std::string TrelvEvaluationWrapper::WordResolve(const std::string& json, std::string& score, std::string& wordScores,
                                                std::string& error) {
  return Resolve("WordResolve", Kind::kWords, json, {score, wordScores, error});
}
std::string TrelvEvaluationWrapper::WordResolve(const std::string& json, std::string& score, std::string& wordScores,
                                                std::string& error, std::string& recordId, int scoreField) {
  return Resolve("WordResolve", Kind::kWords, json, {score, wordScores, error, &recordId, scoreField});
}
std::string TrelvEvaluationWrapper::sensResolve(const std::string& json, std::string& score, std::string& wordScores,
                                                std::string& error) {
  return Resolve("sensResolve", Kind::kWords, json, {score, wordScores, error});
}
std::string TrelvEvaluationWrapper::sensResolve(const std::string& json, std::string& score, std::string& wordScores,
                                                std::string& error, std::string& recordId, int scoreField) {
  return Resolve("sensResolve", Kind::kWords, json, {score, wordScores, error, &recordId, scoreField});
}
std::string TrelvEvaluationWrapper::sensResolve(const std::string& json, std::string& score, std::string& wordScores,
                                                std::string& error, std::string& recordId,
                                                std::map<std::string, int>& subScores) {
  return Resolve("sensResolve", Kind::kSubScores, json, {score, wordScores, error, &recordId, 0, &subScores});
}
std::string TrelvEvaluationWrapper::paraResolve(const std::string& json, std::string& score, std::string& detail,
                                                std::string& error) {
  return Resolve("paraResolve", Kind::kPara, json, {score, detail, error});
}
std::string TrelvEvaluationWrapper::paraResolve(const std::string& json, std::string& score, std::string& detail,
                                                std::string& error, std::string& recordId) {
  return Resolve("paraResolve", Kind::kPara, json, {score, detail, error, &recordId});
}
std::string TrelvEvaluationWrapper::paraResolveEx(const std::string& json, std::string& score, std::string& detail,
                                                  std::string& error) {
  return Resolve("paraResolveEx", Kind::kParaEx, json, {score, detail, error});
}
std::string TrelvEvaluationWrapper::paraResolveEx(const std::string& json, std::string& score, std::string& detail,
                                                  std::string& error, std::string& recordId) {
  return Resolve("paraResolveEx", Kind::kParaEx, json, {score, detail, error, &recordId});
}
std::string TrelvEvaluationWrapper::openResolve(const std::string& json, std::string& score, std::string& detail,
                                                std::string& error) {
  return Resolve("openResolve", Kind::kOpen, json, {score, detail, error});
}
// Unlike the overload without a record id, a good answer leaves the error text alone here, so
// callers that reuse their variables have to clear it beforehand.
std::string TrelvEvaluationWrapper::openResolve(const std::string& json, std::string& score, std::string& detail,
                                                std::string& error, std::string& recordId, int scoreField) {
  return Resolve("openResolve", Kind::kOpenRecord, json, {score, detail, error, &recordId, scoreField});
}

// ---- Evaluations as the handlers make them ----

double TrelvScore::Value() const { return ParseScore(score); }

TrelvEvalRequest MakeTrelvRequest(const std::string& text, const path::FsPath& audioPath, int coreType, int qType) {
  TrelvEvalRequest r;
  r.refText = text;
  r.audioPath = audioPath;
  r.coreType = coreType;
  r.qType = qType;
  r.customizedPron = "{}";
  return r;
}

void EvaluateInto(const TrelvEvalRequest& request, TrelvResolver resolver, TrelvScore& out, int scoreField) {
  out.json = TrelvEvaluationWrapper::Get().Evaluate(request);
  // errorCode and recordId are not touched on this path. A caller that reuses out must clear them,
  // or it reads those of the evaluation before.
  if (out.json.empty()) {
    // No evaluation started (no application, no engine handle, a refused start): no score.
    out.score = "0.0";
    out.detail.clear();
    out.error = EngineNotReadyText();
    return;
  }
  ResolveInto(resolver, out, scoreField);
}

void ResolveInto(TrelvResolver resolver, TrelvScore& out, int scoreField) {
  const std::string& j = out.json;
  using W = TrelvEvaluationWrapper;
  switch (resolver) {
    case TrelvResolver::kWord:
      out.errorCode = W::WordResolve(j, out.score, out.detail, out.error, out.recordId, scoreField);
      break;
    case TrelvResolver::kSentence:
      out.errorCode = W::sensResolve(j, out.score, out.detail, out.error, out.recordId, scoreField);
      break;
    case TrelvResolver::kSubScores:
      out.errorCode = W::sensResolve(j, out.score, out.detail, out.error, out.recordId, out.subScores);
      break;
    case TrelvResolver::kPara:
      out.errorCode = W::paraResolve(j, out.score, out.detail, out.error, out.recordId);
      break;
    case TrelvResolver::kParaEx:
      out.errorCode = W::paraResolveEx(j, out.score, out.detail, out.error, out.recordId);
      break;
    case TrelvResolver::kOpen:
      // This resolver takes no record id, so out.recordId keeps its former value.
      out.errorCode = W::openResolve(j, out.score, out.detail, out.error);
      break;
    case TrelvResolver::kOpenRecord:
      out.errorCode = W::openResolve(j, out.score, out.detail, out.error, out.recordId, scoreField);
      break;
  }
}

int AlternativesQType(const std::string& text) {
  const std::vector<std::string> pieces = SplitString(text, "|", false);
  // The first alternative alone decides: 21 words give 4, 20 give 6, however long the others are.
  return !pieces.empty() && CountWords(pieces[0]) > 20 ? 4 : 6;
}

TrelvChoice ChooseTrelvRequest(const std::string& text, int words, double seconds, const TrelvLengthRule& rule) {
  TrelvChoice c;
  // The order of the tests matters: alternatives go first, so a text with "|" is an open answer
  // under this rule even when its word count would make it a word or a long text. A text that fits
  // no case keeps the defaults of TrelvChoice.
  if (rule.alternativesOpen && text.find('|') != std::string::npos) {
    c.coreType = 0;
    c.qType = AlternativesQType(text);
    c.resolver = TrelvResolver::kOpenRecord;
    c.open = true;
  } else if (words == 1 || (words == 0 && rule.noWordsIsWord)) {
    c.coreType = 7;
    c.resolver = TrelvResolver::kWord;
    c.word = true;
  } else if (words >= rule.longWords || (rule.longBySeconds && seconds >= 90)) {
    // A text gets here by its word count or, when the rule allows it, by a recording of 90 seconds
    // or more, so a short text with a long recording can count as long.
    c.coreType = rule.longIsOpen ? 0 : 6;
    c.resolver = rule.longIsOpen ? TrelvResolver::kOpenRecord : TrelvResolver::kParaEx;
    c.open = rule.longIsOpen;
  }
  return c;
}

// The request comes by value: its audio and other settings are kept, while text, core type and
// qType are replaced. A question type other than 10 or 11 evaluates nothing, leaves out unchanged
// and returns 0.
int ScoreQuestion(int questionType, const std::string& pageText, TrelvEvalRequest r, const TrelvLengthRule& rule,
                  bool addSpace, TrelvScore& out, RefTextRule textRule) {
  const auto plain = [textRule](const std::string& text) {
    return textRule == RefTextRule::kNormalize ? NormalizeRefText(text) : CleanRefText(text);
  };
  const std::string ansi = codepage::Utf8ToAnsi(pageText);
  int alternatives = 0;
  if (questionType == 10) {
    std::string text = ansi + (addSpace ? " " : "");
    const int words = CountWords(text);
    // The ellipsis has to become full stops first, because CleanRefText deletes it: "wait…what"
    // would turn into "waitwhat", but "wait...what" becomes "wait   what". The words were counted
    // before this cleaning.
    text = plain(ReplaceString(text, codepage::WideToAnsi(L"…"), "...", true));
    const TrelvChoice c = ChooseTrelvRequest(text, words, GetWavDuration(r.audioPath), rule);
    if (c.open) alternatives = c.qType;
    // A single word is sent as the page gave it, in UTF-8 and without cleaning or the added blank;
    // refTextUtf8 then keeps it from being converted again.
    r.refText = c.word ? pageText : text;
    r.refTextUtf8 = c.word;
    r.coreType = c.coreType;
    r.qType = c.qType;
    EvaluateInto(r, c.resolver, out);
  } else if (questionType == 11) {
    r.refText = plain(ansi);
    r.coreType = 0;
    // The separator is looked for after cleaning. Without one the qType, and with it the return
    // value, is 0.
    r.qType = alternatives = r.refText.find('|') != std::string::npos ? AlternativesQType(r.refText) : 0;
    EvaluateInto(r, TrelvResolver::kOpenRecord, out);
  }
  return alternatives;
}

}  // namespace eval

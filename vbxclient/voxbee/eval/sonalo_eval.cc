/*
 * Turns a reference text and a recording into the JSON and audio blocks the engine takes, and its
 * JSON answer into score texts. Evaluate drives one run in a fixed order: empty the runner's
 * result slot, start, feed, stop, wait. The answer comes through OnEngineResult, which fills that
 * slot under slot_mu_ and wakes the waiter. Refused calls and time-outs are answered as an
 * errId/error object, which the resolvers read like an engine error. The resolvers share one
 * Resolve and differ only in the row they pass to it.
 */
#include "vbxclient/voxbee/eval/sonalo_eval.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// Decides where StartText puts the reference text: kRef as one "refText" string, kLm as the list
// "lm", kKey as the same list under both "lm" and "key".
enum class StartForm { kRef, kKey, kLm };

struct CoreRow {
  const char* core_type;
  StartForm form;
};

// The position of a row is the core index callers pass, so new rows belong at the end; a reorder
// would change what existing indices mean.
constexpr CoreRow kCores[] = {
    {"en.sent.score", StartForm::kRef},   {"en.word.score", StartForm::kRef},
    {"en.pred.score", StartForm::kRef},   {"en.pqan.score", StartForm::kKey},
    {"en.retell.score", StartForm::kLm},  {"en.pcha.score", StartForm::kLm},
    {"en.pict.score", StartForm::kLm},    {"en.word_kid.score", StartForm::kRef},
    {"en.sent_kid.score", StartForm::kRef},
};

// An index out of range gives an empty core type with the kRef form, so StartText still writes a
// complete object and CoreType returns "".
CoreRow CoreOf(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kCores))) return {"", StartForm::kRef};
  return kCores[index];
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// A JSON string: quotes, backslashes and controls escaped; other bytes as they are.
void Text(JsonWriter& w, const std::string& text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void Text(JsonWriter& w, const char* key, const std::string& text) {
  w.Key(key);
  Text(w, text);
}

void Int(JsonWriter& w, const char* key, int value) {
  w.Key(key);
  w.Int(value);
}

// [{"text": piece}, ...] of the pieces between "|".
void TextList(JsonWriter& w, const char* key, const std::string& ref_text) {
  w.Key(key);
  w.StartArray();
  for (const std::string& piece : SplitString(ref_text, "|", false)) {
    w.StartObject();
    Text(w, "text", piece);
    w.EndObject();
  }
  w.EndArray();
}

// An empty stored value counts as no value and gives way to the fallback.
std::string SettingOr(const char* name, const char* fallback) {
  std::string v = ReadVbxTestRegValue(name);
  return v.empty() ? fallback : v;
}

const char* LibraryErrorText(int code) {
  switch (code) {
    case 8193: return "the parameter is invalid";
    case 8194: return "alloc the memory failed";
    case 8229: return "sdk internal error, the request's topic type is invalid";
    case SonaloEvaluationWrapper::kTimeoutErrId: return "the connection is timeout";
    default: return "sdk call failed";
  }
}

// Uses the two members Resolve looks for first. A time-out becomes {"errId":16386,"error":"the
// connection is timeout"}, which a resolver returns as "16386" with the score "0.0".
std::string ErrorObject(int code) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Int(w, "errId", code);
  Text(w, "error", LibraryErrorText(code));
  w.EndObject();
  return buffer.GetString();
}

// ---- Resolvers: one frame, a row of what each reads ----

enum class DetailFrom { kScores, kSentenceScores, kNothing };

// The name only labels log lines. reads_tip lets Resolve write tip_id, and detail selects the list
// from which the comma-separated scores are taken.
struct ResolverRow {
  const char* name;
  bool reads_tip;
  DetailFrom detail;
};

constexpr ResolverRow kWord{"SonaloEvaluationWrapper::WordResolve", false, DetailFrom::kScores};
constexpr ResolverRow kSens{"SonaloEvaluationWrapper::sensResolve", true, DetailFrom::kScores};
constexpr ResolverRow kPcha{"SonaloEvaluationWrapper::pchaResolve", true, DetailFrom::kScores};
constexpr ResolverRow kPara{"SonaloEvaluationWrapper::paraResolveEx", false, DetailFrom::kSentenceScores};
constexpr ResolverRow kOpen{"SonaloEvaluationWrapper::openResolve", false, DetailFrom::kNothing};
constexpr ResolverRow kRetell{"SonaloEvaluationWrapper::retellResolve", false, DetailFrom::kNothing};

// Scales a score by 1/100, so 85 is appended as "0.85" and 100 as "1". The classic locale
// guarantees a decimal point; a decimal comma would be indistinguishable from the separator.
void AppendDetail(std::string& detail, int score) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << static_cast<float>(score) / 100.0f;
  if (!detail.empty()) detail += ',';
  detail += os.str();
}

// The integer score of a member; nothing when it is missing or of another type (a text, a
// fraction, a number beyond int), so that no score is made of it.
std::optional<int> Score(const rapidjson::Value& obj, const char* name) {
  auto it = obj.FindMember(name);
  if (it == obj.MemberEnd() || !it->value.IsInt()) return std::nullopt;
  return it->value.GetInt();
}

// Appends the detail of every object of the list; false at a score that is there but no integer.
bool AppendScores(std::string& detail, const rapidjson::Value& list) {
  for (const auto& item : list.GetArray()) {
    if (!item.IsObject()) continue;
    // An object without a score still takes a place in the list, as 0, so later scores keep their
    // position. A score of the wrong type instead makes the whole answer unusable.
    if (!item.HasMember("score")) {
      AppendDetail(detail, 0);
      continue;
    }
    const std::optional<int> score = Score(item, "score");
    if (!score) return false;
    AppendDetail(detail, *score);
  }
  return true;
}

// An answer no score can be read from: a failure with its text, as an engine error is.
std::string Unusable(const ResolverRow& row, const std::string& result, std::string& score, std::string& detail,
                     std::string& error) {
  // All outputs except the record id are set here, and the log line shows at most 200 bytes of the
  // answer.
  error = eval::UnusableAnswerText();
  CLogHelper::Get().Log(__FILE__, row.name, __LINE__, "%s (%zu bytes: %.200s)", error.c_str(), result.size(),
                        result.c_str());
  score = "0.0";
  detail.clear();
  return std::to_string(SonaloEvaluationWrapper::kUnusableErrId);
}

// Checks for an error text before anything else, then reads the record id, the overall score and
// the detail. The score is written only after every needed value has been read, so a failure never
// leaves a half-filled success.
std::string Resolve(const ResolverRow& row, const std::string& result, std::string& score, std::string& detail,
                    std::string& error, std::string& record_id, int* tip_id) {
  rapidjson::Document doc;
  if (!ParseJson(result, doc) || !doc.IsObject()) return Unusable(row, result, score, detail, error);
  auto err = doc.FindMember("error");
  if (err != doc.MemberEnd() && err->value.IsString()) {
    auto id = doc.FindMember("errId");
    // A missing or non-integer errId is returned as "0", which still differs from the "" of
    // success.
    const int err_id = id != doc.MemberEnd() && id->value.IsInt() ? id->value.GetInt() : 0;
    error = FormatString(codepage::WideToAnsi(L"测评异常:错误码 %d,错误信息 %s").c_str(), err_id,
                         err->value.GetString());
    CLogHelper::Get().Log(__FILE__, row.name, __LINE__, "%s", error.c_str());
    score = "0.0";
    detail.clear();
    return std::to_string(err_id);
  }
  auto rid = doc.FindMember("recordId");
  // Read before the result is checked, so an unusable answer can still hand its record id to the
  // caller.
  if (rid != doc.MemberEnd() && rid->value.IsString()) record_id = rid->value.GetString();
  auto res = doc.FindMember("result");
  if (res == doc.MemberEnd() || !res->value.IsObject()) return Unusable(row, result, score, detail, error);
  const rapidjson::Value& r = res->value;
  const std::optional<int> overall = Score(r, "overall");
  if (!overall) return Unusable(row, result, score, detail, error);
  auto details = r.FindMember("details");
  const bool has_details = details != r.MemberEnd() && details->value.IsArray();
  // Gathered apart from detail, because detail must stay as the caller left it when a kScores row
  // finds no list.
  std::string scores;
  if (row.detail == DetailFrom::kScores && has_details && !AppendScores(scores, details->value))
    return Unusable(row, result, score, detail, error);
  // The sentence scores of all details go into one flat list: 80 and 90 in the first and 70 in the
  // second give "0.8,0.9,0.7".
  if (row.detail == DetailFrom::kSentenceScores && has_details) {
    for (const auto& item : details->value.GetArray()) {
      if (!item.IsObject()) continue;
      auto snt = item.FindMember("snt_details");
      if (snt != item.MemberEnd() && snt->value.IsArray() && !AppendScores(scores, snt->value))
        return Unusable(row, result, score, detail, error);
    }
  }
  // The tip id is optional: a null pointer is skipped, and without an integer tipId the caller's
  // value stays.
  if (row.reads_tip && tip_id) {
    auto info = r.FindMember("info");
    if (info != r.MemberEnd() && info->value.IsObject()) {
      auto tip = info->value.FindMember("tipId");
      if (tip != info->value.MemberEnd() && tip->value.IsInt()) *tip_id = tip->value.GetInt();
    }
  }
  // The overall score keeps the engine's scale, so 85 becomes "85.0", while the detail scores are
  // divided by 100.
  score = FormatString("%.1f", static_cast<double>(*overall));
  // The detail is the scores read where the row reads them; the first three keep the caller's
  // detail and error without a list.
  if (row.detail != DetailFrom::kScores || has_details) {
    // For the kNothing rows scores is still empty here, so the caller's detail is cleared.
    detail = scores;
    error.clear();
  }
  return "";
}

}  // namespace

// Only the reference to the runner is kept, so the runner must outlive the wrapper. No engine
// handle is made until the first Evaluate that can open its recording.
SonaloEvaluationWrapper::SonaloEvaluationWrapper(VbxRunner& runner, std::chrono::milliseconds wait_bound)
    : runner_(runner), wait_bound_(wait_bound) {}

SonaloEvaluationWrapper::~SonaloEvaluationWrapper() {
  if (handle_) {
    sonalo_delete(handle_);
    handle_ = nullptr;
  }
}

std::shared_ptr<SonaloEvaluationWrapper> SonaloEvaluationWrapper::Of(VbxRunner* runner) {
  if (runner == nullptr) return nullptr;
  return runner->GetSonaloWrapper([](VbxRunner& r) { return std::make_shared<SonaloEvaluationWrapper>(r); });
}

std::shared_ptr<SonaloEvaluationWrapper> SonaloEvaluationWrapper::OfProcess() { return Of(VbxRunner::Get()); }

std::string SonaloEvaluationWrapper::CoreType(int core_index) { return CoreOf(core_index).core_type; }

std::string SonaloEvaluationWrapper::StartText(const std::string& ref_text, int core_index,
                                               const std::string& audio_type, int user_id) {
  CoreRow core = CoreOf(core_index);
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Text(w, "coreProvideType", "cloud");
  w.Key("app");
  w.StartObject();
  Text(w, "userId", std::to_string(user_id));
  w.EndObject();
  w.Key("audio");
  w.StartObject();
  Text(w, "audioType", audio_type);
  // These three values describe the samples Evaluate feeds: 16 kHz mono 16-bit, 32000 bytes for
  // each second. They are fixed and not read from the recording, so a file in another format would
  // be misread.
  Int(w, "sampleRate", 16000);
  Int(w, "channel", 1);
  Int(w, "sampleBytes", 2);
  w.EndObject();
  Int(w, "enableRetry", 2);
  Int(w, "soundIntensityEnable", 0);
  w.Key("request");
  w.StartObject();
  Text(w, "coreType", core.core_type);
  Int(w, "typeThres", 0);
  Int(w, "precision", 1);
  switch (core.form) {
    case StartForm::kRef:
      Text(w, "refText", ref_text);
      break;
    case StartForm::kKey:
      TextList(w, "lm", ref_text);
      TextList(w, "key", ref_text);
      break;
    case StartForm::kLm:
      TextList(w, "lm", ref_text);
      break;
  }
  Int(w, "rank", 100);
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

std::string SonaloEvaluationWrapper::ConfigText() {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("prof");
  w.StartObject();
  Int(w, "enable", 1);
  Text(w, "output", path::Join(path::UserDataFolder(), {"VbxTest", "abnormal.log"}).str());
  w.EndObject();
  Int(w, "logEnable", 1);
  Text(w, "appKey", SettingOr("SonaloAppKey", registry::kDefaultSonaloAppKey));
  Text(w, "secretKey", SettingOr("SonaloSecretKey", registry::kDefaultSonaloSecretKey));
  w.Key("cloud");
  w.StartObject();
  Text(w, "server", SettingOr("SonaloServer", registry::kDefaultSonaloServer));
  // kDefaultWaitBound is computed from these two time-outs, 2 * 240 + 360 + 30 = 870 seconds.
  // Raise it with them, or Evaluate may give up before the library does.
  Int(w, "connectTimeout", 240);
  Int(w, "serverTimeout", 360);
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

// Static because the library takes a plain function pointer; usrdata is the this pointer given to
// sonalo_start. The text is stored before the ready flag and under the same lock, so a waiter that
// sees the flag finds the text in place. A null message counts as an empty result.
int SonaloEvaluationWrapper::OnEngineResult(const void* usrdata, const char*, int, const void* message, int) {
  auto* self = static_cast<SonaloEvaluationWrapper*>(const_cast<void*>(usrdata));
  if (!self) return 0;
  {
    std::lock_guard<std::mutex> lock(self->slot_mu_);
    self->runner_.SetSonaloResult(message ? static_cast<const char*>(message) : "");
    self->runner_.SetSonaloResultReady(true);
  }
  // Notified after the lock is released, so the woken thread can take slot_mu_ without waiting for
  // this one.
  self->slot_cv_.notify_all();
  return 0;
}

bool SonaloEvaluationWrapper::WaitResult() {
  std::unique_lock<std::mutex> lock(slot_mu_);
  // The predicate covers a result that came before the wait began, as well as spurious wake-ups.
  // False means the bound passed with no result.
  return slot_cv_.wait_for(lock, wait_bound_, [this] { return runner_.IsSonaloResultReady(); });
}

std::string SonaloEvaluationWrapper::Evaluate(const std::string& ref_text, const path::FsPath& audio_path,
                                              int core_index, const std::string& audio_type) {
  // The runner has one result slot and this wrapper one handle, so two runs at once would
  // overwrite each other. slot_mu_ is taken inside this lock, never the other way round.
  std::lock_guard<std::mutex> whole(eval_mu_);
  {
    std::lock_guard<std::mutex> lock(slot_mu_);
    // Must come before sonalo_start: a ready flag left from the previous run would end WaitResult
    // at once with the old answer.
    runner_.SetSonaloResultReady(false);
    runner_.SetSonaloResult("");
  }
  std::string config = ConfigText();
  std::string start = StartText(ref_text, core_index, audio_type, runner_.GetUserId());
  // Opened before any engine call, so a missing recording returns without starting a run that
  // would need cancelling.
  std::FILE* file = std::fopen(audio_path.c_str(), "rb");
  if (!file) {
    VBX_LOG("cannot open the recording %s", path::FromFs(audio_path).c_str());
    return "";
  }
  // The handle is made once and reused. The configuration text matters only here, so changed
  // settings do not reach a handle that already exists.
  if (!handle_) handle_ = sonalo_new(config.c_str());
  if (!handle_) {
    std::fclose(file);
    return ErrorObject(8193);
  }
  char token[64] = {0};
  // A refused call means no callback will come: cancel and answer its code at once.
  auto refused = [&](int code) {
    // Closes the file itself, so a path that returns through refused must not close it again.
    std::fclose(file);
    sonalo_cancel(handle_);
    VBX_LOG("sonalo call failed: %d", code);
    return ErrorObject(code);
  };
  if (int rc = sonalo_start(handle_, start.c_str(), token, &OnEngineResult, this); rc != 0) return refused(rc);
  std::vector<char> block(1024);
  // Skips the 44 bytes of a plain PCM WAV header, so that only samples are fed. A full block of
  // 1024 bytes holds 512 samples, or 32 ms; the last one is fed with its real length.
  if (std::fseek(file, 44, SEEK_SET) == 0) {
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file)) > 0)
      if (int rc = sonalo_feed(handle_, block.data(), static_cast<int>(n)); rc != 0) return refused(rc);
  }
  // Marks the end of the audio, after which the answer is awaited.
  if (int rc = sonalo_stop(handle_); rc != 0) return refused(rc);
  // The wait holds eval_mu_ but not slot_mu_, which wait_for releases while it sleeps so that the
  // callback can enter.
  if (!WaitResult()) return refused(kTimeoutErrId);
  std::fclose(file);
  return runner_.GetSonaloResult();
}

// The tip_id passed here is left untouched, because the kWord row does not read it.
std::string SonaloEvaluationWrapper::WordResolve(const std::string& result, std::string& score, std::string& detail,
                                                 std::string& error, std::string& record_id, int* tip_id) {
  return Resolve(kWord, result, score, detail, error, record_id, tip_id);
}
std::string SonaloEvaluationWrapper::sensResolve(const std::string& result, std::string& score, std::string& detail,
                                                 std::string& error, std::string& record_id, int* tip_id) {
  return Resolve(kSens, result, score, detail, error, record_id, tip_id);
}
std::string SonaloEvaluationWrapper::pchaResolve(const std::string& result, std::string& score, std::string& detail,
                                                 std::string& error, std::string& record_id, int* tip_id) {
  return Resolve(kPcha, result, score, detail, error, record_id, tip_id);
}
// Takes its detail from the "snt_details" of each entry rather than from the entries themselves.
std::string SonaloEvaluationWrapper::paraResolveEx(const std::string& result, std::string& score,
                                                   std::string& detail, std::string& error, std::string& record_id,
                                                   int* tip_id) {
  return Resolve(kPara, result, score, detail, error, record_id, tip_id);
}
std::string SonaloEvaluationWrapper::openResolve(const std::string& result, std::string& score, std::string& detail,
                                                 std::string& error, std::string& record_id, int* tip_id) {
  return Resolve(kOpen, result, score, detail, error, record_id, tip_id);
}
// Like openResolve it reports the overall score alone; on success detail and error come back
// empty.
std::string SonaloEvaluationWrapper::retellResolve(const std::string& result, std::string& score,
                                                   std::string& detail, std::string& error, std::string& record_id,
                                                   int* tip_id) {
  return Resolve(kRetell, result, score, detail, error, record_id, tip_id);
}

// Messages of the activity and limit bindings: an event's configuration kept in the runner, the
// home list with the stages open to the user's city, one stage of a current or a past
// activity, and the study-time reports of the current event.
#include <cctype>
#include <string>
#include <type_traits>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"

namespace {

using bindings::Args;
using embed::ListValue;

}  // namespace

namespace binding_activity {

namespace {

constexpr char kEcho[] = "bss";

// The texts of one object of the event reply and the runner's setters, in the order stored.
struct EventText {
  const char* key;
  void (VbxRunner::*set)(const std::string&);
};
constexpr EventText kApiTexts[] = {
    {"resURL", &VbxRunner::SetActivityResUrl},
    {"resultURL", &VbxRunner::SetActivityResultUrl},
    {"resultUpdateURL", &VbxRunner::SetActivityResultUpdateUrl},
    {"stageCacheQueryURL", &VbxRunner::SetActivityStageCacheQueryUrl},
    {"stageCacheURL", &VbxRunner::SetActivityStageCacheUrl},
};
constexpr EventText kPageTexts[] = {
    {"noticePage", &VbxRunner::SetActivityNoticePage},
    {"rankPage", &VbxRunner::SetActivityRankPage},
    {"rulePage", &VbxRunner::SetActivityRulePage},
    {"scoreListPage", &VbxRunner::SetActivityScoreListPage},
};

// Stores every text of the object (the empty text for a missing or non-text member); true when
// the reply has such an object, which alone replaces the stored values.
template <size_t N>
bool StoreTexts(VbxRunner& runner, const rapidjson::Value* reply, const char* object, const EventText (&texts)[N]) {
  const rapidjson::Value* members = reply::ObjectMember(reply, object);
  if (members == nullptr) return false;
  for (const EventText& t : texts) (runner.*t.set)(codepage::Utf8ToAnsi(reply::String(members, t.key)));
  return true;
}

// (eventCode) -> [the event's configuration was received and kept]. The stored reply is empty
// from the message's arrival until a reply comes; a refused reply is kept as it came.
void StageListEx(VbxRunner& runner, const Args& args, ListValue& reply) {
  runner.SetActivityStageJson("");
  httpclient_event request(runner.GetActUrl());
  request.setParams(bindings::SessionKey(runner), VbxRunner::GetLocalTimeString(), args.Utf8(0));
  if (!request.excuteRequest()) return;
  runner.SetActivityStageJson(request.getResponse());
  if (!request.isSuccess()) return;
  const rapidjson::Value* config = request.document();
  StoreTexts(runner, config, "api", kApiTexts);
  if (StoreTexts(runner, config, "event", kPageTexts))
    runner.SetActivityCheckTrainInfo(reply::Int(reply::ObjectMember(config, "event"), "checkTrainInfo", 0));
  reply.SetBool(0, true);
}

// Empties the stored reply where the message arrives, also for a list that does not fit, which
// is answered [false] at once; the request runs on FILE.
void OnStageListEx(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  if (VbxRunner* runner = VbxRunner::Get()) runner->SetActivityStageJson("");
  if (!dispatch::MatchesForm(*message->GetArgumentList(), "s")) {
    dispatch::SendReply(browser, dispatch::DefaultReply(*message, bindings::kBool));
    return;
  }
  dispatch::RunOnFile(&bindings::Reply<bindings::kBool, StageListEx>, browser, message);
}

// Throws when the database failed while the request's rows were written.
template <class Request>
void SaveStages(Request& request) {
  if (!request.excuteRequest() || !request.parseResponse()) return;
  if (!request.saveData(false) && request.databaseFault()) throw sql::Exception("stage rows not written");
}

// -> [true unless a database error interrupted]: the home list again, then the stages open to
// the user's city (their ids joined by ",", in table order; one empty stage id when none).
void ActivityList(VbxRunner& runner, const Args&, ListValue& reply) {
  httpclient_getHomeActivity home(runner.GetServerUrl());
  home.setParams(runner.GetUserId(), -1, VbxRunner::GetLocalTimeString());
  if (bindings::Send(home) && !home.saveData(true) && home.databaseFault())
    throw sql::Exception("home list not written");
  if (const auto stages = runner.GetOpenActivityStageIds()) {
    std::string list;
    for (int id : *stages) list += (list.empty() ? "" : ",") + std::to_string(id);
    httpclient_getActivityListStage request(runner.GetServerUrl());
    request.setStage(list, !stages->empty());
    SaveStages(request);
  }
  reply.SetBool(0, true);
}

// (echo, stageId) -> [true unless a database error interrupted, echo, stageId].
template <class Request>
void StageInfo(VbxRunner& runner, const Args& args, ListValue& reply) {
  reply.SetString(1, args.Utf8(0));
  reply.SetString(2, args.Utf8(1));
  Request request(runner.GetServerUrl());
  if constexpr (std::is_same_v<Request, httpclient_getActivityListStage>) {
    request.setStage(args.Utf8(1), false);
  } else {
    request.setStageId(args.Utf8(1));
  }
  SaveStages(request);
  reply.SetBool(0, true);
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<kEcho, StageInfo<httpclient_getActivityListStageHistory>>("ActivityHistoryInfo", "s?"),
    bindings::Row<kEcho, StageInfo<httpclient_getActivityListStage>>("ActivityInfo", "s?"),
    bindings::Row<bindings::kBool, ActivityList>("ActivityList"),
    // Checks its list itself, where it arrives.
    {.name = "ActivityStageListEx", .handler = &OnStageListEx, .run_where_delivered = true, .defaults = bindings::kBool},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_activity

namespace binding_limit {

namespace {

constexpr char kBoolText[] = "bs";

// Only an http(s) address of the event's reply is posted to.
bool IsWebAddress(const std::string& url) {
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme.starts_with("http://") || scheme == "https://";
}

// -> [the service took the notice that the current event's limit was shown].
void LimitDurationPop(VbxRunner& runner, const Args&, ListValue& reply) {
  if (!IsWebAddress(runner.GetActivityLimitDurationPopUrl())) return;
  httpclient_limitDurationPop request(runner.GetServerUrl());
  reply.SetBool(0, bindings::Send(request));
}

// (duration, type, -, startTime, stageId) -> [the span of study time in the current event was
// logged, ""].
void LimitReportStudy(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_addActivityTimeLog request(runner.GetServerUrl());
  request.setParams(args.Int(0), args.Int(1), runner.GetActivityEventId(), args.Utf8(3), args.Int(4));
  reply.SetBool(0, bindings::Send(request));
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<bindings::kBool, LimitDurationPop>("LimitDuratuonPop", dispatch::kNoArguments),
    bindings::Row<kBoolText, LimitReportStudy>("LimitReportStudy", "iiisi"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_limit

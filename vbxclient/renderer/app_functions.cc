// The functions of `app`: one row each, in the order of the extension source. A row names the
// function, its declared parameters, the argument rule of its native side and that side.
//
// A renderer's runner opens the logged-in user's existing database (the browser process makes
// and upgrades it) and never the system database: the user's rows are read and written as in the
// browser process; the logins and the system's catalogs answer their closed-database values. What
// the browser process owns (the book choice, the upload queue, clearing with its synced flags and
// unit map, the logout) is asked of it. Rows whose runner operation is not part of the runner
// answer that value directly.
#include <cstdlib>
#include <string>
#include <vector>

#include "embed/api/threads.h"
#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "vbxclient/renderer/vbx_v8handler.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/number_cast.h"
#include "vbxclient/voxbee/util/string_util.h"

using embed::RefPtr;
using embed::ScriptValue;

namespace {

VbxRunner& R() { return *VbxRunner::Get(); }

using Ask = VbxRunner::BrowserAsk;

// The browser process's answer, or `closed` when no browser process answers.
std::string AskBrowser(Ask ask, const std::vector<std::string>& args, const std::string& closed) {
  return R().AskBrowser(ask, args).value_or(closed);
}

bool AskFlag(Ask ask, int id) { return AskBrowser(ask, {std::to_string(id)}, "0") == "1"; }

int AskNumber(Ask ask) {
  const std::string answer = AskBrowser(ask, {}, "0");
  return std::atoi(answer.c_str());
}

// The hand-over of the browser's upload queue; the empty answer when no browser process answers.
bool NextUploadWavJson(AppCall& c) {
  return c.ReturnAnsi(AskBrowser(Ask::kNextUploadResultWavJson, {std::to_string(c.Int(0)), c.Ansi(1)},
                                 "{\"uploadid\":0,\"nextresultwav\":\"\" }"));
}

// The browser process clears and resets its flags and unit map; this process forgets the packages.
bool ClearResourceAndRecord(AppCall& c) {
  const bool cleared = AskBrowser(Ask::kClearResourceAndRecord, {}, "0") == "1";
  if (cleared) R().ClearUnitZipFileMap();
  return c.ReturnBool(cleared);
}

// The three messages whose audio text travels through a file of "temp".
bool IsSaveAudioMessage(const std::string& name) {
  for (const char* base : {"JsExt.SaveAudio", "JsExt.TrelvSaveAudio", "JsExt.SonaloSaveAudio"}) {
    const std::string b = base;
    if (name == b || name.starts_with(b + "#")) return true;
  }
  return false;
}

bool SendMessage(AppCall& c) {
  RefPtr<embed::Browser> browser = c.browser();
  const std::string name = c.Utf8(0);
  if (!browser || name.empty()) return false;
  auto message = embed::ProcessMessage::Create(name);
  if (c.ArgumentCount() == 2 && c.Arg(1)->IsArray()) {
    RefPtr<ScriptValue> array = c.Arg(1);
    if (IsSaveAudioMessage(name)) {
      RefPtr<ScriptValue> first = array->GetArrayLength() > 0 ? array->GetValue(0) : nullptr;
      const std::string audio = first && first->IsString() ? first->GetStringValue() : std::string();
      message->GetArgumentList()->SetString(0, R().WriteTempDataFile(codepage::Utf8ToWide(audio)));
    } else if (!ListFromV8Array(array, message->GetArgumentList())) {
      // Nested too deep or too long to travel: the page gets the call's exception.
      sysinfo::DebugOutput("sendMessage: arguments past a message's bounds");
      return false;
    }
  }
  sysinfo::DebugOutput("sendMessage");
  browser->SendProcessMessage(embed::ProcessId::kBrowser, message);
  return c.ReturnNothing();
}

bool SetMessageCallback(AppCall& c) {
  sysinfo::DebugOutput("setMessageCallback");
  RefPtr<embed::Browser> browser = c.browser();
  if (!browser) return false;
  return c.ReturnUtf8(c.registry()->SetMessageCallback(c.Utf8(0), browser->GetIdentifier(), c.context(), c.Arg(1)));
}

bool RemoveMessageCallback(AppCall& c) {
  sysinfo::DebugOutput("removeMessageCallback");
  RefPtr<embed::Browser> browser = c.browser();
  if (!browser) return false;
  return c.ReturnBool(c.registry()->RemoveMessageCallback(c.Utf8(0), browser->GetIdentifier()));
}

// The browser process owns the user switch: its runner logs out and tells the companion; this
// process's runner clears its own login too (and tells the companion itself when no browser
// process answers).
bool UserLogout(AppCall& c) {
  if (AskBrowser(Ask::kUserLogout, {}, "0") == "1") R().ClearLogin();
  else R().UserLogout();
  R().CloseUserDatabase();
  return c.ReturnBool(true);
}

bool DownloadUnitZip(AppCall& c, const std::string& paras_ext, size_t callback_index) {
  RefPtr<embed::Browser> browser = c.browser();
  if (!browser) return false;
  int progress = 0;
  std::string handle = c.transfers().DownloadUnitZipFile(c.Int(0), c.Int(1), c.Ansi(2), paras_ext, browser->GetIdentifier(),
                                               c.context(), c.Arg(callback_index), progress);
  RefPtr<ScriptValue> result = ScriptValue::CreateArray(2);
  result->SetValue(0, ScriptValue::CreateString(codepage::AnsiToUtf8(handle)));
  result->SetValue(1, ScriptValue::CreateInt(progress));
  return c.ReturnValue(result);
}

bool UploadWavFile(AppCall& c) {
  RefPtr<embed::Browser> browser = c.browser();
  if (!browser) return false;
  return c.ReturnUtf8(c.transfers().UploadWavFile(c.Int(0), c.Utf8(1), browser->GetIdentifier(), c.context(), c.Arg(2)));
}

bool RemoveUzfDownloadCallback(AppCall& c) {
  RefPtr<embed::Browser> browser = c.browser();
  if (!browser) return false;
  return c.ReturnBool(c.transfers().RemoveUzfDownloadCallback(c.Int(0), c.Int(1), c.Utf8(2), browser->GetIdentifier()));
}

VbxRecording& Mic() { return R().recording(); }

bool StartRecording(AppCall& c) {
  RefPtr<embed::Browser> browser = c.browser();
  if (!browser) return false;
  return c.ReturnAnsi(c.transfers().StartRecording(c.Double(0), browser->GetIdentifier(), c.context(), c.Arg(1)));
}

bool StopRecording(AppCall& c) {
  RefPtr<embed::Browser> browser = c.browser();
  if (!browser) return false;
  return c.ReturnBool(c.transfers().StopRecording(codepage::Utf8ToAnsi(c.Utf8(0)), browser->GetIdentifier()));
}

bool GetInputLatency(AppCall& c) {
  int low = 0, high = 0;
  Mic().GetInputLatency(&low, &high);
  RefPtr<ScriptValue> result = ScriptValue::CreateArray(2);
  result->SetValue(0, ScriptValue::CreateInt(low));
  result->SetValue(1, ScriptValue::CreateInt(high));
  return c.ReturnValue(result);
}

// The new list's id, "" when the list was not made.
bool NewPlayList(AppCall& c) {
  const std::string id = VbxRunner::CreateUuid();
  return c.ReturnUtf8(R().NewPlayList(id, c.Ansi(0), c.Ansi(1)) ? id : std::string());
}

bool JoinWavFiles(AppCall& c) {
  return c.ReturnBool(R().JoinWavFiles(c.Int(0), c.Int(1), SplitString(c.Ansi(2), ";", false), c.Ansi(3)));
}

bool Base64EncodeText(AppCall& c) {
  const std::string text = c.Ansi(0);
  std::string buffer(Base64EncodeLen(text.size()), '\0');
  Base64Encode(buffer.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return c.ReturnAnsi(buffer.c_str());
}

bool Base64DecodeText(AppCall& c) {
  const std::string text = c.Ansi(0);
  std::string buffer(size_t(Base64DecodeLen(text.c_str())), '\0');
  Base64Decode(reinterpret_cast<unsigned char*>(buffer.data()), text.c_str());
  return c.ReturnAnsi(buffer.c_str());
}

// Real-time evaluation: module "M_03" or "M_02" with mask 1, otherwise an order type other than 0.
bool IsRealTimeEvalMode() {
  return R().GetUserModuleMaskByMId("M_03") == 1 || R().GetUserModuleMaskByMId("M_02") == 1 ||
         R().GetCurUserOrderType() != 0;
}

constexpr ArgCount X = ArgCount::kExact;
constexpr ArgCount ANY = ArgCount::kAny;

// The arguments shared by six score functions.
#define SCORE_ARGS c.Utf8(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4), c.Double(5), c.Int(6), c.Int(7)
#define SCORE_PARAMS "resultUuid, objId, unitId, unitType, actionType, score, state, fileNo"
#define LISTEN_PARAMS "resultUuid, taskid, actiontype, relationId, score, answers"

const std::vector<AppFunction> kFunctions = {
    // Page messages and callbacks.
    {"sendMessage", "name, arguments", "s", ArgCount::kOneOrTwo, SendMessage},
    {"setMessageCallback", "name, callback", "sf", X, SetMessageCallback},
    {"removeMessageCallback", "name", "s", X, RemoveMessageCallback},
    // Session, user, window and version.
    {"isNetOnLine", "", "", X, [](AppCall& c) { return c.ReturnBool(R().IsOnline()); }},
    {"hasNewVersion", "", "", X, [](AppCall& c) { return c.ReturnBool(R().HasNewVersion()); }},
    {"userLogout", "", "", X, UserLogout},
    {"getClientVersion", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetVersion()); }},
    {"getLoginInfo", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetLoginInfo()); }},
    {"getCurUserId", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetUserId()); }},
    {"getCurUserGradeName", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetCurUserGradeName()); }},
    {"getCurUserInfo", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetCurUserInfo()); }},
    {"getCurUserOrderType", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetCurUserOrderType()); }},
    {"getCurUserMsg", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetCurUserMsg()); }},
    {"getNewVersionInfo", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetNewVersionInfo()); }},
    {"checkUpdateWithoutUi", "", "", X,
     [](AppCall& c) {
       R().CheckUpdateWithoutUi();
       return c.ReturnBool(true);
     }},
    // A renderer's browser has no host window: the window commands change nothing.
    {"setWndMin", "", "", X, [](AppCall& c) { return c.ReturnBool(true); }},
    {"setWndDestroy", "", "", X, [](AppCall& c) { return c.ReturnInt(1); }},
    {"getTaskListNum", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetTaskListNum()); }},
    {"getTaskHistoryListNum", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetTaskHistoryListNum()); }},
    {"getUserMsgNum", "", "i", X, [](AppCall& c) { return c.ReturnInt(0); }},
    {"sendExamMessage", "msgId, examMsg", "is", X,
     [](AppCall& c) {
       R().SendExamMessage(c.Int(0), c.Utf8(1));
       return c.ReturnBool(true);
     }},
    // Books, module masks and scores.
    {"getPartAbcUnitInfo", "objId, unitId, unitType, grade", "iiis", X,
     [](AppCall& c) {
       return c.ReturnAnsi(c.Int(2) == 7 ? R().GetTestUnitInfo(c.Int(0), c.Int(1), c.Ansi(3))
                                         : R().GetPartAbcUnitInfo(c.Int(0), c.Int(1), c.Int(2), c.Ansi(3)));
     }},
    {"setUserCurBook", "bookId", "i", X,
     [](AppCall& c) { return c.ReturnBool(AskFlag(Ask::kSetUserCurBook, c.Int(0))); }},
    {"getUserCurBook", "", "", X, [](AppCall& c) { return c.ReturnInt(AskNumber(Ask::kGetUserCurBook)); }},
    {"setUserCurBookExt", "bookExtId", "i", X,
     [](AppCall& c) { return c.ReturnBool(AskFlag(Ask::kSetUserCurBookExt, c.Int(0))); }},
    {"getUserCurBookExt", "", "", X, [](AppCall& c) { return c.ReturnInt(AskNumber(Ask::kGetUserCurBookExt)); }},
    {"setUserCurBookPhonics", "bookPhonicsId", "i", X,
     [](AppCall& c) { return c.ReturnBool(AskFlag(Ask::kSetUserCurBookPhonics, c.Int(0))); }},
    {"getUserCurBookPhonics", "", "", X,
     [](AppCall& c) { return c.ReturnInt(AskNumber(Ask::kGetUserCurBookPhonics)); }},
    {"setUserCurBookExercise", "bookExerciseId", "i", X,
     [](AppCall& c) { return c.ReturnBool(AskFlag(Ask::kSetUserCurBookExercise, c.Int(0))); }},
    {"getUserCurBookExercise", "", "", X,
     [](AppCall& c) { return c.ReturnInt(AskNumber(Ask::kGetUserCurBookExercise)); }},
    {"saveEvalScore", SCORE_PARAMS, "siiiidii", X, [](AppCall& c) { return c.ReturnUtf8(R().SaveEvalScore(SCORE_ARGS)); }},
    {"saveTingShuoScore", SCORE_PARAMS, "siiiidii", X,
     [](AppCall& c) { return c.ReturnUtf8(R().SaveTingShuoScore(SCORE_ARGS)); }},
    {"saveTingShuoTestScore", SCORE_PARAMS, "siiiidii", X,
     [](AppCall& c) { return c.ReturnUtf8(R().SaveTingShuoTestScore(SCORE_ARGS)); }},
    {"getUserModuleMaskByMId", "mId", "s", X,
     [](AppCall& c) { return c.ReturnInt(R().GetUserModuleMaskByMId(c.Utf8(0))); }},
    {"isRealTimeEvalMode", "", "", ANY, [](AppCall& c) { return c.ReturnBool(IsRealTimeEvalMode()); }},
    {"createUuid", "", "", ANY, [](AppCall& c) { return c.ReturnUtf8(VbxRunner::CreateUuid()); }},
    {"saveIntegrationValue", "actionType, relationId, level, fraction", "iiid", X,
     [](AppCall& c) { return c.ReturnBool(R().SaveIntegrationValue(c.Int(0), c.Int(1), c.Int(2), c.Double(3))); }},
    {"SaveListenTestScore", LISTEN_PARAMS, "sid----", X,
     [](AppCall& c) {
       return c.ReturnUtf8(R().SaveListenTestScore(c.Utf8(0), c.Int(1), c.Int(2), c.Utf8(3), c.Int(4), c.Utf8(5),
                                                   c.Int(6)));
     }},
    {"SaveDanyuanListenTestScore", LISTEN_PARAMS, "sid----", X,
     [](AppCall& c) {
       return c.ReturnUtf8(R().SaveDanyuanListenTestScore(c.Utf8(0), c.Int(1), c.Int(2), c.Utf8(3), c.Int(4),
                                                          c.Utf8(5), c.Int(6)));
     }},
    {"saveZhuanxiangTestScore", LISTEN_PARAMS, "", X, nullptr},
    {"SaveKaTongScore", SCORE_PARAMS ", sendData", "siiiidii-", X,
     [](AppCall& c) { return c.ReturnUtf8(R().SaveKaTongScore(SCORE_ARGS, c.Utf8(8))); }},
    {"saveTaotiScore", "resultUuid, taskid, fraction, sendData, unitid, unitType, actionType", "sids---", X,
     [](AppCall& c) {
       return c.ReturnUtf8(
           R().SaveTaotiScore(c.Utf8(0), c.Int(1), c.Double(2), c.Utf8(3), c.Int(4), c.Int(5), c.Int(6)));
     }},
    {"saveEvalScoreEx", SCORE_PARAMS ", sendData", "siiiidiis", X,
     [](AppCall& c) { return c.ReturnUtf8(R().SaveEvalScoreEx(SCORE_ARGS, c.Utf8(8))); }},
    {"saveQytkScore", SCORE_PARAMS ", sendData", "siiiidiis", X,
     [](AppCall& c) { return c.ReturnUtf8(R().SaveQytkScore(SCORE_ARGS, c.Utf8(8))); }},
    {"submitTask", "taskId", "i", X,
     [](AppCall& c) {
       std::string message;
       return c.ReturnBool(R().SubmitTask(c.Int(0), message));
     }},
    {"submitActivityTask", "activityId, stageId, resGroupId", "iii", X,
     [](AppCall& c) { return c.ReturnBool(R().SubmitActivityTask(c.Int(0), c.Int(1), c.Int(2))); }},
    // Unit files, downloads and uploads.
    {"getNextUploadResultWav", "preFinishedResultWav", "s", X,
     [](AppCall& c) { return c.ReturnAnsi(AskBrowser(Ask::kNextUploadResultWav, {c.Ansi(0)}, "")); }},
    {"getNextUploadResultWavJson", "uploadId, preFinishedResultWav", "is", X, NextUploadWavJson},
    {"loadUnitTypeContentMap", "", "", X, [](AppCall& c) { return c.ReturnBool(R().LoadUnitTypeContentMap()); }},
    {"isUnitZipFileReady", "unitType, unitId", "ii", X,
     [](AppCall& c) { return c.ReturnBool(R().IsUnitZipFileReady(c.Int(0), c.Int(1))); }},
    {"isDubbingFileReady", "mp3File", "s", X, [](AppCall& c) { return c.ReturnBool(R().IsDubbingFileReady(c.Utf8(0))); }},
    {"uploadWavFile", "uploadId, wavFile, callback", "isf", X, UploadWavFile},
    {"clearUnitZipFileMap", "", "", X,
     [](AppCall& c) {
       R().ClearUnitZipFileMap();
       return c.ReturnBool(true);
     }},
    {"downloadUnitZipFile", "unitType, unitId, remotePath, callback", "iisn", X,
     [](AppCall& c) { return DownloadUnitZip(c, "", 3); }},
    {"downloadUnitZipFileEx", "unitType, unitId, remotePath, paras_ext, callback", "iissn", X,
     [](AppCall& c) { return DownloadUnitZip(c, c.Ansi(3), 4); }},
    {"RemoveAllUzfDownloadCallback", "", "", X,
     [](AppCall& c) { return c.context() && c.ReturnBool(c.transfers().RemoveAllUzfDownloadCallback(c.context())); }},
    {"RemoveUzfDownloadCallback", "unitType, unitId, dl_handle", "iis", X, RemoveUzfDownloadCallback},
    // Microphone, recording, play lists and dubbing.
    {"isNeedSettingMicrophone", "", "", X, [](AppCall& c) { return c.ReturnBool(Mic().IsNeedSettingMicrophone()); }},
    {"setMicrophoneVolume", "micVolume", "i", X,
     [](AppCall& c) { return c.ReturnBool(Mic().SetMicrophoneVolume(c.Int(0))); }},
    {"changeMicrophone", "isDefaultDevice, deviceIndex, deviceName", "bis", X,
     [](AppCall& c) { return c.ReturnBool(Mic().ChangeMicrophone(c.Bool(0), c.Int(1), c.Ansi(2))); }},
    {"loadMicrophoneInfo", "", "", X, [](AppCall& c) { return c.ReturnAnsi(Mic().LoadMicrophoneInfo()); }},
    {"setMicrophoneProcess", "useMme, processAgc, processEcho, processNs", "bbbb", X,
     [](AppCall& c) { return c.ReturnBool(Mic().SetMicrophoneProcess(c.Bool(0), c.Bool(1), c.Bool(2), c.Bool(3))); }},
    {"saveMicrophoneInfo", "", "", X, [](AppCall& c) { return c.ReturnBool(Mic().SaveMicrophoneInfo()); }},
    {"getInputLatency", "", "", ANY, GetInputLatency},
    {"startRecording", "recordSecond, callback", "df", X, StartRecording},
    {"stopRecording", "recordSecond", "s", X, StopRecording},
    {"NewPlayList", "playListName, clonedPlayListId", "ss", X, NewPlayList},
    {"AddWavToPlayList", "playListId, unitId, unitType, wavUrl", "siis", X,
     [](AppCall& c) { return c.ReturnBool(R().AddWavToPlayList(c.Ansi(0), c.Int(1), c.Int(2), c.Ansi(3))); }},
    {"JoinWavFiles", "unitId, unitType, fileList, destFile", "iiss", X, JoinWavFiles},
    {"DelPlayList", "playListId", "s", X, [](AppCall& c) { return c.ReturnBool(R().DelPlayList(c.Ansi(0))); }},
    {"DelWavFromPlayList", "keyId", "i", X, [](AppCall& c) { return c.ReturnBool(R().DelWavFromPlayList(c.Int(0))); }},
    {"RenamePlayList", "playListId, playlistName", "ss", X,
     [](AppCall& c) { return c.ReturnBool(R().RenamePlayList(c.Ansi(0), c.Ansi(1))); }},
    {"ClearPlayList", "playListId", "s", X, [](AppCall& c) { return c.ReturnBool(R().ClearPlayList(c.Ansi(0))); }},
    {"PublishDubbingData", "unitId, publicName, publicType, mp3File, fraction", "isisd", X,
     [](AppCall& c) {
       const std::optional<float> fraction = ToFloat(c.Double(4));
       return c.ReturnBool(fraction && R().PublishDubbingData(c.Int(0), c.Ansi(1), c.Int(2), c.Utf8(3), *fraction));
     }},
    {"UpdatePublishDubbingData", "unitId, publicName, publicType", "isi", X,
     [](AppCall& c) { return c.ReturnBool(R().UpdatePublishDubbingData(c.Int(0), c.Ansi(1), c.Int(2))); }},
    // Tokens, templates, Base64 and resource libraries.
    {"getArgToken", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetArgToken()); }},
    {"getXxtToken", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetXxtToken()); }},
    {"getSessionKey", "", "", X, [](AppCall& c) { return c.ReturnAnsi(std::to_string(R().GetSessionKey())); }},
    {"getVbxAccessToken", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetVbxAccessToken()); }},
    {"getInnerTplFmtHtml", "unitId, unitType", "ii", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetInnerTplFmtHtml(c.Int(0), c.Int(1))); }},
    {"getInnerTplFmtHtml_L2", "unitId, clauseId, unitType", "iii", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetInnerTplFmtHtml_L2(c.Int(0), c.Int(1), c.Int(2))); }},
    {"getActivityInnerTplFmtHtml", "fileId", "s", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetActivityInnerTplFmtHtml(c.Ansi(0))); }},
    {"getActivityInnerTplFmtHtml_L2", "fileId, clauseId", "si", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetActivityInnerTplFmtHtml_L2(c.Ansi(0), c.Int(1))); }},
    {"Base64encode", "str", "s", X, Base64EncodeText},
    {"Base64decode", "str", "s", X, Base64DecodeText},
    {"hitCountLstLibItem", "libItemID", "i", X, [](AppCall& c) { return c.ReturnBool(R().HitCountLstLibItem(c.Int(0))); }},
    {"hitCountLexLibItem", "libItemID", "i", X, [](AppCall& c) { return c.ReturnBool(R().HitCountLexLibItem(c.Int(0))); }},
    {"hitCountGramLibItem", "libItemID", "i", X,
     [](AppCall& c) { return c.ReturnBool(R().HitCountGramLibItem(c.Int(0))); }},
    {"isWordExUnitZipFileReady", "dlZipPath", "s", X,
     [](AppCall& c) { return c.ReturnInt(R().IsWordExUnitZipFileReady(c.Utf8(0)) ? 1 : 0); }},
    {"getNeedDownloadLstLibsInfo", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetNeedDownloadLstLibsInfo()); }},
    {"getNeedDownloadLstItemsInfo", "", "", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetNeedDownloadLstItemsInfo()); }},
    {"getLstlibItemsCountForUser", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetLstlibItemsCountForUser()); }},
    {"getNeedDownloadLexLibsInfo", "", "", X, [](AppCall& c) { return c.ReturnAnsi(R().GetNeedDownloadLexLibsInfo()); }},
    {"getNeedDownloadLexItemsInfo", "", "", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetNeedDownloadLexItemsInfo()); }},
    {"getLexlibItemsCountForUser", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetLexlibItemsCountForUser()); }},
    {"getNeedDownloadGramLibsInfo", "", "", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetNeedDownloadGramLibsInfo()); }},
    {"getNeedDownloadGramItemsInfo", "", "", X,
     [](AppCall& c) { return c.ReturnAnsi(R().GetNeedDownloadGramItemsInfo()); }},
    {"getGramlibItemsCountForUser", "", "", X,
     [](AppCall& c) { return c.ReturnInt(R().GetGramlibItemsCountForUser()); }},
    // Test records, tips, notices, activities and flags.
    {"sendEvaluationScore", "paperId, paperScore, evalScore, evalScoreDetail, reportContent", "iddss", X,
     [](AppCall& c) {
       return c.ReturnBool(R().SendEvaluationScore(c.Int(0), c.Double(1), c.Double(2), c.Ansi(3), c.Ansi(4)));
     }},
    {"sendEvaluationScoreEx",
     "testId, paperId, paperScore, evalScore, evalScoreDetail, reportContent, resultContent, answer", "iiddssss", X,
     [](AppCall& c) {
       return c.ReturnBool(R().SendEvaluationScoreEx(c.Int(0), c.Int(1), c.Double(2), c.Double(3), c.Ansi(4),
                                                     c.Ansi(5), c.Ansi(6), c.Ansi(7)));
     }},
    {"alreadyShowAnswerTips", "", "", X, [](AppCall& c) { return c.ReturnBool(R().AlreadyShowAnswerTips()); }},
    {"isShowListentestTips", "", "", X, [](AppCall& c) { return c.ReturnBool(R().IsShowListentestTips()); }},
    {"alreadyShowListentestTips", "", "", X, [](AppCall& c) { return c.ReturnBool(R().AlreadyShowListentestTips()); }},
    {"isShowTestHistoryTips", "", "", X, [](AppCall& c) { return c.ReturnBool(R().IsShowTestHistoryTips()); }},
    {"alreadyShowTestHistoryTips", "", "", X,
     [](AppCall& c) { return c.ReturnBool(R().AlreadyShowTestHistoryTips()); }},
    {"isShowTestVoiceTips", "", "", X, [](AppCall& c) { return c.ReturnBool(R().IsShowTestVoiceTips()); }},
    {"alreadyShowTestVoiceTips", "", "", X, [](AppCall& c) { return c.ReturnBool(R().AlreadyShowTestVoiceTips()); }},
    {"alreadyShowQytkOperationTip", "", "", X,
     [](AppCall& c) { return c.ReturnBool(R().AlreadyShowQytkOperationTip()); }},
    {"alreadyOnceExitTest", "testId, paperId", "ii", X,
     [](AppCall& c) { return c.ReturnBool(R().AlreadyOnceExitTest(c.Int(0), c.Int(1))); }},
    {"updateAnswerStr", "testId, paperId, answerStr, resultContent", "iiss", X,
     [](AppCall& c) { return c.ReturnBool(R().UpdateAnswerStr(c.Int(0), c.Int(1), c.Ansi(2), c.Ansi(3))); }},
    {"updateAnswerStrByActivity", "testId, paperId, answerStr, resultContent", "iiss", X,
     [](AppCall& c) { return c.ReturnBool(R().UpdateAnswerStrByActivity(c.Int(0), c.Int(1), c.Ansi(2), c.Ansi(3))); }},
    {"clearResourceAndRecord", "", "", X, ClearResourceAndRecord},
    {"isShowTestingJump", "testId", "i", X, [](AppCall& c) { return c.ReturnBool(R().IsShowTestingJump(c.Int(0))); }},
    {"alreadyTestingOnce", "testId", "i", X, [](AppCall& c) { return c.ReturnBool(R().AlreadyTestingOnce(c.Int(0))); }},
    {"checkHasQytk", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetQytkListNum()); }},
    {"unreadNotice", "", "", X, [](AppCall& c) { return c.ReturnInt(R().GetUnreadNoticeCount()); }},
    {"setReadNotice", "noticeId", "i", X, [](AppCall& c) { return c.ReturnBool(R().SetReadNotice(c.Int(0))); }},
    {"setUserJoined", "activityId, stageId", "ii", X,
     [](AppCall& c) { return c.ReturnBool(R().SetUserJoined(c.Int(0), c.Int(1))); }},
    {"hasActivity", "activityId, stageId", "ii", X,
     [](AppCall& c) {
       bool same_city = false;
       return c.ReturnBool(R().HasActivity(c.Int(0), c.Int(1), same_city));
     }},
    {"addTrainSpecial", "unitId, doneNum", "ii", X,
     [](AppCall& c) { return c.ReturnInt(R().AddTrainSpecial(c.Int(0), c.Int(1))); }},
    {"getTaskUploadStatus", "taskId", "i", X, [](AppCall& c) { return c.ReturnAnsi(R().GetTaskUploadStatus(c.Int(0))); }},
    {"isDebugMode", "", "", ANY, [](AppCall& c) { return c.ReturnBool(ReadDebugSetting()); }},
};

#undef SCORE_ARGS
#undef SCORE_PARAMS
#undef LISTEN_PARAMS

}  // namespace

const std::vector<AppFunction>& AppFunctions() { return kFunctions; }

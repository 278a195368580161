/*
 * Compares the script source that builds the page object `app` with a fixed table of names and
 * parameter lists, then checks the table of native functions behind it and the two URL helpers.
 * The first test is textual: a changed space, a reordered function or a renamed parameter fails
 * it. The second works on the entries that AppFunctions() holds and FindAppFunction() looks up by
 * name. A function added to the object therefore needs its row in the expected table at the right
 * place and new totals in both tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vbxclient/renderer/vbx_v8handler.h"

namespace {

// The 122 declared functions of the object, in source order, with their parameters.
const std::vector<std::pair<std::string, std::string>> kDeclared = {
    {"sendMessage", "name, arguments"}, {"setMessageCallback", "name, callback"}, {"removeMessageCallback", "name"},
    {"isNetOnLine", ""}, {"hasNewVersion", ""}, {"userLogout", ""}, {"getClientVersion", ""}, {"getLoginInfo", ""},
    {"getCurUserId", ""}, {"getCurUserGradeName", ""}, {"getCurUserInfo", ""}, {"getCurUserOrderType", ""},
    {"getCurUserMsg", ""}, {"getNewVersionInfo", ""}, {"checkUpdateWithoutUi", ""}, {"setWndMin", ""},
    {"setWndDestroy", ""}, {"getTaskListNum", ""}, {"getTaskHistoryListNum", ""}, {"getUserMsgNum", ""},
    {"sendExamMessage", "msgId, examMsg"}, {"getPartAbcUnitInfo", "objId, unitId, unitType, grade"},
    {"setUserCurBook", "bookId"}, {"getUserCurBook", ""}, {"setUserCurBookExt", "bookExtId"},
    {"getUserCurBookExt", ""}, {"setUserCurBookPhonics", "bookPhonicsId"}, {"getUserCurBookPhonics", ""},
    {"setUserCurBookExercise", "bookExerciseId"}, {"getUserCurBookExercise", ""},
    {"saveEvalScore", "resultUuid, objId, unitId, unitType, actionType, score, state, fileNo"},
    {"saveTingShuoScore", "resultUuid, objId, unitId, unitType, actionType, score, state, fileNo"},
    {"saveTingShuoTestScore", "resultUuid, objId, unitId, unitType, actionType, score, state, fileNo"},
    {"getUserModuleMaskByMId", "mId"}, {"isRealTimeEvalMode", ""}, {"createUuid", ""},
    {"saveIntegrationValue", "actionType, relationId, level, fraction"},
    {"SaveListenTestScore", "resultUuid, taskid, actiontype, relationId, score, answers"},
    {"SaveDanyuanListenTestScore", "resultUuid, taskid, actiontype, relationId, score, answers"},
    {"saveZhuanxiangTestScore", "resultUuid, taskid, actiontype, relationId, score, answers"},
    {"SaveKaTongScore", "resultUuid, objId, unitId, unitType, actionType, score, state, fileNo, sendData"},
    {"saveTaotiScore", "resultUuid, taskid, fraction, sendData, unitid, unitType, actionType"},
    {"saveEvalScoreEx", "resultUuid, objId, unitId, unitType, actionType, score, state, fileNo, sendData"},
    {"saveQytkScore", "resultUuid, objId, unitId, unitType, actionType, score, state, fileNo, sendData"},
    {"submitTask", "taskId"}, {"submitActivityTask", "activityId, stageId, resGroupId"},
    {"getNextUploadResultWav", "preFinishedResultWav"},
    {"getNextUploadResultWavJson", "uploadId, preFinishedResultWav"}, {"loadUnitTypeContentMap", ""},
    {"isUnitZipFileReady", "unitType, unitId"}, {"isDubbingFileReady", "mp3File"},
    {"uploadWavFile", "uploadId, wavFile, callback"}, {"clearUnitZipFileMap", ""},
    {"downloadUnitZipFile", "unitType, unitId, remotePath, callback"},
    {"downloadUnitZipFileEx", "unitType, unitId, remotePath, paras_ext, callback"},
    {"RemoveAllUzfDownloadCallback", ""}, {"RemoveUzfDownloadCallback", "unitType, unitId, dl_handle"},
    {"isNeedSettingMicrophone", ""}, {"setMicrophoneVolume", "micVolume"},
    {"changeMicrophone", "isDefaultDevice, deviceIndex, deviceName"}, {"loadMicrophoneInfo", ""},
    {"setMicrophoneProcess", "useMme, processAgc, processEcho, processNs"}, {"saveMicrophoneInfo", ""},
    {"getInputLatency", ""}, {"startRecording", "recordSecond, callback"}, {"stopRecording", "recordSecond"},
    {"NewPlayList", "playListName, clonedPlayListId"}, {"AddWavToPlayList", "playListId, unitId, unitType, wavUrl"},
    {"JoinWavFiles", "unitId, unitType, fileList, destFile"}, {"DelPlayList", "playListId"},
    {"DelWavFromPlayList", "keyId"}, {"RenamePlayList", "playListId, playlistName"}, {"ClearPlayList", "playListId"},
    {"PublishDubbingData", "unitId, publicName, publicType, mp3File, fraction"},
    {"UpdatePublishDubbingData", "unitId, publicName, publicType"}, {"getArgToken", ""}, {"getXxtToken", ""},
    {"getSessionKey", ""}, {"getVbxAccessToken", ""}, {"getInnerTplFmtHtml", "unitId, unitType"},
    {"getInnerTplFmtHtml_L2", "unitId, clauseId, unitType"}, {"getActivityInnerTplFmtHtml", "fileId"},
    {"getActivityInnerTplFmtHtml_L2", "fileId, clauseId"}, {"Base64encode", "str"}, {"Base64decode", "str"},
    {"hitCountLstLibItem", "libItemID"}, {"hitCountLexLibItem", "libItemID"}, {"hitCountGramLibItem", "libItemID"},
    {"isWordExUnitZipFileReady", "dlZipPath"}, {"getNeedDownloadLstLibsInfo", ""}, {"getNeedDownloadLstItemsInfo", ""},
    {"getLstlibItemsCountForUser", ""}, {"getNeedDownloadLexLibsInfo", ""}, {"getNeedDownloadLexItemsInfo", ""},
    {"getLexlibItemsCountForUser", ""}, {"getNeedDownloadGramLibsInfo", ""}, {"getNeedDownloadGramItemsInfo", ""},
    {"getGramlibItemsCountForUser", ""},
    {"sendEvaluationScore", "paperId, paperScore, evalScore, evalScoreDetail, reportContent"},
    {"sendEvaluationScoreEx",
     "testId, paperId, paperScore, evalScore, evalScoreDetail, reportContent, resultContent, answer"},
    {"alreadyShowAnswerTips", ""}, {"isShowListentestTips", ""}, {"alreadyShowListentestTips", ""},
    {"isShowTestHistoryTips", ""}, {"alreadyShowTestHistoryTips", ""}, {"isShowTestVoiceTips", ""},
    {"alreadyShowTestVoiceTips", ""}, {"alreadyShowQytkOperationTip", ""}, {"alreadyOnceExitTest", "testId, paperId"},
    {"updateAnswerStr", "testId, paperId, answerStr, resultContent"},
    {"updateAnswerStrByActivity", "testId, paperId, answerStr, resultContent"}, {"clearResourceAndRecord", ""},
    {"isShowTestingJump", "testId"}, {"alreadyTestingOnce", "testId"}, {"checkHasQytk", ""}, {"unreadNotice", ""},
    {"setReadNotice", "noticeId"}, {"setUserJoined", "activityId, stageId"}, {"hasActivity", "activityId, stageId"},
    {"addTrainSpecial", "unitId, doneNum"}, {"getTaskUploadStatus", "taskId"}, {"isDebugMode", ""},
};

// The expected text is rebuilt from the table and compared whole, so the order of the rows matters
// as much as their content.
TEST(AppExtension, SourceIsThePrologueTheWrappersInOrderAndTheEpilogue) {
  // The count is asserted first, so a row lost from the table is reported as such and not as a
  // long text difference.
  ASSERT_EQ(kDeclared.size(), 122u);
  std::string expected = "var app;if (!app)  app = {};(function() {";
  // Each row becomes one wrapper. For hitCountLstLibItem it is an app.hitCountLstLibItem =
  // function(libItemID) that declares the native function inside itself and returns
  // hitCountLstLibItem(libItemID). A wrapper passes on just its declared parameters: extra
  // arguments are dropped and absent ones arrive as undefined.
  for (const auto& [name, params] : kDeclared)
    expected += "  app." + name + " = function(" + params + ") {    native function " + name + "();    return " +
                name + "(" + params + ");  };";
  expected += "})();";
  EXPECT_EQ(BuildAppExtensionSource(), expected);
  // The source has to stay on one line; a line break in any wrapper is reported here as well as by
  // the comparison.
  EXPECT_EQ(BuildAppExtensionSource().find('\n'), std::string::npos);
}

TEST(AppExtension, EveryDeclaredNameButOneIsServedOnceWithACountRule) {
  std::set<std::string> names;
  int served = 0;
  // Iterates by reference because the lookup is compared by address: FindAppFunction must return
  // the table's own entry, not an equal copy. The set's insert reports a name that occurs twice.
  for (const AppFunction& f : AppFunctions()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    if (f.call) ++served;
    EXPECT_EQ(FindAppFunction(f.name), &f);
  }
  // saveZhuanxiangTestScore keeps an entry so that the page can call it, but its call is null. It
  // is left out of this sum, which gives 122 declared names less one.
  EXPECT_EQ(served, 121);
  EXPECT_EQ(FindAppFunction("saveZhuanxiangTestScore")->call, nullptr);
  EXPECT_EQ(FindAppFunction("isnetonline"), nullptr);  // names are case-sensitive
  std::set<std::string> without_count;
  for (const AppFunction& f : AppFunctions())
    if (f.count == ArgCount::kAny) without_count.insert(f.name);
  // The whole set is compared, so a function that loses its count test and one that gains it both
  // fail here.
  EXPECT_EQ(without_count, (std::set<std::string>{"isRealTimeEvalMode", "createUuid", "getInputLatency", "isDebugMode"}));
  // The second argument of sendMessage may be left out; the message then goes without arguments.
  EXPECT_EQ(FindAppFunction("sendMessage")->count, ArgCount::kOneOrTwo);
}

TEST(AppExtension, UrlsLoseQueryAndFragmentAndOnlyOurPagesCount) {
  // The cut is at whichever of "?" and "#" comes first, so the other one may follow in the part
  // that is dropped. In "?only" the cut is at position 0 and nothing remains.
  const std::pair<std::string, std::string> strip[] = {
      {"http://webapps/a.tpl?x=1#y", "http://webapps/a.tpl"}, {"http://webapps/a.html#p?q", "http://webapps/a.html"},
      {"vbxapp://webapps/b.mp3", "vbxapp://webapps/b.mp3"},   {"?only", ""},
      {"", ""},
  };
  for (const auto& [in, out] : strip) EXPECT_EQ(StripUrlQueryAndFragment(in), out) << in;
  // Scheme and host both count, and the host must end right after "webapps": a longer host that
  // begins with it is refused, and so are https and a "webapps" that is only a folder of another
  // host.
  const std::pair<const char*, bool> ours[] = {
      {"http://webapps/web/index.html", true}, {"vbxapp://webapps/x", true}, {"http://webapps.evil/x", false},
      {"https://webapps/x", false},            {"about:blank", false},       {"http://other/webapps/", false},
  };
  for (const auto& [url, expected] : ours) EXPECT_EQ(IsOurPageUrl(url), expected) << url;
}

}  // namespace

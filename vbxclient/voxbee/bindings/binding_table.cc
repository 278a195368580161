// The one table of the binding modules, in the order the registry creates their delegates.
// A row names the module and its messages; a null handler takes the message and drops it
// until its work is available. A module with handlers keeps its rows in binding_<name>.cc.
#include "vbxclient/voxbee/bindings/binding_modules.h"

namespace {

using dispatch::MessageBinding;

constexpr MessageBinding kNetonline[] = {{.name = "NetOnline", .delayed = true}};
constexpr MessageBinding kGetversion[] = {{"GetVersion"}};
constexpr MessageBinding kCheckversion[] = {{"CheckVersion"}};
constexpr MessageBinding kIntegration[] = {{"GetIntegrationValue"}, {"GetSpecialTrainList"}};
constexpr MessageBinding kNotice[] = {{"NoticeList"}, {"ReadNotice"}};
constexpr MessageBinding kUzfdownload[] = {{"UzfDownload", nullptr, true}};
constexpr MessageBinding kTaskwavsave[] = {{"TaskWavSave"}, {"TaskWavSaveEx"}, {"TupaWavSave"}};
constexpr MessageBinding kIfcdownload[] = {{"IfcDownload", nullptr, true}};
constexpr MessageBinding kTestlist[] = {{"SyncTestList"}};
constexpr MessageBinding kTesthistorylist[] = {{"GetHistoryTestList"}, {"SyncTestHistoryList"}};
constexpr MessageBinding kTasklist[] = {{"SyncCurrentTaskList"}, {"SyncHistoryTaskList"}};
constexpr MessageBinding kResultlist[] = {{"SyncResultList"}};
constexpr MessageBinding kResultsubmit[] = {{"ResultSubmit"}};
constexpr MessageBinding kResultwavlist[] = {{"LoadResultWavList"}};
constexpr MessageBinding kUploadjobs[] = {{"HasUploadJobs"}, {"HasUploadJobsJson"}};
constexpr MessageBinding kMixedmp3tomp4[] = {{"ActivityMixedMp3ToMp4"}, {"MixedMp3ToMp4"}};
constexpr MessageBinding kSysbtn[] = {{"ShowSysBtn"}};
constexpr MessageBinding kActivity[] = {
    {"ActivityHistoryInfo"}, {"ActivityInfo"}, {"ActivityList"}, {"ActivityStageListEx"}};
constexpr MessageBinding kGetmenu[] = {{"GetMenu"}};
constexpr MessageBinding kExammessage[] = {{"SendExamMessage"}};
constexpr MessageBinding kExportexamrecord[] = {{"ExportExamRecord"}};
constexpr MessageBinding kGetapply[] = {{"GetApply"}};
constexpr MessageBinding kSafetyconfig[] = {{"SafetyGetConfig"}};
constexpr MessageBinding kCorrect[] = {
    {"CorrectImgDiscern"}, {"CorrectRecordDetail"}, {"CorrectSelectImg"}, {"CorrectSubmitContent"},
    {"CorrectViewModel"}};
constexpr MessageBinding kLimit[] = {{.name = "LimitDuratuonPop", .form = dispatch::kNoArguments},
                                     {"LimitReportStudy"}};

}  // namespace

std::span<const BindingModule> AllBindingModules() {
  static const BindingModule kModules[] = {
      {"binding_audio", binding_audio::Messages()},
      {"binding_netonline", kNetonline},
      {"binding_getversion", kGetversion},
      {"binding_checkversion", kCheckversion},
      {"binding_integration", kIntegration},
      {"binding_notice", kNotice},
      {"binding_uzfdownload", kUzfdownload},
      {"binding_wavupload", binding_wavupload::Messages()},
      {"binding_taskwavsave", kTaskwavsave},
      {"binding_ifcdownload", kIfcdownload},
      {"binding_netlogin", binding_netlogin::Messages()},
      {"binding_booklist", binding_booklist::Messages()},
      {"binding_bookexercise", binding_bookexercise::Messages()},
      {"binding_partlist", binding_partlist::Messages()},
      {"binding_filmtrack", binding_filmtrack::Messages()},
      {"binding_testlist", kTestlist},
      {"binding_testhistorylist", kTesthistorylist},
      {"binding_tasklist", kTasklist},
      {"binding_resultlist", kResultlist},
      {"binding_resultsubmit", kResultsubmit},
      {"binding_coteval", binding_coteval::Messages()},
      {"binding_resultwavlist", kResultwavlist},
      {"binding_uploadjobs", kUploadjobs},
      {"binding_mixedmp3tomp4", kMixedmp3tomp4},
      {"binding_sysbtn", kSysbtn},
      {"binding_listenlib", binding_listenlib::Messages()},
      {"binding_lexiconlib", binding_lexiconlib::Messages()},
      {"binding_grammarlib", binding_grammarlib::Messages()},
      {"binding_activity", kActivity},
      {"binding_getmenu", kGetmenu},
      {"binding_exammessage", kExammessage},
      {"binding_exportexamrecord", kExportexamrecord},
      {"binding_recording", binding_recording::Messages()},
      {"binding_recordsave", binding_recordsave::Messages()},
      {"binding_getapply", kGetapply},
      {"binding_speechevaluation", binding_speechevaluation::Messages()},
      {"binding_trelvspeechevaluation", binding_trelvspeechevaluation::Messages()},
      {"binding_filmmyload", binding_filmmyload::Messages()},
      {"binding_cartoonalbum", binding_cartoonalbum::Messages()},
      {"binding_cartoonalbumdetail", binding_cartoonalbumdetail::Messages()},
      {"binding_sonalospeechevaluation", binding_sonalospeechevaluation::Messages()},
      {"binding_picturebooklist", binding_picturebooklist::Messages()},
      {"binding_picturebookdetail", binding_picturebookdetail::Messages()},
      {"binding_picturebook", binding_picturebook::Messages()},
      {"binding_safetyconfig", kSafetyconfig},
      {"binding_correct", kCorrect},
      {"binding_limit", kLimit},
      {"binding_taskrecordid", binding_taskrecordid::Messages()},
  };
  return kModules;
}

// The one table of the binding modules, in the order the registry creates their delegates.
// A row names the module and its messages; a null handler takes the message and drops it
// until its work is available. A module with handlers keeps its rows in binding_<name>.cc.
// Each row carries its argument form and default reply already; a form without defaults drops
// a list that does not fit.
#include "vbxclient/voxbee/bindings/binding_modules.h"

std::span<const BindingModule> AllBindingModules() {
  static const BindingModule kModules[] = {
      {"binding_audio", binding_audio::Messages()},
      {"binding_netonline", binding_netonline::Messages()},
      {"binding_getversion", binding_getversion::Messages()},
      {"binding_checkversion", binding_checkversion::Messages()},
      {"binding_integration", binding_integration::Messages()},
      {"binding_notice", binding_notice::Messages()},
      {"binding_uzfdownload", binding_uzfdownload::Messages()},
      {"binding_wavupload", binding_wavupload::Messages()},
      {"binding_taskwavsave", binding_taskwavsave::Messages()},
      {"binding_ifcdownload", binding_ifcdownload::Messages()},
      {"binding_netlogin", binding_netlogin::Messages()},
      {"binding_booklist", binding_booklist::Messages()},
      {"binding_bookexercise", binding_bookexercise::Messages()},
      {"binding_partlist", binding_partlist::Messages()},
      {"binding_filmtrack", binding_filmtrack::Messages()},
      {"binding_testlist", binding_testlist::Messages()},
      {"binding_testhistorylist", binding_testhistorylist::Messages()},
      {"binding_tasklist", binding_tasklist::Messages()},
      {"binding_resultlist", binding_resultlist::Messages()},
      {"binding_resultsubmit", binding_resultsubmit::Messages()},
      {"binding_coteval", binding_coteval::Messages()},
      {"binding_resultwavlist", binding_resultwavlist::Messages()},
      {"binding_uploadjobs", binding_uploadjobs::Messages()},
      {"binding_mixedmp3tomp4", binding_mixedmp3tomp4::Messages()},
      {"binding_sysbtn", binding_sysbtn::Messages()},
      {"binding_listenlib", binding_listenlib::Messages()},
      {"binding_lexiconlib", binding_lexiconlib::Messages()},
      {"binding_grammarlib", binding_grammarlib::Messages()},
      {"binding_activity", binding_activity::Messages()},
      {"binding_getmenu", binding_getmenu::Messages()},
      {"binding_exammessage", binding_exammessage::Messages()},
      {"binding_exportexamrecord", binding_exportexamrecord::Messages()},
      {"binding_recording", binding_recording::Messages()},
      {"binding_recordsave", binding_recordsave::Messages()},
      {"binding_getapply", binding_getapply::Messages()},
      {"binding_speechevaluation", binding_speechevaluation::Messages()},
      {"binding_trelvspeechevaluation", binding_trelvspeechevaluation::Messages()},
      {"binding_filmmyload", binding_filmmyload::Messages()},
      {"binding_cartoonalbum", binding_cartoonalbum::Messages()},
      {"binding_cartoonalbumdetail", binding_cartoonalbumdetail::Messages()},
      {"binding_sonalospeechevaluation", binding_sonalospeechevaluation::Messages()},
      {"binding_picturebooklist", binding_picturebooklist::Messages()},
      {"binding_picturebookdetail", binding_picturebookdetail::Messages()},
      {"binding_picturebook", binding_picturebook::Messages()},
      {"binding_safetyconfig", binding_safetyconfig::Messages()},
      {"binding_correct", binding_correct::Messages()},
      {"binding_limit", binding_limit::Messages()},
      {"binding_taskrecordid", binding_taskrecordid::Messages()},
  };
  return kModules;
}

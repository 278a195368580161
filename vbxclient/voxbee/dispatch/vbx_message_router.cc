#include "vbxclient/voxbee/dispatch/vbx_message_router.h"

#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace {

constexpr BindingModule kModules[] = {
    {"binding_audio", &binding_audio::CreateProcessMessageDelegates},
    {"binding_netonline", &binding_netonline::CreateProcessMessageDelegates},
    {"binding_getversion", &binding_getversion::CreateProcessMessageDelegates},
    {"binding_checkversion", &binding_checkversion::CreateProcessMessageDelegates},
    {"binding_integration", &binding_integration::CreateProcessMessageDelegates},
    {"binding_notice", &binding_notice::CreateProcessMessageDelegates},
    {"binding_uzfdownload", &binding_uzfdownload::CreateProcessMessageDelegates},
    {"binding_wavupload", &binding_wavupload::CreateProcessMessageDelegates},
    {"binding_taskwavsave", &binding_taskwavsave::CreateProcessMessageDelegates},
    {"binding_ifcdownload", &binding_ifcdownload::CreateProcessMessageDelegates},
    {"binding_netlogin", &binding_netlogin::CreateProcessMessageDelegates},
    {"binding_booklist", &binding_booklist::CreateProcessMessageDelegates},
    {"binding_bookexercise", &binding_bookexercise::CreateProcessMessageDelegates},
    {"binding_partlist", &binding_partlist::CreateProcessMessageDelegates},
    {"binding_filmtrack", &binding_filmtrack::CreateProcessMessageDelegates},
    {"binding_testlist", &binding_testlist::CreateProcessMessageDelegates},
    {"binding_testhistorylist", &binding_testhistorylist::CreateProcessMessageDelegates},
    {"binding_tasklist", &binding_tasklist::CreateProcessMessageDelegates},
    {"binding_resultlist", &binding_resultlist::CreateProcessMessageDelegates},
    {"binding_resultsubmit", &binding_resultsubmit::CreateProcessMessageDelegates},
    {"binding_coteval", &binding_coteval::CreateProcessMessageDelegates},
    {"binding_resultwavlist", &binding_resultwavlist::CreateProcessMessageDelegates},
    {"binding_uploadjobs", &binding_uploadjobs::CreateProcessMessageDelegates},
    {"binding_mixedmp3tomp4", &binding_mixedmp3tomp4::CreateProcessMessageDelegates},
    {"binding_sysbtn", &binding_sysbtn::CreateProcessMessageDelegates},
    {"binding_listenlib", &binding_listenlib::CreateProcessMessageDelegates},
    {"binding_lexiconlib", &binding_lexiconlib::CreateProcessMessageDelegates},
    {"binding_grammarlib", &binding_grammarlib::CreateProcessMessageDelegates},
    {"binding_activity", &binding_activity::CreateProcessMessageDelegates},
    {"binding_getmenu", &binding_getmenu::CreateProcessMessageDelegates},
    {"binding_exammessage", &binding_exammessage::CreateProcessMessageDelegates},
    {"binding_exportexamrecord", &binding_exportexamrecord::CreateProcessMessageDelegates},
    {"binding_recording", &binding_recording::CreateProcessMessageDelegates},
    {"binding_recordsave", &binding_recordsave::CreateProcessMessageDelegates},
    {"binding_getapply", &binding_getapply::CreateProcessMessageDelegates},
    {"binding_speechevaluation", &binding_speechevaluation::CreateProcessMessageDelegates},
    {"binding_trelvspeechevaluation", &binding_trelvspeechevaluation::CreateProcessMessageDelegates},
    {"binding_filmmyload", &binding_filmmyload::CreateProcessMessageDelegates},
    {"binding_cartoonalbum", &binding_cartoonalbum::CreateProcessMessageDelegates},
    {"binding_cartoonalbumdetail", &binding_cartoonalbumdetail::CreateProcessMessageDelegates},
    {"binding_sonalospeechevaluation", &binding_sonalospeechevaluation::CreateProcessMessageDelegates},
    {"binding_picturebooklist", &binding_picturebooklist::CreateProcessMessageDelegates},
    {"binding_picturebookdetail", &binding_picturebookdetail::CreateProcessMessageDelegates},
    {"binding_picturebook", &binding_picturebook::CreateProcessMessageDelegates},
    {"binding_safetyconfig", &binding_safetyconfig::CreateProcessMessageDelegates},
    {"binding_correct", &binding_correct::CreateProcessMessageDelegates},
    {"binding_limit", &binding_limit::CreateProcessMessageDelegates},
    {"binding_taskrecordid", &binding_taskrecordid::CreateProcessMessageDelegates},
};

}  // namespace

std::span<const BindingModule> AllBindingModules() { return kModules; }

void CreateAllProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  for (const BindingModule& module : kModules) module.create(delegates);
}

VbxMessageRouter::VbxMessageRouter() { CreateAllProcessMessageDelegates(delegates_); }

VbxMessageRouter::~VbxMessageRouter() { delegates_.clear(); }

bool VbxMessageRouter::OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source_process,
                                                embed::RefPtr<embed::ProcessMessage> message) {
  bool handled = false;
  for (auto it = delegates_.begin(); it != delegates_.end() && !handled; ++it)
    handled = (*it)->OnProcessMessageReceived(browser, source_process, message);
  return handled;
}

// The factories of the binding modules, in the order the registry calls them. Each module
// (binding_<name>.cc) inserts its one delegate into the set.
#pragma once

#include "vbxclient/voxbee/dispatch/process_message_delegate.h"

namespace binding_audio { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_netonline { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_getversion { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_checkversion { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_integration { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_notice { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_uzfdownload { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_wavupload { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_taskwavsave { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_ifcdownload { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_netlogin { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_booklist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_bookexercise { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_partlist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_filmtrack { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_testlist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_testhistorylist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_tasklist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_resultlist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_resultsubmit { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_coteval { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_resultwavlist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_uploadjobs { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_mixedmp3tomp4 { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_sysbtn { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_listenlib { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_lexiconlib { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_grammarlib { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_activity { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_getmenu { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_exammessage { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_exportexamrecord { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_recording { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_recordsave { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_getapply { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_speechevaluation { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_trelvspeechevaluation { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_filmmyload { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_cartoonalbum { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_cartoonalbumdetail { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_sonalospeechevaluation { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_picturebooklist { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_picturebookdetail { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_picturebook { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_safetyconfig { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_correct { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_limit { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }
namespace binding_taskrecordid { void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates); }

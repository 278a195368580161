// The binding modules: one table in their fixed order (binding_table.cc), each row naming
// the module and its message rows. A module with handlers keeps its rows beside them in
// binding_<name>.cc and is declared here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"

struct BindingModule {
  std::string_view name;
  std::span<const dispatch::MessageBinding> messages;
};

// The modules in registration order.
std::span<const BindingModule> AllBindingModules();

namespace binding_activity {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_audio {
std::span<const dispatch::MessageBinding> Messages();
// The local custom sentence evaluation logged as engine B's (evalType 3).
void OnTrelvSpeechEvalCustom(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message);
}
namespace binding_bookexercise {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_booklist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_cartoonalbum {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_cartoonalbumdetail {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_filmtrack {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_filmmyload {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_resultlist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_resultsubmit {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_taskrecordid {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_picturebook {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_picturebooklist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_picturebookdetail {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_getversion {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_checkversion {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_ifcdownload {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_correct {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_exportexamrecord {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_getapply {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_getmenu {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_integration {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_limit {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_netonline {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_notice {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_coteval {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_netlogin {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_recording {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_recordsave {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_testlist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_testhistorylist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_safetyconfig {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_exammessage {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_sysbtn {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_tasklist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_taskwavsave {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_resultwavlist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_uploadjobs {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_mixedmp3tomp4 {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_uzfdownload {
std::span<const dispatch::MessageBinding> Messages();
// Appends the base names (without the last four characters, below `prefix`, "/" between
// levels) of the MP3 files of the folder, and of its sub-folders when recurse is set; the names
// are the system's bytes, to be joined with JoinFs.
void ScanMp3Files(const path::FsPath& folder, std::vector<std::string>& list, const std::string& prefix, bool recurse);
// Copies {app}/wordex_template into the unit folder; false when it cannot be listed.
bool CopyWordExTemplate(const path::FsPath& unit_folder);
// Seconds below the speed floor (1 kB/s) after which a download ends (60).
void SetLowSpeedTime(int seconds);
}
namespace binding_wavupload {
std::span<const dispatch::MessageBinding> Messages();
// Seconds without a byte after which an upload ends (60).
void SetLowSpeedTime(int seconds);
}
namespace binding_grammarlib {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_lexiconlib {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_listenlib {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_partlist {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_speechevaluation {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_sonalospeechevaluation {
std::span<const dispatch::MessageBinding> Messages();
}
namespace binding_trelvspeechevaluation {
std::span<const dispatch::MessageBinding> Messages();
}

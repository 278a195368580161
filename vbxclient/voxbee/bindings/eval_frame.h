// What the evaluation bindings of every engine share: the page's entries, the paths of
// recordings and packages, the three-entry reply and "SaveAudio".
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"
#include "vbxclient/voxbee/runner/vbx_runner_jobs.h"

namespace eval_frame {

inline constexpr char kTemp[] = "temp";
inline constexpr char kUnitZip[] = "unit_zip_dl";
inline constexpr char kActivityRes[] = "AcitivityRes";
inline constexpr char kAllSentences[] = "allSen.dat";

int64_t TickMs();

// The page's entries: strings in the ANSI code page.
struct Entries {
  const embed::ListValue& list;
  std::string Str(size_t i) const { return codepage::Utf8ToAnsi(list.GetString(i)); }
  int Int(size_t i) const { return list.GetInt(i); }
};

// The recording of a record name in "temp"; a name that is not plain names no file.
path::FsPath RecordingFile(const std::string& recordName);
// "unit_zip_dl/<type>/<id>".
path::FsPath UnitFolder(int unitType, int unitId);
// The activity folder under "AcitivityRes"; empty when the name leaves it.
path::FsPath ActivityFolder(const std::string& folder);
// True when the application folder holds "unit_zip_dl".
bool PackagesPresent();

// Unit type 131, or 41 and 42 while the runner's units come from a remote address: the unit's
// texts are its "data.json" paragraph.
bool IsRemoteUnit(int unitType);

// A reply of the name whose entries are the texts (ANSI code page), in order.
embed::RefPtr<embed::ProcessMessage> TextReply(const std::string& name, std::initializer_list<std::string> texts);

// The reply of the request's name: a text, a text or an empty list (second null), a text,
// then the further texts.
void SendReply(const embed::RefPtr<embed::Browser>& browser, const embed::ProcessMessage& request,
               const std::string& first, const std::string* second, const std::string& third,
               const std::vector<std::string>& more = {});

// "测评异常 错误码 <errno>", logged.
std::string ExceptionReplyText();

// What the second entry of an evaluation's reply is.
enum class Second { kList, kEmptyText, kDetail };
// The frame of an evaluation message: the work fills the result (score, detail, error texts,
// and the further texts of a result with "more") from the page's entries; an exception gives
// "0.0" and the exception text; then the reply.
template <class Result, void (*work)(const embed::ListValue&, Result&), Second second>
void OnEvaluation(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  Result r;
  try {
    work(*message->GetArgumentList(), r);
  } catch (...) {
    r.score = "0.0";
    r.error = ExceptionReplyText();
  }
  const std::string empty;
  const std::string* entry1 = second == Second::kList ? nullptr : second == Second::kEmptyText ? &empty : &r.detail;
  if constexpr (requires { r.more; }) {
    SendReply(browser, *message, r.score, entry1, r.error, r.more);
  } else {
    SendReply(browser, *message, r.score, entry1, r.error);
  }
}

// The texts an evaluation job replies, ANSI code page up to utf8From, UTF-8 from there.
struct JobReply {
  std::vector<std::string> texts;
  size_t utf8From = SIZE_MAX;
};
// The evaluation job of the id: its record copied, the work's texts replied under the
// request's name, the record removed. Work that throws replies "0.0", "", the exception text.
void RunEvalJob(int jobId, const std::function<JobReply(const EvalJobRecord&)>& work);

// An exam-part request (record, unit id, unit type, recording key[, model, task, action]) queued
// as the job of its form; a request in neither form gets no reply, a refused one
// "加入测评队列失败".
void QueueExamPartJob(const embed::RefPtr<embed::Browser>& browser, const embed::ProcessMessage& message,
                      JobFunction shortJob, JobFunction longJob);

// (key of the page's Base64 hand-over file) -> the uuid of the new WAV in "temp", or "".
void OnSaveAudio(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message);

}  // namespace eval_frame

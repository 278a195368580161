// The renderer side of the unit-package downloads, the recording uploads and the recordings: the
// request goes to the browser process (or, for a recording, to this process's recording pool),
// the page callbacks wait here for its reports. The callbacks are keyed by handle ("uzf_dl#<uuid>",
// "uploadwf_dl#<uuid>", "recording#<uuid>") and browser id; a final "VBX_OK" or "VBX_ERROR"
// report or the release of the page's context ends a registration. RENDERER only.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "embed/api/process_message.h"
#include "vbxclient/renderer/script_values.h"

class VbxRunner;

class PageTransfers {
 public:
  // The runner keeps the unit-zip map the download reports update.
  explicit PageTransfers(VbxRunner& runner);
  ~PageTransfers();
  PageTransfers(const PageTransfers&) = delete;
  PageTransfers& operator=(const PageTransfers&) = delete;

  // Enters the unit as not ready, asks the browser for the package and registers the callback
  // under a new handle; "" when the callback is null. progress is 0.
  std::string DownloadUnitZipFile(int unit_type, int unit_id, const std::string& remote_path,
                                  const std::string& paras_ext, int browser_id,
                                  embed::RefPtr<embed::ScriptContext> context,
                                  embed::RefPtr<embed::ScriptValue> callback, int& progress);
  bool RemoveUzfDownloadCallback(int unit_type, int unit_id, const std::string& key, int browser_id);
  bool RemoveAllUzfDownloadCallback(embed::RefPtr<embed::ScriptContext> context);
  void OnUzfDownloadMessage(embed::RefPtr<embed::ProcessMessage> message);

  // Sends the request (also without a callback), then registers the callback under a new
  // handle; "" when the callback is null.
  std::string UploadWavFile(int upload_id, const std::string& wav_file, int browser_id,
                            embed::RefPtr<embed::ScriptContext> context, embed::RefPtr<embed::ScriptValue> callback);
  void OnWavUploadMessage(embed::RefPtr<embed::ProcessMessage> message);
  bool ReleaseUploadCallbacks(embed::RefPtr<embed::ScriptContext> context);

  // ---- Recordings in this process (page_recordings.cc) ----
  // Queues a recording of seconds on the runner's recording pool and registers the callback
  // under a new handle, returned; "" (the recording still runs) without a callback. A refused job
  // reaches the callback at once.
  std::string StartRecording(double seconds, int browser_id, embed::RefPtr<embed::ScriptContext> context,
                             embed::RefPtr<embed::ScriptValue> callback);
  // Asks the recorder to stop when the handle is registered for the browser.
  bool StopRecording(const std::string& handle, int browser_id);
  // A "JsExt.Recording" report of seven values (this process's or the browser's) to its callback.
  void DispatchRecordingMessage(embed::RefPtr<embed::ProcessMessage> message);
  void ReleaseRecordingCallbacks(embed::RefPtr<embed::ScriptContext> context);
  // From any thread: the report goes to RENDERER and is dispatched there.
  static void PostRecordingMessage(embed::RefPtr<embed::ProcessMessage> message);

 private:
  static void DoRecordingJob(void* argument);
  static void OnDecibel(int level, int job_id);

  // (handle, browser id) -> callback, ordered by handle then browser id.
  using Registrations = std::map<std::pair<std::string, int>, PageCallback>;

  VbxRunner& runner_;
  // (unit type, unit id) -> the unit's download callbacks.
  std::map<std::pair<int, int>, Registrations> downloads_;
  // (upload id, wav file) -> the upload's callbacks.
  std::map<std::pair<int, std::string>, Registrations> uploads_;
  Registrations recordings_;
};

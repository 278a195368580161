// The renderer side of the unit-package downloads and the recording uploads: the request goes
// to the browser process, the page callbacks wait here for its reports. The callbacks are keyed
// by handle ("uzf_dl#<uuid>", "uploadwf_dl#<uuid>") and browser id; a final "VBX_OK" or
// "VBX_ERROR" report or the release of the page's context ends a registration. RENDERER only.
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
  explicit PageTransfers(VbxRunner& runner) : runner_(runner) {}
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

 private:
  // (handle, browser id) -> callback, ordered by handle then browser id.
  using Registrations = std::map<std::pair<std::string, int>, PageCallback>;

  VbxRunner& runner_;
  // (unit type, unit id) -> the unit's download callbacks.
  std::map<std::pair<int, int>, Registrations> downloads_;
  // (upload id, wav file) -> the upload's callbacks.
  std::map<std::pair<int, std::string>, Registrations> uploads_;
};

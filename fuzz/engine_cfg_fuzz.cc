// Both engines' configuration texts and start texts. Log and profile outputs named by an input
// are moved into the target's own folder; the network guard keeps every address on loopback.
#include <cjson/cJSON.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_files.h"
#include "vbxclient/voxbee/util/json_util.h"

extern "C" {
#include "sonalo/common/snl_cfg.h"
#include "sonalo/common/snl_log.h"
#include "trelv/src/egn/trv_cfg.h"
}

namespace {

using vbx_fuzz::Folder;

// The text with every output path the engines would open replaced by one in the folder.
std::string Confined(const std::string& text) {
  if (text.find("output") == std::string::npos) return text;
  cJSON* root = cJSON_Parse(text.c_str());
  if (root == nullptr) return text;
  for (const char* section : {"sdkLog", "prof"}) {
    cJSON* s = cJSON_GetObjectItemCaseSensitive(root, section);
    if (cJSON_IsObject(s) && cJSON_GetObjectItem(s, "output")) {
      cJSON_DeleteItemFromObject(s, "output");
      cJSON_AddStringToObject(s, "output", (Folder() + "/out.log").c_str());
    }
  }
  char* printed = cJSON_PrintUnformatted(root);
  std::string out = printed ? printed : "";
  cJSON_free(printed);
  cJSON_Delete(root);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = Folder();
  setenv("TRELV_APPDATA_DIR", dir.c_str(), 1);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  for (const char* name : {"TRELV_SERVER", "TRELV_SERVER_LIST", "SONALO_SERVER"}) setenv(name, "ws://127.0.0.1:9", 1);
  for (const char* name : {"TRELV_SDK_CFG_ADDR", "TRELV_LOG_SERVER", "SONALO_LOG_SERVER"}) {
    setenv(name, "http://127.0.0.1:9/bus", 1);
  }
  setenv("SONALO_HTTPDNS", "127.0.0.1:9", 1);
  if (chdir(dir.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parsers take texts of any length; the client hands them none longer than a service
  // reply, so the deep seeds reach them whole.
  if (size > kMaxJsonBytes) return 0;
  const std::string text = Confined(std::string(reinterpret_cast<const char*>(data), size));

  if (trv_cfg* cfg = trv_cfg_parse(text.c_str())) trv_cfg_free(cfg);
  char* redacted = trv_cfg_redacted(text.c_str());
  std::free(redacted);
  trv_start_param param;
  std::memset(&param, 0, sizeof param);
  if (trv_param_parse(&param, text.c_str()) == 0) trv_param_check(&param);
  trv_param_clear(&param);

  snl_agn_cfg cfg;
  snl_agn_cfg_parse(&cfg, text.c_str());
  if (cfg.log_inited) snl_log_deinit();
  snl_agn_cfg_free(&cfg);
  snl_agn_param p;
  snl_agn_param_parse(&p, text.c_str());
  char* token = nullptr;
  if (snl_agn_get_token(text.c_str(), &token) == 0) std::free(token);
  return 0;
}

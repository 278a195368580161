#include "vbxclient/voxbee/web/request_sign.h"

#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/util/crypto_util.h"

std::string MakeRequestSign(const std::string& vbxAccessToken, const std::string& timestamp,
                            const std::string& uuid) {
  return DesEncryptToHex(vbxAccessToken + "@3@" + runner::ClientVersion() + "@" + timestamp + "@" + uuid);
}

ParamList& ParamList::Add(std::string_view name, std::string_view value) {
  if (!text_.empty()) text_ += '&';
  text_.append(name).append("=").append(value);
  return *this;
}

ParamList& ParamList::Add(std::string_view name, int64_t value) { return Add(name, std::to_string(value)); }

std::string ParamList::Url(std::string_view base, std::string_view path) const {
  std::string url(base);
  url.append(path).append("?").append(text_);
  return url;
}

// The signature and parameter lists of the service's requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// DES hex of vbxAccessToken + "@3@" + client version + "@" + timestamp + "@" + uuid.
std::string MakeRequestSign(const std::string& vbxAccessToken, const std::string& timestamp,
                            const std::string& uuid);

// name=value pairs joined by "&" in the order added; values are inserted as they are.
class ParamList {
 public:
  ParamList& Add(std::string_view name, std::string_view value);
  ParamList& Add(std::string_view name, int64_t value);
  ParamList& Add(std::string_view name, int value) { return Add(name, static_cast<int64_t>(value)); }
  ParamList& Add(std::string_view name, const char* value) { return Add(name, std::string_view(value)); }
  ParamList& Add(std::string_view name, const std::string& value) { return Add(name, std::string_view(value)); }
  const std::string& str() const { return text_; }
  // base + path + "?" + the pairs.
  std::string Url(std::string_view base, std::string_view path) const;

 private:
  std::string text_;
};

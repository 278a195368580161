#include "testing/native_resources/native_resources.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "testing/fixtures/files.h"
#include "wtk_rbin_scramble.h"

namespace native_resources {
namespace {

std::string Scrambled(const std::string& plain) {
  std::string out = plain;
  for (char& c : out) c = static_cast<char>(c ^ WTK_RBIN_SCRAMBLE);
  return out;
}

std::string Field(size_t v) {
  std::string text = std::to_string(v);
  text.resize(10, '\0');
  return text;
}

std::string U32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

}  // namespace

std::string RbinImage(const Items& items) {
  std::string out = Field(items.size());
  for (const auto& [name, data] : items) out += Field(name.size()) + Scrambled(name) + Field(data.size()) + Scrambled(data);
  return out;
}

std::string Rbin2Image(const Items& items) {
  size_t offset = 4;
  for (const auto& item : items) offset += item.first.size() + 12;
  std::string index = U32(static_cast<uint32_t>(items.size())), data;
  for (const auto& [name, body] : items) {
    index += U32(static_cast<uint32_t>(name.size())) + Scrambled(name) + U32(static_cast<uint32_t>(offset + data.size())) +
             U32(static_cast<uint32_t>(body.size()));
    data += !name.empty() && name.back() == 'r' ? Scrambled(body) : body;
  }
  return index + data;
}

ResourceFolder WriteResourceSet(const std::string& root, const ResourceSpec& spec) {
  ResourceFolder f;
  f.dir = root + "/bin/" + spec.name;
  f.cfg = f.dir + "/cfg";
  f.bin = f.dir + "/res.bin";
  f.common = root + "/db/common.bin";
  std::filesystem::create_directories(f.dir);
  std::filesystem::create_directories(root + "/db");
  std::string local = "bin_fn=${pwd}/res.bin;\n";
  if (spec.common) local += "bin_fn_common=${pwd}/../../db/common.bin;\n";
  if (!spec.eval_type.empty()) local += "eval_type=" + spec.eval_type + ";\n";
  for (const auto& [key, value] : spec.local_keys) local += key + "=" + value + ";\n";
  vbx_fixtures::WriteFile(f.cfg, local);
  Items items;
  if (spec.cfg_item) items.emplace_back("./cfg", spec.main_cfg);
  items.insert(items.end(), spec.items.begin(), spec.items.end());
  if (spec.archive) vbx_fixtures::WriteFile(f.bin, RbinImage(items));
  if (spec.common) vbx_fixtures::WriteFile(f.common, RbinImage(spec.common_items));
  return f;
}

}  // namespace native_resources

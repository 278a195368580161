#include "testing/native_resources/native_resources.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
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

namespace {

std::string Numbers(const std::vector<float>& values, size_t from, size_t count) {
  std::string out;
  char buf[32];
  for (size_t i = from; i < from + count && i < values.size(); ++i) {
    snprintf(buf, sizeof buf, "%s%.9g", i == from ? "" : " ", static_cast<double>(values[i]));
    out += buf;
  }
  return out + "\n";
}

std::string Tagged(const char* tag, const std::vector<float>& values) {
  return std::string(tag) + " " + std::to_string(values.size()) + "\n" + Numbers(values, 0, values.size());
}

}  // namespace

std::string MeanText(const std::vector<float>& mean) { return Tagged("<MEAN>", mean); }

std::string VarScaleText(const std::vector<float>& target) { return Tagged("<VARSCALE>", target); }

std::string XformText(int rows, int cols, const std::vector<float>& values) {
  std::string out = "<XFORM> " + std::to_string(rows) + " " + std::to_string(cols) + "\n";
  for (int r = 0; r < rows; ++r) out += Numbers(values, static_cast<size_t>(r) * cols, static_cast<size_t>(cols));
  return out;
}

std::string MatrixBinary(int rows, int cols, const std::vector<float>& values) {
  std::string out = U32(static_cast<uint32_t>(rows)) + U32(static_cast<uint32_t>(cols));
  for (size_t i = 0; i < static_cast<size_t>(rows) * cols; ++i) {
    uint32_t bits = 0;
    float v = i < values.size() ? values[i] : 0.0f;
    memcpy(&bits, &v, 4);
    out += U32(bits);
  }
  return out;
}

}  // namespace native_resources

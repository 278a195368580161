/*
 * Turns a ShareSpec into archive items and either adds them to a resource set's common archive or
 * writes them as an archive of their own. AddShare and WriteShareArchive both go through
 * ArchiveItems, which writes the loose files to disk as a side effect and returns the list text
 * followed by the further items.
 */
#include "testing/native_resources/share_resources.h"

#include <algorithm>
#include <filesystem>

#include "testing/fixtures/files.h"

namespace native_resources {
namespace {

std::string Section(const char* name, const std::vector<ShareEntry>& entries) {
  std::string out = std::string(name) + "={\n";
  int number = 0;
  for (const ShareEntry& e : entries) {
    // A given number restarts the count: entries numbered 0, 5, 0 come out as 1, 5, 6.
    number = e.number > 0 ? e.number : number + 1;
    out += "  " + std::to_string(number) + "={coretype_support=" + std::to_string(e.coretype_support) + ";";
    if (e.enable >= 0) out += "enable=" + std::to_string(e.enable) + ";";
    if (!e.func_name.empty()) out += "func_name=" + e.func_name + ";";
    for (size_t i = 0; i < e.res_paths.size(); ++i)
      out += (i == 0 ? std::string("res_path") : "res_path_" + std::to_string(i)) + "=" + e.res_paths[i] + ";";
    if (!e.config.empty()) out += "config={" + e.config + "};";
    out += "};\n";
  }
  return out + "};\n";
}

Items ArchiveItems(const ShareSpec& share, const std::string& db_dir) {
  for (const auto& [name, content] : share.db_dir_files) vbx_fixtures::WriteFile(db_dir + "/" + name, content);
  Items items;
  if (share.cfg_item) items.emplace_back("./share_rc/cfg", ShareCfgText(share));
  items.insert(items.end(), share.items.begin(), share.items.end());
  return items;
}

}  // namespace

std::string ShareCfgText(const ShareSpec& share) {
  if (!share.cfg_text.empty()) return share.cfg_text;
  std::string out = Section("common_files", share.common_files);
  if (!share.db_files.empty()) out += Section("db_files", share.db_files);
  return out;
}

// The outer loop runs over `from`, so the result keeps the archive's order, and the break adds an
// item once even when several entries name it.
Items NamedItems(const Items& from, const std::vector<ShareEntry>& entries) {
  Items out;
  for (const auto& item : from)
    for (const ShareEntry& e : entries)
      if (std::find(e.res_paths.begin(), e.res_paths.end(), item.first) != e.res_paths.end()) {
        out.push_back(item);
        break;
      }
  return out;
}

void AddShare(ResourceSpec& spec, const ShareSpec& share) {
  spec.common = true;
  // The hook holds its own copy of share, so the caller's object need not live until it runs.
  spec.common_hook = [share](const ResourceFolder& f, Items& common) {
    Items items = ArchiveItems(share, std::filesystem::path(f.common).parent_path().string());
    common.insert(common.end(), items.begin(), items.end());
  };
}

void WriteShareArchive(const std::string& path, const ShareSpec& share) {
  const std::filesystem::path p(path);
  // The folder is made first because ArchiveItems writes the loose files into it before the
  // archive itself is written.
  std::filesystem::create_directories(p.parent_path());
  vbx_fixtures::WriteFile(path, RbinImage(ArchiveItems(share, p.parent_path().string())));
}

}  // namespace native_resources

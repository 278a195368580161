// The common archive's shared-resource list "./share_rc/cfg" for the offline evaluator's tests:
// sections "common_files" and "db_files" of numbered entries, and the files they name.
#pragma once

#include <string>
#include <vector>

#include "testing/native_resources/native_resources.h"

namespace native_resources {

struct ShareEntry {
  int number = 0;  // sub-section name; 0: one after the previous entry
  int coretype_support = 511;
  int enable = 1;  // negative: no key
  std::string func_name;
  std::vector<std::string> res_paths;  // res_path, res_path_1, ...
  std::string config;                  // body of "config" ("use_bin=1;"), empty: no section
};

struct ShareSpec {
  std::vector<ShareEntry> common_files;
  std::vector<ShareEntry> db_files;  // no "db_files" section when empty
  std::string cfg_text;              // when not empty, written instead of the sections
  bool cfg_item = true;              // whether the archive holds "./share_rc/cfg"
  Items items;                       // further items of the common archive
  Items db_dir_files;                // files written beside db/common.bin (name, content)
};

// The text of "./share_rc/cfg".
std::string ShareCfgText(const ShareSpec& share);
// The items of `from` (a set's archive items) that the entries name, to share them.
Items NamedItems(const Items& from, const std::vector<ShareEntry>& entries);
// Makes the set's common archive hold the shared-resource list, its items and its files.
void AddShare(ResourceSpec& spec, const ShareSpec& share);
// The common archive alone, at path, with its files beside it.
void WriteShareArchive(const std::string& path, const ShareSpec& share);

}  // namespace native_resources

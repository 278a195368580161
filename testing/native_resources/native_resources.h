// Resource sets for the offline evaluator's tests: archive images of both forms, and folders
// ".../bin/<name>/" with the local "cfg", the archive holding "./cfg" and its items, and the
// common archive "db/common.bin" beside "bin".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace native_resources {

using Items = std::vector<std::pair<std::string, std::string>>;  // name, data

// First form: 10-byte decimal fields, names and data scrambled.
std::string RbinImage(const Items& items);
// Second form: little-endian index; data scrambled for names ending in "r".
std::string Rbin2Image(const Items& items);

struct ResourceSpec {
  std::string name = "eng.snt.mfcc";       // folder below bin/
  std::string eval_type = "eng.snt.mfcc";  // empty: no key
  std::string main_cfg = "use_pps=1;\n";  // the archive's "./cfg" text (an empty text does not parse)
  bool cfg_item = true;                    // whether the archive holds "./cfg"
  bool archive = true;                     // whether the archive file is written
  Items items;                             // further archive items
  bool common = true;                      // whether db/common.bin is written and named
  Items common_items;
  Items local_keys;  // further keys of the local cfg, values written as they stand
};

struct ResourceFolder {
  std::string dir;     // .../bin/<name>
  std::string cfg;     // .../bin/<name>/cfg
  std::string bin;     // .../bin/<name>/res.bin
  std::string common;  // .../db/common.bin
};

// Writes the set below root; the local cfg names its files through ${pwd}.
ResourceFolder WriteResourceSet(const std::string& root, const ResourceSpec& spec);

// Normalisation and projection files of the feature extractor, numbers in "%.9g".
std::string MeanText(const std::vector<float>& mean);        // "<MEAN> n" and the values
std::string VarScaleText(const std::vector<float>& target);  // "<VARSCALE> n" and the values
// "<XFORM> rows cols" and the rows (values row by row).
std::string XformText(int rows, int cols, const std::vector<float>& values);
// The binary matrix: little-endian int32 rows and columns, then float32 values row by row.
std::string MatrixBinary(int rows, int cols, const std::vector<float>& values);

}  // namespace native_resources

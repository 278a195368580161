// Decoder resources for the offline evaluator's tests, written from their text and byte layouts:
// key-value stores, phone dictionaries, phone-loop networks, GOP tables and the "nd" section.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace native_resources {

// A key-value store file: the magic, then one record per entry (keys of 1 to 127 bytes).
std::string NosqliteImage(const std::vector<std::pair<std::string, std::string>>& entries);

// Each phone as a word of its own.
std::string PhoneDict(const std::vector<std::string>& phones);
// Start, a hub looping over every phone, the end.
std::string PhoneLoopSlf(const std::vector<std::string>& phones);

// One line a phone: the phone, then its competitors. Also the duration table's form.
using Competitors = std::vector<std::pair<std::string, std::vector<std::string>>>;
std::string CompetitorTable(const Competitors& lines);
// Every phone against all the others.
Competitors AllOthers(const std::vector<std::string>& phones);

struct MapEntry {
  std::string phone;
  float m = 0;
  float alpha = 0, beta = 0;  // third kind only
};
struct MapSpec {
  int kind = 0;         // 0 first (H), 1 second (alpha, beta of the table), 2 third (per entry)
  float H = 80;
  float alpha = 1, beta = 0;
  std::vector<MapEntry> entries;
};
std::string MapTable(const MapSpec& spec);

// The decoder section: file names (empty: no key), switches and sub-sections as written.
struct NdSpec {
  std::string hmmlist_fn = "models.list", hmm_fn = "models.mmf", phn_dict_fn, phn_net_fn, wrd_dict_fn;
  std::string gop_replace_fn, gop_dur_fn, gop_map_fn;
  bool use_phn_rec = false, use_loop_fa = false, use_wrd_db = true;
  std::string extra;  // further "key=value;" text inside the section
};
// "nd={...};"
std::string NdSection(const NdSpec& spec);
// The keys alone, for a section read on its own.
std::string NdKeys(const NdSpec& spec);

}  // namespace native_resources

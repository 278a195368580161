/*
 * Builds the decoder's input files as strings and the "nd" section that refers to them by name;
 * the caller stores them. AllOthers produces the lines that CompetitorTable prints, and NdSection
 * wraps the keys from NdKeys. The functions share no state, so a consistent set depends on passing
 * the same phone list to the dictionary, the loop and the competitor table.
 */
#include "testing/native_resources/decoder_resources.h"

#include <cstdio>

namespace native_resources {

// Each record is a key length byte, the key, a two-byte value length with the low byte first, and
// the value. Key "a" with a 300-byte value starts 01 61 2C 01.
std::string NosqliteImage(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "nosqlite 0.1";
  for (const auto& [key, value] : entries) {
    // Entries whose lengths do not fit the record are left out without a sign to the caller.
    // Repeated keys are all written, in the order given.
    if (key.empty() || key.size() > 127 || value.size() > 65535) continue;
    out.push_back(static_cast<char>(key.size()));
    out += key;
    out.push_back(static_cast<char>(value.size() & 0xff));
    out.push_back(static_cast<char>(value.size() >> 8));
    out += value;
  }
  return out;
}

std::string PhoneDict(const std::vector<std::string>& phones) {
  std::string out;
  for (const auto& p : phones) out += p + " " + p + "\n";
  return out;
}

// Two phones give nodes 0 (start), 1 (hub), 2 and 3 (phones) and 4 (end), so N=5. The arcs are one
// into the hub, two per phone and one to the end, so L=6.
std::string PhoneLoopSlf(const std::vector<std::string>& phones) {
  const size_t n = phones.size() + 3;
  std::string nodes = "I=0 W=!NULL\nI=1 W=!NULL\n", arcs = "J=0 S=0 E=1\n";
  int arc = 1;
  for (size_t i = 0; i < phones.size(); ++i) {
    const std::string id = std::to_string(i + 2);
    nodes += "I=" + id + " W=" + phones[i] + "\n";
    arcs += "J=" + std::to_string(arc++) + " S=1 E=" + id + "\n";
    arcs += "J=" + std::to_string(arc++) + " S=" + id + " E=1\n";
  }
  nodes += "I=" + std::to_string(n - 1) + " W=!NULL\n";
  arcs += "J=" + std::to_string(arc++) + " S=1 E=" + std::to_string(n - 1) + "\n";
  // The header comes first in the text but is built last, because the arc counter holds the total
  // only now.
  return "VERSION=1.0\nN=" + std::to_string(n) + " L=" + std::to_string(arc) + "\n" + nodes + arcs;
}

std::string CompetitorTable(const Competitors& lines) {
  std::string out;
  for (const auto& [phone, others] : lines) {
    out += phone;
    for (const auto& c : others) out += " " + c;
    out += "\n";
  }
  return out;
}

// Compares by name, so a repeated phone never becomes its own competitor. A list of one phone
// gives a line without competitors.
Competitors AllOthers(const std::vector<std::string>& phones) {
  Competitors out;
  for (const auto& p : phones) {
    std::vector<std::string> others;
    for (const auto& c : phones)
      if (c != p) others.push_back(c);
    out.emplace_back(p, others);
  }
  return out;
}

// Nine significant digits are enough for a float to read back unchanged.
static std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
  return b;
}

// The kind is an index into kKinds and must be 0 to 2; kind 2 is written as 7. Two entries of kind
// 0 with H 80 give the head "0 2 80". Beta is written before alpha, both in the head and in the
// lines.
std::string MapTable(const MapSpec& spec) {
  static const int kKinds[] = {0, 1, 7};  // the kind numbers of the table's head
  std::string out = std::to_string(kKinds[spec.kind]) + " " + std::to_string(spec.entries.size());
  if (spec.kind == 0) out += " " + Num(spec.H);
  if (spec.kind == 1) out += " " + Num(spec.beta) + " " + Num(spec.alpha);
  out += "\n";
  for (const auto& e : spec.entries) {
    out += e.phone + " " + Num(e.m);
    if (spec.kind == 2) out += " " + Num(e.beta) + " " + Num(e.alpha);
    out += "\n";
  }
  return out;
}

std::string NdKeys(const NdSpec& s) {
  std::string out;
  auto key = [&out](const char* k, const std::string& v) {
    // An unset name leaves the key out altogether instead of writing it with an empty value.
    if (!v.empty()) out += std::string(k) + "=" + v + ";";
  };
  key("hmmlist_fn", s.hmmlist_fn);
  key("hmm_fn", s.hmm_fn);
  key("phn_dict_fn", s.phn_dict_fn);
  key("phn_net_fn", s.phn_net_fn);
  key("wrd_dict_fn", s.wrd_dict_fn);
  key("gop_replace_fn", s.gop_replace_fn);
  key("gop_dur_fn", s.gop_dur_fn);
  key("gop_map_fn", s.gop_map_fn);
  // The switches are written even when off, so the section does not depend on the reader's
  // defaults for them.
  out += std::string("use_phn_rec=") + (s.use_phn_rec ? "1" : "0") + ";";
  out += std::string("use_loop_fa=") + (s.use_loop_fa ? "1" : "0") + ";";
  out += std::string("use_wrd_db=") + (s.use_wrd_db ? "1" : "0") + ";";
  return out + s.extra;
}

std::string NdSection(const NdSpec& spec) { return "nd={" + NdKeys(spec) + "};\n"; }

}  // namespace native_resources

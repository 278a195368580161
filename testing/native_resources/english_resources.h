// Complete English resource sets of the offline evaluator on the tone voice: the front ends, the
// "pps" section with its word database, the "hvite" section (decoder and sentence lattices) and
// a place for the evaluator's "post" section and its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/native_resources/native_resources.h"

namespace native_resources {

// kFlatFixed: the feed-forward stage on an int16 binary model of standardised inputs.
enum class NetStates { kNone, kFlat, kRecurrent, kFlatFixed };

struct EnglishOptions {
  std::string name;           // folder below bin/; empty: the core type
  std::string res_version = "eng.tone.1";  // empty: no key
  bool phone_loop = false;    // "use_phn_rec": the loop scheme instead of the competitor scheme
  bool use_post = false;      // "use_post"; off until the core type has an evaluator
  // The decoder scores states from network outputs: the models' states named, the front end's
  // feed-forward or recurrent stage on kNetFiles (GaussianStateNet of the models), every
  // recogniser on its state table.
  NetStates net_states = NetStates::kNone;
  std::string post;           // the evaluator's section text, e.g. "post={...};", written as it stands
  std::string main_extra;     // further text of the main section (switches, sections)
  std::string pps_extra;      // further "key=value;" text inside "pps={...}"
  std::string nd_extra;       // further text inside "nd={...}"
  std::string sntlat;         // the text inside "sntlat={...}"
  Items items;                // further archive items (the evaluator's files)
  Items local_keys;           // further keys of the local cfg
  Items common_items;         // items of db/common.bin
  // Further words of the word database (word, pronunciation text with "|" between alternatives).
  std::vector<std::pair<std::string, std::string>> extra_words;
};

// The folder of core type `type` ("eng.snt.mfcc", ...) without its word database.
ResourceSpec EnglishSpec(const std::string& type, const EnglishOptions& options = {});
// Writes the folder of core type `type` and its word database "wrd.db" beside the local cfg: the
// words' pronunciations come from the tone voice's dictionary (words it lacks are left out, so
// they get generated pronunciations).
ResourceFolder WriteEnglishSet(const std::string& root, const std::string& type, const std::vector<std::string>& words,
                               const EnglishOptions& options = {});
// Makes db/common.bin of a net_states set hold its network and transform as one shared entry
// ("flat_net_trans_fn" or "rnn_flat_net_trans_fn") for those core type bits.
void ShareNetwork(EnglishOptions& options, int coretype_support);
// The word database's image: the built-in silence and filler words and the words.
std::string EnglishWordDb(const std::vector<std::string>& words,
                          const std::vector<std::pair<std::string, std::string>>& extra = {});

// The network files of net_states sets: network, transform, state table.
extern const char* const kNetFiles[3];

// The "parm" text of the recogniser's front end, the one the tone voice's models are made with.
extern const char kEnglishParm[];
// Phones of the tone voice's models: every phone of its dictionary, those of generated
// pronunciations, and "sil".
const std::vector<std::string>& EnglishPhones();

// The tone voice reading a text (its dictionary's words), 16-bit little-endian 16 kHz PCM bytes.
std::string TonePcm(const std::string& text);
// The tone voice saying these phones with pauses of gap_frames between words; same form.
std::string TonePhonesPcm(const std::vector<std::vector<std::string>>& words, int gap_frames);
// Quiet noise of that many milliseconds, same form.
std::string QuietPcm(int ms);

}  // namespace native_resources

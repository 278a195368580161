/*
 * Assembles English resource folders whose acoustic models are estimated from the synthetic tone
 * voice that also supplies the test audio. EnglishPhones fixes the phone list, ToneModels makes
 * one model per phone from it, and EnglishSpec packs models, tables, optional networks and
 * configuration text into a ResourceSpec. WriteEnglishSet writes that spec and adds the word
 * database. For a shared network, ShareNetwork must change the options before they reach
 * EnglishSpec or WriteEnglishSet, since the common items are copied from them there.
 */
#include "testing/native_resources/english_resources.h"

#include <set>

#include "testing/fixtures/files.h"
#include "testing/native_resources/decoder_resources.h"
#include "testing/native_resources/net_resources.h"
#include "testing/native_resources/share_resources.h"
#include "testing/scorer_models/scorer_models.h"
#include "wtk_parm.h"

namespace native_resources {

// Used for the models' features and for the front end's configuration, so the two stay matched. It
// is an array and not a pointer because Features takes its length with sizeof.
const char kEnglishParm[] = "TARGETKIND=MFCC_0_D_A;";
const char* const kNetFiles[3] = {"./dnn/net", "./dnn/trans", "./dnn/states"};

namespace {

// Phones of the placeholder pronunciation of a word no dictionary holds.
const char* const kFakePhones[] = {"s", "ax", "t", "n", "ih"};

// Runs samples through the real front end and collects one vector per frame. If any setup step
// fails, parm stays null and the result is empty, while the cleanup at the end still runs.
std::vector<std::vector<float>> Features(const std::vector<int16_t>& pcm) {
  std::vector<std::vector<float>> out;
  wtk_cfg_file* file = wtk_cfg_file_new();
  wtk_parm_cfg cfg;
  wtk_parm_cfg_init(&cfg);
  wtk_queue q;
  wtk_queue_init(&q);
  wtk_parm* parm = nullptr;
  // The order matters: the text is parsed, its keys are copied into cfg, then cfg is completed
  // before a front end is made from it. The length leaves out the terminating zero.
  if (file && wtk_cfg_file_feed(file, kEnglishParm, static_cast<int>(sizeof(kEnglishParm) - 1)) == 0 &&
      wtk_parm_cfg_update_local(&cfg, file->main) == 0 && wtk_parm_cfg_update(&cfg) == 0)
    parm = wtk_parm_new(&cfg, nullptr, nullptr);
  if (parm) {
    wtk_parm_set_output_queue(parm, &q);
    wtk_parm_feed_short(parm, pcm.data(), static_cast<int>(pcm.size()), 1);
    while (wtk_queue_node* n = wtk_queue_pop(&q)) {
      wtk_feature* f = wtk_data_of(n, wtk_feature, q_n);
      // The front end's vectors are indexed from 1, so the values run from out + 1 to out + size.
      // They are copied before the feature is released.
      out.emplace_back(f->out + 1, f->out + 1 + wtk_vector_size(f->out));
      wtk_feature_release(f);
    }
    wtk_parm_delete(parm);
  }
  wtk_parm_cfg_clean(&cfg);
  if (file) wtk_cfg_file_delete(file);
  return out;
}

// The models, made once per process.
const MmfSpec& ToneModels() {
  // Made on the first call and kept, since every phone has to be rendered and analysed.
  static const MmfSpec spec = [] {
    ToneVoice voice;
    voice.render = [](const std::string& p) {
      if (p != "sil") return scorer_models::RenderPhones({{p}});
      // Silence as the pause between two words, so its model knows the tones' tails.
      scorer_models::VoiceOptions o;
      // ToneVoiceMmf cuts the same frame window from every phone's recording, "sil" included.
      // These lengths therefore have to fit the window set in ToneVoice, or the silence model
      // would learn from a tone.
      o.edge_frames = 10, o.gap_frames = 10;
      return scorer_models::RenderPhones({{"ah"}, {"ah"}}, o);
    };
    voice.features = Features;
    return ToneVoiceMmf(EnglishPhones(), voice);
  }();
  return spec;
}

// Phones joined by single spaces; a word that yields no phones gives an empty string, which
// EnglishWordDb takes as the sign to skip it.
std::string Pron(const std::string& word) {
  std::string pron;
  for (const auto& p : scorer_models::WordPhones(word)) pron += (pron.empty() ? "" : " ") + p;
  return pron;
}

// Writes the low byte first whatever the host order: sample -2 becomes FE FF.
std::string Bytes(const std::vector<int16_t>& pcm) {
  std::string out(pcm.size() * 2, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) {
    const uint16_t v = static_cast<uint16_t>(pcm[i]);
    out[2 * i] = static_cast<char>(v & 0xff);
    out[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return out;
}

}  // namespace

// The set removes duplicates and sorts, so the order does not depend on the dictionary's. Models,
// phone dictionary, loop and GOP tables are all built from this one list, which keeps their names
// in step.
const std::vector<std::string>& EnglishPhones() {
  static const std::vector<std::string> phones = [] {
    std::set<std::string> set{"sil"};
    for (const auto& w : scorer_models::Dictionary())
      for (const auto& p : scorer_models::WordPhones(w.word)) set.insert(p);
    for (const char* p : kFakePhones) set.insert(p);
    return std::vector<std::string>(set.begin(), set.end());
  }();
  return phones;
}

std::string EnglishWordDb(const std::vector<std::string>& words,
                          const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"_sil_", "sil"}, {"_silv_", "sil"}, {"_fil_", "sil"}, {"_filv_", "sil"}};
  std::set<std::string> seen;
  for (const auto& w : words) {
    const std::string pron = Pron(w);
    // Each word is written once however often it is listed. The extra entries added below are not
    // checked against these words or each other.
    if (!pron.empty() && seen.insert(w).second) entries.emplace_back(w, pron);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return NosqliteImage(entries);
}

ResourceSpec EnglishSpec(const std::string& type, const EnglishOptions& options) {
  const std::vector<std::string>& phones = EnglishPhones();
  MapSpec map;
  for (const auto& p : phones) map.entries.push_back({p, -1});  // a GOP of 0 and above maps to 100
  ResourceSpec spec;
  spec.name = options.name.empty() ? type : options.name;
  spec.eval_type = type;
  // The network keys repeat the names under which the items are added further down, so the two
  // places must change together.
  const std::string files = std::string("net_fn=") + kNetFiles[0] + ";trans_fn=" + kNetFiles[1] + ";";
  std::string net;
  if (options.net_states == NetStates::kFlat) net = "use_dnn=1;dnn={win=0;flat={" + files + "cache_size=4;};};";
  if (options.net_states == NetStates::kFlatFixed)
    net = "use_dnn=1;dnn={win=0;flat={" + files + "cache_size=4;use_fix_short=1;};};";
  if (options.net_states == NetStates::kRecurrent) net = "use_rnn=1;rnn={win=0;flat={" + files + "};};";
  // The stage's keys go inside "parm", straight after kEnglishParm, which works because that text
  // ends in a semicolon. With kNone the net text is empty and only the feature keys remain.
  spec.front_cfg = std::string("code={use_ann=0;parm={") + kEnglishParm + net + "};};\ncode_vad={use_ann=0;};\n";
  NdSpec nd;
  nd.hmmlist_fn = "./hvite/models.list";
  nd.hmm_fn = "./hvite/models.mmf";
  nd.phn_dict_fn = "./hvite/phones.dict";
  nd.phn_net_fn = "./hvite/loop.slf";
  nd.gop_replace_fn = "./hvite/replace.txt";
  nd.gop_map_fn = "./hvite/map.txt";
  nd.use_phn_rec = options.phone_loop;
  std::string rec = "model=1;";
  // All three recognisers receive this same text, so with a network each of them reads the state
  // table.
  if (options.net_states != NetStates::kNone) rec += std::string("use_dnn=1;dnn={state_fn=") + kNetFiles[2] + ";};";
  nd.extra = "fa_rec={" + rec + "};phn_rec={" + rec + "};loop_fa_rec={" + rec + "};" + options.nd_extra;
  spec.parts_cfg = "";
  spec.main_cfg = (options.res_version.empty() ? "" : "res_version=" + options.res_version + ";\n") +
                  "use_post=" + (options.use_post ? "1" : "0") + ";\n" +
                  "pps={" + options.pps_extra + "};\n" + "hvite={sntlat={" + options.sntlat + "};\n" + NdSection(nd) +
                  "};\n" + options.post + "\n" + options.main_extra + "\n";
  // The network's states are bound by name, so the models need named states before
  // GaussianStateNet builds its outputs from them.
  const MmfSpec models = options.net_states != NetStates::kNone ? WithNamedStates(ToneModels()) : ToneModels();
  // These names are the paths given in the "nd" keys above; an item renamed on one side alone
  // would not be found.
  spec.items = {{"./hvite/models.mmf", MmfImage(models, MmfForm::kText)},
                {"./hvite/models.list", HmmList(ToneModels())},
                {"./hvite/phones.dict", PhoneDict(phones)},
                {"./hvite/loop.slf", PhoneLoopSlf(phones)},
                {"./hvite/replace.txt", CompetitorTable(AllOthers(phones))},
                {"./hvite/map.txt", MapTable(map)}};
  if (options.net_states != NetStates::kNone) {
    const bool fixed = options.net_states == NetStates::kFlatFixed;
    StateNet state_net = GaussianStateNet(models, fixed);
    // One output needs vec_size weights and one bias, so the extra output grows the weights by
    // that many zeros, the bias by one and the count by one. The three must stay in step.
    const std::vector<float> zero(size_t(models.vec_size), 0);
    if (options.net_states == NetStates::kRecurrent) {
      // The stage writes a maximum into its last output: one output more, bound to no state. Its
      // outputs are the raw sums, which rank the states as the log-softmax does.
      state_net.layer.weights.resize(state_net.layer.weights.size() + zero.size(), 0);
      state_net.layer.bias.push_back(0);
      state_net.layer.outputs++;
    }
    spec.items.push_back({kNetFiles[0], fixed ? FlatFixedModel({state_net.layer}, {2}, false)
                                        : options.net_states == NetStates::kFlat ? FlatTextModel({state_net.layer})
                                                                                 : RnnTextModel({state_net.layer})});
    spec.items.push_back({kNetFiles[1], FlatTransform(state_net.trans_bias, state_net.trans_window)});
    spec.items.push_back({kNetFiles[2], StateTable(state_net.states)});
  }
  spec.items.insert(spec.items.end(), options.items.begin(), options.items.end());
  // The word database lies beside the local cfg and not in the archive, because EnglishSpec does
  // not know the words; WriteEnglishSet writes it.
  spec.local_keys = {{"wrd_dict_db_fn", "${pwd}/wrd.db"}};
  spec.local_keys.insert(spec.local_keys.end(), options.local_keys.begin(), options.local_keys.end());
  spec.common_items = options.common_items;
  return spec;
}

// Set net_states first: it selects the entry's name and decides whether network items exist to be
// shared. A second call on the same options would append the items again.
void ShareNetwork(EnglishOptions& options, int coretype_support) {
  ShareSpec share;
  const char* func = options.net_states == NetStates::kRecurrent ? "rnn_flat_net_trans_fn" : "flat_net_trans_fn";
  share.common_files = {{0, coretype_support, 1, func, {kNetFiles[0], kNetFiles[1]}, ""}};
  // Builds a whole spec just to pick out the two network files by name. The core type can be empty
  // because it does not affect the items.
  for (auto& item : NamedItems(EnglishSpec("", options).items, share.common_files)) options.common_items.push_back(item);
  options.common_items.emplace_back("./share_rc/cfg", ShareCfgText(share));
}

ResourceFolder WriteEnglishSet(const std::string& root, const std::string& type, const std::vector<std::string>& words,
                               const EnglishOptions& options) {
  // Has to come before the word database, as it creates the folder that wrd.db goes into.
  ResourceFolder f = WriteResourceSet(root, EnglishSpec(type, options));
  vbx_fixtures::WriteFile(f.dir + "/wrd.db", EnglishWordDb(words, options.extra_words));
  return f;
}

std::string TonePcm(const std::string& text) { return Bytes(scorer_models::RenderText(text)); }

std::string TonePhonesPcm(const std::vector<std::vector<std::string>>& words, int gap_frames) {
  scorer_models::VoiceOptions o;
  o.gap_frames = gap_frames;
  return Bytes(scorer_models::RenderPhones(words, o));
}

// At 16 kHz a millisecond is 16 samples, so 500 ms gives 8000 samples or 16000 bytes.
std::string QuietPcm(int ms) { return Bytes(scorer_models::Silence(ms * 16)); }

}  // namespace native_resources

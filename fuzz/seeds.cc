// Writes the seeds of the binary inputs, made by the tests' own generators: small model files
// and dictionaries of the scorer, sentence files of both forms, the offline evaluator's cfg texts
// and archives, and page messages. vbx_fuzz_seeds OUT makes OUT/<target>/ folders of seeds.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "embed/api/process_message.h"
#include "embed/api/wire.h"
#include "testing/native_resources/native_resources.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"

namespace fs = std::filesystem;

namespace {

// main stores the output folder here, then calls the four generators, which do not depend on each
// other. Each builds its inputs in memory and passes them to Seed, the one function that writes
// files, with a target folder and a file name. Seeds for scorer_model and native_cfg start with
// the mode byte their targets read first; those for sentence_file and wire have none.
fs::path out_root;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  // Makes the folder on first use and accepts an existing one. A file of the same name is
  // replaced, so a second run does not append.
  fs::create_directories(out_root / target);
  std::ofstream(out_root / target / name, std::ios::binary) << bytes;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

void ScorerSeeds() {
  scorer_models::ModelOptions small;
  small.only_models = {"sil", "sp", "k-ae+t", "b-aa+t"};
  // A first byte with its low bit clear sends the rest to the model parser. The count form is
  // needed because "\0" as a literal would give an empty string.
  Seed("scorer_model", "named", std::string(1, '\0') + Bytes(scorer_models::BuildModelFile(small).bytes));
  // The same options object is reused, so the second file keeps the model list above.
  small.names = false;
  small.mixtures = 2;
  Seed("scorer_model", "nameless", std::string(1, '\0') + Bytes(scorer_models::BuildModelFile(small).bytes));
  const auto& dict = scorer_models::Dictionary();
  // At most 8 entries: a dictionary of 20 gives 8, one of 5 gives all 5.
  std::vector<scorer_models::DictWord> few(dict.begin(), dict.begin() + std::min<size_t>(dict.size(), 8));
  // The odd first byte picks the dictionary reader in the target.
  Seed("scorer_model", "dictionary", "\x01" + scorer_models::DictionaryText(few));
}

void SentenceSeeds() {
  const auto& dict = scorer_models::Dictionary();
  // The seeds below index the first three words, so a shorter dictionary makes none.
  if (dict.size() < 3) return;
  scorer_models::ModelOptions options;
  options.only_models = {"sil", "sp"};
  std::vector<std::string> words = {dict[0].word, dict[1].word, dict[2].word};
  for (const auto& w : words) {
    // The model must hold the phones of these words, since the dictionary and the phone sequence
    // below are built from it. A phone that occurs twice is listed twice.
    for (const auto& p : scorer_models::WordPhones(w)) options.only_models.push_back(p);
  }
  const scorer_models::ModelFile model = scorer_models::BuildModelFile(options);
  // The target parses every input with this key on one of its two passes, so the seeds must be
  // made with it.
  const scorer_models::SentenceKey key = localengine::kDefaultSentenceFileKey;
  Seed("sentence_file", "zefsform",
       Bytes(scorer_models::ZefsformFile({words, {words[0]}}, scorer_models::ZefsDictionary(model, words), key)));
  scorer_models::TextFormSentence s;
  s.line = words[0] + " " + words[1];
  s.words = {words[0], words[1]};
  s.values = {1, 2};
  s.phones = scorer_models::PhoneSequence(model, s.words);
  Seed("sentence_file", "textform", Bytes(scorer_models::TextFormFile({s}, key)));
}

void NativeSeeds() {
  native_resources::ResourceSpec spec;
  const std::string cfg = spec.parts_cfg + spec.front_cfg + spec.main_cfg;
  Seed("native_cfg", "cfg", std::string(1, '\0') + cfg);
  Seed("native_cfg", "cfg_nested", std::string(1, '\0') + "a=1;b=\"x y\";c=[1,2,3];d={e=2.5;f={g=h;};};\n" + cfg);
  // Archives of both forms for every core type byte.
  for (int type = 0; type < 11; ++type) {
    // The low bit picks the archive road and the bits above it carry the type: type 3 gives byte
    // 7, and the target gets 3 back from 7 >> 1.
    const std::string mode(1, static_cast<char>(type * 2 + 1));
    Seed("native_cfg", "rbin_" + std::to_string(type), mode + native_resources::RbinImage({{"./cfg", cfg}}));
  }
  Seed("native_cfg", "rbin2", "\x01" + native_resources::Rbin2Image({{"./cfg", cfg}, {"./res.r", "data"}}));
}

void WireSeeds() {
  auto m = embed::ProcessMessage::Create("JsExt.Seed");
  auto args = m->GetArgumentList();
  args->SetString(0, "text");
  args->SetInt(1, 42);
  args->SetDouble(2, 4.25);
  args->SetBool(3, true);
  auto dict = embed::DictionaryValue::Create();
  dict->SetString("key", "value");
  dict->SetInt("n", -1);
  args->SetDictionary(4, dict);
  auto list = embed::ListValue::Create();
  list->SetString(0, "a");
  list->SetNull(1);
  args->SetList(5, list);
  // The data starts with a zero byte, so its length has to be passed along.
  const char bin[] = {0, 1, 2, 3};
  args->SetBinary(6, embed::BinaryValue::Create(bin, sizeof bin));
  Seed("wire", "mixed", embed::wire::EncodeMessage(*m));
  Seed("wire", "empty", embed::wire::EncodeMessage(*embed::ProcessMessage::Create("")));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Must come before the generators: with an empty root, Seed would write relative to the current
  // directory.
  out_root = argv[1];
  ScorerSeeds();
  SentenceSeeds();
  NativeSeeds();
  WireSeeds();
  return 0;
}

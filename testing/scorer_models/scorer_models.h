// Fixtures for the local recogniser: a model file with the counts the scorer library accepts,
// a small pronunciation dictionary, a synthetic voice whose phones the generated models
// recognise, sentence files of both forms and exam unit folders.
//
// The voice renders each phone as two steady tones over a faint noise floor; the model's
// means are the front end's own features of those tones, so rendered texts decode
// deterministically to their words.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scorer_models {

struct DictWord {
  std::string word;
  std::string pron;  // in the dictionary's pronunciation notation
};

// The dictionary the generated model covers (every triphone of these words has a model).
const std::vector<DictWord>& Dictionary();
// Phone names of a dictionary word's first pronunciation; empty when unknown.
std::vector<std::string> WordPhones(const std::string& word);

struct ModelOptions {
  bool names = true;   // records with names (else the nameless form with three indices)
  int mixtures = 1;    // mixtures per speech state
  // Counts written into the header (the records follow them).
  int model_count = 15608;
  int state_count = 4094;
  int transition_count = 58;
  // When not empty: exactly these models (unquoted names), in order, with tied speech states,
  // and the header's model count set to their number.
  std::vector<std::string> only_models;
};

// The model file image and where its named models lie.
struct ModelFile {
  std::vector<uint8_t> bytes;
  std::map<std::string, int> index;  // unquoted name -> model index
  int sil = -1, sp = -1, bghmm = -1;
  int Model(const std::string& name) const;  // -1 when absent
};
ModelFile BuildModelFile(const ModelOptions& options = {});
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteText(const std::string& path, const std::string& text);

// "word pron" lines of the words (all of Dictionary() when empty).
std::string DictionaryText(const std::vector<DictWord>& words = {});

// Voice: the phones of a text's words (first pronunciation each) with pauses between words
// and silence around them; words not in the dictionary are rendered as noise bursts.
struct VoiceOptions {
  int phone_frames = 10;   // 10 ms frames per phone
  int gap_frames = 6;      // pause between words
  int edge_frames = 20;    // silence before and after
  double amplitude = 6000; // per tone
};
std::vector<int16_t> RenderPhones(const std::vector<std::vector<std::string>>& words,
                                  const VoiceOptions& options = {});
std::vector<int16_t> RenderText(const std::string& text, const VoiceOptions& options = {});
// Seconds of the voice reading the dictionary's words in turn.
std::vector<int16_t> RenderSeconds(double seconds);
// Low noise (RMS well below 100).
std::vector<int16_t> Silence(int samples);

// Sentence files of the local engine. Each sentence is its words; the model indices come from
// the model file (triphones of the words, sil / sp as separators in the text form).
using SentenceKey = std::array<uint8_t, 6>;
std::vector<uint8_t> Scramble(std::vector<uint8_t> plain, const SentenceKey& key);
struct ZefsDictEntry {
  std::string word;
  std::vector<int> phones;
};
std::vector<uint8_t> ZefsformFile(const std::vector<std::vector<std::string>>& sentences,
                                  const std::vector<ZefsDictEntry>& dictionary, const SentenceKey& key);
// Dictionary entries of the words with their triphone model indices.
std::vector<ZefsDictEntry> ZefsDictionary(const ModelFile& model, const std::vector<std::string>& words);
// The model sequence of a sentence: sil, each word's triphones followed by sp, sil.
std::vector<int> PhoneSequence(const ModelFile& model, const std::vector<std::string>& words);
struct TextFormSentence {
  std::string line;
  std::vector<std::string> words;  // as written in the block (may hold "_")
  std::vector<int> values;
  std::vector<int> phones;
};
// Text form: the lines joined by CR LF, then the word block (ending with -1 unless told).
std::vector<uint8_t> TextFormFile(const std::vector<TextFormSentence>& sentences, const SentenceKey& key,
                                  bool end_marker = true);
std::vector<uint8_t> TextFormFile(const std::string& text, const std::vector<uint8_t>& plain_block,
                                  const SentenceKey& key);
// Little-endian int32 appended to a byte list.
void PutInt(std::vector<uint8_t>* out, int32_t v);

// 16-bit mono 16 kHz PCM WAV.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples);

// An application folder for scoring: "zefhmms.dll" and the folder "coteval".
bool WriteAppFolder(const std::string& app_dir, const ModelOptions& options = {});

// An exam unit folder: "list.xml" (dicUrl "dict.txt", datUrl "sents.dat"), the dictionary,
// a text-form sentence file of the texts and one WAV per entry named after its recId.
struct ExamEntry {
  std::string rec_id;
  std::string eval_type;  // "PA", "PB", "PC"
  double full_marks = 0;
  std::vector<std::string> texts;
  std::string spoken;  // the text rendered into the recording
};
bool WriteExamUnit(const std::string& folder, const std::vector<ExamEntry>& entries, const ModelFile& model,
                   const SentenceKey& key);

}  // namespace scorer_models

// The pronunciation dictionary of a unit, text normalisation, the pronunciation notation and
// the templates compiled from reference texts.
#pragma once

#include <string>
#include <vector>

namespace recognizer {

class HmmModelSet;

// Tokens of the dictionary file are shorter than this.
inline constexpr size_t kMaxTokenBytes = 100;
// Failure texts of a template are cut to this many bytes.
inline constexpr size_t kMaxFailureText = 99;

struct DictionaryEntry {
  std::string word;
  std::string pron;
  std::vector<int> phones;  // model indices, built when a template first uses the entry
};

struct Template {
  std::string name;  // the reference text as given
  std::vector<std::string> words;
  int word_count = 0;
  std::vector<int> models;        // model-list forms only
  std::vector<int> second_models;
  float score = 0;
};

// Reads word / pronunciation pairs of the file (a GBK path); the entries, or an empty list when
// the file cannot be opened, holds no pair, or holds a token of kMaxTokenBytes bytes or more.
std::vector<DictionaryEntry> ReadDictionary(const std::string& file);

// Punctuation to blanks, the narrow left quote to "'", bytes to lower case.
std::string NormalizeText(const std::string& text);

// Phone names of a pronunciation in the dictionary's notation.
std::vector<std::string> PronToPhones(const std::string& pron);

// Compiles a reference text against the dictionary (filling the entries' model lists it
// uses). True with the template; false with the failure text (the unknown word, or the word
// and the triphone name without a model).
bool CompileTemplate(const std::string& text, std::vector<DictionaryEntry>* dictionary,
                     const HmmModelSet& models, Template* out, std::string* failure);

}  // namespace recognizer

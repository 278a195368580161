/*
 * Loads word and pronunciation pairs and resolves reference texts to acoustic model indices.
 * CompileTemplate normalises the text, finds its words in the dictionary, has PronToPhones
 * translate the notation and asks the model set for the closest model of each phone in its
 * context. The indices are stored in the dictionary entries, not in the template, so later
 * templates reuse them. They are tied to the model set that produced them, so a dictionary must
 * stay with one set.
 */
#include "VbxEvalCOT/recognizer/dictionary.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "platform/path/path.h"

namespace recognizer {

namespace {

// Reads one whitespace-separated token; false at the end of the file. A token of
// kMaxTokenBytes bytes or more sets *too_long.
bool ReadToken(std::FILE* f, std::string* token, bool* too_long) {
  token->clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
  }
  if (c == EOF) return false;
  do {
    // A token of 99 bytes still passes; the hundredth byte fails it. The flag lets the caller tell
    // this from the end of the file.
    if (token->size() + 1 >= kMaxTokenBytes) {
      *too_long = true;
      return false;
    }
    token->push_back(char(c));
  } while ((c = std::fgetc(f)) != EOF && !std::isspace(c));
  return true;
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty.
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

struct Symbol {
  const char* text;
  const char* phone;
};

// Tried before OneCharPhone, so "tF" becomes ch and not t followed by sh.
constexpr Symbol kTwoCharSymbols[] = {
    {"B:", "aa"}, {"R:", "ao"}, {"aJ", "aw"}, {"au", "aw"}, {"ai", "ay"}, {"tF", "ch"},
    {"ZE", "ea"}, {"E:", "er"}, {"ei", "ey"}, {"Eu", "ow"}, {"EJ", "ow"}, {"iE", "ia"},
    {"i:", "iy"}, {"dV", "jh"}, {"Ci", "oy"}, {"uE", "ua"}, {"u:", "uw"},
};

const char* OneCharPhone(char c) {
  switch (c) {
    case 'A': return "ae";
    case 'Q': return "ah";
    case 'E': return "ax";
    case 'T': return "dh";
    case 'e': return "eh";
    case 'h': return "hh";
    case 'i': return "ih";
    case 'N': return "ng";
    case 'C': return "oh";
    case 'F': return "sh";
    case 'W': return "th";
    case 'J': return "uh";
    case 'u': return "uh";
    case 'j': return "y";
    case 'V': return "zh";
    case 'b': return "b";
    case 'd': return "d";
    case 'f': return "f";
    case 'g': return "g";
    case 'k': return "k";
    case 'l': return "l";
    case 'm': return "m";
    case 'n': return "n";
    case 'p': return "p";
    case 'r': return "r";
    case 's': return "s";
    case 't': return "t";
    case 'v': return "v";
    case 'w': return "w";
    case 'z': return "z";
    default: return nullptr;
  }
}

std::string CutFailure(std::string text) {
  if (text.size() > kMaxFailureText) text.resize(kMaxFailureText);
  return text;
}

}  // namespace

std::vector<DictionaryEntry> ReadDictionary(const std::string& file) {
  std::vector<DictionaryEntry> entries;
  std::FILE* f = std::fopen(path::ToFs(file).c_str(), "rt");
  if (f == nullptr) return entries;
  std::string word, pron;
  bool too_long = false;
  // A last word without a pronunciation is dropped. Repeated words stay as separate entries.
  while (ReadToken(f, &word, &too_long) && ReadToken(f, &pron, &too_long)) {
    entries.push_back({word, pron, {}});
  }
  std::fclose(f);
  if (too_long) entries.clear();
  return entries;
}

std::string NormalizeText(const std::string& text) {
  std::string out = text;
  for (char c : {',', '.', ':', '?', '!', '"', '-'}) {
    for (char& b : out) {
      if (b == c) b = ' ';
    }
  }
  ReplaceAll(&out, "\xA1\xAE", "'");
  ReplaceAll(&out, "\xA3\xAC", " ");
  ReplaceAll(&out, "\xA1\xA3", " ");
  // The cast matters because tolower is undefined for negative values, which bytes above 127 have
  // where char is signed.
  for (char& b : out) b = char(std::tolower(static_cast<unsigned char>(b)));
  return out;
}

std::vector<std::string> PronToPhones(const std::string& pron) {
  std::vector<std::string> phones;
  size_t i = 0;
  while (i < pron.size()) {
    const char* phone = nullptr;
    if (i + 1 < pron.size()) {
      for (const Symbol& s : kTwoCharSymbols) {
        if (pron[i] != s.text[0] || pron[i + 1] != s.text[1]) continue;
        // Before a u, the E belongs to "Eu": "iEu" gives ih and ow, not ia and uh.
        if (s.text[0] == 'i' && s.text[1] == 'E' && i + 2 < pron.size() && pron[i + 2] == 'u') continue;
        phone = s.phone;
        break;
      }
      if (phone != nullptr) {
        phones.push_back(phone);
        i += 2;
        continue;
      }
    }
    phone = OneCharPhone(pron[i]);
    // Characters without a phone are skipped silently.
    if (phone != nullptr) phones.push_back(phone);
    ++i;
  }
  return phones;
}

bool CompileTemplate(const std::string& text, std::vector<DictionaryEntry>* dictionary,
                     const HmmModelSet& models, Template* out, std::string* failure) {
  Template t;
  t.name = text;
  std::istringstream words(NormalizeText(text));
  std::string word;
  while (words >> word) {
    t.words.push_back(word);
    bool matched = false;
    // The scan goes on after a match, so all entries of a word with several pronunciations are
    // compiled. Entries must be in lower case to match the normalised word.
    for (DictionaryEntry& entry : *dictionary) {
      if (entry.word != word) continue;
      matched = true;
      if (!entry.phones.empty()) continue;
      const std::vector<std::string> phones = PronToPhones(entry.pron);
      for (size_t k = 0; k < phones.size(); ++k) {
        // The phones k, ae, t give the names "k+ae", "k-ae+t" and "ae-t".
        std::string name;
        if (k > 0) name += phones[k - 1] + "-";
        name += phones[k];
        if (k + 1 < phones.size()) name += "+" + phones[k + 1];
        const int model = models.FindClosestHmm(name);
        if (model < 0) {
          // A half-built list would pass the empty() test above as finished the next time the word
          // is used.
          entry.phones.clear();
          *failure = CutFailure(word + " " + name);
          return false;
        }
        entry.phones.push_back(model);
      }
    }
    if (!matched) {
      *failure = CutFailure(word);
      return false;
    }
    ++t.word_count;
  }
  *out = std::move(t);
  return true;
}

}  // namespace recognizer

/*
 * Parses the bytes of a sentence file into sentences and, in one of two layouts, a pronunciation
 * dictionary. A file that begins with ZEFSFORM holds a single scrambled text of tokens; any other
 * is read as a scrambled text block followed by a scrambled binary block with each sentence's
 * words and phones. Block lengths stand unscrambled before their blocks and are checked against
 * the bytes that remain. A failed check returns 0 and leaves in the result what was read up to
 * then.
 */
#include "vbxclient/voxbee/eval/localengine/sentence_file.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace localengine {

namespace {

// Subtracts the six key bytes in turn, modulo 256: 3 less 5 gives 254. The key starts again at its
// first byte for every block, so blocks have to be passed whole and separately.
std::vector<uint8_t> Descramble(const uint8_t* data, size_t n, const SentenceFileKey& key) {
  std::vector<uint8_t> plain(data, data + n);
  for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(plain[i] - key[i % 6]);
  return plain;
}

bool ReadInt(const std::vector<uint8_t>& bytes, size_t* at, int32_t* v) {
  // The size is tested first because the unsigned subtraction would wrap on fewer than 4 bytes. On
  // failure the position stays where it was.
  if (bytes.size() < 4 || *at > bytes.size() - 4) return false;
  std::memcpy(v, bytes.data() + *at, 4);
  *at += 4;
  return true;
}

// Whitespace-separated tokens of a text.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  bool Next(std::string_view* token) {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == text_.size()) return false;
    const size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    *token = text_.substr(start, pos_ - start);
    return true;
  }
  // Accepts a token only when all of it is a decimal number from 0 to the limit: "12a" and "-1"
  // are refused. A refused token is consumed all the same.
  bool Number(long limit, int32_t* v) {
    std::string_view t;
    if (!Next(&t) || t.size() > 11) return false;
    // Copied because strtol needs a terminating zero, which a view into the text does not have.
    const std::string s(t);
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || n < 0 || n > limit) return false;
    *v = int32_t(n);
    return true;
  }
  bool Word(std::string* word) {
    std::string_view t;
    if (!Next(&t) || t.size() >= kMaxWordBytes) return false;
    word->assign(t);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

int ParseZefsform(const std::vector<uint8_t>& image, const SentenceFileKey& key, int sil, int sp,
                  SentenceFile* out) {
  size_t at = 8;
  int32_t length = 0;
  // At least 8 bytes, since the two counts are copied from the payload without a further check.
  if (!ReadInt(image, &at, &length) || length < 8 || size_t(length) > image.size() - at) return 0;
  const std::vector<uint8_t> payload = Descramble(image.data() + at, size_t(length), key);
  int32_t sentences = 0, entries = 0;
  std::memcpy(&sentences, payload.data(), 4);
  std::memcpy(&entries, payload.data() + 4, 4);
  const char* text = reinterpret_cast<const char*>(payload.data() + 8);
  const size_t text_len = strnlen(text, payload.size() - 8);
  if (sentences < 0 || entries < 0) return 0;
  Tokens tokens(std::string_view(text, text_len));
  // Each counted item takes at least one character, so a count above the text's length is refused
  // before its loop starts.
  const long limit = long(text_len);
  for (int32_t s = 0; s < sentences; ++s) {
    ZefSentence sentence;
    if (!tokens.Number(limit, &sentence.wordCount)) return 0;
    for (int32_t w = 0; w < sentence.wordCount; ++w) {
      std::string word;
      if (!tokens.Word(&word)) return 0;
      // Every word is followed by a blank, the last one too: "good day" is stored as "good day ".
      sentence.text += word + " ";
      sentence.words.push_back(std::move(word));
    }
    out->sentences.push_back(std::move(sentence));
  }
  for (int32_t e = 0; e < entries; ++e) {
    ZefPronEntry entry;
    int32_t phones = 0;
    if (!tokens.Word(&entry.word) || !tokens.Number(limit, &phones)) return 0;
    for (int32_t p = 0; p < phones; ++p) {
      int32_t index = 0;
      if (!tokens.Number(0x7fffffff, &index)) return 0;
      // Pause models are left out of the pronunciation: with sil 40 and sp 41, the phones 12 40 7
      // become 12 7. The network builder is given both indices separately.
      if (index != sil && index != sp) entry.phones.push_back(index);
    }
    out->dictionary.push_back(std::move(entry));
  }
  out->zefsform = true;
  return int(out->sentences.size());
}

int ParseTextForm(const std::vector<uint8_t>& image, const SentenceFileKey& key, SentenceFile* out) {
  size_t at = 0;
  int32_t text_len = 0;
  if (!ReadInt(image, &at, &text_len) || text_len < 0 || size_t(text_len) > image.size() - at) return 0;
  const std::vector<uint8_t> text = Descramble(image.data() + at, size_t(text_len), key);
  at += size_t(text_len);
  std::string_view rest(reinterpret_cast<const char*>(text.data()), text.size());
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    // Empty lines take no index: "One\r\n\r\nTwo" gives sentences 0 and 1. A last line without a
    // line break counts too.
    if (!line.empty()) out->sentences.push_back({std::string(line), 0, {}, {}, {}, -1.0f});
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  int32_t block_len = 0;
  if (!ReadInt(image, &at, &block_len) || block_len < 0 || size_t(block_len) > image.size() - at) return 0;
  const std::vector<uint8_t> block = Descramble(image.data() + at, size_t(block_len), key);
  size_t pos = 0;
  for (ZefSentence& s : out->sentences) {
    int32_t words = 0;
    // Records belong to the sentences in file order. When the block ends here, or a count of -1
    // follows, the remaining sentences keep their text but have no words or phones.
    if (pos == block.size()) break;
    if (!ReadInt(block, &pos, &words)) return 0;
    if (words == -1) break;
    if (words < 0 || words > block_len) return 0;
    // Filled as a copy and moved back at the end, so a malformed record leaves its sentence with
    // the text alone, not half filled.
    ZefSentence parsed = s;
    parsed.wordCount = words;
    for (int32_t w = 0; w < words; ++w) {
      int32_t bytes = 0, value = 0;
      if (!ReadInt(block, &pos, &bytes) || bytes < 0 || size_t(bytes) >= kMaxWordBytes ||
          size_t(bytes) > block.size() - pos) {
        return 0;
      }
      std::string word(reinterpret_cast<const char*>(block.data() + pos), size_t(bytes));
      pos += size_t(bytes);
      if (!ReadInt(block, &pos, &value)) return 0;
      // Only the word loses its underscores, "ice_cream" becoming "icecream"; the sentence's text
      // stays as it was.
      std::erase(word, '_');
      parsed.words.push_back(std::move(word));
      parsed.wordValues.push_back(value);
    }
    int32_t phones = 0;
    if (!ReadInt(block, &pos, &phones) || phones < 0 || phones > block_len ||
        size_t(phones) * 4 > block.size() - pos) {
      return 0;
    }
    parsed.phoneSequence.resize(size_t(phones));
    if (phones) std::memcpy(parsed.phoneSequence.data(), block.data() + pos, size_t(phones) * 4);
    pos += size_t(phones) * 4;
    s = std::move(parsed);
  }
  return int(out->sentences.size());
}

}  // namespace

int ParseSentenceFile(const std::vector<uint8_t>& image, const SentenceFileKey& key, int sil, int sp,
                      SentenceFile* out) {
  *out = {};
  // The size test comes first, as the comparison reads 8 bytes.
  if (image.size() >= 8 && std::memcmp(image.data(), "ZEFSFORM", 8) == 0) {
    return ParseZefsform(image, key, sil, sp, out);
  }
  return ParseTextForm(image, key, out);
}

}  // namespace localengine

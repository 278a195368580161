#include "vbxclient/voxbee/util/crypto_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/registry/registry.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kDesBuffer = 20000;

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

size_t Base64AlphabetPrefix(const char* text) {
  size_t n = 0;
  while (Base64Value(static_cast<unsigned char>(text[n])) >= 0) ++n;
  return n;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// DES lives in OpenSSL's legacy provider; it is loaded into a private library context so that
// the rest of the process keeps the default algorithms only.
const EVP_CIPHER* DesEcbCipher() {
  static const EVP_CIPHER* cipher = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx == nullptr || OSSL_PROVIDER_load(ctx, "legacy") == nullptr ||
        OSSL_PROVIDER_load(ctx, "default") == nullptr) {
      return static_cast<EVP_CIPHER*>(nullptr);
    }
    return EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
  }();
  return cipher;
}

int DesEcb(bool encrypt, std::string_view key_text, const unsigned char* in, unsigned char* out, uint16_t length) {
  const EVP_CIPHER* cipher = DesEcbCipher();
  if (cipher == nullptr) return 0;
  unsigned char key[8] = {};
  std::memcpy(key, key_text.data(), std::min<size_t>(key_text.size(), sizeof key));
  int total = (static_cast<int>(length) + 7) / 8 * 8;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, out, &written, in, total) == 1 &&
            written == total;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? total : 0;
}

}  // namespace

size_t Base64EncodeLen(size_t len) { return (len + 2) / 3 * 4 + 1; }

int Base64Encode(char* out, const unsigned char* bytes, size_t len) {
  char* p = out;
  size_t i = 0;
  for (; i + 2 < len; i += 3) {
    *p++ = kAlphabet[bytes[i] >> 2];
    *p++ = kAlphabet[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
    *p++ = kAlphabet[((bytes[i + 1] & 15) << 2) | (bytes[i + 2] >> 6)];
    *p++ = kAlphabet[bytes[i + 2] & 63];
  }
  if (i < len) {
    *p++ = kAlphabet[bytes[i] >> 2];
    if (i + 1 == len) {
      *p++ = kAlphabet[(bytes[i] & 3) << 4];
      *p++ = '=';
    } else {
      *p++ = kAlphabet[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
      *p++ = kAlphabet[(bytes[i + 1] & 15) << 2];
    }
    *p++ = '=';
  }
  *p++ = '\0';
  return static_cast<int>(p - out);
}

std::string Base64EncodeText(std::string_view bytes) {
  std::string out(Base64EncodeLen(bytes.size()), '\0');
  out.resize(static_cast<size_t>(
      Base64Encode(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) - 1));
  return out;
}

int Base64DecodeLen(const char* text) { return static_cast<int>((Base64AlphabetPrefix(text) + 3) / 4 * 3 + 1); }

int Base64Decode(unsigned char* out, const char* text) {
  const size_t n = Base64AlphabetPrefix(text);
  unsigned char* p = out;
  for (size_t i = 0; i < n; i += 4) {
    size_t group = std::min<size_t>(4, n - i);
    int v[4] = {};
    for (size_t k = 0; k < group; ++k) v[k] = Base64Value(static_cast<unsigned char>(text[i + k]));
    if (group >= 2) *p++ = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
    if (group >= 3) *p++ = static_cast<unsigned char>(((v[1] & 15) << 4) | (v[2] >> 2));
    if (group >= 4) *p++ = static_cast<unsigned char>(((v[2] & 3) << 6) | v[3]);
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

struct MD5::State {
  EVP_MD_CTX* running = EVP_MD_CTX_new();
  unsigned char digest[16] = {};
  bool finished = false;
  ~State() { EVP_MD_CTX_free(running); }
};

MD5::MD5() : state_(std::make_unique<State>()) { reset(); }
MD5::~MD5() = default;

void MD5::reset() {
  EVP_DigestInit_ex(state_->running, EVP_md5(), nullptr);
  state_->finished = false;
}

void MD5::update(std::string_view text) { update(text.data(), text.size()); }

void MD5::update(const void* bytes, size_t length) {
  EVP_DigestUpdate(state_->running, bytes, length);
  state_->finished = false;
}

const unsigned char* MD5::digest() {
  if (!state_->finished) {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned int n = 0;
    if (copy != nullptr && EVP_MD_CTX_copy_ex(copy, state_->running) == 1) {
      EVP_DigestFinal_ex(copy, state_->digest, &n);
    }
    EVP_MD_CTX_free(copy);
    state_->finished = true;
  }
  return state_->digest;
}

std::string MD5::toString() {
  static constexpr char kHex[] = "0123456789abcdef";
  const unsigned char* d = digest();
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 15];
  }
  return out;
}

std::string DesKeyText() { return registry::ReadSettingOnce("DesKey", kDefaultDesKeyText); }

int DesEcbEncrypt(std::string_view key_text, const unsigned char* in, unsigned char* out, uint16_t length) {
  return DesEcb(true, key_text, in, out, length);
}

int DesEcbDecrypt(std::string_view key_text, unsigned char* out, const unsigned char* in, uint16_t length) {
  return DesEcb(false, key_text, in, out, length);
}

bool HexToBytes(const char* begin, const char* end, unsigned char* out) {
  if ((end - begin) % 2 != 0) return false;
  for (const char* p = begin; p < end; p += 2) *out++ = static_cast<unsigned char>(HexDigit(p[0]) * 16 + HexDigit(p[1]));
  return true;
}

std::string DesEncryptToHex(std::string_view text) {
  if (text.empty() || text.size() > kMaxDesText) return "";
  std::vector<unsigned char> in(kDesBuffer, 0), out(kDesBuffer, 0);
  std::memcpy(in.data(), text.data(), text.size());
  int n = DesEcbEncrypt(DesKeyText(), in.data(), out.data(), static_cast<uint16_t>(text.size()));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex(static_cast<size_t>(n) * 2, '0');
  for (int i = 0; i < n; ++i) {
    hex[2 * i] = kHex[out[i] >> 4];
    hex[2 * i + 1] = kHex[out[i] & 15];
  }
  return hex;
}

std::string DesDecryptFromHex(std::string_view hex) {
  if (hex.empty() || hex.size() >= 2 * kDesBuffer) return "";
  std::vector<unsigned char> in(kDesBuffer, 0), out(kDesBuffer, 0);
  if (!HexToBytes(hex.data(), hex.data() + hex.size(), in.data())) return "";
  const size_t bytes = hex.size() / 2;
  int n = DesEcbDecrypt(DesKeyText(), out.data(), in.data(), static_cast<uint16_t>(bytes));
  size_t end = 0;
  while (end < static_cast<size_t>(n) && out[end] != 0) ++end;
  return std::string(reinterpret_cast<const char*>(out.data()), end);
}

// The start a first use makes (a call without options does nothing), exit cleanup included.
void StartCryptoLibrary() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); }

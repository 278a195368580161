// Base64 (RFC 4648), MD5 (RFC 1321) and single DES in ECB mode with hexadecimal text, with the
// buffer handling, padding and letter case the service expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Base64 on caller buffers. The encoder writes "=" padding and a NUL; the decoder stops at the
// first character outside the alphabet ("=", a line break, a blank or the end).
size_t Base64EncodeLen(size_t len);                                   // ((len + 2) / 3) * 4 + 1
int Base64Encode(char* out, const unsigned char* bytes, size_t len);  // characters written, NUL included
int Base64DecodeLen(const char* text);                                // ((n + 3) / 4) * 3 + 1
int Base64Decode(unsigned char* out, const char* text);               // bytes written, NUL not counted
// The padded Base64 text of the bytes.
std::string Base64EncodeText(std::string_view bytes);

// An MD5 digest over everything fed since the last reset. Taking the digest keeps the running
// state, so more updates may follow.
class MD5 {
 public:
  MD5();
  ~MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  void reset();
  void update(std::string_view text);
  void update(const void* bytes, size_t length);
  const unsigned char* digest();  // 16 bytes
  std::string toString();         // 32 lower-case hexadecimal digits

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The key text of the values exchanged with the service in DES form; its first 8 bytes are
// the key. The service uses the same key, so the value must match the service's.
inline constexpr char kDefaultDesKeyText[] = "tamrivx4.2";
// The setting "DesKey" (read once per process), kDefaultDesKeyText when it is not set.
std::string DesKeyText();

// DES-ECB over `length` bytes rounded up to whole 8-byte blocks (the buffers must hold the
// rounded length). Returns the number of bytes processed, 0 when the cipher is unavailable.
int DesEcbEncrypt(std::string_view key_text, const unsigned char* in, unsigned char* out, uint16_t length);
int DesEcbDecrypt(std::string_view key_text, unsigned char* out, const unsigned char* in, uint16_t length);

// Two hexadecimal digits (either case) per byte; a non-digit counts as 0. False for an odd length.
bool HexToBytes(const char* begin, const char* end, unsigned char* out);

// Longest text DesEncryptToHex takes (its buffers are 20,000 bytes); longer texts give "".
inline constexpr size_t kMaxDesText = 19999;
// The text zero-padded to whole blocks, encrypted with DesKeyText(), as upper-case hexadecimal.
std::string DesEncryptToHex(std::string_view text);
// The decrypted text up to its first zero byte; "" for odd, empty or too long (>= 40,000) input.
std::string DesDecryptFromHex(std::string_view hex);

// OpenSSL frees a thread's own state when the thread ends, but not once its exit-time cleanup
// has run. An object whose thread may end in a static destructor calls this in its constructor,
// before the thread starts: OpenSSL's cleanup then comes after that destructor.
void StartCryptoLibrary();

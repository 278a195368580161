// Page-message wire decoding: any bytes decode to a message or to nothing, and a decoded message
// encodes to bytes that decode to the same encoding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "embed/api/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto message = embed::wire::DecodeMessage(bytes);
  if (!message) return 0;
  std::string once = embed::wire::EncodeMessage(*message);
  auto again = embed::wire::DecodeMessage(once);
  if (!again || embed::wire::EncodeMessage(*again) != once) std::abort();
  return 0;
}

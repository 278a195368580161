/*
 * Turns a process message into a flat byte string and back. Writing goes from AppendMessage
 * through PutList, which calls PutEntry for each value, and PutEntry calls PutList or PutDict
 * again for nested containers. Reading mirrors this with ReadList, ReadEntry and ReadDict, which
 * share one Reader that moves forward through the input. The two sides must change together, since
 * a field is found only by its place in the order written. A false from any read goes straight up,
 * and DecodeMessage turns it into null.
 */
#include "embed/api/wire.h"

#include <cstdint>
#include <cstring>

namespace embed::wire {
namespace {

// These numbers are the bytes on the wire, so their order is fixed. They differ from ValueType,
// which starts with kInvalid: a bool is 2 there and 1 here, so one cannot be cast to the other.
enum Tag : uint8_t { kNull, kBool, kInt, kDouble, kString, kBinary, kDict, kList };

void PutU32(std::string& out, uint32_t v) {
  // Shifting gives the same bytes on any host: 0x0102 becomes 02 01 00 00.
  char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.append(b, 4);
}

void PutBytes(std::string& out, const void* p, size_t n) {
  PutU32(out, static_cast<uint32_t>(n));
  out.append(static_cast<const char*>(p), n);
}

void PutList(std::string& out, const ListValue& list);
void PutDict(std::string& out, const DictionaryValue& dict);

void PutEntry(std::string& out, const detail::Entry& e) {
  switch (detail::TypeOf(e)) {
    case ValueType::kBool:
      out.push_back(kBool);
      out.push_back(std::get<bool>(e) ? 1 : 0);
      break;
    case ValueType::kInt:
      out.push_back(kInt);
      // The cast keeps the bit pattern, so -1 travels as FF FF FF FF and ReadEntry casts it back.
      PutU32(out, static_cast<uint32_t>(std::get<int>(e)));
      break;
    case ValueType::kDouble: {
      out.push_back(kDouble);
      uint64_t bits;
      double d = std::get<double>(e);
      std::memcpy(&bits, &d, 8);
      // Low half first makes the eight bytes little-endian as a whole: 1.0 ends in F0 3F.
      PutU32(out, static_cast<uint32_t>(bits));
      PutU32(out, static_cast<uint32_t>(bits >> 32));
      break;
    }
    case ValueType::kString: {
      out.push_back(kString);
      const auto& s = std::get<std::string>(e);
      PutBytes(out, s.data(), s.size());
      break;
    }
    case ValueType::kBinary: {
      out.push_back(kBinary);
      const auto& b = std::get<RefPtr<BinaryValue>>(e);
      PutBytes(out, b->GetData(), b->GetSize());
      break;
    }
    case ValueType::kDictionary:
      out.push_back(kDict);
      PutDict(out, *std::get<RefPtr<DictionaryValue>>(e));
      break;
    case ValueType::kList:
      out.push_back(kList);
      PutList(out, *std::get<RefPtr<ListValue>>(e));
      break;
    default:
      out.push_back(kNull);
  }
}

void PutList(std::string& out, const ListValue& list) {
  PutU32(out, static_cast<uint32_t>(list.GetSize()));
  for (const auto& e : list.entries()) PutEntry(out, e);
}

// The map iterates in key order, so the order of insertion does not show in the bytes.
void PutDict(std::string& out, const DictionaryValue& dict) {
  PutU32(out, static_cast<uint32_t>(dict.GetSize()));
  for (const auto& [k, v] : dict.entries()) {
    PutBytes(out, k.data(), k.size());
    PutEntry(out, v);
  }
}

// Each read checks what is left before it takes bytes off the front. Bytes hands out a view into
// the input, valid only as long as that buffer.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool U8(uint8_t& v) {
    if (b_.size() < 1) return false;
    v = static_cast<uint8_t>(b_[0]);
    b_.remove_prefix(1);
    return true;
  }
  bool U32(uint32_t& v) {
    if (b_.size() < 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(b_.data());
    // Going through uint8_t keeps bytes of 0x80 and above from being sign-extended where char is
    // signed.
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    b_.remove_prefix(4);
    return true;
  }
  bool Bytes(std::string_view& v) {
    uint32_t n;
    if (!U32(n) || b_.size() < n) return false;
    v = b_.substr(0, n);
    b_.remove_prefix(n);
    return true;
  }
  // A count of entries that cannot possibly fit in what is left is refused before any allocation.
  bool Count(uint32_t& n) { return U32(n) && n <= b_.size(); }
  bool AtEnd() const { return b_.empty(); }

 private:
  std::string_view b_;
};

bool ReadList(Reader& r, ListValue& list, int depth);
bool ReadDict(Reader& r, DictionaryValue& dict, int depth);

// depth is the number of containers around this entry below the argument list. With kMaxDepth at
// 64, the 64th nested container is read at depth 63 and a 65th is refused, which bounds the
// recursion.
bool ReadEntry(Reader& r, detail::Entry& e, int depth) {
  uint8_t tag;
  if (!r.U8(tag)) return false;
  switch (tag) {
    case kNull:
      e = std::monostate{};
      return true;
    case kBool: {
      uint8_t v;
      if (!r.U8(v) || v > 1) return false;
      e = v == 1;
      return true;
    }
    case kInt: {
      uint32_t v;
      if (!r.U32(v)) return false;
      e = static_cast<int>(v);
      return true;
    }
    case kDouble: {
      uint32_t lo, hi;
      if (!r.U32(lo) || !r.U32(hi)) return false;
      // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
      uint64_t bits = uint64_t(hi) << 32 | lo;
      double d;
      std::memcpy(&d, &bits, 8);
      e = d;
      return true;
    }
    case kString: {
      std::string_view s;
      if (!r.Bytes(s)) return false;
      e = std::string(s);
      return true;
    }
    case kBinary: {
      std::string_view s;
      if (!r.Bytes(s)) return false;
      e = BinaryValue::Create(s.data(), s.size());
      return true;
    }
    case kDict: {
      if (depth >= kMaxDepth) return false;
      auto d = DictionaryValue::Create();
      if (!ReadDict(r, *d, depth + 1)) return false;
      e = d;
      return true;
    }
    case kList: {
      if (depth >= kMaxDepth) return false;
      auto l = ListValue::Create();
      if (!ReadList(r, *l, depth + 1)) return false;
      e = l;
      return true;
    }
  }
  // Tags of 8 and above end here, as their payload length is unknown.
  return false;
}

bool ReadList(Reader& r, ListValue& list, int depth) {
  uint32_t n;
  // An entry takes at least its tag byte, so a count of 3 with 2 bytes left fails here.
  if (!r.Count(n)) return false;
  auto& entries = list.mutable_entries();
  entries.resize(n);
  for (auto& e : entries)
    if (!ReadEntry(r, e, depth)) return false;
  return true;
}

bool ReadDict(Reader& r, DictionaryValue& dict, int depth) {
  uint32_t n;
  if (!r.Count(n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view key;
    detail::Entry e;
    if (!r.Bytes(key) || !ReadEntry(r, e, depth)) return false;
    // A repeated key is accepted and the last value wins: a=1 then a=2 leaves one entry, 2.
    dict.mutable_entries().insert_or_assign(std::string(key), std::move(e));
  }
  return true;
}

}  // namespace

// Adds to whatever out already holds. No total length is written, so a caller that puts more after
// the message must keep track of where it ends.
void AppendMessage(const ProcessMessage& message, std::string& out) {
  PutBytes(out, message.GetName().data(), message.GetName().size());
  PutList(out, *message.GetArgumentList());
}

std::string EncodeMessage(const ProcessMessage& message) {
  std::string out;
  AppendMessage(message, out);
  return out;
}

RefPtr<ProcessMessage> DecodeMessage(std::string_view bytes) {
  Reader r(bytes);
  std::string_view name;
  if (!r.Bytes(name)) return nullptr;
  auto message = ProcessMessage::Create(name);
  // Bytes left over after the list make the whole message invalid. On failure the partly filled
  // message is dropped, so callers never see half a list.
  if (!ReadList(r, *message->GetArgumentList(), 0) || !r.AtEnd()) return nullptr;
  return message;
}

}  // namespace embed::wire

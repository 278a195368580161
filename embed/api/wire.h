// The serialised form of a process message, the same on every road between processes.
// Every entry carries its type tag, so an int stays an int and a double a double.
//
//   message := u32 name length, name bytes, list
//   list    := u32 count, entry*          dictionary := u32 count, (u32 key length, key, entry)*
//   entry   := u8 tag, payload            tags: 0 null, 1 bool (u8), 2 int (i32), 3 double (f64),
//              4 string, 5 binary (u32 length, bytes), 6 dictionary, 7 list
// Numbers are little-endian. Decoding checks every length and limits nesting.
#pragma once

#include <string>
#include <string_view>

#include "embed/api/process_message.h"

namespace embed::wire {

inline constexpr int kMaxDepth = 64;

void AppendMessage(const ProcessMessage& message, std::string& out);
std::string EncodeMessage(const ProcessMessage& message);

// The message, or null when the bytes are not a well-formed message.
RefPtr<ProcessMessage> DecodeMessage(std::string_view bytes);

}  // namespace embed::wire

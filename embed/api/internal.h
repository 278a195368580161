// Messages the layer itself sends between the two sides of a browser. Their names begin
// with "embed." and never reach a client or a renderer app.
#pragma once

#include <cstdint>
#include <string_view>

#include "embed/api/values.h"

namespace embed::internal {

inline constexpr std::string_view kPrefix = "embed.";
// Renderer to browser: a frame's document (id low, id high, main, name, url).
inline constexpr char kFrame[] = "embed.frame";
// Renderer to browser: a frame is gone (id low, id high).
inline constexpr char kFrameGone[] = "embed.frame_gone";

// Renderer to browser: whether an editable element has the focus (bool).
inline constexpr char kFocus[] = "embed.focus";

inline bool IsInternal(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

inline void SetId64(ListValue& list, size_t index, int64_t id) {
  list.SetInt(index, int(uint32_t(uint64_t(id))));
  list.SetInt(index + 1, int(uint32_t(uint64_t(id) >> 32)));
}

inline int64_t GetId64(const ListValue& list, size_t index) {
  return int64_t(uint64_t(uint32_t(list.GetInt(index + 1))) << 32 | uint32_t(list.GetInt(index)));
}

}  // namespace embed::internal

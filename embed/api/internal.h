// Messages the layer itself sends between the two sides of a browser. Their names begin
// with "embed." and never reach a client or a renderer app.
#pragma once

#include <cstdint>
#include <string_view>

#include "embed/api/browser.h"
#include "embed/api/process_message.h"
#include "embed/api/values.h"

namespace embed::internal {

inline constexpr std::string_view kPrefix = "embed.";
// Renderer to browser: a frame's document (id low, id high, main, name, url).
inline constexpr char kFrame[] = "embed.frame";
// Renderer to browser: a frame is gone (id low, id high).
inline constexpr char kFrameGone[] = "embed.frame_gone";

// Renderer to browser: whether an editable element has the focus (bool).
inline constexpr char kFocus[] = "embed.focus";
// Renderer to browser: the student acted in a frame; the frames (id low, id high, ...) of other
// origins that the act lets move the top window for the rest of their documents.
inline constexpr char kActed[] = "embed.acted";
// Renderer to browser: whether the student's latest act is in a document of ours with nothing of
// another origin above it (bool), told when it changes.
inline constexpr char kLastActOurs[] = "embed.last_act_ours";
// Renderer to browser: the main document of ours asked for an address in a window it names
// (string): the load of that address in a popup it opened is its own.
inline constexpr char kOpensNamed[] = "embed.opens_named";
// Renderer to browser: a document of ours with nothing of another origin above it asked for an
// address in a new window (string), by window.open, a link or a form: a window of it is its own.
inline constexpr char kOpensWindow[] = "embed.opens_window";

inline bool IsInternal(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

inline void SetId64(ListValue& list, size_t index, int64_t id) {
  list.SetInt(index, int(uint32_t(uint64_t(id))));
  list.SetInt(index + 1, int(uint32_t(uint64_t(id) >> 32)));
}

inline int64_t GetId64(const ListValue& list, size_t index) {
  return int64_t(uint64_t(uint32_t(list.GetInt(index + 1))) << 32 | uint32_t(list.GetInt(index)));
}

// The kFrame report of a frame's current document.
inline RefPtr<ProcessMessage> FrameReport(Frame& f) {
  auto m = ProcessMessage::Create(kFrame);
  SetId64(*m->GetArgumentList(), 0, f.GetIdentifier());
  m->GetArgumentList()->SetBool(2, f.IsMain());
  m->GetArgumentList()->SetString(3, f.GetName());
  m->GetArgumentList()->SetString(4, f.GetURL());
  return m;
}

// The kFrameGone report of a frame.
inline RefPtr<ProcessMessage> FrameGoneReport(int64_t id) {
  auto m = ProcessMessage::Create(kFrameGone);
  SetId64(*m->GetArgumentList(), 0, id);
  return m;
}

}  // namespace embed::internal

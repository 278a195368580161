// Drag and drop of the off-screen windows: the HTML clipboard text, the byte sink of a
// dragged file, drag operations as GDK actions and the targets of a drop as drag data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "embed/api/render.h"

// The HTML clipboard text ("Version:0.9" header with byte offsets) of a fragment; "" for an
// empty fragment.
std::string BuildClipboardHtml(const std::string& html, const std::string& base_url);
// The offsets of an HTML clipboard text; npos where a marker is missing. base_url may be null.
void ReadClipboardHtmlMarkers(const std::string& text, std::string* base_url, size_t* markup_start,
                              size_t* fragment_start, size_t* fragment_end);
// The fragment (empty when its offsets are missing) and the source address of the text.
void ParseClipboardHtml(const std::string& text, std::string& html, std::string* base_url);

unsigned DragOperationsToGdkActions(unsigned operations);
unsigned GdkActionsToDragOperations(unsigned actions);

// The targets a drop reads, in the order it asks for them.
inline constexpr const char* kDropTargets[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/x-moz-url",
                                               "_NETSCAPE_URL", "text/html", "text/uri-list"};
// Adds one dropped target's bytes to the drag data; false for a target it does not take.
bool AddDroppedEntry(embed::DragData& data, const std::string& target, const std::string& bytes);

// Collects a dragged file's bytes in memory: the buffer starts at the announced size and
// grows by at least that much.
class BytesWriteHandler : public embed::WriteHandler {
 public:
  explicit BytesWriteHandler(size_t size);
  ~BytesWriteHandler() override;
  size_t Write(const void* data, size_t size, size_t count) override;
  int Seek(int64_t offset, int origin) override;
  int64_t Tell() override;
  const void* GetData() const { return data_; }
  int64_t GetDataSize();
  int64_t capacity() const { return data_size_; }

 private:
  size_t Grow(size_t size);

  const size_t grow_;
  void* data_;
  int64_t data_size_;
  int64_t offset_ = 0;
  std::recursive_mutex lock_;
};

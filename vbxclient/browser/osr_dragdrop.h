// Drag and drop of the off-screen windows: the HTML clipboard text, the byte sink of a
// dragged file, drag operations as GDK actions and the targets of a drop as drag data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

class DragFile;
inline constexpr unsigned kDroppedFileKeepMs = 10 * 60 * 1000;
// Keeps the file of a finished drag for a target that reads it after the drop (an asynchronous
// copy does): it goes keep_ms later on the main loop, or at the program's exit.
void KeepDroppedFile(std::unique_ptr<DragFile> file, unsigned keep_ms = kDroppedFileKeepMs);

// The virtual file of an outgoing drag as a real one: its bytes in a file (mode 0600) of a
// private folder (0700) below the user's runtime folder, both removed when the object goes
// or at the program's exit.
class DragFile {
 public:
  // Null when the folder or the file cannot be made. Only the name's last component is used.
  static std::unique_ptr<DragFile> Create(const std::string& name_utf8, const std::string& bytes);
  ~DragFile();
  DragFile(const DragFile&) = delete;
  DragFile& operator=(const DragFile&) = delete;
  const std::string& fs_path() const { return fs_path_; }    // in the file system's form
  const std::string& fs_folder() const { return fs_folder_; }
  const std::string& name() const { return name_; }          // UTF-8
  std::string uri() const;                                   // file://...
  // Writes the bytes where an XDS drop target asked for them (a file:// URI); false on failure.
  bool SaveTo(const std::string& uri) const;

 private:
  friend void KeepDroppedFile(std::unique_ptr<DragFile>, unsigned);
  DragFile() = default;
  std::string fs_folder_, fs_path_, name_, bytes_;
};

// The targets an outgoing drag offers for its data, in the order of the drag data's parts:
// text, link, HTML fragment, then for a virtual file text/uri-list and XDS.
inline constexpr char kXdsTarget[] = "XdndDirectSave0";
std::vector<std::string> OutgoingDragTargets(const embed::DragData& data, const DragFile* file);
// The bytes one target of an outgoing drag answers; false for a target the drag has no data for.
// (XDS answers through DragFile::SaveTo.)
bool OutgoingDragEntry(const embed::DragData& data, const DragFile* file, const std::string& target,
                       std::string& bytes);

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

// Windowless browsers: the page paints into memory, the client's render handler shows the
// frames and the host's input calls feed the page. All on UI.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "embed/api/browser.h"

namespace embed {

enum class PaintElementType { kView, kPopup };

// Drag operations, bit for bit as the program's drop effects map them.
enum DragOperation : unsigned {
  kDragOperationNone = 0,
  kDragOperationCopy = 1,
  kDragOperationLink = 2,
  kDragOperationMove = 16,
  kDragOperationEvery = ~0u,
};

// Modifier flags of mouse and key events and menu commands.
enum EventFlags : unsigned {
  kEventFlagCapsLockOn = 1u << 0,
  kEventFlagShiftDown = 1u << 1,
  kEventFlagControlDown = 1u << 2,
  kEventFlagAltDown = 1u << 3,
  kEventFlagLeftMouseButton = 1u << 4,
  kEventFlagMiddleMouseButton = 1u << 5,
  kEventFlagRightMouseButton = 1u << 6,
  kEventFlagNumLockOn = 1u << 8,
  kEventFlagIsKeyPad = 1u << 9,
  kEventFlagIsLeft = 1u << 10,
  kEventFlagIsRight = 1u << 11,
};

enum class MouseButton { kLeft, kMiddle, kRight };

// A point in the view's logical pixels.
struct MouseEvent {
  int x = 0, y = 0;
  unsigned modifiers = 0;
};

struct ScreenInfo {
  float device_scale_factor = 1.0f;
  int depth = 24;
  Rect rect, available_rect;
};

// Sink of a dragged file's bytes.
class WriteHandler : public RefCounted {
 public:
  virtual size_t Write(const void* data, size_t size, size_t count) = 0;
  // origin SEEK_SET, SEEK_CUR or SEEK_END; 0 when accepted, -1 otherwise.
  virtual int Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() = 0;
  virtual int Flush() { return 0; }
  virtual bool MayBlock() { return false; }
};

// What a drag carries: a text and an HTML fragment, a link, one virtual file with its bytes
// and the files of a file-manager drag. Native is the backend's live drag (a GdkDragContext*
// with WebKitGTK) while the drag runs over a windowless browser.
class DragData : public RefCounted {
 public:
  static RefPtr<DragData> Create() { return RefPtr<DragData>(new DragData); }
  RefPtr<DragData> Clone() const {
    auto c = Create();
    c->f_ = f_;
    return c;
  }

  bool IsLink() const { return f_.is_link_; }
  bool IsFragment() const { return !f_.fragment_text_.empty() || !f_.fragment_html_.empty(); }
  bool IsFile() const { return !f_.files_.empty() || !f_.file_name_.empty(); }
  const std::string& GetLinkURL() const { return f_.link_url_; }
  const std::string& GetLinkTitle() const { return f_.link_title_; }
  const std::string& GetFragmentText() const { return f_.fragment_text_; }
  const std::string& GetFragmentHtml() const { return f_.fragment_html_; }
  const std::string& GetFragmentBaseURL() const { return f_.fragment_base_url_; }
  const std::string& GetFileName() const { return f_.file_name_; }
  // With a writer, writes the file's bytes to it; the size of the bytes either way.
  size_t GetFileContents(WriteHandler* writer) const {
    if (writer && !f_.file_contents_.empty()) writer->Write(f_.file_contents_.data(), 1, f_.file_contents_.size());
    return f_.file_contents_.size();
  }
  // (path, display name) of each file.
  const std::vector<std::pair<std::string, std::string>>& GetFiles() const { return f_.files_; }
  void* GetNative() const { return f_.native_; }

  void SetLinkURL(std::string url) {
    f_.link_url_ = std::move(url);
    f_.is_link_ = !f_.link_url_.empty();
  }
  void SetLinkTitle(std::string title) { f_.link_title_ = std::move(title); }
  void SetFragmentText(std::string text) { f_.fragment_text_ = std::move(text); }
  void SetFragmentHtml(std::string html) { f_.fragment_html_ = std::move(html); }
  void SetFragmentBaseURL(std::string url) { f_.fragment_base_url_ = std::move(url); }
  void SetFile(std::string name, std::string contents) {
    f_.file_name_ = std::move(name);
    f_.file_contents_ = std::move(contents);
  }
  void ResetFileContents() { f_.file_contents_.clear(); }
  void AddFile(std::string path, std::string display_name) { f_.files_.emplace_back(std::move(path), std::move(display_name)); }
  void SetNative(void* native) { f_.native_ = native; }

 private:
  DragData() = default;

  struct Fields {
    bool is_link_ = false;
    std::string link_url_, link_title_, fragment_text_, fragment_html_, fragment_base_url_, file_name_, file_contents_;
    std::vector<std::pair<std::string, std::string>> files_;
    void* native_ = nullptr;
  } f_;
};

// The client's side of a windowless browser. Sizes and points are logical pixels; the buffer
// is width x height BGRA (premultiplied, rows top down), valid only during the call.
class RenderHandler {
 public:
  virtual ~RenderHandler() = default;
  virtual bool GetRootScreenRect(RefPtr<Browser>, Rect&) { return false; }
  virtual bool GetViewRect(RefPtr<Browser>, Rect&) = 0;
  virtual bool GetScreenPoint(RefPtr<Browser>, int /*view_x*/, int /*view_y*/, int& /*screen_x*/, int& /*screen_y*/) {
    return false;
  }
  virtual bool GetScreenInfo(RefPtr<Browser>, ScreenInfo&) { return false; }
  // A widget the page draws outside its flow (a select's list).
  virtual void OnPopupShow(RefPtr<Browser>, bool /*show*/) {}
  virtual void OnPopupSize(RefPtr<Browser>, const Rect&) {}
  virtual void OnPaint(RefPtr<Browser>, PaintElementType, const std::vector<Rect>& /*dirty*/, const void* /*buffer*/,
                       int /*width*/, int /*height*/) {}
  // cursor is the backend's cursor (a GdkCursor*, null for the default arrow).
  virtual void OnCursorChange(RefPtr<Browser>, void* /*cursor*/) {}
  // A drag the page started; false refuses it.
  virtual bool StartDragging(RefPtr<Browser>, RefPtr<DragData>, unsigned /*allowed_ops*/, int /*x*/, int /*y*/) {
    return false;
  }
  virtual void UpdateDragCursor(RefPtr<Browser>, unsigned /*operation*/) {}
  virtual void OnScrollOffsetChanged(RefPtr<Browser>, double /*x*/, double /*y*/) {}
};

}  // namespace embed

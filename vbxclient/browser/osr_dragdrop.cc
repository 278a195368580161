/*
 * Turns drag data into the named targets other programs read (text, link, HTML, file list), and
 * dropped targets back into drag data. An outgoing drag first lists its targets, then builds the
 * bytes of whichever one is asked for. A dragged file is written to a folder of its own so that it
 * can be offered as a URI. One mutex guards the registry of these files, shared by their
 * destructor, the keep timer and the exit handler, and it must not be held while a file object is
 * destroyed. The HTML builder and parser share one header format.
 */
#include "vbxclient/browser/osr_dragdrop.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/path/path.h"

namespace {

constexpr char kStartHtml[] = "<html>\r\n<body>\r\n<!--StartFragment-->";
constexpr char kEndHtml[] = "<!--EndFragment-->\r\n</body>\r\n</html>";
constexpr char kSourceUrl[] = "SourceURL:";
// Size of the header with its four ten-digit numbers: 13 + 22 + 20 + 26 + 24 = 105 bytes. It must
// change together with the format string in BuildClipboardHtml, or the offsets written there are
// wrong.
constexpr size_t kHeaderLength = 105;

// A UTF-16 (little endian, as the x-moz-url target carries it) text as UTF-8.
std::string Utf16ToUtf8(const std::string& bytes) {
  // An odd last byte is half a code unit and is cut off. g_convert returns null for an invalid
  // sequence, which gives an empty result.
  gchar* out = g_convert(bytes.data(), gssize(bytes.size() & ~size_t(1)), "UTF-8", "UTF-16LE", nullptr, nullptr,
                         nullptr);
  std::string s = out ? out : "";
  g_free(out);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string WithoutTrailingNul(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// URL and title split at the last line feed; a text without one is both.
void SetLink(embed::DragData& data, const std::string& text) {
  size_t lf = text.rfind('\n');
  if (lf == std::string::npos) {
    data.SetLinkURL(text);
    data.SetLinkTitle(text);
    return;
  }
  std::string url = text.substr(0, lf);
  // A source may end the URL line with CR LF; the CR must not become part of the address.
  if (!url.empty() && url.back() == '\r') url.pop_back();
  data.SetLinkURL(url);
  data.SetLinkTitle(text.substr(lf + 1));
}

// A UTF-8 text as UTF-16 little endian, with its terminating NUL.
std::string Utf8ToUtf16(const std::string& text) {
  gsize n = 0;
  // The output length is needed because UTF-16 text holds zero bytes: "a" becomes 61 00, then the
  // two NUL bytes added below.
  gchar* out = g_convert(text.data(), gssize(text.size()), "UTF-16LE", "UTF-8", nullptr, &n, nullptr);
  std::string s = out ? std::string(out, n) : std::string();
  g_free(out);
  return s + std::string(2, '\0');
}

// Writes all bytes to a new file of that mode; false on any failure (the file is then removed).
bool WriteNewFile(const std::string& fs_path, const std::string& bytes, int flags, mode_t mode) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The caller's
  // flags decide between refusing an existing file (O_EXCL) and replacing it (O_TRUNC).
  int fd = open(fs_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | flags, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // close comes first in the condition so that the descriptor is released even after a short
  // write; a failing close counts as a failed write.
  const bool ok = close(fd) == 0 && done == bytes.size();
  if (!ok) unlink(fs_path.c_str());
  return ok;
}

// The drag files alive, removed at exit; the files of finished drags kept until their time.
std::mutex g_files_lock;
// Both containers are made on first use and never deleted, so the exit handler can still read the
// set while static objects are being destroyed.
std::set<const DragFile*>* g_files = nullptr;
std::map<const DragFile*, std::unique_ptr<DragFile>>* g_kept = nullptr;

void RemoveLeftoverFiles() {
  std::lock_guard lock(g_files_lock);
  if (!g_files) return;
  for (const DragFile* f : *g_files) {
    // The file goes before its folder, since rmdir removes only an empty directory.
    unlink(f->fs_path().c_str());
    rmdir(f->fs_folder().c_str());
  }
  g_files->clear();
}

}  // namespace

std::unique_ptr<DragFile> DragFile::Create(const std::string& name_utf8, const std::string& bytes) {
  // Only the last component of the page's name: it never leaves the private folder.
  const size_t cut = name_utf8.find_last_of("/\\");
  std::string name = cut == std::string::npos ? name_utf8 : name_utf8.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") name = "file";
  // A longer name is offered under its first 255 bytes (the file system's limit), whole characters.
  if (name.size() > 255) {
    // name[255] is the first byte cut off. While it is a UTF-8 continuation byte the cut moves
    // back: with 254 ASCII bytes and then a two-byte character, end goes from 255 to 254 and the
    // whole character is dropped.
    size_t end = 255;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string folder =
      path::JoinFs(path::FsPath::FromSystem(runtime && *runtime ? runtime : g_get_tmp_dir()), "vbx-drag-XXXXXX").str();
  // The call replaces the X characters in place, so from here on the string holds the real folder
  // name.
  if (!g_mkdtemp_full(folder.data(), 0700)) return nullptr;
  std::unique_ptr<DragFile> file(new DragFile);
  file->fs_folder_ = folder;
  // The page's UTF-8 name as it is: the file system takes UTF-8.
  file->fs_path_ = path::JoinFs(path::FsPath::FromSystem(folder), name).str();
  file->name_ = name;
  file->bytes_ = bytes;
  // Returning here destroys the object, whose destructor takes g_files_lock; the lock is therefore
  // taken only further down.
  if (!WriteNewFile(file->fs_path_, bytes, O_EXCL, 0600)) {
    rmdir(folder.c_str());
    return nullptr;
  }
  std::lock_guard lock(g_files_lock);
  if (!g_files) {
    g_files = new std::set<const DragFile*>;
    // Registered together with the set, so the handler is installed once and only if a file was
    // ever made.
    std::atexit(RemoveLeftoverFiles);
  }
  g_files->insert(file.get());
  return file;
}

DragFile::~DragFile() {
  {
    std::lock_guard lock(g_files_lock);
    // Leaving the set first keeps the exit handler from touching a file that is going away. The
    // set is still null if no file has been registered yet.
    if (g_files) g_files->erase(this);
  }
  unlink(fs_path_.c_str());
  rmdir(fs_folder_.c_str());
}

void KeepDroppedFile(std::unique_ptr<DragFile> file, unsigned keep_ms) {
  if (!file) return;
  file->bytes_.clear();  // a later XDS save cannot come: the drag is over
  file->bytes_.shrink_to_fit();
  // The address is read before the move empties the pointer; it serves as the map key and as the
  // timer's argument, while the map owns the object.
  DragFile* kept = file.get();
  {
    std::lock_guard lock(g_files_lock);
    if (!g_kept) g_kept = new std::map<const DragFile*, std::unique_ptr<DragFile>>;
    (*g_kept)[kept] = std::move(file);
  }
  g_timeout_add(keep_ms, +[](gpointer p) -> gboolean {
    // Declared outside the locked block so that the file is destroyed after the lock is released:
    // its destructor locks the same non-recursive mutex and would otherwise deadlock.
    std::unique_ptr<DragFile> gone;
    {
      std::lock_guard lock(g_files_lock);
      if (auto it = g_kept->find(static_cast<DragFile*>(p)); it != g_kept->end()) {
        gone = std::move(it->second);
        g_kept->erase(it);
      }
    }
    return G_SOURCE_REMOVE;
  }, kept);
}

std::string DragFile::uri() const {
  gchar* u = g_filename_to_uri(fs_path_.c_str(), nullptr, nullptr);
  std::string s = u ? u : "";
  g_free(u);
  return s;
}

bool DragFile::SaveTo(const std::string& uri) const {
  gchar* target = g_filename_from_uri(uri.c_str(), nullptr, nullptr);  // file:// addresses only
  if (!target) return false;
  // Unlike the private copy, this file may replace an existing one, and its mode 0666 is narrowed
  // by the process's umask.
  const bool ok = WriteNewFile(target, bytes_, O_TRUNC, 0666);
  g_free(target);
  return ok;
}

std::vector<std::string> OutgoingDragTargets(const embed::DragData& data, const DragFile* file) {
  std::vector<std::string> targets;
  if (!data.GetFragmentText().empty()) targets.insert(targets.end(), {"text/plain;charset=utf-8", "UTF8_STRING"});
  if (data.IsLink() && !data.GetLinkURL().empty()) targets.insert(targets.end(), {"text/x-moz-url", "_NETSCAPE_URL"});
  if (!data.GetFragmentHtml().empty()) targets.emplace_back("text/html");
  if (file) targets.insert(targets.end(), {"text/uri-list", kXdsTarget});
  return targets;
}

bool OutgoingDragEntry(const embed::DragData& data, const DragFile* file, const std::string& target,
                       std::string& bytes) {
  if (target == "text/plain;charset=utf-8" || target == "UTF8_STRING") {
    bytes = data.GetFragmentText();
  } else if (target == "text/x-moz-url") {
    // This target is UTF-16 with a terminating NUL, while _NETSCAPE_URL below carries the same two
    // lines as plain UTF-8.
    bytes = Utf8ToUtf16(data.GetLinkURL() + "\n" + data.GetLinkTitle());
  } else if (target == "_NETSCAPE_URL") {
    bytes = data.GetLinkURL() + "\n" + data.GetLinkTitle();
  } else if (target == "text/html") {
    bytes = data.GetFragmentHtml();
  } else if (target == "text/uri-list" && file) {
    bytes = file->uri() + "\r\n";
  } else {
    return false;
  }
  return true;
}

std::string BuildClipboardHtml(const std::string& html, const std::string& base_url) {
  if (html.empty()) return {};
  // The ten-digit zero padding fixes the header's length, so the offsets are known before it is
  // written. For an 8-byte fragment without a base URL: HTML starts at 105, the fragment runs from
  // 141 to 149, and the text ends at 185.
  const size_t start_html = kHeaderLength + (base_url.empty() ? 0 : std::strlen(kSourceUrl) + base_url.size() + 2);
  const size_t start_fragment = start_html + std::strlen(kStartHtml);
  const size_t end_fragment = start_fragment + html.size();
  const size_t end_html = end_fragment + std::strlen(kEndHtml);
  char header[1024];
  std::snprintf(header, sizeof header,
                "Version:0.9\r\nStartHTML:%010u\r\nEndHTML:%010u\r\nStartFragment:%010u\r\nEndFragment:%010u\r\n",
                unsigned(start_html), unsigned(end_html), unsigned(start_fragment), unsigned(end_fragment));
  std::string text = header;
  if (!base_url.empty()) text += kSourceUrl + base_url + "\r\n";
  return text + kStartHtml + html + kEndHtml;
}

void ReadClipboardHtmlMarkers(const std::string& text, std::string* base_url, size_t* markup_start,
                              size_t* fragment_start, size_t* fragment_end) {
  const size_t npos = std::string::npos;
  *markup_start = *fragment_start = *fragment_end = npos;
  if (base_url) {
    size_t at = text.find(kSourceUrl);
    // The address counts only if its line is ended; otherwise *base_url keeps what the caller put
    // there.
    size_t lf = at == npos ? npos : text.find('\n', at);
    if (lf != npos) {
      size_t begin = at + std::strlen(kSourceUrl), end = lf;
      if (end > begin && text[end - 1] == '\r') --end;
      *base_url = text.substr(begin, end - begin);
    }
  }
  *markup_start = text.find("<html");
  // The search starts at the markup, so the header's own StartFragment field is not taken for the
  // comment marker.
  size_t start_marker = *markup_start == npos ? npos : text.find("<!--StartFragment", *markup_start);
  if (start_marker == npos) {
    size_t s = text.find("StartFragment:"), e = text.find("EndFragment:");
    // Without comment markers the header's byte offsets are used; 14 and 12 are the lengths of the
    // two field names with their colons.
    if (s != npos) *fragment_start = size_t(std::atoi(text.c_str() + s + 14));
    if (e != npos) *fragment_end = size_t(std::atoi(text.c_str() + e + 12));
    return;
  }
  size_t gt = text.find('>', start_marker);
  if (gt != npos) *fragment_start = gt + 1;
  // The last end marker wins, so a marker quoted inside the fragment does not cut it short.
  // Without one, the fragment ends at the last tag's opening bracket.
  size_t end_marker = text.rfind("<!--EndFragment");
  *fragment_end = end_marker == npos ? text.rfind('<') : text.rfind('<', end_marker);
}

void ParseClipboardHtml(const std::string& text, std::string& html, std::string* base_url) {
  size_t markup = 0, start = 0, end = 0;
  ReadClipboardHtmlMarkers(text, base_url, &markup, &start, &end);
  html.clear();
  // The offsets may come straight from another program's header. Missing, reversed or too large
  // ones leave html empty instead of making substr throw.
  if (start != std::string::npos && end != std::string::npos && start <= end && end <= text.size())
    html = text.substr(start, end - start);
}

unsigned DragOperationsToGdkActions(unsigned ops) {
  unsigned a = 0;
  // Each of the three flags is mapped by itself, so combinations survive and other bits are
  // dropped.
  if (ops & embed::kDragOperationCopy) a |= GDK_ACTION_COPY;
  if (ops & embed::kDragOperationLink) a |= GDK_ACTION_LINK;
  if (ops & embed::kDragOperationMove) a |= GDK_ACTION_MOVE;
  return a;
}

unsigned GdkActionsToDragOperations(unsigned actions) {
  unsigned ops = 0;
  if (actions & GDK_ACTION_COPY) ops |= embed::kDragOperationCopy;
  if (actions & GDK_ACTION_LINK) ops |= embed::kDragOperationLink;
  if (actions & GDK_ACTION_MOVE) ops |= embed::kDragOperationMove;
  return ops;
}

bool AddDroppedEntry(embed::DragData& data, const std::string& target, const std::string& bytes) {
  if (target == "text/plain;charset=utf-8" || target == "UTF8_STRING") {
    data.SetFragmentText(WithoutTrailingNul(bytes));
  } else if (target == "text/x-moz-url") {
    SetLink(data, Utf16ToUtf8(bytes));
  } else if (target == "_NETSCAPE_URL") {
    SetLink(data, WithoutTrailingNul(bytes));
  } else if (target == "text/html") {
    std::string text = WithoutTrailingNul(bytes);
    // Some sources give HTML as UTF-16 with a byte-order mark.
    if (text.size() >= 2 && ((unsigned char)text[0] == 0xFF && (unsigned char)text[1] == 0xFE))
      text = Utf16ToUtf8(text.substr(2));
    // Plain markup and text with the clipboard header both arrive under this target; only the
    // latter has offsets to resolve and may name a source address.
    if (text.compare(0, 8, "Version:") == 0) {
      std::string html, base;
      ParseClipboardHtml(text, html, &base);
      data.SetFragmentHtml(html);
      data.SetFragmentBaseURL(base);
    } else {
      data.SetFragmentHtml(text);
    }
  } else if (target == "text/uri-list") {
    gchar** uris = g_uri_list_extract_uris(WithoutTrailingNul(bytes).c_str());
    // The list may be null, and an entry that is not a local file is skipped without failing the
    // drop.
    for (gchar** u = uris; u && *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);  // file:// entries only
      if (!path) continue;
      std::string p = path;
      g_free(path);
      size_t slash = p.find_last_of('/');
      data.AddFile(p, slash == std::string::npos ? p : p.substr(slash + 1));
    }
    g_strfreev(uris);
  } else {
    return false;
  }
  return true;
}

BytesWriteHandler::BytesWriteHandler(size_t size) : grow_(size), data_(std::malloc(size)), data_size_(int64_t(size)) {}

BytesWriteHandler::~BytesWriteHandler() { std::free(data_); }

size_t BytesWriteHandler::Grow(size_t size) {
  std::lock_guard lock(lock_);
  // Growing by at least the initial size keeps many small writes from reallocating each time.
  size_t step = std::max(size, grow_);
  // A failed realloc leaves the old block valid, so data_ is replaced only on success. After a
  // success, a pointer taken earlier from GetData may dangle.
  void* grown = std::realloc(data_, size_t(data_size_) + step);
  if (!grown) return 0;
  data_ = grown;
  data_size_ += int64_t(step);
  return size_t(data_size_);
}

size_t BytesWriteHandler::Write(const void* ptr, size_t size, size_t count) {
  std::lock_guard lock(lock_);
  size_t n = size * count;
  // The comparison is strict, so a write that exactly fills the buffer also grows it: 100 bytes at
  // offset 0 of a 100-byte buffer make it 200. Grow locks again, which is why the mutex is
  // recursive.
  if (offset_ + int64_t(n) < data_size_ || Grow(n) > 0) {
    std::memcpy(static_cast<char*>(data_) + offset_, ptr, n);
    offset_ += int64_t(n);
    return count;
  }
  return 0;
}

// Positions are checked against the buffer's capacity, not the bytes written so far. A refused
// seek returns -1 and leaves the position as it was.
int BytesWriteHandler::Seek(int64_t offset, int origin) {
  std::lock_guard lock(lock_);
  switch (origin) {
    case SEEK_SET:
      if (offset < 0 || offset > data_size_) return -1;
      offset_ = offset;
      return 0;
    case SEEK_CUR:
      if (offset_ + offset < 0 || offset_ + offset > data_size_) return -1;
      offset_ += offset;
      return 0;
    case SEEK_END: {
      int64_t a = offset < 0 ? -offset : offset;
      if (a > data_size_) return -1;
      offset_ = data_size_ - a;
      return 0;
    }
    default: return -1;
  }
}

int64_t BytesWriteHandler::Tell() {
  std::lock_guard lock(lock_);
  return offset_;
}

// The size is the write position, not the capacity: 30 bytes written into a 100-byte buffer give
// 30.
int64_t BytesWriteHandler::GetDataSize() { return Tell(); }

// Paths as the program's callers write them ("\" or "/" between parts) mapped to this
// system's form. Every join of a folder and a child name goes through Join.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace path {

inline constexpr char kSeparator = '/';

// The path with every "\" turned into "/". The path is GBK text: trail bytes of
// double-byte characters are never taken for separators.
std::string Native(std::string_view p);

// A path as the file system takes it: the bytes of the names the system gave (a dialog's answer,
// an environment variable, a folder listing, TMPDIR), kept from where it enters to where it is
// used. It is never made from the program's GBK text but through ToFs, and a GBK name is
// converted only where it is joined onto such a path (Join), so text passed where a path is
// expected does not build.
class FsPath {
 public:
  FsPath() = default;
  // Bytes the system gave for a path.
  static FsPath FromSystem(std::string bytes) {
    FsPath p;
    p.bytes_ = std::move(bytes);
    return p;
  }

  // The bytes, for the callers that hand them on as they are (a system call, a command's
  // arguments, a library's setting). There is no implicit conversion: a path never passes for text.
  const std::string& str() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  std::filesystem::path fs() const { return std::filesystem::path(bytes_); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const FsPath& a, const FsPath& b) { return a.bytes_ == b.bytes_; }
  friend bool operator==(const FsPath& a, std::string_view b) { return a.bytes_ == b; }

 private:
  std::string bytes_;
};

// A GBK path in the form the file system takes (separators mapped, UTF-8 bytes), and back.
// A path under a system folder (FromSystemFolder) keeps that folder's own bytes both ways.
// FromFs is for showing and for the program's GBK records: a name with characters GBK lacks has
// "?" for them, so its text does not lead back to the file.
FsPath ToFs(std::string_view p);
std::string FromFs(std::string_view p);
std::string FromFs(const FsPath& p);
// The path as UTF-8 text to show (a page, a message): the system's bytes, an ill-formed byte as U+FFFD.
std::string ShownUtf8(const FsPath& p);

// A folder the system gives as the program's GBK text, for the callers that still hold the
// application folder as text (the runner, the logs, the companion's folder). Where the folder's
// name holds characters GBK lacks ("ö", "䶮"), its text (with "?" for them) stands for the
// folder: ToFs gives the folder's own bytes back for it and for every path under it, so the
// program's GBK names are joined onto the folder the system gave, and FromFs gives the text back
// for any path under it. "" when the text would stand for another folder already, with a
// message naming both on stderr.
std::string FromSystemFolder(std::string_view fs_folder);

// base + separator + child, with "\" mapped and exactly one separator between them.
// An empty base gives the child alone; an empty child gives the base.
std::string Join(std::string_view base, std::string_view child);
std::string Join(std::string_view base, std::initializer_list<std::string_view> children);
// The same joins onto a file-system path: the GBK child (or relative path) alone is converted.
FsPath Join(const FsPath& base, std::string_view child);
FsPath Join(const FsPath& base, std::initializer_list<std::string_view> children);
// A child name as the file system gave it (a folder listing's entry), or in UTF-8 (XML, JSON,
// service rows), joined onto a file-system path unchanged.
FsPath JoinFs(const FsPath& base, std::string_view fs_child);

// Join with a child name read from UTF-8 content (XML, JSON, service rows): the name is turned
// into GBK first, like every path of the program, so that ToFs gives its own bytes back.
std::string JoinUtf8(std::string_view base, std::string_view utf8_child);

// The folder part of a path (without a trailing separator), "" when there is none.
std::string Parent(std::string_view p);

// The user's data folder as the system names it: XDG_DATA_HOME, else $HOME/.local/share.
FsPath UserDataFolder();

// The folder of the running program as the system names it (no trailing separator), empty when
// it cannot be read.
FsPath ProgramFolder();

// The application folder, where the program keeps what it writes (databases, downloads,
// logs): the folder the launcher names in VBX_APP_DIR (an installed copy keeps one per user),
// else the program's own folder, as the system names it (no trailing separator); empty when
// neither is known. The client and the companion follow the same rule.
FsPath AppFolder();

// What this process writes is its user's alone: files and folders it makes have no access for
// the group or others (umask 077), and an application folder apart from the program folder (an
// installed copy's per-user folder, also one an earlier version left open) is closed to others,
// its contents kept. The client and the companion call it first.
void KeepAppFolderPrivate();

}  // namespace path

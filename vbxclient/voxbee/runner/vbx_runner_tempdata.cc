// The renderer's hand-off of large page texts to the browser: a file "temp/<uuid>.data" in
// UTF-8, named by a new uuid, which alone travels in the process message.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

path::FsPath TempDataPath(const path::FsPath& app_dir, const std::string& uuid) {
  return path::Join(app_dir, {"temp", uuid + ".data"});
}

// Writes all bytes; false on any failure.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

namespace tempdata_internal {

// Creates the file, failing when anything exists under its name (no link is followed), and
// writes the bytes in one go; false when it could not be made or written whole (a full disk, a
// file-size limit), and then no file is left.
bool WriteNewFile(const path::FsPath& file, const std::string& bytes) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    VBX_LOG("temp data file not created: errno %d", errno);
    return false;
  }
  bool written = WriteAll(fd, bytes);
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) return true;
  NoteWriteFailure(path::FromFs(file), error);
  VBX_LOG("temp data file not fully written, removed: errno %d", error);
  unlink(file.c_str());
  errno = error;
  return false;
}

}  // namespace tempdata_internal

std::string VbxRunner::WriteTempDataFile(const std::wstring& text) {
  const std::string uuid = CreateUuid();
  return tempdata_internal::WriteNewFile(TempDataPath(AppFolder(), uuid), codepage::WideToUtf8(text)) ? uuid : "";
}

std::wstring VbxRunner::ReadTempDataFile(const std::string& uuid) {
  // The uuid comes from a page's message: only a plain name may name a file in "temp".
  if (uuid.empty() || uuid.find_first_of("/\\") != std::string::npos || uuid == "." || uuid == "..") return {};
  std::string bytes;
  // Its reader decodes at most an int's worth of Base64.
  if (!ReadFileToString(TempDataPath(AppFolder(), uuid), bytes, INT_MAX)) return {};
  return codepage::Utf8ToWide(bytes);
}

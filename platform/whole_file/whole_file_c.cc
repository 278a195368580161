#include "platform/whole_file/whole_file_c.h"

#include <cerrno>
#include <new>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"

extern "C" int whole_file_write(const char* path, const void* data, size_t n, mode_t mode) {
  if (path == nullptr || path[0] == '\0' || (data == nullptr && n > 0)) return EINVAL;
  try {
    errno = 0;
    if (whole_file::WriteBytes(path::FsPath::FromSystem(path), data, n, mode)) return 0;
    return errno != 0 ? errno : EIO;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  } catch (...) {
    return EIO;
  }
}

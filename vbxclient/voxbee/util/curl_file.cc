#include "vbxclient/voxbee/util/curl_file.h"

#include <cerrno>

#include "vbxclient/voxbee/util/file_util.h"

namespace {

size_t WriteBounded(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<CurlFile*>(user);
  const size_t n = size * count;
  // Past the cap: a short count fails the transfer. (libcurl itself reads no further than a
  // declared length; the body it hands on may be longer when it decodes gzip.)
  if (out->written + n > out->cap) return 0;
  const size_t done = std::fwrite(data, 1, n, out->file);
  out->written += done;
  if (done != n) NoteWriteFailure(out->path, errno);
  return done;
}

}  // namespace

void WriteBodyInto(CURL* curl, CurlFile& out) {
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBounded);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(out.cap));
}

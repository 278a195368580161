#include "vbxclient/voxbee/util/curl_file.h"

#include <cerrno>

#include "vbxclient/voxbee/util/file_util.h"

void WriteBodyInto(net::Request& request, CurlFile& out) {
  request.sink = [&out](const char* data, size_t n) -> size_t {
    // Past the cap: a short count fails the transfer. (libcurl itself reads no further than a
    // declared length; the body it hands on may be longer when it decodes gzip.)
    if (out.written + n > out.cap) return 0;
    const size_t done = std::fwrite(data, 1, n, out.file);
    out.written += done;
    if (done != n) NoteWriteFailure(out.path, errno);
    return done;
  };
  request.max_body = out.cap;
}

void WriteBodyInto(CURL* curl, CurlFile& out) {
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* file = static_cast<CurlFile*>(user);
    const size_t n = size * count;
    if (file->written + n > file->cap) return 0;
    const size_t done = std::fwrite(data, 1, n, file->file);
    file->written += done;
    if (done != n) NoteWriteFailure(file->path, errno);
    return done;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(out.cap));
}

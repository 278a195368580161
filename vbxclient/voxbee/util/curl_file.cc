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

/*
 * Counts the video and audio tracks of a media file from its container headers, without decoding
 * any media. ReadMediaTracks looks at the first four bytes: the EBML magic leads to the element
 * reader, anything else to the ISO box reader. Both step from header to header through the file,
 * skip bodies by their size and load just the one part that describes the tracks. Sizes come from
 * the file, so each is compared with the bytes left before it is used.
 */
#include "vbxclient/voxbee/audio/media_tracks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/path/path.h"

namespace {

// Caps the allocation made from a size field in the file.
constexpr uint64_t kMaxHeaderBytes = 16u << 20;  // moov or Tracks read into memory

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A short read counts as failure, so callers never work on a partly filled buffer.
bool ReadAt(FILE* f, uint64_t at, void* out, size_t n) {
  return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && fread(out, 1, n, f) == n;
}

uint64_t BigEndian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// ---- ISO boxes ----

// Walks the boxes of data[0, size): calls visit(type, payload, payload_size); false on a broken box.
template <typename Visit>
bool WalkBoxes(const unsigned char* data, uint64_t size, Visit&& visit) {
  uint64_t at = 0;
  while (at + 8 <= size) {
    uint64_t box = BigEndian(data + at, 4);
    uint64_t header = 8;
    // A 32-bit size of 1 says that the real size follows the type as 64 bits, making the header 16
    // bytes long. A size of 0 means that the box runs to the end of its surroundings.
    if (box == 1) {
      if (at + 16 > size) return false;
      box = BigEndian(data + at + 8, 8);
      header = 16;
    } else if (box == 0) {
      box = size - at;
    }
    // A box smaller than its header would make the payload size wrap around, and a size of 0 in
    // the 64-bit field would keep the loop in place. Comparing with size - at avoids the overflow
    // that at + box could have.
    if (box < header || box > size - at) return false;
    visit(std::string_view(reinterpret_cast<const char*>(data + at + 4), 4), data + at + header, box - header);
    at += box;
  }
  return true;
}

bool ReadIsoTracks(FILE* f, uint64_t file_size, MediaTracks& tracks) {
  uint64_t at = 0;
  // Here just the box headers are read from disk, so large media data before moov is jumped over.
  // The first moov decides the result; a file that ends without one gives false.
  while (at + 8 <= file_size) {
    unsigned char head[16];
    if (!ReadAt(f, at, head, 8)) return false;
    uint64_t box = BigEndian(head, 4);
    uint64_t header = 8;
    if (box == 1) {
      if (!ReadAt(f, at + 8, head + 8, 8)) return false;
      box = BigEndian(head + 8, 8);
      header = 16;
    } else if (box == 0) {
      box = file_size - at;
    }
    if (box < header || box > file_size - at) return false;
    if (std::memcmp(head + 4, "moov", 4) == 0) {
      const uint64_t n = box - header;
      if (n > kMaxHeaderBytes) return false;
      std::unique_ptr<unsigned char[]> moov(new unsigned char[n]);
      if (!ReadAt(f, at + header, moov.get(), n)) return false;
      bool ok = true;
      WalkBoxes(moov.get(), n, [&](std::string_view type, const unsigned char* p, uint64_t s) {
        if (type != "trak") return;
        // The walk stands left of "&& ok", so it runs for each trak even after an earlier one was
        // broken, while a failure once seen is kept.
        ok = WalkBoxes(p, s, [&](std::string_view t2, const unsigned char* p2, uint64_t s2) {
          if (t2 != "mdia") return;
          WalkBoxes(p2, s2, [&](std::string_view t3, const unsigned char* p3, uint64_t s3) {
            // The handler type sits at bytes 8 to 11 of the payload, after version, flags and one
            // 32-bit field, hence the minimum of 12.
            if (t3 != "hdlr" || s3 < 12) return;
            if (std::memcmp(p3 + 8, "vide", 4) == 0) ++tracks.video;
            if (std::memcmp(p3 + 8, "soun", 4) == 0) ++tracks.audio;
          });
        }) && ok;
      });
      return ok;
    }
    at += box;
  }
  return false;
}

// ---- EBML elements ----

struct Element {
  uint64_t id = 0;
  uint64_t size = 0;
  bool unknown_size = false;
  int header = 0;
};

// An element header at data[0, avail); false when it does not fit or is malformed.
bool ParseElement(const unsigned char* data, uint64_t avail, Element& e) {
  // The number of leading zero bits in the first byte gives the length of the id: 0x1A is
  // 00011010, so the id takes 4 bytes. A byte of 0 has no marker bit and is refused.
  if (avail < 2 || data[0] == 0) return false;
  int id_len = 1;
  while (id_len <= 4 && !(data[0] & (0x80 >> (id_len - 1)))) ++id_len;
  if (id_len > 4 || static_cast<uint64_t>(id_len) >= avail) return false;
  // The marker bit stays in the id, which is the form the constants below have; in the size it is
  // masked out.
  e.id = BigEndian(data, id_len);
  const unsigned char first = data[id_len];
  if (first == 0) return false;
  int size_len = 1;
  while (!(first & (0x80 >> (size_len - 1)))) ++size_len;
  if (static_cast<uint64_t>(id_len + size_len) > avail) return false;
  // Size bytes 0x40 0x02 have length 2: 0x40 & 0x3F is 0, then 0 << 8 | 2 gives 2. When all value
  // bits are ones, as in 0xFF, the size is unknown and e.size must not be used as a length.
  uint64_t size = first & (0xFF >> size_len);
  bool all_ones = size == (0xFFu >> size_len);
  for (int i = 1; i < size_len; ++i) {
    size = (size << 8) | data[id_len + i];
    all_ones = all_ones && data[id_len + i] == 0xFF;
  }
  e.size = size;
  e.unknown_size = all_ones;
  e.header = id_len + size_len;
  return true;
}

constexpr uint64_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kTracks = 0x1654AE6B, kCluster = 0x1F43B675,
                   kTrackEntry = 0xAE, kTrackType = 0x83;

bool ReadEbmlTracks(FILE* f, uint64_t file_size, MediaTracks& tracks) {
  unsigned char head[16];
  Element e;
  // 12 bytes hold the longest header accepted: 4 for the id and 8 for the size.
  if (!ReadAt(f, 0, head, 12) || !ParseElement(head, 12, e) || e.id != kEbml || e.unknown_size) return false;
  uint64_t at = e.header + e.size;
  // The segment, then its children up to the first cluster.
  if (at >= file_size || !ReadAt(f, at, head, std::min<uint64_t>(12, file_size - at)) ||
      !ParseElement(head, std::min<uint64_t>(12, file_size - at), e) || e.id != kSegment)
    return false;
  // Adding the header alone steps into the segment. Its size is not looked at, so a segment of
  // unknown size is read too; file_size bounds the loop instead.
  at += e.header;
  while (at < file_size) {
    const uint64_t avail = std::min<uint64_t>(12, file_size - at);
    if (!ReadAt(f, at, head, avail) || !ParseElement(head, avail, e)) return false;
    // The search ends at the first cluster, so tracks described after the media data are not
    // found.
    if (e.id == kCluster) return false;
    if (e.unknown_size || e.size > file_size - at - e.header) return false;
    if (e.id == kTracks) {
      if (e.size > kMaxHeaderBytes) return false;
      std::unique_ptr<unsigned char[]> data(new unsigned char[e.size]);
      if (!ReadAt(f, at + e.header, data.get(), e.size)) return false;
      for (uint64_t p = 0; p < e.size;) {
        Element entry;
        if (!ParseElement(data.get() + p, e.size - p, entry) || entry.size > e.size - p - entry.header) return false;
        if (entry.id == kTrackEntry) {
          const unsigned char* q = data.get() + p + entry.header;
          for (uint64_t r = 0; r < entry.size;) {
            Element field;
            if (!ParseElement(q + r, entry.size - r, field) || field.size > entry.size - r - field.header)
              return false;
            // The type is an unsigned number of variable length; more than 8 bytes would not fit
            // the 64-bit result.
            if (field.id == kTrackType && field.size >= 1 && field.size <= 8) {
              const uint64_t type = BigEndian(q + r + field.header, static_cast<int>(field.size));
              if (type == 1) ++tracks.video;
              if (type == 2) ++tracks.audio;
            }
            r += field.header + field.size;
          }
        }
        p += entry.header + entry.size;
      }
      return true;
    }
    at += e.header + e.size;
  }
  return false;
}

}  // namespace

bool ReadMediaTracks(const std::string& path, MediaTracks& tracks) { return ReadMediaTracks(path::ToFs(path), tracks); }

bool ReadMediaTracks(const path::FsPath& path, MediaTracks& tracks) {
  // Counts start from zero on each call. A false return can leave some tracks counted, so the
  // numbers count just with a true one.
  tracks = MediaTracks();
  File f(fopen(path.c_str(), "rb"));
  if (!f || fseeko(f.get(), 0, SEEK_END) != 0) return false;
  const off_t end = ftello(f.get());
  if (end <= 0) return false;
  const uint64_t size = static_cast<uint64_t>(end);
  unsigned char magic[4];
  if (!ReadAt(f.get(), 0, magic, 4)) return false;
  if (BigEndian(magic, 4) == kEbml) return ReadEbmlTracks(f.get(), size, tracks);
  return ReadIsoTracks(f.get(), size, tracks);
}

/*
 * A key-value store in one append-only file, with an index in memory. After a magic, a record is a
 * key-length byte, the key, a two-byte little-endian value length and the value. nosqlite_open
 * scans the file into a hash table of offsets; values stay on disk and are read by nosqlite_get.
 * nosqlite_set appends a new record before nosqlite_del marks the old ones, so space in the file
 * is not reclaimed. File and index have to change together, or later lookups go astray.
 */
#include "nosqlite.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wtk_alloc.h"

#define NOSQLITE_DEFAULT_SLOTS 1000
#define NOSQLITE_CHUNK_NODES 4096
/* Top bit of the key-length byte, which leaves seven bits for the length; longer keys could not be
   told from erased ones. */
#define NOSQLITE_ERASED 0x80

typedef struct nosqlite_node nosqlite_node;
struct nosqlite_node {
  /* A second hash of the key, compared before the file is touched, so most other keys in a chain
     cost no read. */
  uint32_t check;
  uint32_t offset; /* of the record's key-length byte; 0 with check 0: an empty slot */
  nosqlite_node *next;
};

typedef struct nosqlite_chunk nosqlite_chunk;
struct nosqlite_chunk {
  nosqlite_chunk *prev;
  int used;
  nosqlite_node nodes[NOSQLITE_CHUNK_NODES];
};

struct nosqlite {
  int fd;
  int writable;
  uint64_t size; /* where the next record goes */
  nosqlite_chunk *chunks;
  /* Nodes unlinked by a delete, reused before a chunk is opened or extended. Single nodes are not
     given back to the allocator; the chunks go at close. */
  nosqlite_node *free_nodes;
  unsigned nslot;
  /* The first node of each chain lies in the table itself, so it can be overwritten but not freed. */
  nosqlite_node slots[];
};

/* Picks the slot: the key "a" gives 5381 * 33 + 97 = 177670, slot 670 of 1000. */
static unsigned slot_hash(const unsigned char *k, int n) {
  uint32_t h = 5381;
  for (int i = 0; i < n; ++i) h = h * 33 + k[i];
  return h;
}

static uint32_t check_hash(const unsigned char *k, int n) {
  uint32_t c = 0;
  for (int i = 0; i < n; ++i) c = c * 131 + k[i];
  return c;
}

static nosqlite_node *slot_of(nosqlite *db, const char *key, int klen) {
  return &db->slots[slot_hash((const unsigned char *)key, klen) % db->nslot];
}

/* Both fields are tested because a real key can have check 0, for example a single zero byte. Its
   offset can't be 0, as the magic comes first. */
static int slot_empty(const nosqlite_node *n) { return n->check == 0 && n->offset == 0; }

static nosqlite_node *new_node(nosqlite *db) {
  nosqlite_node *n = db->free_nodes;
  if (n) {
    db->free_nodes = n->next;
    return n;
  }
  if (!db->chunks || db->chunks->used == NOSQLITE_CHUNK_NODES) {
    nosqlite_chunk *c = wtk_malloc(sizeof(*c));
    if (!c) return NULL;
    c->prev = db->chunks;
    c->used = 0;
    db->chunks = c;
  }
  return &db->chunks->nodes[db->chunks->used++];
}

static void free_node(nosqlite *db, nosqlite_node *n) {
  n->next = db->free_nodes;
  db->free_nodes = n;
}

/* Appends the record to its slot's chain, so that a chain keeps file order. */
static int index_record(nosqlite *db, const char *key, int klen, uint32_t offset) {
  nosqlite_node *n = slot_of(db, key, klen);
  const uint32_t check = check_hash((const unsigned char *)key, klen);
  if (slot_empty(n)) {
    n->check = check;
    n->offset = offset;
    n->next = NULL;
    return 0;
  }
  while (n->next) n = n->next;
  nosqlite_node *m = new_node(db);
  if (!m) return -1;
  m->check = check;
  m->offset = offset;
  m->next = NULL;
  n->next = m;
  return 0;
}

/* Returns the bytes read, which is less than n at the end of the file or on an error; callers
   compare the count. */
static int read_at(int fd, void *buf, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, (char *)buf + done, n - done, (off_t)(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (size_t)r;
  }
  return (int)done;
}

static int write_at(int fd, const void *buf, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pwrite(fd, (const char *)buf + done, n - done, (off_t)(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (size_t)r;
  }
  return done == n ? 0 : -1;
}

/* 1 when the live record at offset holds the key, 0 when it holds another, -1 when it cannot
 * be read. */
static int record_matches(nosqlite *db, uint32_t offset, const char *key, int klen) {
  unsigned char head[1 + NOSQLITE_MAX_KEY + 2];
  const int want = 1 + klen + 2;
  if (read_at(db->fd, head, (size_t)want, offset) != want) return -1;
  /* An erased record never matches, since its first byte carries the flag and differs from klen. */
  return head[0] == klen && memcmp(head + 1, key, (size_t)klen) == 0;
}

static int valid_key(const char *key, int klen) { return key && klen >= 1 && klen <= NOSQLITE_MAX_KEY; }

int nosqlite_create(const char *path) {
  /* O_EXCL makes an existing file an error, so the unlink below can only hit the file created
     here. */
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return -1;
  int ok = write_at(fd, NOSQLITE_MAGIC, NOSQLITE_MAGIC_LEN, 0) == 0;
  if (close(fd) != 0) ok = 0;
  if (!ok) unlink(path);
  return ok ? 0 : -1;
}

/* Indexes every live record of the mapped file; -1 with the message of a short read. */
static int scan_records(nosqlite *db, const unsigned char *data, uint64_t size) {
  uint64_t pos = NOSQLITE_MAGIC_LEN;
  while (pos < size) {
    const uint64_t start = pos;
    const int erased = data[pos] & NOSQLITE_ERASED;
    const int klen = data[pos] & ~NOSQLITE_ERASED;
    ++pos;
    /* Each field is checked against the size before it is read, in 64 bits so that the sum can't
       wrap. One cut-off record fails the whole scan. */
    if (pos + (uint64_t)klen > size) {
      if (erased) {
        fprintf(stderr, "failed to read erased vlen\n");
      } else {
        fprintf(stderr, "failed to read key\n");
      }
      return -1;
    }
    const char *key = (const char *)data + pos;
    pos += (uint64_t)klen;
    if (pos + 2 > size) {
      fprintf(stderr, erased ? "failed to read erased vlen\n" : "failed to read vlen\n");
      return -1;
    }
    const unsigned vlen = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    if (pos + vlen > size) {
      fprintf(stderr, "failed to read value\n");
      return -1;
    }
    pos += vlen;
    /* Erased records are stepped over by their lengths, which stay intact, and records with an
       empty key are not indexed. */
    if (!erased && klen > 0 && index_record(db, key, klen, (uint32_t)start) != 0) return -1;
  }
  return 0;
}

nosqlite *nosqlite_open(const char *path, int nslot) {
  if (!path) return NULL;
  if (nslot <= 0) nslot = NOSQLITE_DEFAULT_SLOTS;
  int writable = 1;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  /* A file that exists but can't be opened for writing is tried again for reading; a missing one
     is not created. */
  if (fd < 0 && errno != ENOENT) {
    writable = 0;
    fd = open(path, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    fprintf(stderr, "failed to open: %s\n", path);
    return NULL;
  }
  struct stat st;
  nosqlite *db = NULL;
  /* Offsets are kept in 32 bits, so a larger file is refused. */
  int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size <= UINT32_MAX;
  /* Zeroed memory makes every slot empty, by the test in slot_empty. */
  if (ok) db = wtk_calloc(1, sizeof(*db) + (size_t)nslot * sizeof(nosqlite_node));
  if (!db) {
    close(fd);
    return NULL;
  }
  db->fd = fd;
  db->writable = writable;
  db->nslot = (unsigned)nslot;
  db->size = (uint64_t)st.st_size;
  void *map = db->size > 0 ? mmap(NULL, (size_t)db->size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  /* The size test stands before memcmp, which would otherwise read past a short file. */
  if (map == MAP_FAILED || db->size < NOSQLITE_MAGIC_LEN || memcmp(map, NOSQLITE_MAGIC, NOSQLITE_MAGIC_LEN) != 0) {
    fprintf(stderr, "invalid %s db: %s\n", NOSQLITE_MAGIC, path);
    ok = 0;
  } else {
    ok = scan_records(db, map, db->size) == 0;
  }
  /* The index keeps offsets, not pointers into the mapping, so it can go before the db is used. */
  if (map != MAP_FAILED) munmap(map, (size_t)db->size);
  if (!ok) {
    nosqlite_close(db);
    return NULL;
  }
  return db;
}

void nosqlite_close(nosqlite *db) {
  if (!db) return;
  while (db->chunks) {
    nosqlite_chunk *prev = db->chunks->prev;
    wtk_free(db->chunks);
    db->chunks = prev;
  }
  close(db->fd);
  wtk_free(db);
}

int nosqlite_is_writable(const nosqlite *db) { return db && db->writable; }

/* On entry *len is the room in buf, on success the value's length. For duplicates the earliest in
   the chain wins. */
int nosqlite_get(nosqlite *db, const char *key, unsigned char klen, char *buf, unsigned short *len) {
  if (!db || !len || !valid_key(key, klen)) return -1;
  nosqlite_node *n = slot_of(db, key, klen);
  if (slot_empty(n)) return -1;
  const uint32_t check = check_hash((const unsigned char *)key, klen);
  const unsigned short cap = *len;
  const int head = 1 + klen + 2;
  for (; n; n = n->next) {
    if (n->check != check) continue;
    /* One read takes the head and, mostly, the value with it. */
    unsigned char rec[512];
    /* With a key of 5 bytes and room for 1000, the head is 8 and the first read takes 512, so
       values up to 504 bytes need no second read. */
    const int want = head + cap < (int)sizeof rec ? head + cap : (int)sizeof rec;
    const int got = read_at(db->fd, rec, (size_t)want, n->offset);
    if (got < head) {
      fprintf(stderr, "failed to read klen or vlen while get\n");
      return -1;
    }
    if (rec[0] != klen || memcmp(rec + 1, key, klen) != 0) continue;
    const unsigned short vlen = (unsigned short)(rec[1 + klen] | (rec[2 + klen] << 8));
    const unsigned short take = vlen < cap ? vlen : cap;
    if (take > 0 && !buf) return -1;
    if (head + take <= got) {
      memcpy(buf, rec + head, take);
    } else if (take > 0 && read_at(db->fd, buf, take, (uint64_t)n->offset + (uint64_t)head) != take) {
      fprintf(stderr, "failed to read value while get\n");
      return -1;
    }
    /* buf then holds the first cap bytes, and *len is left as it was. */
    if (vlen > cap) return -2;
    *len = vlen;
    return 0;
  }
  return -1;
}

/* Marks the record erased in the file; -1 when the byte cannot be written. */
static int mark_erased(nosqlite *db, uint32_t offset, int klen) {
  const unsigned char b = (unsigned char)(klen | NOSQLITE_ERASED);
  if (write_at(db->fd, &b, 1, offset) == 0) return 0;
  fprintf(stderr, "failed to write\n");
  return -1;
}

int nosqlite_del(nosqlite *db, const char *key, unsigned char klen) {
  if (!db) return -1;
  if (!db->writable) {
    fprintf(stderr, "this db is readonly\n");
    return -1;
  }
  if (!valid_key(key, klen)) return -1;
  nosqlite_node *head = slot_of(db, key, klen);
  if (slot_empty(head)) return -1;
  const uint32_t check = check_hash((const unsigned char *)key, klen);
  int erased = 0;
  /* The nodes behind the head go first, so that whatever is later copied into the head is known
     not to match. The loop does not stop at the first hit, which clears duplicates too. */
  for (nosqlite_node **link = &head->next; *link;) {
    nosqlite_node *n = *link;
    if (n->check == check && record_matches(db, n->offset, key, klen) == 1) {
      /* The file is marked before the node is unlinked; if the write fails, the index still agrees
         with the file. */
      if (mark_erased(db, n->offset, klen) != 0) return -1;
      *link = n->next;
      free_node(db, n);
      ++erased;
    } else {
      link = &n->next;
    }
  }
  if (head->check == check && record_matches(db, head->offset, key, klen) == 1) {
    if (mark_erased(db, head->offset, klen) != 0) return -1;
    nosqlite_node *next = head->next;
    /* The head can't be unlinked, so its successor is copied over it and the successor's node
       freed. */
    if (next) {
      *head = *next;
      free_node(db, next);
    } else {
      head->check = 0;
      head->offset = 0;
    }
    ++erased;
  }
  return erased > 0 ? 0 : -1;
}

int nosqlite_set(nosqlite *db, const char *key, unsigned char klen, const char *value, unsigned short vlen) {
  if (!db) return -1;
  if (!db->writable) {
    fprintf(stderr, "this db is readonly\n");
    return -1;
  }
  if (!valid_key(key, klen) || (vlen > 0 && !value)) return -1;
  const size_t size = 1 + (size_t)klen + 2 + vlen;
  const uint64_t offset = db->size;
  /* Keeps the end of the file within 32 bits, so the offset of the next record still fits the
     index. */
  if (offset + size > UINT32_MAX) {
    fprintf(stderr, "failed to write\n");
    return -1;
  }
  unsigned char *rec = wtk_malloc(size);
  if (!rec) return -1;
  rec[0] = klen;
  memcpy(rec + 1, key, klen);
  rec[1 + klen] = (unsigned char)(vlen & 0xff);
  rec[2 + klen] = (unsigned char)(vlen >> 8);
  if (vlen > 0) memcpy(rec + 3 + klen, value, vlen);
  const int written = write_at(db->fd, rec, size, offset) == 0;
  wtk_free(rec);
  if (!written) {
    /* A partial record would end every later open: cut the file back to where it was. */
    if (ftruncate(db->fd, (off_t)offset) != 0) db->writable = 0;
    fprintf(stderr, "failed to write\n");
    return -1;
  }
  /* Moves only after a complete write, so a failed one is overwritten by the next. */
  db->size = offset + size;
  /* The old records go only once the new one is in the file. */
  nosqlite_del(db, key, klen);
  /* Indexed after the delete, which would otherwise find the new record under the same key and
     erase it as well. The delete's result is ignored because a new key has nothing to remove. */
  return index_record(db, key, klen, (uint32_t)offset);
}

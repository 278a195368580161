/* A key-value store in one file: records appended after a magic, an erase mark the only
 * rewrite, and an index of key to record offset built at open. */
#ifndef SONALO_NATIVE_TOOLKIT_NOSQLITE_H
#define SONALO_NATIVE_TOOLKIT_NOSQLITE_H

#ifdef __cplusplus
extern "C" {
#endif

#define NOSQLITE_MAGIC "nosqlite 0.1"
#define NOSQLITE_MAGIC_LEN 12
#define NOSQLITE_MAX_KEY 127

typedef struct nosqlite nosqlite;

/* A new store at path holding only the magic; -1 when the path exists or cannot be written. */
int nosqlite_create(const char *path);
/* The store, or NULL when the file is missing, not a store or damaged. A slot count of 0 or
 * less means 1000. The file stays open; it is writable when the file system allows. */
nosqlite *nosqlite_open(const char *path, int nslot);
void nosqlite_close(nosqlite *db);
int nosqlite_is_writable(const nosqlite *db);

/* 0: the value was copied and *len set to its size; -2: the value is longer than the
 * capacity *len, whose first bytes were copied (*len unchanged); -1: no such key or a read
 * error. */
int nosqlite_get(nosqlite *db, const char *key, unsigned char klen, char *buf, unsigned short *len);
/* Replaces the key's records by a new one at the end of the file: 0, or -1 for a read-only
 * store, a key of 0 or more than 127 bytes, or a failed write (the file is cut back). */
int nosqlite_set(nosqlite *db, const char *key, unsigned char klen, const char *value, unsigned short vlen);
/* Marks the key's records erased: 0 when one was, -1 when none matched or the store is
 * read-only. */
int nosqlite_del(nosqlite *db, const char *key, unsigned char klen);

#ifdef __cplusplus
}
#endif

#endif

/* The device identifier, derived from hardware serials and network addresses and kept in the
   file "udidinfo" of the data folder. */
#ifndef TRELV_SRC_EGN_TRV_UDID_H
#define TRELV_SRC_EGN_TRV_UDID_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct trv_hw {
  char udid[256];
  char mac[256];
  char biosid[256];
  char boardid[256];
  char cpuid[256];
  char diskid[256];
} trv_hw;

enum {
  TRV_UDID_NO_FOLDER = 1,   /* no data folder path, or it cannot be created */
  TRV_UDID_WRITE = 2,       /* the file cannot be written */
  TRV_UDID_CHANGED = 3,     /* the stored record does not match this computer */
  TRV_UDID_UNREADABLE = 4   /* the file is damaged and cannot be replaced */
};

/* The accepted identifier (cached per process); 0 or a TRV_UDID_* code with out empty. */
int trv_udid_get(char *out, size_t size);
/* Forgets the cached identifier. */
void trv_udid_reset_cache(void);

/* Reads this computer's record. */
void trv_udid_gather(trv_hw *hw);
/* Fills hw->udid from the other values. */
void trv_udid_derive(trv_hw *hw);
/* Decides between a stored and the current record: 0 and the stored udid, or TRV_UDID_CHANGED. */
int trv_udid_compare(const trv_hw *stored, const trv_hw *current, char *udid, size_t size);
/* The file bytes for a record (malloc'd) and their check. */
unsigned char *trv_udid_encode(const trv_hw *hw, size_t *len);
int trv_udid_decode(const unsigned char *data, size_t len, trv_hw *hw);

#ifdef __cplusplus
}
#endif

#endif

/* A pronunciation lexicon in a key-value file: words read on first use into a dictionary. */
#ifndef SONALO_NATIVE_ENGINE_WTK_NOSQLDICT_H
#define SONALO_NATIVE_ENGINE_WTK_NOSQLDICT_H

#include "nosqlite.h"
#include "wtk_dict.h"
#include "wtk_label.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_label *label;
  wtk_dict *dict; /* the words read so far */
  nosqlite *db;
  unsigned char share; /* WTK_SHARE_*: in state 2 the store is a shared one's; the cache stays own */
} wtk_nosqldict;

wtk_nosqldict *wtk_nosqldict_new(const char *path);
/* An own, empty cache over the store of another dictionary (share state 2). */
wtk_nosqldict *wtk_nosqldict_new_shared(wtk_nosqldict *src);
void wtk_nosqldict_delete(wtk_nosqldict *d);
/* Empties the cache; the next look-ups read the file again. */
int wtk_nosqldict_reset(wtk_nosqldict *d);
/* The word from the cache, else from the file (then cached); NULL when neither has it. */
wtk_dict_word *wtk_nosqldict_get_word(wtk_nosqldict *d, const char *data, int len);
/* Adds the word with these pronunciations to the cache only. */
wtk_dict_word *wtk_nosqldict_add_word(wtk_nosqldict *d, const char *data, int len, const char *text, int text_len);
wtk_dict *wtk_nosqldict_get_dict(wtk_nosqldict *d);

/* The word, created when absent, with the pronunciations of the text added. */
wtk_dict_word *wtk_dict_add_word_from_text(wtk_dict *d, const char *data, int len, const char *text, int text_len);

#ifdef __cplusplus
}
#endif

#endif

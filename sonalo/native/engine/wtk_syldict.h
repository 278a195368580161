/* Syllables of words: the syllabified pronunciation texts of the request, and the stress
 * scorer's dictionary from a word and its aligned phones to its syllables. */
#ifndef SONALO_NATIVE_ENGINE_WTK_SYLDICT_H
#define SONALO_NATIVE_ENGINE_WTK_SYLDICT_H

#include "wtk_alloc.h"
#include "wtk_container.h"
#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_SYL_MAX 32         /* syllables of one entry */
#define WTK_SYL_MAX_PHONES 128 /* phones of one entry */

typedef struct {
  wtk_string name; /* phones joined by "_" */
  int stress;
  wtk_string *phones;
  int nphone;
} wtk_syl;

typedef struct {
  wtk_string word;
  wtk_syl *syls;
  int nsyl;
  int nphone;
} wtk_syl_entry;

typedef struct {
  wtk_str_hash *hash; /* key: the word, then "-" and the name of every phone */
  int nslot;
} wtk_syldict;

wtk_syldict *wtk_syldict_new(int nslot);
void wtk_syldict_delete(wtk_syldict *d);
/* Empties the dictionary once it holds more than nslot / 10 entries. */
void wtk_syldict_reset(wtk_syldict *d);
/* Entries of the text ("word - 'ph ph - ph -" a line); the number added, or -1 out of memory.
   An entry already known is kept as it is. */
int wtk_syldict_feed(wtk_syldict *d, const char *text, int len);
wtk_syl_entry *wtk_syldict_find(wtk_syldict *d, const char *key, int len);
/* The key of a word and its phone names (contexts dropped), appended to buf. */
void wtk_syldict_key(wtk_strbuf *buf, const wtk_string *word, const wtk_string *const *phones, int n);

/* The syllables of one syllabified pronunciation ("-" ends a syllable; blanks, tabs and ","
   separate phones; "'" marks the stress) in the heap; -1 out of memory or past the limits. */
int wtk_syl_split(wtk_heap *heap, const char *text, int len, wtk_syl_entry *out);
/* The syllabified text of the pronunciation of word whose plain phone text equals phones, in
   prons (word text -> wtk_prongen_entry); NULL when none. *known is 0 when the word is absent. */
const wtk_string *wtk_syl_find_pron(wtk_str_hash *prons, const wtk_string *word, const char *phones, int len,
                                    int *known);

#ifdef __cplusplus
}
#endif

#endif

/* Pronunciations of reference words: given with the request, from the dictionaries, built from
 * a compound's parts or an e-mail-like spelling, or a placeholder marked as generated. */
#ifndef SONALO_NATIVE_REC_WTK_PRONGEN_H
#define SONALO_NATIVE_REC_WTK_PRONGEN_H

#include <cjson/cJSON.h>

#include "wtk_dict.h"
#include "wtk_nosqldict.h"
#include "wtk_txtparser.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_label *user_label;
  wtk_dict *user;     /* pronunciations given with the current request */
  wtk_dict *syllable; /* optional, not owned */
  wtk_label *simple_label;
  wtk_dict *simple;   /* optional dictionary file */
  wtk_nosqldict *db;  /* its cache also takes the generated words */
  wtk_dict *pinyin;   /* optional, not owned (Chinese) */
  unsigned has_user : 1;
  unsigned syllable_mode : 1;
  unsigned chinese : 1;
  /* WTK_SHARE_*: in state 2 the simple dictionary is a shared one's and the database an own cache
     over a shared store. */
  unsigned char share;
} wtk_prongen;

/* A word of the request dictionary, stored under the word's text. */
typedef struct {
  wtk_dict_word *word;
  wtk_string **prons; /* pronunciation texts */
  int nprons;
  int generated;
} wtk_prongen_entry;

wtk_prongen *wtk_prongen_new(const char *db_path, const char *dict_fn);
void wtk_prongen_delete(wtk_prongen *g);
void wtk_prongen_reset(wtk_prongen *g);
void wtk_prongen_set_syllable(wtk_prongen *g, int on);
int wtk_prongen_add_user_prons(wtk_prongen *g, const cJSON *phones);
int wtk_prongen_add_pinyin(wtk_prongen *g, wtk_txtparser_wrd **words, int n);
wtk_dict_word *wtk_prongen_get(wtk_prongen *g, int use_tts_pron, const char *text, int len, int *generated);
wtk_prongen_entry *wtk_prongen_add_entry(wtk_str_hash *dict, wtk_dict_word *w, int generated, wtk_prongen *g);
int wtk_prongen_has_at(const char *text, int len);
int wtk_fake_words_add_json(wtk_str_hash *dict, cJSON *obj);

#ifdef __cplusplus
}
#endif

#endif

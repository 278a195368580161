/* Pronunciation dictionary: words, their pronunciations and the phone table. */
#ifndef SONALO_NATIVE_REC_WTK_DICT_H
#define SONALO_NATIVE_REC_WTK_DICT_H

#include "wtk_label.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest alternative the parser takes; a longer one is refused. */
#define WTK_DICT_MAX_PHONES 256

typedef struct {
  wtk_string *name;
  int kind; /* 1 sil and fil, 2 sp, 0 others */
} wtk_dict_phone;

typedef struct wtk_dict_word wtk_dict_word;
typedef struct wtk_dict_pron wtk_dict_pron;
typedef struct wtk_dict_text wtk_dict_text;

struct wtk_dict_pron {
  wtk_dict_word *word;
  wtk_dict_pron *next;
  wtk_string *outsym;
  wtk_dict_phone **phones;
  int nphones;
  int index; /* 1-based place in the word's list */
  float prob; /* log probability */
};

struct wtk_dict_text {
  wtk_dict_text *next;
  wtk_string text;
};

struct wtk_dict_word {
  wtk_string *name;
  wtk_dict_pron *pron_list;
  wtk_dict_text *texts; /* source text of each parsed pronunciation, same order */
  int npron;
  void *aux;
};

typedef struct {
  wtk_label *label;
  wtk_heap *heap;
  wtk_str_hash *phone_hash;
  wtk_str_hash *word_hash;
  wtk_dict_word *null_word;
  wtk_dict_pron *null_pron;
  int npron;
  int nword;
  int nphone;
  unsigned use_sent : 1;
} wtk_dict;

extern const char *wtk_dict_phone_set[48];

wtk_dict *wtk_dict_new(wtk_label *label, int use_sent);
int wtk_dict_delete(wtk_dict *d);
int wtk_dict_reset(wtk_dict *d);
wtk_dict_word *wtk_dict_get_word(wtk_dict *d, wtk_string *name, int insert);
wtk_dict_word *wtk_dict_get_word_str(wtk_dict *d, const char *data, int len, int insert);
wtk_dict_word *wtk_dict_find_word(wtk_dict *d, const char *data, int len);
int wtk_dict_remove_word(wtk_dict *d, const char *data, int len);
wtk_dict_phone *wtk_dict_get_phone(wtk_dict *d, wtk_string *name, int insert);
wtk_dict_pron *wtk_dict_add_pron(wtk_heap *heap, wtk_dict *d, wtk_dict_word *w, wtk_string *outsym, wtk_string **phones,
                                 int n, float prob);
wtk_dict_word *wtk_dict_parse_prons(wtk_heap *heap, wtk_dict *d, wtk_dict_word *w, const char *text, int len);
wtk_dict_word *wtk_dict_add_prons(wtk_dict *d, wtk_dict_word *w, const char *text, int len);
wtk_dict_word *wtk_dict_add_fake_word(wtk_dict *d, const char *data, int len);
/* The word named data, with base's pronunciations (phones by name) when it has none yet. */
wtk_dict_word *wtk_dict_copy_word(wtk_dict *d, const wtk_dict_word *base, const char *data, int len);
/* Read function for wtk_source_loader_load: target is the dictionary. */
int wtk_dict_load(void *dict, wtk_source *s);
int wtk_dict_phones_check(wtk_dict_pron *pron);
int wtk_dict_word_remove_invalid_phones(wtk_dict_word *w);
void wtk_dict_print(wtk_dict *d);
void wtk_dict_pron_print(wtk_dict_pron *p);
void wtk_dict_word_print(wtk_dict_word *w);
void wtk_dict_word_print_file(wtk_dict_word *w, const char *path);

#ifdef __cplusplus
}
#endif

#endif

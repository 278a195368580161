/* Reference texts as word lists: normalised and as-written words, their punctuation and marks,
 * and the word sequence framed by silences. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_TXTPARSER_H
#define SONALO_NATIVE_TOOLKIT_WTK_TXTPARSER_H

#include "wtk_alloc.h"
#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_errno.h"
#include "wtk_source.h"
#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_TXTPARSER_ERR 30001

/* Marks byte */
#define WTK_TXTP_STRESS 0x01
#define WTK_TXTP_TONE 0x02
#define WTK_TXTP_SENSE_END 0x04
/* Flag byte: the marks given in the text, then what followed the word */
#define WTK_TXTP_GIVEN_S 0x01
#define WTK_TXTP_GIVEN_T 0x02
#define WTK_TXTP_GIVEN_G 0x04
#define WTK_TXTP_GIVEN_C 0x08
#define WTK_TXTP_PUNC 0x10
#define WTK_TXTP_HASH 0x20

typedef struct {
  int use_chn_tone;
  int def_chn_tone;
  char *extchar;
  char *schar;
  char *inchar;
  char *sep;
  char *note;
  char *abbrev_dict_fn;
  int use_utf8;
  wtk_str_hash *abbrevs;
  wtk_heap *abbrev_heap; /* keys of a loaded list */
  unsigned char share;   /* WTK_SHARE_*: in state 2 the abbreviations are a shared table */
} wtk_txtparser_cfg;

int wtk_txtparser_cfg_init(wtk_txtparser_cfg *cfg);
int wtk_txtparser_cfg_update_local(wtk_txtparser_cfg *cfg, wtk_cfg_section *section);
/* The abbreviation list through the loader when both are given, else the built-in table. */
int wtk_txtparser_cfg_update(wtk_txtparser_cfg *cfg, wtk_source_loader *loader);
int wtk_txtparser_cfg_clean(wtk_txtparser_cfg *cfg);
/* Read function for wtk_source_loader_load: target is the cfg. */
int wtk_txtparser_cfg_load_abbrev(void *cfg, wtk_source *s);

typedef struct {
  wtk_string text;
  char sep;          /* following punctuation, 0 for none */
  wtk_string sep2;   /* following multi-byte punctuation (character modes) */
  char note;         /* the mark letter being read */
  char chn_tone;     /* 0 for none */
  wtk_string lsym;   /* leading symbols (Chinese entry) */
  wtk_string rsym;   /* trailing symbols (Chinese entry) */
  wtk_string sense;  /* sense token (Chinese entry) */
  unsigned char marks;
  int liaison;
  unsigned char flags;
} wtk_txtparser_wrd;

typedef int (*wtk_txtparser_keep_f)(void *data, const char *word, int len);
typedef void (*wtk_txtparser_word_f)(void *data, wtk_strbuf *word);

typedef struct {
  wtk_txtparser_cfg *cfg;
  int own_cfg;
  wtk_errinfo *err;
  int state;
  int raw_open;
  wtk_heap *heap;
  wtk_heap *list_heap; /* the two word lists, kept over resets */
  wtk_strbuf *word;
  wtk_strbuf *raw;
  wtk_strbuf *out;
  wtk_txtparser_wrd *cur;
  wtk_txtparser_wrd *cur_raw;
  wtk_array *words;     /* of wtk_txtparser_wrd* */
  wtk_array *raw_words; /* of wtk_txtparser_wrd*, English entry */
  wtk_txtparser_keep_f keep;
  void *keep_data;
  wtk_txtparser_word_f word_hook;
  void *word_data;
  int index;
  wtk_strbuf *lsym;
  wtk_strbuf *rsym;
  wtk_strbuf *sense;
  int squote;
  int dquote;
} wtk_txtparser;

wtk_txtparser *wtk_txtparser_new(wtk_txtparser_cfg *cfg, wtk_errinfo *err);
wtk_txtparser *wtk_txtparser_new2(void);
void wtk_txtparser_delete(wtk_txtparser *p);
void wtk_txtparser_reset(wtk_txtparser *p);
int wtk_txtparser_parse(wtk_txtparser *p, const char *text, int len);
int wtk_txtparser_parse_chn(wtk_txtparser *p, const char *text, int len);
void wtk_txtparser_set_keep_hook(wtk_txtparser *p, wtk_txtparser_keep_f f, void *data);
void wtk_txtparser_set_word_hook(wtk_txtparser *p, wtk_txtparser_word_f f, void *data);
wtk_txtparser_wrd *wtk_txtparser_new_wrd(wtk_txtparser *p);
int wtk_txtparser_add_word(wtk_txtparser *p, const char *text, int len);
int wtk_txtparser_write_words(wtk_txtparser *p, wtk_strbuf *buf, int with_marks);
void wtk_txtparser_print(wtk_txtparser *p);
int wtk_txtparser_nwords(wtk_txtparser *p);
wtk_txtparser_wrd *wtk_txtparser_word_at(wtk_txtparser *p, int i);
wtk_txtparser_wrd *wtk_txtparser_raw_word_at(wtk_txtparser *p, int i);

#ifdef __cplusplus
}
#endif

#endif

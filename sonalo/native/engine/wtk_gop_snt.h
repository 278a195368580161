/* Alignment results of the competitor scheme: sentence, word and phone records with kinds,
 * GOP values and 0-100 scores, and their forced-alignment text. */
#ifndef SONALO_NATIVE_ENGINE_WTK_GOP_SNT_H
#define SONALO_NATIVE_ENGINE_WTK_GOP_SNT_H

#include "wtk_gop_score.h"
#include "wtk_rec.h"
#include "wtk_txtparser.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { WTK_GOP_NORM = 0, WTK_GOP_DEL, WTK_GOP_INS, WTK_GOP_SUB, WTK_GOP_RB };

/* Phone flags */
#define WTK_GOP_PHN_SKIP 0x01
#define WTK_GOP_PHN_FIL 0x02
#define WTK_GOP_PHN_MATCHED 0x04
/* Word flags */
#define WTK_GOP_WRD_SIL 0x01
#define WTK_GOP_WRD_FIL 0x02
#define WTK_GOP_WRD_STRESS 0x04
#define WTK_GOP_WRD_SENSE 0x08
#define WTK_GOP_WRD_MATCHED 0x10
#define WTK_GOP_WRD_REPEATED 0x20
#define WTK_GOP_WRD_LONG_PAUSE 0x40

typedef struct {
  wtk_string name;
  double start, duration; /* 100 ns */
  double score;           /* log likelihood of the aligned phone; the loop scheme's GOP */
  double raw;             /* loop scheme: loop likelihood less the phone's own, at least 0 */
  double gop;             /* -10 for a phone of a missing word */
  double gop_score;
  int syl; /* the phone's syllable in its word's list */
  unsigned flags;
  int valid;
  float lang[3]; /* by WTK_GOP_LANG_EN, _CN, _NA; WTK_LOG_ZERO when not computed */
  int err;        /* mispronounced (letter errors) */
  wtk_string phid; /* letter positions, "1_2"; empty when none */
} wtk_gop_phn;

/* A syllable of a word: its phones joined by "_" and their mean scores. */
typedef struct {
  wtk_string text;
  int nphone;
  double score, gop;
  double start; /* 100 ns */
} wtk_gop_syl;

typedef struct {
  wtk_txtparser_wrd *ref;
  wtk_string name;
  wtk_gop_phn *phones;
  int nphone;
  int kind;
  double start, end, duration;
  double gop, score, raw_gop, raw_score;
  unsigned flags;
  int nsyl;
  wtk_gop_syl *syls;
  int nsyls;
  double expected; /* frames */
  float fly;
  int liaison; /* liaison mark of a group's first word */
  unsigned char realised; /* as spoken: WTK_TXTP_STRESS, _TONE, _SENSE_END (followed by a pause) */
} wtk_gop_wrd;

typedef struct {
  wtk_gop_wrd *words;
  int nword;
  int count;      /* matched or missing reference words */
  int recognised; /* matched, inserted or substituted path words */
  double frame_period;
  double start, end, duration;
  double gop, mapped, score;
  double phn_mean;
  wtk_heap *heap; /* of the records; the evaluators' additions go here too */
  float fluency;
  int pauses;
  int speed; /* 0 slow, 1 normal, 2 fast */
  float overall, accuracy, integrity; /* 0-100, from the word scores */
  float rhythm, sense, stress, tone;
  unsigned forced_out : 2;
} wtk_gop_snt;

typedef struct {
  wtk_heap *heap;
  wtk_hmmset *set;
  wtk_vector **frames;
  int nframe;
  wtk_gop_replace *replace;
  wtk_gop_map_table *map;
  wtk_dict *dict; /* pronunciations of missing words */
  int type_thres;
  double frame_dur; /* seconds */
  int choice;       /* the choice result's validity rule */
  int lang;         /* language likelihoods of the phones (sentence and paragraph results) */
  /* loop scheme */
  const wtk_gop_cfg *gop;
  int use_fa_cutoff;
  double fa_cutoff;
  int use_phone_hack;
  double phone_fa_cutoff;
  double coverage; /* 1 without a loop aligner */
} wtk_gop_ctx;

/* The reference words of parser against the aligner path (null: nothing was said). */
wtk_gop_snt *wtk_gop_snt_new_competitor(wtk_gop_ctx *c, wtk_txtparser *parser, wtk_transcription *path);
/* The loop scheme: phones judged against the phone loop's path over the same span. */
wtk_gop_snt *wtk_gop_snt_build(wtk_gop_ctx *c, wtk_txtparser *parser, wtk_transcription *path, wtk_transcription *phn);
/* The competitor scheme's result split at the reference's sentence ends. */
/* Whether a reference word ends a sentence: its "#" mark when any word of the text carries one
   (hash_kind), else punctuation that ends a sentence, or being the last word. */
int wtk_gop_ends_sentence(const wtk_txtparser_wrd *w, int hash_kind, int last);
wtk_gop_snt **wtk_gop_para_new(wtk_gop_ctx *c, wtk_txtparser *parser, wtk_transcription *path, int *nsnt);
/* One result per alternative (words numbered "_k" on the path), null for one not spoken. */
wtk_gop_snt **wtk_gop_choice_new(wtk_gop_ctx *c, wtk_txtparser **alts, int n, wtk_transcription *path);
/* A word name of an alternative's result without its number "_k" (digits after a last "_"). */
wtk_string wtk_gop_base_name(const wtk_string *name);
wtk_gop_wrd *wtk_gop_snt_get_word(wtk_gop_snt *s, int i);
/* Words that are not silences or fillers and are matched or missing. */
int wtk_gop_snt_count_scored(wtk_gop_snt *s);
const char *wtk_gop_kind_name(int kind);
/* A silence or filler word's name ("sil", "_sil_", "_silv_", "fil", "_fil_", ...). */
int wtk_gop_is_pause_word(const wtk_string *s);
/* A word record named text, one syllable more than its "_" marks. */
wtk_gop_wrd *wtk_gop_wrd_new_from_text(wtk_heap *heap, const char *text, int len);

/* Values kept per pronunciation of a word: table entries chained per word name. */
typedef struct wtk_gop_pron_values {
  struct wtk_gop_pron_values *next;
  wtk_string *phones;
  int nphone;
  void *values;
} wtk_gop_pron_values;
#define WTK_GOP_MAX_PRON_VALUES 3
/* The values of the pronunciations of w's name (a table of wtk_gop_pron_values chains) equal to
   w's phones without silences, at most max (up to WTK_GOP_MAX_PRON_VALUES) in out; the number. */
int wtk_gop_wrd_find_pron_values(wtk_str_hash *table, const wtk_gop_wrd *w, void **out, int max);
/* The forced-alignment text of the sentences, appended to buf. */
int wtk_gop_snt_write_mlf(wtk_gop_snt **snts, int n, wtk_strbuf *buf);

#ifdef __cplusplus
}
#endif

#endif

/* Word lattices of reference sentences and answer choices, with silence and filler loops, word
 * and sentence skips. */
#ifndef SONALO_NATIVE_REC_WTK_SNT_LAT_H
#define SONALO_NATIVE_REC_WTK_SNT_LAT_H

#include "wtk_cfg.h"
#include "wtk_lat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Word texts of this many bytes or more are refused. */
#define WTK_SNT_LAT_MAX_WORD 256

typedef struct {
  double del_penalty;
  double rb_penalty;
  double fil_penalty;
  double snt_del_penalty;
  double snt_rb_penalty;
  int MaxRbSent;
  int MaxDelInSent;
  int MaxRBInSent;
  int n_del_jump_num;
  int n_pocket_num;
} wtk_snt_lat_cfg;

int wtk_snt_lat_cfg_init(wtk_snt_lat_cfg *cfg);
int wtk_snt_lat_cfg_update_local(wtk_snt_lat_cfg *cfg, wtk_cfg_section *section);

typedef void *(*wtk_snt_lat_find_f)(void *data, const char *word, int len);

/* Node words: find for every name, get for the numbered names of choice lattices (find when null).
   A name neither knows leaves a null node. */
typedef struct {
  wtk_snt_lat_find_f find;
  wtk_snt_lat_find_f get;
  void *data;
} wtk_snt_lat_dict;

typedef struct {
  wtk_string text;
  int snt_end;
} wtk_snt_lat_wrd;

typedef struct {
  wtk_string *words;
  int n;
} wtk_snt_lat_alt;

/* The lattice record comes from heap, its nodes and arcs from the C heap (wtk_lat_clean frees
   them). Null on failure. */
wtk_lat *wtk_snt_lat_new(wtk_snt_lat_dict *dict, wtk_snt_lat_wrd *words, int n, wtk_heap *heap, double del_penalty,
                         double snt_del_penalty, double fil_penalty, int n_pocket_num);
wtk_lat *wtk_snt_lat_new_choice(wtk_snt_lat_dict *dict, wtk_snt_lat_alt *alts, int n, wtk_heap *heap, double del_penalty,
                                double fil_penalty, double rb_penalty, double snt_del_penalty, double snt_rb_penalty);

int wtk_snt_lat_count_sentences(wtk_snt_lat_wrd *words, int n);
/* First and last index and word count of sentence k; -1 when there is no such sentence. */
int wtk_snt_lat_sentence(wtk_snt_lat_wrd *words, int n, int k, int *first, int *last, int *count);

#ifdef __cplusplus
}
#endif

#endif

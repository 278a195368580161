/*
 * Gives each evaluated word its list of syllables and averages the phone scores over them. For a
 * word, the unskipped phones are written as plain text, the pronunciation with that same text
 * supplies the syllable breaks, and the phones are numbered by syllable in its order. Scoring is a
 * second pass over the sentence that reads those numbers. The settings go through init, the local
 * update, the load of an optional threshold file and clean.
 */
#include "wtk_syllable.h"

#include <string.h>

#include "wtk_syldict.h"

#define SYL_THRES_SLOTS 50

static const wtk_cfg_key kKeys[] = {
    WTK_CFG_KEY(wtk_syllable_cfg, sylthreshold_fn, WTK_KEY_STR, NULL),
};

int wtk_syllable_cfg_init(wtk_syllable_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kKeys, 1);
  return 0;
}

int wtk_syllable_cfg_update_local(wtk_syllable_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kKeys, 1, section);
  return 0;
}

/* "#thres", an integer and a float, then the phone table. */
static int load_thres(void *data, wtk_source *s) {
  /* The length is tested before the bytes, so "#thres1" or a shorter token is refused. The token
     buffer is freed before the numbers are read, which leaves the later error paths nothing to
     release. */
  wtk_syllable_cfg *cfg = data;
  wtk_strbuf *tok = wtk_strbuf_new(16, 1);
  if (!tok) return -1;
  int ret = wtk_source_read_string(s, tok);
  if (ret == 0 && !(tok->pos == 6 && memcmp(tok->data, "#thres", 6) == 0)) ret = -1;
  wtk_strbuf_delete(tok);
  if (ret == 0) ret = wtk_source_read_int(s, &cfg->thres_n, 1, 0);
  if (ret == 0) ret = wtk_source_read_float(s, &cfg->thres_v, 1, 0);
  if (ret != 0) {
    wtk_debug("read #thres failed.\n");
    return -1;
  }
  return wtk_phn_table_load(cfg->thres, s);
}

/* Without a file name this succeeds and thres stays NULL from init. When the load fails the new
   table stays in cfg, so clean must still be called. */
int wtk_syllable_cfg_update(wtk_syllable_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->sylthreshold_fn) return 0;
  if (!(cfg->thres = wtk_phn_table_new(SYL_THRES_SLOTS, 1))) return -1;
  return wtk_source_loader_load(loader, cfg, load_thres, cfg->sylthreshold_fn);
}

int wtk_syllable_cfg_clean(wtk_syllable_cfg *cfg) {
  wtk_phn_table_delete(cfg->thres);
  cfg->thres = NULL;
  return 0;
}

int wtk_syl_is_word(const wtk_gop_wrd *w) {
  return !(w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL)) && (w->kind == WTK_GOP_NORM || w->kind == WTK_GOP_DEL);
}

/* The text must equal the plain phone text of a pronunciation exactly, so a blank goes only
   between phones: three phones of which the second is skipped give "a c" and the result 2. */
int wtk_syl_phone_text(const wtk_gop_wrd *w, wtk_strbuf *buf) {
  int n = 0;
  wtk_strbuf_reset(buf);
  for (int k = 0; k < w->nphone; ++k) {
    if (w->phones[k].flags & WTK_GOP_PHN_SKIP) continue;
    const wtk_string b = wtk_phn_base(&w->phones[k].name);
    if (n++) wtk_strbuf_push_c(buf, ' ');
    wtk_strbuf_push(buf, b.data, b.len);
  }
  return n;
}

/* The syllables of pron appended to w's list, its aligned phones numbered. */
static int add_syllables(wtk_heap *heap, wtk_gop_wrd *w, const wtk_string *pron) {
  wtk_syl_entry e;
  if (wtk_syl_split(heap, pron->data, pron->len, &e) != 0) return -1;
  if (e.nsyl == 0) return 0;
  wtk_gop_syl *syls = wtk_heap_zalloc(heap, sizeof(*syls) * (size_t)(w->nsyls + e.nsyl));
  if (!syls) return -1;
  if (w->nsyls) memcpy(syls, w->syls, sizeof(*syls) * (size_t)w->nsyls);
  /* Phones start at -1, and skipped ones keep it. With syllables of 2 and 1 phones and the aligned
     phones a, skipped, b, c, the numbers become 0, -1, 0, 1. */
  for (int k = 0; k < w->nphone; ++k) w->phones[k].syl = -1;
  int k = 0;
  for (int i = 0; i < e.nsyl; ++i) {
    wtk_gop_syl *y = &syls[w->nsyls + i];
    y->text = e.syls[i].name;
    for (int j = 0; j < e.syls[i].nphone; ++j) {
      while (k < w->nphone && (w->phones[k].flags & WTK_GOP_PHN_SKIP)) ++k;
      /* The bound covers a pronunciation with more phones than the word has left. */
      if (k < w->nphone) w->phones[k++].syl = w->nsyls + i;
    }
  }
  w->syls = syls;
  w->nsyls += e.nsyl;
  return 0;
}

static void score_syllables(wtk_gop_wrd *w) {
  for (int i = 0; i < w->nsyls; ++i) {
    wtk_gop_syl *y = &w->syls[i];
    double score = 0, gop = 0;
    int n = 0;
    for (int k = 0; k < w->nphone; ++k) {
      const wtk_gop_phn *ph = &w->phones[k];
      if ((ph->flags & WTK_GOP_PHN_SKIP) || ph->syl != i) continue;
      if (n++ == 0) y->start = ph->start;
      score += ph->gop_score;
      gop += ph->gop;
    }
    y->nphone = n;
    /* A syllable that received no phone scores 0 with a gop of -10, which also avoids a division
       by zero. */
    y->score = n ? score / n : 0;
    y->gop = n ? gop / n : -10;
  }
}

int wtk_syllable_process(wtk_syllable_cfg *cfg, wtk_gop_snt *s, wtk_str_hash *prons) {
  (void)cfg;
  if (!s || !s->heap) return -1;
  wtk_strbuf *buf = wtk_strbuf_new(64, 1);
  if (!buf) return -1;
  int ret = 0;
  for (int i = 0; i < s->nword && ret == 0; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (!wtk_syl_is_word(w)) continue;
    wtk_syl_phone_text(w, buf);
    int known = 0;
    const wtk_string *pron = wtk_syl_find_pron(prons, &w->name, buf->data, buf->pos, &known);
    /* An absent word fails the whole call. A known word without a matching pronunciation is no
       error and merely gets no syllables here. */
    if (!known) {
      wtk_debug("%.*s not in the pronunciation table.\n", w->name.len, w->name.data);
      ret = -1;
    } else if (pron) {
      ret = add_syllables(s->heap, w, pron);
    }
  }
  wtk_strbuf_delete(buf);
  if (ret != 0) return ret;
  for (int i = 0; i < s->nword; ++i)
    if (wtk_syl_is_word(&s->words[i])) score_syllables(&s->words[i]);
  return 0;
}

/*
 * Turns aligned words and phones into the JSON fields that the evaluators share, and decides which
 * aligned entries count as words at all. The adders return 0 or -1, so callers chain them with ||
 * and stop at the first failure. Evaluators build their keys in an object of their own and pass it
 * to wtk_post_finish, which either moves everything into the engine's result or discards it.
 * Scores come in two forms: raw ones, to which rateScale is still applied when reported, and kept
 * ones, which went through wtk_post_keep before.
 */
#include "wtk_post_detail.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "wtk_pps.h"
#include "wtk_prongen.h"
#include "wtk_score.h"

/* The strings carry a length, so it is compared first; "spa" does not match "sp", and letter case
   matters. */
static int is_text(const wtk_string *s, const char *t) {
  const int n = (int)strlen(t);
  return s->len == n && memcmp(s->data, t, (size_t)n) == 0;
}

int wtk_post_is_sil(const wtk_gop_wrd *w) {
  static const char *const kSil[] = {"sp", "sil", "_sil_", "_silv_", "!SENT_START", "!SENT_END", "<s>", "</s>"};
  if (w->flags & WTK_GOP_WRD_SIL) return 1;
  for (size_t i = 0; i < sizeof(kSil) / sizeof(kSil[0]); ++i)
    if (is_text(&w->name, kSil[i])) return 1;
  return 0;
}

int wtk_post_is_filler(const wtk_gop_wrd *w) {
  return (w->flags & WTK_GOP_WRD_FIL) || is_text(&w->name, "_fil_") || is_text(&w->name, "_filv_");
}

int wtk_post_is_word(const wtk_gop_wrd *w, unsigned kinds) {
  if (wtk_post_is_sil(w) || wtk_post_is_filler(w)) return 0;
  /* The range check comes before the shift, because shifting by a negative or too large count is
     undefined; the masks have bits for kinds 0 to 7. */
  return w->kind >= 0 && w->kind < 8 && (kinds & WTK_POST_DP(w->kind));
}

const wtk_txtparser_wrd *wtk_post_ref_word(wtk_txtparser *parser, int k) {
  /* An index past the last reference word is allowed and gives NULL, so callers can count k upward
     without checking it. */
  if (!parser || k < 0 || k >= wtk_txtparser_nwords(parser)) return NULL;
  const wtk_txtparser_wrd *r = wtk_txtparser_raw_word_at(parser, k);
  return r ? r : wtk_txtparser_word_at(parser, k);
}

wtk_txtparser *wtk_post_ref_parser(const wtk_engsnt_param *param) {
  const wtk_pps_ref *r = param ? param->reference : NULL;
  return r ? r->parser : NULL;
}

wtk_str_hash *wtk_post_ref_prons(const wtk_engsnt_param *param) {
  const wtk_pps_ref *r = param ? param->reference : NULL;
  return r ? r->prons : NULL;
}

/* Trims punctuation around the written word: for a written "(Hello)," and an aligned "hello" the
   match starts at H and takes 5 characters, giving "Hello". The result points into one of the two
   texts and is not a copy, so it lives no longer than they do and has no terminator of its own. */
wtk_string wtk_post_word_char(const wtk_string *written, const wtk_string *aligned, int symbol) {
  if (!written || !written->data || written->len <= 0) return *aligned;
  if (symbol || aligned->len <= 0) return *written;
  const int first = tolower((unsigned char)aligned->data[0]);
  for (int i = 0; i < written->len; ++i) {
    if (tolower((unsigned char)written->data[i]) != first) continue;
    const int rest = written->len - i;
    /* The length is limited to what is left of the written text, since the aligned word can be
       longer than that. */
    wtk_string s = {written->data + i, aligned->len < rest ? aligned->len : rest};
    return s;
  }
  /* No letter in common: the written text as it stands. */
  return *written;
}

int wtk_post_fake_pron(const wtk_engsnt_param *param, const char *text, int len) {
  const wtk_pps_ref *r = param ? param->reference : NULL;
  if (!r || !r->prons) return 0;
  const wtk_prongen_entry *e = wtk_str_hash_find(r->prons, text, len);
  return e ? e->generated : 1;
}

double wtk_post_word_end(const wtk_gop_wrd *w) {
  /* Searching from the back passes over trailing pauses, so a word's end does not include the
     silence after it. */
  for (int i = w->nphone - 1; i >= 0; --i) {
    const wtk_gop_phn *p = &w->phones[i];
    if (!(p->flags & WTK_GOP_PHN_SKIP) && !is_text(&p->name, "sp")) return p->start + p->duration;
  }
  return 0;
}

int wtk_post_add_text(cJSON *o, const char *key, const char *s, int len) {
  char small[128];
  /* cJSON wants a terminated string, so the text is copied first: up to 127 characters fit the
     stack buffer with their terminator, longer ones go to the heap. */
  char *buf = len < (int)sizeof(small) ? small : malloc((size_t)len + 1);
  if (!buf) return -1;
  if (len > 0) memcpy(buf, s, (size_t)len);
  buf[len > 0 ? len : 0] = '\0';
  const int ret = cJSON_AddStringToObject(o, key, buf) ? 0 : -1;
  if (buf != small) free(buf);
  return ret;
}

int wtk_post_add_number(cJSON *o, const char *key, double v) {
  return cJSON_AddNumberToObject(o, key, v) ? 0 : -1;
}

int wtk_post_add_char(cJSON *o, const wtk_engsnt_param *param, const wtk_txtparser_wrd *written, const wtk_gop_wrd *w) {
  const wtk_string c = wtk_post_word_char(written ? &written->text : NULL, &w->name, param->symbol);
  return wtk_post_add_text(o, "char", c.data, c.len);
}

int wtk_post_add_fake_pron(cJSON *o, const wtk_engsnt_param *param, const wtk_gop_wrd *w) {
  const int n = wtk_post_fake_pron(param, w->name.data, w->name.len);
  return n ? wtk_post_add_number(o, "fake_pron", n) : 0;
}

int wtk_post_add_dp_type(cJSON *o, const wtk_gop_wrd *w) {
  /* The "del" kind takes precedence when the repeated flag is set as well. */
  if (w->kind == WTK_GOP_DEL) return wtk_post_add_number(o, "dp_type", 1);
  if (w->flags & WTK_GOP_WRD_REPEATED) return wtk_post_add_number(o, "dp_type", 2);
  return 0;
}

int wtk_post_add_is_pause(cJSON *o, const wtk_gop_wrd *w) {
  return (w->flags & WTK_GOP_WRD_LONG_PAUSE) ? wtk_post_add_number(o, "is_pause", 1) : 0;
}

int wtk_post_add_times(cJSON *o, const wtk_gop_wrd *w) {
  const long start = wtk_score_ms(w->start);
  const double e = wtk_post_word_end(w);
  const long end = e > 0 ? wtk_score_ms(e) : 0;
  /* The duration is taken from the converted milliseconds, so the three fields agree with each
     other. A word without a counted phone has end 0 and therefore dur 0. */
  const long dur = end - start > 0 ? end - start : 0;
  if (wtk_post_add_number(o, "start", (double)start) || wtk_post_add_number(o, "end", (double)end)) return -1;
  return wtk_post_add_number(o, "dur", (double)dur);
}

int wtk_post_add_score_int(cJSON *o, const wtk_engsnt_param *param, float s) {
  return wtk_post_add_number(o, "score", wtk_score_report_int(s, param->rateScale, param->rank, param->precision));
}

int wtk_post_add_phones(cJSON *o, const wtk_engsnt_param *param, const wtk_gop_wrd *w) {
  cJSON *a = cJSON_AddArrayToObject(o, "phone");
  if (!a) return -1;
  for (int i = 0; i < w->nphone; ++i) {
    const wtk_gop_phn *p = &w->phones[i];
    if (p->flags & WTK_GOP_PHN_SKIP) continue;
    cJSON *ph = cJSON_CreateObject();
    if (!ph) return -1;
    /* Attached before it is filled, so that on a later failure it is freed together with the
       caller's tree. */
    cJSON_AddItemToArray(a, ph);
    if (wtk_post_add_text(ph, "char", p->name.data, p->name.len)) return -1;
    if (param->phdet && (wtk_post_add_text(ph, "phid", p->phid.data, p->phid.len) ||
                         wtk_post_add_number(ph, "pherr", p->err ? 1 : 0)))
      return -1;
    if (wtk_post_add_score_int(ph, param, (float)p->gop_score)) return -1;
  }
  return 0;
}

float wtk_post_keep(const wtk_engsnt_param *param, float v) {
  /* A NaN would fail every comparison, so values that are not finite are replaced before the
     clamp. */
  return isfinite(v) ? wtk_score_clamp(v, param->rateScale, 0, 100) : 0;
}

int wtk_post_add_kept(cJSON *o, const char *key, const wtk_engsnt_param *param, float kept) {
  /* The scale is 1 because wtk_post_keep has applied rateScale already; passing it again would
     count it twice. */
  return wtk_post_add_number(o, key, wtk_score_report(kept, 1, param->rank, param->precision));
}

int wtk_post_add_reported(cJSON *o, const char *key, const wtk_engsnt_param *param, float s) {
  return wtk_post_add_number(o, key, wtk_score_report(s, param->rateScale, param->rank, param->precision));
}

int wtk_post_add_fluency(cJSON *o, const wtk_engsnt_param *param, const wtk_gop_snt *s) {
  cJSON *f = cJSON_AddObjectToObject(o, "fluency");
  if (!f) return -1;
  if (wtk_post_add_reported(f, "overall", param, s ? s->fluency : 0)) return -1;
  if (wtk_post_add_number(f, "pause", s ? s->pauses : 0)) return -1;
  return wtk_post_add_number(f, "speed", s ? s->speed : 0);
}

int wtk_post_finish(const wtk_engsnt_param *param, cJSON *keys, int ret) {
  if (ret == 0) {
    cJSON *it;
    /* With ret 0, keys must not be NULL. Each pass takes off the first child, which keeps the
       order of the keys. The name is taken out of the item beforehand, because
       cJSON_AddItemToObject stores its own copy and frees the item's old name; so the text passed
       in stays valid during the call and is freed once afterwards. */
    while ((it = keys->child)) {
      cJSON_DetachItemViaPointer(keys, it);
      char *name = it->string;
      it->string = NULL;
      cJSON_AddItemToObject(param->result, name, it);
      cJSON_free(name);
    }
  }
  cJSON_Delete(keys);
  return ret;
}

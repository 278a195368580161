/* What every English evaluator writes the same way: which entries are words, and the fields of a
   word detail ("char", "fake_pron", times, "dp_type", phone lists). */
#ifndef SONALO_NATIVE_ENGINE_WTK_POST_DETAIL_H
#define SONALO_NATIVE_ENGINE_WTK_POST_DETAIL_H

#include <cjson/cJSON.h>

#include "wtk_engsnt.h"
#include "wtk_gop_snt.h"
#include "wtk_txtparser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* dp types a selection admits, as bits */
#define WTK_POST_DP(kind) (1u << (kind))
#define WTK_POST_DP_NORM_DEL (WTK_POST_DP(WTK_GOP_NORM) | WTK_POST_DP(WTK_GOP_DEL))
#define WTK_POST_DP_NORM_DEL_SUB (WTK_POST_DP_NORM_DEL | WTK_POST_DP(WTK_GOP_SUB))
#define WTK_POST_DP_ANY 0xffu

/* A silence entry: the flag, or a silence text ("sp", "sil", "_sil_", "_silv_", "<s>", ...). */
int wtk_post_is_sil(const wtk_gop_wrd *w);
/* A filler: the flag, or "_fil_" / "_filv_". */
int wtk_post_is_filler(const wtk_gop_wrd *w);
/* A word of the scores and details: no silence entry, no filler, its dp type among kinds. */
int wtk_post_is_word(const wtk_gop_wrd *w, unsigned kinds);

/* The written form of reference word k (the normalised one when none was kept); NULL past the end. */
const wtk_txtparser_wrd *wtk_post_ref_word(wtk_txtparser *parser, int k);
/* The request's reference parser, or NULL. */
wtk_txtparser *wtk_post_ref_parser(const wtk_engsnt_param *param);
/* The request dictionary (word text -> wtk_prongen_entry), or NULL. */
wtk_str_hash *wtk_post_ref_prons(const wtk_engsnt_param *param);

/* "char": with symbol the written text whole; otherwise, from its first character whose lower case
   is the aligned word's first letter, as many characters as the aligned word has. written may be
   NULL (the aligned text is used). */
wtk_string wtk_post_word_char(const wtk_string *written, const wtk_string *aligned, int symbol);
/* The generated-pronunciation count of a word: the table's count, 1 for a word not in it; 0 without
   a table. */
int wtk_post_fake_pron(const wtk_engsnt_param *param, const char *text, int len);
/* End of the word's last phone that is neither skipped nor "sp" (100 ns); 0 when there is none. */
double wtk_post_word_end(const wtk_gop_wrd *w);

/* Adders: 0, or -1 when out of memory. */
int wtk_post_add_text(cJSON *o, const char *key, const char *s, int len);
int wtk_post_add_number(cJSON *o, const char *key, double v);
/* "char" of the aligned word w against its written reference word (may be NULL). */
int wtk_post_add_char(cJSON *o, const wtk_engsnt_param *param, const wtk_txtparser_wrd *written, const wtk_gop_wrd *w);
/* "fake_pron" when the count is not 0. */
int wtk_post_add_fake_pron(cJSON *o, const wtk_engsnt_param *param, const wtk_gop_wrd *w);
/* "dp_type": 1 for a "del" word, 2 for a word an inserted word repeats; nothing otherwise. */
int wtk_post_add_dp_type(cJSON *o, const wtk_gop_wrd *w);
/* "is_pause" 1 with the long-pause mark. */
int wtk_post_add_is_pause(cJSON *o, const wtk_gop_wrd *w);
/* "start", "end" and "dur" in ms; dur 0 when negative. */
int wtk_post_add_times(cJSON *o, const wtk_gop_wrd *w);
/* "score" as the reported integer of s. */
int wtk_post_add_score_int(cJSON *o, const wtk_engsnt_param *param, float s);
/* "phone": {"char", "phid" and "pherr" with request phdet, "score"} per phone without skip flag. */
int wtk_post_add_phones(cJSON *o, const wtk_engsnt_param *param, const wtk_gop_wrd *w);

/* A kept score: clamped by rateScale, 0 when not finite. */
float wtk_post_keep(const wtk_engsnt_param *param, float v);
/* A kept score as reported (rank and precision, no further rateScale). */
int wtk_post_add_kept(cJSON *o, const char *key, const wtk_engsnt_param *param, float kept);
/* A score as reported (rateScale clamp, rank and precision). */
int wtk_post_add_reported(cJSON *o, const char *key, const wtk_engsnt_param *param, float s);
/* "fluency": {"overall", "pause", "speed"} of the sentence (zeros without one). */
int wtk_post_add_fluency(cJSON *o, const wtk_engsnt_param *param, const wtk_gop_snt *s);
/* The keys built aside are moved into the engine's result only when all were made (ret 0); ret. */
int wtk_post_finish(const wtk_engsnt_param *param, cJSON *keys, int ret);

#ifdef __cplusplus
}
#endif

#endif

/* Request preparation: the request's parameters into the engine context, the reference texts
   the core type needs, and a pronunciation for every reference word. */
#ifndef SONALO_NATIVE_ENGINE_WTK_PPS_H
#define SONALO_NATIVE_ENGINE_WTK_PPS_H

#include "wtk_alloc.h"
#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_dict.h"
#include "wtk_engsnt.h"
#include "wtk_errno.h"
#include "wtk_label.h"
#include "wtk_prongen.h"
#include "wtk_source.h"
#include "wtk_str.h"
#include "wtk_txtparser.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_PPS_ENOTEXT 30004
#define WTK_PPS_ENOJSON 30005
#define WTK_PPS_EBUILTIN 50003

typedef struct {
  wtk_txtparser_cfg txtparser;
  char *wrd_dict_db_fn;
  char *simple_dict_fn; /* set by the engine cfg, no key */
  int use_tts_pron;
  int tts_flag; /* always 1 */
  char *syllable_dict_fn;
  char *py_dict_fn;
  void *share; /* the engine's shared resources, borrowed */
  wtk_label *syllable_label;
  wtk_dict *syllable;
  wtk_label *py_label;
  wtk_dict *py;
} wtk_pps_cfg;

typedef struct {
  wtk_strbuf *text;
  wtk_txtparser *parser;
  wtk_array *lm;      /* of wtk_txtparser* */
  wtk_array *answers; /* of double */
  wtk_dyn_array *pos; /* key phrases: never filled by a request */
  wtk_dyn_array *neg;
  int nkeyword;
  wtk_string view;    /* the text as given out by ref_text */
  wtk_str_hash *prons; /* the request dictionary: word text -> wtk_prongen_entry */
} wtk_pps_ref;

typedef struct {
  wtk_pps_cfg *cfg;
  wtk_errinfo *errs;
  wtk_heap *heap;
  wtk_prongen *gen;
  wtk_str_hash *dict; /* word text -> wtk_prongen_entry */
  wtk_engsnt_param *env;
  wtk_pps_ref ref;
} wtk_pps;

int wtk_pps_cfg_init(wtk_pps_cfg *cfg, void *share);
int wtk_pps_cfg_update_local(wtk_pps_cfg *cfg, wtk_cfg_section *section);
int wtk_pps_cfg_update(wtk_pps_cfg *cfg, wtk_source_loader *loader);
int wtk_pps_cfg_clean(wtk_pps_cfg *cfg);

wtk_pps *wtk_pps_new(wtk_pps_cfg *cfg, wtk_errinfo *errs, wtk_engsnt_param *env);
void wtk_pps_delete(wtk_pps *p);
void wtk_pps_reset(wtk_pps *p);
/* 0, or the failure's code (also set in the error holder). mode is not used. */
int wtk_pps_start(wtk_pps *p, int mode, const char *text, int len);
int wtk_pps_check_ref(wtk_pps *p);
/* In place: a segment with the "/../" after it is dropped while a '/' precedes it. */
void wtk_path_normalize(char *path);
/* 1 when every multi-byte sequence of the text is well formed. */
int wtk_pps_is_utf8(const char *text, int len);

#ifdef __cplusplus
}
#endif

#endif

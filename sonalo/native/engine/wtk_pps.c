/*
 * Turns a JSON request into the reference that an evaluation reads: the text, its parsed words and
 * a dictionary of their pronunciations. wtk_pps_new publishes the reference through the shared env
 * and sets up the pronunciation generator. wtk_pps_start then brings the request to UTF-8, copies
 * its parameters into env, reads the reference according to env->type, checks it and looks up each
 * word. It appends to the text and the lists without clearing them, so wtk_pps_reset has to run
 * between two requests.
 */
#include "wtk_pps.h"

#include <errno.h>
#include <iconv.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "snl_util.h"
#include "wtk_share_rc.h"

#define PPS_DICT_SLOTS 1024
#define PPS_HEAP_BLOCK 1024
#define PPS_WORDS_SLOTS 512
#define PPS_PATH_MAX 1024
#define PPS_TEXT_SIZE 2048

static const wtk_cfg_key kPpsKeys[] = {
    WTK_CFG_KEY(wtk_pps_cfg, wrd_dict_db_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_pps_cfg, use_tts_pron, WTK_KEY_INT, "1"),
    WTK_CFG_KEY(wtk_pps_cfg, syllable_dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_pps_cfg, py_dict_fn, WTK_KEY_STR, NULL),
};
#define NKEYS ((int)(sizeof(kPpsKeys) / sizeof(kPpsKeys[0])))

int wtk_pps_cfg_init(wtk_pps_cfg *cfg, void *share) {
  /* Zeroed pointers let wtk_pps_cfg_clean tell which dictionaries were loaded, and let
     wtk_pps_cfg_update be skipped. */
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kPpsKeys, NKEYS);
  cfg->tts_flag = 1;
  cfg->share = share;
  return wtk_txtparser_cfg_init(&cfg->txtparser);
}

int wtk_pps_cfg_update_local(wtk_pps_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kPpsKeys, NKEYS, section);
  return section ? wtk_txtparser_cfg_update_local(&cfg->txtparser, wtk_cfg_section_s(section, "txtparser")) : 0;
}

/* Label and dictionary are stored in the caller's fields as soon as they exist, so after a failed
   load wtk_pps_cfg_clean still finds and frees them. */
static int load_dict(wtk_source_loader *loader, const char *fn, wtk_label **label, wtk_dict **dict) {
  if (!(*label = wtk_label_new(PPS_DICT_SLOTS))) return -1;
  if (!(*dict = wtk_dict_new(*label, 0))) return -1;
  return wtk_source_loader_load(loader, *dict, wtk_dict_load, fn);
}

int wtk_pps_cfg_update(wtk_pps_cfg *cfg, wtk_source_loader *loader) {
  int ret = wtk_txtparser_cfg_update(&cfg->txtparser, loader);
  if (ret == 0 && cfg->syllable_dict_fn)
    ret = load_dict(loader, cfg->syllable_dict_fn, &cfg->syllable_label, &cfg->syllable);
  if (ret == 0 && cfg->py_dict_fn) ret = load_dict(loader, cfg->py_dict_fn, &cfg->py_label, &cfg->py);
  return ret;
}

int wtk_pps_cfg_clean(wtk_pps_cfg *cfg) {
  /* Each dictionary goes before the label it was created on. The pointers are cleared afterwards,
     so a second clean does not free them again. */
  if (cfg->syllable) wtk_dict_delete(cfg->syllable);
  if (cfg->syllable_label) wtk_label_delete(cfg->syllable_label);
  if (cfg->py) wtk_dict_delete(cfg->py);
  if (cfg->py_label) wtk_label_delete(cfg->py_label);
  cfg->syllable = cfg->py = NULL;
  cfg->syllable_label = cfg->py_label = NULL;
  return wtk_txtparser_cfg_clean(&cfg->txtparser);
}

/* Removes "/../" together with the segment before it, in place and by text alone, without asking
   the file system: "/a/b/../c" becomes "/a/c". It stops when no segment with a leading slash is
   left to remove, so "/../x" and "a/../b" stay as they are. */
void wtk_path_normalize(char *path) {
  for (;;) {
    char *up = strstr(path, "/../");
    if (!up || up == path) return;
    char *seg = up - 1;
    while (seg > path && *seg != '/') --seg;
    if (*seg != '/') return;
    memmove(seg, up + 3, strlen(up + 3) + 1);
  }
}

/* Checks only the shape of the bytes: a lead byte and the right number of continuation bytes.
   Overlong forms and code point ranges are not tested. Plain ASCII and an empty text pass. */
int wtk_pps_is_utf8(const char *text, int len) {
  const unsigned char *s = (const unsigned char *)text;
  for (int i = 0; i < len;) {
    const unsigned c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    /* The number of leading one bits is the sequence length: 0xE4 is 11100100, so n is 3 and two
       continuation bytes must follow. A stray continuation byte gives n = 1 and fails, as does a
       sequence cut off by the end of the text. */
    int n = 0;
    while (n < 8 && (c & (0x80u >> n))) ++n;
    if (n < 2 || n > 6 || i + n > len) return 0;
    for (int k = 1; k < n; ++k)
      if (s[i + k] < 0x80 || s[i + k] >= 0xC0) return 0;
    i += n;
  }
  return 1;
}

/* The text from the ANSI code page to UTF-8, NUL-terminated; NULL when it does not convert. */
static char *ansi_to_utf8(const char *text, int len, int *out_len) {
  iconv_t cd = iconv_open("UTF-8", SNL_ANSI_CODEPAGE);
  if (cd == (iconv_t)-1) return NULL;
  /* Room for three output bytes per input byte, plus one that iconv is not told about and that
     takes the final NUL: 10 bytes of input give a buffer of 31 and a room of 30. */
  size_t cap = (size_t)len * 3 + 1;
  char *out = malloc(cap);
  char *in = (char *)text, *o = out;
  size_t left = (size_t)len, room = cap - 1;
  /* Input left over counts as a failure too, so a partly converted text is never returned. */
  const int ok = out && iconv(cd, &in, &left, &o, &room) != (size_t)-1 && left == 0;
  iconv_close(cd);
  if (!ok) {
    free(out);
    return NULL;
  }
  *o = '\0';
  *out_len = (int)(o - out);
  return out;
}

/* The view is refilled on each call, because the buffer can move or grow as text is pushed. There
   is one view per reference, so a later call overwrites what an earlier one returned. */
static const wtk_string *ref_text(void *reference) {
  wtk_pps_ref *r = reference;
  r->view.data = r->text->data;
  r->view.len = r->text->pos;
  return &r->view;
}

/* The array holds the only reference to these parsers, so they must be deleted before it is
   emptied. The array itself lives in p->heap. */
static void free_lm(wtk_pps_ref *r) {
  wtk_txtparser **lm = r->lm->slot;
  for (int i = 0; i < r->lm->nslot; ++i) wtk_txtparser_delete(lm[i]);
  wtk_array_reset(r->lm);
}

/* Also takes a half-built object from wtk_pps_new, hence the tests. The heap goes after free_lm,
   which still reads an array allocated from it. */
void wtk_pps_delete(wtk_pps *p) {
  if (!p) return;
  if (p->ref.lm) free_lm(&p->ref);
  if (p->ref.parser) wtk_txtparser_delete(p->ref.parser);
  if (p->ref.text) wtk_strbuf_delete(p->ref.text);
  wtk_dyn_array_delete(p->ref.pos);
  wtk_dyn_array_delete(p->ref.neg);
  if (p->dict) wtk_str_hash_delete(p->dict);
  wtk_prongen_delete(p->gen);
  if (p->heap) wtk_heap_delete(p->heap);
  /* env is cleared only if it still points at this reference; another wtk_pps may have put its own
     there since. */
  if (p->env && p->env->reference == &p->ref) {
    p->env->reference = NULL;
    p->env->ref_text = NULL;
  }
  wtk_free(p);
}

/* A path of 1024 characters or more does not fit with its NUL and leaves buf empty, which tells
   wtk_pps_new to use the configured path as it stands. */
static void copy_path(char *buf, const char *path) {
  if (!path) return;
  const size_t n = strlen(path);
  if (n >= PPS_PATH_MAX) return;
  memcpy(buf, path, n + 1);
  wtk_path_normalize(buf);
}

/* env is written here and again in wtk_pps_delete, so it must outlive the object. The parser and
   the generator use cfg's data, so cfg must too. */
wtk_pps *wtk_pps_new(wtk_pps_cfg *cfg, wtk_errinfo *errs, wtk_engsnt_param *env) {
  wtk_pps *p = wtk_zalloc(sizeof(*p));
  if (!p) return NULL;
  p->cfg = cfg;
  p->errs = errs;
  p->env = env;
  p->heap = wtk_heap_new(PPS_HEAP_BLOCK);
  p->ref.text = wtk_strbuf_new(PPS_TEXT_SIZE, 1);
  p->ref.parser = wtk_txtparser_new(&cfg->txtparser, errs);
  int ok = p->heap && p->ref.text && p->ref.parser;
  if (ok) {
    p->ref.lm = wtk_array_new(p->heap, 4, sizeof(wtk_txtparser *));
    p->ref.answers = wtk_array_new(p->heap, 4, sizeof(double));
    ok = p->ref.lm && p->ref.answers;
  }
  if (ok) {
    env->reference = &p->ref;
    env->ref_text = ref_text;
    char db[PPS_PATH_MAX] = "", simple[PPS_PATH_MAX] = "";
    copy_path(db, cfg->wrd_dict_db_fn);
    copy_path(simple, cfg->simple_dict_fn);
    const char *dbp = cfg->wrd_dict_db_fn ? (db[0] ? db : cfg->wrd_dict_db_fn) : NULL;
    const char *sp = cfg->simple_dict_fn ? (simple[0] ? simple : cfg->simple_dict_fn) : NULL;
    /* A shared generator of the same database (and dictionary file) serves instead of our own. */
    wtk_share_rc_item *shared = wtk_share_rc_find_db(cfg->share, dbp, "dict_db");
    /* With a dictionary file configured, the shared item must have been built from the same one,
       compared by its normalized path. Without one, the database match is enough. */
    if (shared && sp && (shared->npath < 2 || strcmp(shared->res_path[1], sp) != 0)) shared = NULL;
    if (shared)
      ok = (p->gen = wtk_prongen_new(NULL, NULL)) != NULL && shared->e.replace(p->gen, shared->e.obj, NULL) == 0;
    else
      ok = (p->gen = wtk_prongen_new(dbp, sp)) != NULL;
  }
  if (ok) {
    p->gen->syllable = cfg->syllable;
    if (env->chinese == 1) {
      /* Chinese cannot work without the pinyin dictionary, so creation fails here instead of at
         the first request. */
      ok = cfg->py != NULL;
      p->gen->pinyin = cfg->py;
      p->gen->chinese = 1;
    }
  }
  if (ok) ok = (p->dict = wtk_str_hash_new(PPS_WORDS_SLOTS)) != NULL;
  if (ok) p->ref.prons = p->dict;
  if (!ok) {
    wtk_pps_delete(p);
    return NULL;
  }
  return p;
}

/* Empties the reference but keeps the object usable. The parameters in env are not touched. */
void wtk_pps_reset(wtk_pps *p) {
  wtk_pps_ref *r = &p->ref;
  wtk_txtparser_reset(r->parser);
  wtk_strbuf_reset(r->text);
  free_lm(r);
  wtk_array_reset(r->answers);
  wtk_dyn_array *lists[] = {r->pos, r->neg};
  for (int k = 0; k < 2; ++k) {
    if (!lists[k]) continue;
    wtk_strbuf **b = lists[k]->slot;
    for (int i = 0; i < lists[k]->nslot; ++i) wtk_strbuf_delete(b[i]);
    wtk_dyn_array_reset(lists[k]);
  }
  r->nkeyword = 0;
  wtk_str_hash_reset(p->dict);
  wtk_prongen_reset(p->gen);
}

/* Only positive codes are recorded in errs; a plain -1 is just handed back. */
static int fail(wtk_pps *p, int code) {
  if (p->errs && code > 0) wtk_errno_set(p->errs->err, code, NULL, 0);
  return code;
}

static int add_word(wtk_pps *p, const char *text, int len) {
  /* A word already present is left alone, so a word repeated in the text, or shared by several
     "lm" texts, is looked up once. */
  if (wtk_str_hash_find(p->dict, text, len)) return 0;
  int generated = 0;
  wtk_dict_word *w = wtk_prongen_get(p->gen, p->cfg->use_tts_pron, text, len, &generated);
  if (!w) return -1;
  return wtk_prongen_add_entry(p->dict, w, generated, p->gen) ? 0 : -1;
}

static int add_parser_words(wtk_pps *p, wtk_txtparser *tp) {
  for (int i = 0, n = wtk_txtparser_nwords(tp); i < n; ++i) {
    const wtk_txtparser_wrd *w = wtk_txtparser_word_at(tp, i);
    if (w && add_word(p, w->text.data, w->text.len) != 0) return -1;
  }
  return 0;
}

static int prepare_prons(wtk_pps *p) {
  wtk_txtparser *tp = p->ref.parser;
  /* The generator gets the whole Chinese word list here, before add_parser_words asks it for the
     words one by one. */
  if (p->gen->chinese && tp->words->nslot > 0 &&
      wtk_prongen_add_pinyin(p->gen, tp->words->slot, tp->words->nslot) != 0)
    return -1;
  if (add_parser_words(p, tp) != 0) return -1;
  wtk_txtparser **lm = p->ref.lm->slot;
  for (int i = 0; i < p->ref.lm->nslot; ++i)
    if (add_parser_words(p, lm[i]) != 0) return -1;
  return 0;
}

static int parse(wtk_pps *p, wtk_txtparser *tp, const char *text, int len) {
  return p->env->chinese == 1 ? wtk_txtparser_parse_chn(tp, text, len) : wtk_txtparser_parse(tp, text, len);
}

/* The "lm" texts as parsers; with answers, only the elements that carry a number "answer". */
static int parse_lm(wtk_pps *p, const cJSON *req, int with_answers) {
  const cJSON *item;
  cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(req, "lm")) {
    const cJSON *text = cJSON_GetObjectItemCaseSensitive(item, "text");
    const cJSON *answer = cJSON_GetObjectItemCaseSensitive(item, "answer");
    /* Unusable elements are skipped without an error. If none is left, the list stays empty and
       wtk_pps_check_ref turns the request down. */
    if (!cJSON_IsString(text) || (with_answers && !cJSON_IsNumber(answer))) continue;
    wtk_txtparser *tp = wtk_txtparser_new(&p->cfg->txtparser, p->errs);
    if (!tp) return -1;
    /* Once pushed, the parser belongs to the array and free_lm deletes it, so the later error
       returns need no cleanup. Only a failed push has to delete it here. */
    if (wtk_array_push2(p->ref.lm, &tp) != 0) {
      wtk_txtparser_delete(tp);
      return -1;
    }
    if (parse(p, tp, text->valuestring, (int)strlen(text->valuestring)) != 0) return WTK_TXTPARSER_ERR;
    if (with_answers) {
      const double a = answer->valuedouble;
      /* Pushed in step with the parsers, so answers[i] belongs to lm[i] even when elements in
         between were skipped. */
      if (wtk_array_push2(p->ref.answers, &a) != 0) return -1;
    }
  }
  return 0;
}

static int read_reference(wtk_pps *p, const cJSON *req, const char *text, int len) {
  const int type = p->env->type;
  wtk_pps_ref *r = &p->ref;
  switch (type) {
    case 3: case 5: case 9: case 10:
      /* These types keep the whole request as their text, in UTF-8 if it was converted, and take
         the words to expect from "lm". */
      wtk_strbuf_push(r->text, text, len);
      return parse_lm(p, req, type == 3 || type == 9);
    case 4:
      return 0;
    default: {
      const cJSON *ref = cJSON_GetObjectItemCaseSensitive(req, "refText");
      if (!cJSON_IsString(ref)) return WTK_PPS_ENOTEXT;
      const int n = (int)strlen(ref->valuestring);
      wtk_strbuf_push(r->text, ref->valuestring, n);
      const int ret = parse(p, r->parser, ref->valuestring, n);
      /* A bare -1 would pass through fail unrecorded, so it is replaced by the parser's own error
         code. */
      return ret == -1 ? WTK_TXTPARSER_ERR : ret;
    }
  }
}

/* Tells whether the type has what it needs. An empty "refText" gets through read_reference but
   leaves pos at 0, so it is refused here, as is a type outside 0 to 10. */
int wtk_pps_check_ref(wtk_pps *p) {
  const wtk_pps_ref *r = &p->ref;
  switch (p->env->type) {
    case 3: case 9: return r->lm->nslot > 0 && r->answers->nslot > 0 ? 0 : -1;
    case 4: return r->nkeyword != 0 && r->pos && r->neg ? 0 : -1;
    case 5: case 10: return r->lm->nslot > 0 ? 0 : -1;
    default: return p->env->type >= 0 && p->env->type <= 10 && r->text->pos > 0 ? 0 : -1;
  }
}

/* Accepts only the numbers 0 and 1. JSON true and false are not numbers, so such a field is
   ignored. */
static int flag01(const cJSON *v) { return cJSON_IsNumber(v) && (v->valuedouble == 0 || v->valuedouble == 1); }

/* Fields that are missing or out of range leave the value in env as it was, so a value from an
   earlier request stays in force unless the caller resets env. */
static void read_params(wtk_pps *p, const cJSON *req) {
  wtk_engsnt_param *e = p->env;
  const cJSON *v;
  if (cJSON_IsNumber(v = cJSON_GetObjectItemCaseSensitive(req, "robust"))) e->robust = (int)v->valuedouble;
  if (cJSON_IsNumber(v = cJSON_GetObjectItemCaseSensitive(req, "rateScale"))) {
    const double s = v->valuedouble;
    /* Clamped rather than refused: 0.5 becomes 0.8 and 2 becomes 1.5. */
    e->rateScale = (float)(s < 0.8 ? 0.8 : s > 1.5 ? 1.5 : s);
  }
  v = cJSON_GetObjectItemCaseSensitive(req, "phones");
  /* The user's pronunciations must be in the generator before prepare_prons looks the words up,
     which is why wtk_pps_start reads the parameters first. */
  if (cJSON_IsObject(v) && !p->gen->chinese) wtk_prongen_add_user_prons(p->gen, v);
  if (flag01(v = cJSON_GetObjectItemCaseSensitive(req, "symbol"))) e->symbol = (int)v->valuedouble;
  v = cJSON_GetObjectItemCaseSensitive(req, "syllable");
  /* Unlike the env fields, this is set on each request and falls back to 0, so one request's
     choice does not leak into the next. */
  wtk_prongen_set_syllable(p->gen, e->type == 0 && flag01(v) ? (int)v->valuedouble : 0);
  if (flag01(v = cJSON_GetObjectItemCaseSensitive(req, "outputPhones"))) e->outputPhones = (int)v->valuedouble;
  if (cJSON_IsNumber(v = cJSON_GetObjectItemCaseSensitive(req, "typeThres"))) e->typeThres = (int)v->valuedouble;
  v = cJSON_GetObjectItemCaseSensitive(req, "rank");
  if (cJSON_IsNumber(v) && v->valuedouble >= 0 && v->valuedouble <= 100) e->rank = (float)v->valuedouble;
  if (cJSON_IsNumber(v = cJSON_GetObjectItemCaseSensitive(req, "precision"))) {
    const double x = v->valuedouble;
    /* 0.1 has no exact binary form, so a value that went through a float, such as 0.10000000149,
       is accepted as well. 0.5 and 1 are exact and compared directly. Anything else, such as 0.2,
       changes nothing. */
    if (x == 0.5 || x == 1) e->precision = (float)x;
    else if (fabs(x - 0.1) <= 0.000001) e->precision = 0.1f;
  }
  if (flag01(v = cJSON_GetObjectItemCaseSensitive(req, "phdet"))) e->phdet = (int)v->valuedouble;
  if (flag01(v = cJSON_GetObjectItemCaseSensitive(req, "syldet"))) e->syldet = (int)v->valuedouble;
}

static const char *const kBuiltins[] = {"!NULL", "_silv_", "_sil_", "_fil_", "_filv_"};

int wtk_pps_start(wtk_pps *p, int mode, const char *text, int len) {
  (void)mode;
  if (!text || len <= 0) return fail(p, WTK_PPS_ENOTEXT);
  /* Added on each start because wtk_pps_reset empties the dictionary they are kept in. */
  for (size_t i = 0; i < sizeof(kBuiltins) / sizeof(kBuiltins[0]); ++i)
    if (add_word(p, kBuiltins[i], (int)strlen(kBuiltins[i])) != 0) return fail(p, WTK_PPS_EBUILTIN);
  char *converted = NULL;
  if (!wtk_pps_is_utf8(text, len)) {
    int n = 0;
    /* If the conversion fails, the original bytes go on to the JSON parser, which then decides. */
    if ((converted = ansi_to_utf8(text, len, &n))) {
      text = converted;
      len = n;
    }
  }
  cJSON *req = cJSON_ParseWithLength(text, (size_t)len);
  int ret = req ? 0 : WTK_PPS_ENOJSON;
  if (ret == 0) {
    read_params(p, req);
    ret = read_reference(p, req, text, len);
  }
  /* Checked before the pronunciations are prepared, so no lookups are spent on a request without a
     usable reference. */
  if (ret == 0 && wtk_pps_check_ref(p) != 0) ret = WTK_PPS_ENOTEXT;
  if (ret == 0 && prepare_prons(p) != 0) ret = -1;
  /* Reached on success and on failure after the parse; both calls accept NULL. They have to come
     last, since read_reference works on strings inside req and on text, which may be the converted
     buffer. */
  cJSON_Delete(req);
  free(converted);
  return ret == 0 ? 0 : fail(p, ret);
}

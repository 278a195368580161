/*
 * Reads acoustic model files and their name lists into a wtk_hmmset and scores feature vectors
 * against its states. wtk_hmmset_load_list comes first, because load_hmm stores only models whose
 * name is already in the set. wtk_hmmset_load_model then reads text or binary tokens with one
 * token of lookahead in r->sym, which the read functions pass on to each other. Shared parts are
 * kept as macros and referenced by pointer, and finish_load numbers the states. Logs, inverses and
 * the factor -0.5 are applied while loading, so a Gaussian's score needs only additions and
 * multiplications.
 */
#include "wtk_hmmset.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_cfg.h"
#include "wtk_parm_cfg.h"

/* ---- tokens ---- */

enum {
  /* The values are the codes of the binary format: get_token puts the byte after a ':' straight
     into sym, so byte 5 is K_STREAMINFO. The order and the starts 90 and 119 are therefore fixed.
     K_PARMKIND, K_MACRO and K_EOF lie above K_HMMSETID, the highest byte accepted, and cannot come
     from the file as codes. */
  K_BEGINHMM = 0, K_USE, K_ENDHMM, K_NUMMIXES, K_NUMSTATES, K_STREAMINFO, K_VECSIZE, K_NULLD, K_POISSOND, K_GAMMAD,
  K_RELD, K_GEND, K_DIAGC, K_FULLC, K_XFORMC, K_STATE, K_TMIX, K_MIXTURE, K_STREAM, K_SWEIGHTS, K_MEAN, K_VARIANCE,
  K_INVCOVAR, K_XFORM, K_GCONST, K_DURATION, K_INVDIAGC, K_TRANSP, K_DPROB, K_LLTC, K_LLTCOVAR, K_PROJSIZE,
  K_XFORMKIND = 90, K_PARENTXFORM, K_NUMXFORMS, K_XFORMSET, K_LINXFORM, K_OFFSET, K_BIAS, K_LOGDET, K_BLOCKINFO,
  K_BLOCK, K_BASECLASS, K_CLASS, K_XFORMWGTSET, K_CLASSXFORM, K_MMFIDMASK, K_PARAMETERS, K_NUMCLASSES, K_ADAPTKIND,
  K_PREQUAL, K_INPUTXFORM, K_RCLASS, K_REGTREE, K_NODE, K_TNODE, K_HMMSETID = 119, K_PARMKIND, K_MACRO, K_EOF
};

static const struct {
  const char *name;
  int code;
} kKeywords[] = {
    {"BEGINHMM", K_BEGINHMM},     {"USE", K_USE},
    {"ENDHMM", K_ENDHMM},         {"NUMMIXES", K_NUMMIXES},
    {"NUMSTATES", K_NUMSTATES},   {"STREAMINFO", K_STREAMINFO},
    {"VECSIZE", K_VECSIZE},       {"NULLD", K_NULLD},
    {"POISSOND", K_POISSOND},     {"GAMMAD", K_GAMMAD},
    {"RELD", K_RELD},             {"GEND", K_GEND},
    {"DIAGC", K_DIAGC},           {"FULLC", K_FULLC},
    {"XFORMC", K_XFORMC},         {"STATE", K_STATE},
    {"TMIX", K_TMIX},             {"MIXTURE", K_MIXTURE},
    {"STREAM", K_STREAM},         {"SWEIGHTS", K_SWEIGHTS},
    {"MEAN", K_MEAN},             {"VARIANCE", K_VARIANCE},
    {"INVCOVAR", K_INVCOVAR},     {"XFORM", K_XFORM},
    {"GCONST", K_GCONST},         {"DURATION", K_DURATION},
    {"INVDIAGC", K_INVDIAGC},     {"TRANSP", K_TRANSP},
    {"DPROB", K_DPROB},           {"LLTC", K_LLTC},
    {"LLTCOVAR", K_LLTCOVAR},     {"PROJSIZE", K_PROJSIZE},
    {"XFORMKIND", K_XFORMKIND},   {"PARENTXFORM", K_PARENTXFORM},
    {"NUMXFORMS", K_NUMXFORMS},   {"XFORMSET", K_XFORMSET},
    {"LINXFORM", K_LINXFORM},     {"OFFSET", K_OFFSET},
    {"BIAS", K_BIAS},             {"LOGDET", K_LOGDET},
    {"BLOCKINFO", K_BLOCKINFO},   {"BLOCK", K_BLOCK},
    {"BASECLASS", K_BASECLASS},   {"CLASS", K_CLASS},
    {"XFORMWGTSET", K_XFORMWGTSET}, {"CLASSXFORM", K_CLASSXFORM},
    {"MMFIDMASK", K_MMFIDMASK},   {"PARAMETERS", K_PARAMETERS},
    {"NUMCLASSES", K_NUMCLASSES}, {"ADAPTKIND", K_ADAPTKIND},
    {"PREQUAL", K_PREQUAL},       {"INPUTXFORM", K_INPUTXFORM},
    {"RCLASS", K_RCLASS},         {"REGTREE", K_REGTREE},
    {"NODE", K_NODE},             {"TNODE", K_TNODE},
    {"HMMSETID", K_HMMSETID},
};
#define NKEYWORDS ((int)(sizeof(kKeywords) / sizeof(kKeywords[0])))

/* State of one load. sym is the token read ahead, and macro and kind are only current while sym is
   K_MACRO or K_PARMKIND. buf is overwritten by the next name read, so a name needed later has to
   be copied, as load_shared does. */
typedef struct {
  wtk_hmmset *set;
  wtk_source *src;
  wtk_strbuf *buf;
  int sym;       /* keyword code, K_PARMKIND, K_MACRO or K_EOF */
  char macro;    /* the letter of a K_MACRO */
  uint16_t kind; /* the value of a K_PARMKIND */
  int bin;       /* numbers are binary from the first binary keyword on */
} mmf_reader;

/* Takes the next token: ~x is a macro letter, <WORD> a keyword in either case or a parameter kind,
   and ':' with a byte a binary keyword. Values that follow are left for the caller to read with
   read_short, read_floats or wtk_source_read_string. */
static int get_token(mmf_reader *r) {
  wtk_source *s = r->src;
  if (wtk_source_skip_sp(s, NULL) != 0) return -1;
  int c = wtk_source_get(s);
  if (c < 0) {
    r->sym = K_EOF;
    return 0;
  }
  char text[40];
  int n = 0;
  switch (c) {
    case '~':
      c = wtk_source_get(s);
      if (c < 0) return -1;
      c = tolower(c);
      if (!strchr("abcdfghijmorstuvwxy", c)) return -1;
      r->sym = K_MACRO;
      r->macro = (char)c;
      return 0;
    case '<':
      while ((c = wtk_source_get(s)) >= 0 && c != '>') {
        if (n >= 39) return -1;
        text[n++] = (char)toupper(c);
      }
      if (c < 0) return -1;
      for (int i = 0; i < NKEYWORDS; ++i)
        if ((int)strlen(kKeywords[i].name) == n && memcmp(kKeywords[i].name, text, (size_t)n) == 0) {
          r->sym = kKeywords[i].code;
          return 0;
        }
      if (wtk_parm_kind_from_string(&r->kind, text, n) != 0) return -1;
      r->sym = K_PARMKIND;
      return 0;
    case ':':
      c = wtk_source_get(s);
      if (c < 0 || c > K_HMMSETID) return -1;
      r->sym = c;
      /* The flag stays set for the rest of the load, so later numbers are read as binary even
         after a keyword in <...> form. */
      r->bin = 1;
      return 0;
    case '#':
      while ((c = wtk_source_get(s)) >= 0 && c != '#') {
        if (n >= 39) return -1;
        text[n++] = (char)c;
      }
      if (c < 0 || n > 6 || strncmp(text, "!MMF!", (size_t)n) != 0) return -1;
      r->sym = K_MACRO;
      r->macro = 'h';
      return 0;
    case '.':
      /* A '.' with nothing after it is the end of the file; otherwise a model name follows as if
         ~h stood there. */
      if (wtk_source_skip_sp(s, NULL) != 0) return -1;
      if (wtk_source_peek(s) < 0) {
        r->sym = K_EOF;
      } else {
        r->sym = K_MACRO;
        r->macro = 'h';
      }
      return 0;
    default:
      return -1;
  }
}

static void print_token(mmf_reader *r) {
  const char *name = r->sym == K_MACRO ? "MACRO" : r->sym == K_EOF ? "EOF" : r->sym == K_PARMKIND ? "PARMKIND" : "?";
  for (int i = 0; i < NKEYWORDS; ++i)
    if (kKeywords[i].code == r->sym) name = kKeywords[i].name;
  if (r->sym == K_MACRO)
    printf("sym: %*.*s ~%c\n", (int)strlen(name), (int)strlen(name), name, r->macro);
  else
    printf("sym: %*.*s\n", (int)strlen(name), (int)strlen(name), name);
  fflush(stdout);
}

static int read_short(mmf_reader *r, int *v) {
  short x;
  if (wtk_source_read_short(r->src, &x, 1, r->bin) != 0) return -1;
  *v = x;
  return 0;
}

static int read_int(mmf_reader *r, int *v) { return wtk_source_read_int(r->src, v, 1, r->bin); }

static int read_floats(mmf_reader *r, float *v, int n) { return n > 0 ? wtk_source_read_float(r->src, v, n, r->bin) : 0; }

/* ---- the set ---- */

wtk_hmmset *wtk_hmmset_new(wtk_label *label) { return wtk_hmmset_new2(label, 40000); }

/* On a failed allocation the partly filled set can go through wtk_hmmset_delete, because the
   pointers start out null and are tested there. The label stays the caller's: wtk_hmmset_clean
   does not free it. */
wtk_hmmset *wtk_hmmset_new2(wtk_label *label, int slots) {
  wtk_hmmset *set = wtk_calloc(1, sizeof(*set));
  if (!set) return NULL;
  set->label = label;
  set->heap = wtk_heap_new(4096);
  set->hmm_hash = wtk_str_hash_new(slots);
  set->macro_hash = wtk_str_hash_new(slots);
  set->hmm_array = wtk_dyn_array_new(slots, sizeof(wtk_hmm *));
  set->min_log_exp = -23.025850929940457;
  if (!set->heap || !set->hmm_hash || !set->macro_hash || !set->hmm_array) {
    wtk_hmmset_delete(set);
    return NULL;
  }
  return set;
}

int wtk_hmmset_clean(wtk_hmmset *set) {
  /* A set that uses shared models only borrows the tables, so freeing them here would take them
     from their owner. */
  if (set->share == WTK_SHARE_USED) return 0;
  if (set->hmm_hash) wtk_str_hash_delete(set->hmm_hash);
  if (set->macro_hash) wtk_str_hash_delete(set->macro_hash);
  if (set->hmm_array) wtk_dyn_array_delete(set->hmm_array);
  if (set->heap) wtk_heap_delete(set->heap);
  set->hmm_hash = set->macro_hash = NULL;
  set->hmm_array = NULL;
  set->heap = NULL;
  return 0;
}

int wtk_hmmset_delete(wtk_hmmset *set) {
  if (!set) return 0;
  wtk_hmmset_clean(set);
  wtk_free(set);
  return 0;
}

wtk_hmm *wtk_hmmset_find_hmm(wtk_hmmset *set, const char *name, int len) { return wtk_str_hash_find(set->hmm_hash, name, len); }

wtk_hmm *wtk_hmmset_find_hmm_fast(wtk_hmmset *set, const char *name, int len) {
  return wtk_str_hash_find_fast(set->hmm_hash, name, len);
}

/* id is the model's place in hmm_array. The hash key is the label's name and not the caller's
   buffer, which may be reused for the next line. */
static wtk_hmm *new_hmm(wtk_hmmset *set, const char *name, int len) {
  wtk_name *n = wtk_label_find(set->label, name, len, 1);
  wtk_hmm *h = n ? wtk_heap_zalloc(set->heap, sizeof(*h)) : NULL;
  if (!h) return NULL;
  h->name = n->name;
  h->id = set->num_phy_hmm;
  if (wtk_dyn_array_push2(set->hmm_array, &h) != 0 ||
      wtk_str_hash_add(set->hmm_hash, h->name->data, h->name->len, h) != 0)
    return NULL;
  ++set->num_phy_hmm;
  return h;
}

/* Makes the physical model on first mention and the logical name an alias for the same record, so
   several logical names can share one model. A logical name already known keeps its first target.
   Equal pointers, as wtk_hmmset_load_list passes for a line with one name, mean there is no alias
   to add. */
int wtk_hmmset_add_list_item(wtk_hmmset *set, const char *logical, int llen, const char *physical, int plen) {
  wtk_hmm *h = wtk_hmmset_find_hmm(set, physical, plen);
  if (!h && !(h = new_hmm(set, physical, plen))) return -1;
  if (logical == physical || wtk_hmmset_find_hmm(set, logical, llen)) return 0;
  wtk_name *n = wtk_label_find(set->label, logical, llen, 1);
  return n ? wtk_str_hash_add(set->hmm_hash, n->name->data, n->name->len, h) : -1;
}

/* Macros of several types may share a name: the key is the type letter and the name. */
static int macro_key(wtk_strbuf *b, char type, const char *name, int len) {
  wtk_strbuf_reset(b);
  return wtk_strbuf_push_c(b, type) == 0 && wtk_strbuf_push(b, name, len) == 0 ? 0 : -1;
}

wtk_macro *wtk_hmmset_find_macro(wtk_hmmset *set, char type, const char *name, int len) {
  char small[128];
  if (len + 1 <= (int)sizeof(small)) {
    small[0] = type;
    memcpy(small + 1, name, (size_t)len);
    return wtk_str_hash_find(set->macro_hash, small, len + 1);
  }
  wtk_strbuf *b = wtk_strbuf_new(len + 1, 1);
  wtk_macro *m = b && macro_key(b, type, name, len) == 0 ? wtk_str_hash_find(set->macro_hash, b->data, b->pos) : NULL;
  wtk_strbuf_delete(b);
  return m;
}

/* Does not look for an existing entry; load_shared does so first. The key is built on the set's
   heap because it has to last as long as the table. */
int wtk_hmmset_add_macro(wtk_hmmset *set, char type, const char *name, int len, void *object) {
  wtk_macro *m = wtk_heap_zalloc(set->heap, sizeof(*m));
  char *key = wtk_heap_malloc(set->heap, (size_t)len + 1);
  wtk_name *n = wtk_label_find(set->label, name, len, 1);
  if (!m || !key || !n) return -1;
  m->type = type;
  m->name = n->name;
  m->object = object;
  key[0] = type;
  memcpy(key + 1, name, (size_t)len);
  return wtk_str_hash_add(set->macro_hash, key, len + 1, m);
}

/* A reference "~x name": the shared object with its use count raised, the next token read. */
static void *macro_ref(mmf_reader *r, char type) {
  /* No count is raised at this point: read_mean, read_variance, read_mixture, read_state and
     read_transp do that with the pointer they get. */
  if (wtk_source_read_string(r->src, r->buf) != 0) return NULL;
  wtk_macro *m = wtk_hmmset_find_macro(r->set, type, r->buf->data, r->buf->pos);
  if (!m) {
    wtk_debug("macro ~%c %.*s not defined.\n", type, r->buf->pos, r->buf->data);
    return NULL;
  }
  if (get_token(r) != 0) return NULL;
  return m->object;
}

/* ---- options ---- */

typedef struct {
  int num_state;
} hmm_options;

/* Options until a token that is none; in_hmm accepts NUMSTATES and LLTC. */
static int read_options(mmf_reader *r, hmm_options *o) {
  /* Stops at the first token that is no option and leaves it in sym for the caller. With o null,
     as for a ~o macro, NUMSTATES is an error and LLTC ends the options. The values go into the set
     itself, so options inside a model also change them for what is read after it. */
  wtk_hmmset *set = r->set;
  for (;;) {
    int v;
    switch (r->sym) {
      case K_STREAMINFO:
        if (read_short(r, &v) != 0 || v < 1 || v > WTK_HMM_MAX_STREAMS) return -1;
        set->num_streams = v;
        for (int i = 1; i <= v; ++i)
          if (read_short(r, &set->stream_width[i]) != 0 || set->stream_width[i] <= 0) return -1;
        break;
      case K_VECSIZE:
        if (read_short(r, &v) != 0 || v <= 0) return -1;
        set->vec_size = v;
        break;
      case K_NULLD: case K_POISSOND: case K_GAMMAD: case K_RELD: case K_GEND:
        /* Relies on the five duration codes being consecutive: K_GAMMAD - K_NULLD gives 2. */
        set->dur_kind = r->sym - K_NULLD;
        break;
      case K_DIAGC: set->cov_kind = 0; break;
      case K_INVDIAGC: set->cov_kind = 1; break;
      case K_FULLC: set->cov_kind = 2; break;
      case K_XFORMC: set->cov_kind = 3; break;
      case K_LLTC:
        if (!o) return 0;
        set->cov_kind = 4;
        break;
      case K_PARMKIND: set->parm_kind = r->kind; break;
      case K_NUMSTATES:
        /* States 1 and N get no definition in load_hmm, so a model with a single emitting state
           has 3. */
        if (!o || read_short(r, &v) != 0 || v <= 2) return -1;
        o->num_state = v;
        break;
      case K_PARENTXFORM: case K_INPUTXFORM: case K_HMMSETID: case K_PROJSIZE:
        return -1;
      default:
        return 0;
    }
    if (get_token(r) != 0) return -1;
  }
}

/* Fills in whichever of vector size and stream widths the file left out: widths 13, 13 and 13 give
   a size of 39, and a size of 39 alone gives one stream of width 39. options_set then admits
   models and shared parts. */
static int fix_options(wtk_hmmset *set) {
  if (set->vec_size <= 0) {
    if (set->num_streams <= 0 || set->stream_width[1] <= 0) return -1;
    for (int i = 1; i <= set->num_streams; ++i) set->vec_size += set->stream_width[i];
  }
  if (set->num_streams <= 0) {
    set->num_streams = 1;
    set->stream_width[1] = set->vec_size;
  }
  set->options_set = 1;
  return 0;
}

/* ---- parameters ---- */

static wtk_vector *read_vector(mmf_reader *r, int want) {
  /* Elements run from 1 to n. A want of 0 accepts any length, and null covers a wrong length as
     well as a read error. */
  int n;
  if (read_short(r, &n) != 0 || n <= 0 || (want > 0 && n != want)) return NULL;
  wtk_vector *v = wtk_shared_vector_new_h(r->set->heap, n);
  if (!v || read_floats(r, v + 1, n) != 0) return NULL;
  return get_token(r) == 0 ? v : NULL;
}

/* width 0: any size (a shared Gaussian, whose stream is not known). */
static wtk_vector *read_mean(mmf_reader *r, int width) {
  wtk_vector *v = NULL;
  if (r->sym == K_MEAN) {
    v = read_vector(r, width);
  } else if (r->sym == K_MACRO && r->macro == 'u') {
    v = macro_ref(r, 'u');
    /* A ~u vector was read without a known width, so its size is compared with the stream's here. */
    if (v && width > 0 && wtk_vector_size(v) != width) v = NULL;
  }
  if (v) wtk_shared_inc_use(v);
  return v;
}

static void invert(wtk_vector *v) {
  for (int i = 1; i <= wtk_vector_size(v); ++i) v[i] = 1.0f / v[i];
}

static wtk_vector *read_variance(mmf_reader *r, int width) {
  wtk_vector *v = NULL;
  if (r->sym == K_VARIANCE) {
    /* The vector holds inverse variances from here on. A ~v vector was inverted by load_shared
       when it was defined, so only the inline form is inverted here. */
    if ((v = read_vector(r, width)) != NULL) invert(v);
  } else if (r->sym == K_MACRO && r->macro == 'v') {
    v = macro_ref(r, 'v');
    if (v && wtk_vector_size(v) != width) v = NULL;
  }
  if (v) wtk_shared_inc_use(v);
  return v;
}

static int g_scaled; /* address used as the mark of variance vectors holding -0.5/variance */

/* The Gaussian's variances and gconst times -0.5; a shared variance vector once. A Gaussian
   without GCONST gets the value from its variances. */
static void finish_pdf(wtk_mixpdf *pdf, int has_gconst) {
  /* The constant is n log(2 pi) plus the sum of the log variances; v holds 1/variance, hence the
     minus. For n = 1 and variance 4, v is 0.25, g is 1.838 + 1.386 = 3.224, gconst becomes -1.612
     and v becomes -0.125. At a distance of 2 from the mean the score is -1.612 - 4 * 0.125 =
     -2.112, the log density. */
  wtk_vector *v = pdf->variance;
  int n = wtk_vector_size(v);
  if (!has_gconst) {
    double g = n * log(2 * M_PI);
    /* A shared vector may have been scaled by an earlier Gaussian; -2 undoes the -0.5, since the
       log of a negative number would be NaN. */
    for (int i = 1; i <= n; ++i) g -= log(wtk_shared_get_hook(v) == &g_scaled ? -2.0 * v[i] : v[i]);
    pdf->gconst = (float)g;
  }
  /* gconst belongs to this Gaussian and is scaled for each one, while the vector must be scaled
     only once: a second time would leave 0.25/variance. */
  if (wtk_shared_get_hook(v) != &g_scaled) {
    for (int i = 1; i <= n; ++i) v[i] *= -0.5f;
    wtk_shared_set_hook(v, &g_scaled);
  }
  pdf->gconst *= -0.5f;
}

static wtk_mixpdf *read_pdf(mmf_reader *r, int width) {
  wtk_hmmset *set = r->set;
  wtk_mixpdf *pdf = wtk_heap_zalloc(set->heap, sizeof(*pdf));
  if (!pdf) return NULL;
  pdf->gconst = -1e10f;
  pdf->index = ++set->mix_pdf_counter;
  if (!(pdf->mean = read_mean(r, width))) return NULL;
  /* The variance has to match the mean in length, also for a ~m Gaussian, where width is 0 and the
     mean can have any size. */
  if (!(pdf->variance = read_variance(r, wtk_vector_size(pdf->mean)))) {
    wtk_debug("a Gaussian without its variance.\n");
    return NULL;
  }
  int has_gconst = r->sym == K_GCONST;
  if (has_gconst && (read_floats(r, &pdf->gconst, 1) != 0 || get_token(r) != 0)) return NULL;
  finish_pdf(pdf, has_gconst);
  return pdf;
}

static int read_mixture(mmf_reader *r, int width, int nmix, wtk_mixture *m) {
  float w = 1;
  if (r->sym == K_MIXTURE) {
    int k;
    /* k is checked against the count, but the components are stored in the order of the file.
       Without MIXTURE the weight is 1, whose log is 0. */
    if (read_short(r, &k) != 0 || k < 1 || k > nmix || read_floats(r, &w, 1) != 0 || get_token(r) != 0) return -1;
  }
  m->weight = logf(w);
  if (r->sym == K_MACRO && r->macro == 'm')
    m->pdf = macro_ref(r, 'm');
  else
    m->pdf = read_pdf(r, width);
  if (!m->pdf || wtk_vector_size(m->pdf->mean) != width) return -1;
  ++m->pdf->used;
  return 0;
}

/* The stream's components laid out for wtk_mixgroup_calc_dia. */
static int group_stream(wtk_hmmset *set, wtk_stream *str, int width) {
  /* Only full groups are laid out. With 4 lanes, say, 10 components make 2 groups, and components
     8 and 9 stay outside them. The values are copied, so finish_pdf must have scaled them before,
     and a later change to a mean or variance would not reach the groups. */
  int ngroups = str->nmixture / WTK_MIX_LANES;
  size_t size = (size_t)wtk_mixgroup_size(width);
  str->ngrouped = ngroups * WTK_MIX_LANES;
  if (ngroups == 0) return 0;
  str->groups = wtk_heap_zalloc(set->heap, sizeof(float) * size * (size_t)ngroups);
  if (!str->groups) return -1;
  for (int k = 0; k < str->ngrouped; ++k) {
    wtk_mixpdf *pdf = str->mixtures[k].pdf;
    float *g = str->groups + (size_t)(k / WTK_MIX_LANES) * size;
    int l = k % WTK_MIX_LANES;
    g[l] = pdf->gconst;
    for (int i = 1; i <= width; ++i) {
      /* A group starts with the lanes' constants, followed per dimension by the lanes' means and
         then their variances. With 4 lanes, dimension 1 has its means at 4 to 7 and its variances
         at 8 to 11. */
      g[(2 * i - 1) * WTK_MIX_LANES + l] = pdf->mean[i];
      g[2 * i * WTK_MIX_LANES + l] = pdf->variance[i];
    }
  }
  return 0;
}

static wtk_state *read_state_body(mmf_reader *r) {
  wtk_hmmset *set = r->set;
  int S = set->num_streams, nmix[WTK_HMM_MAX_STREAMS + 1];
  wtk_state *st = wtk_heap_zalloc(set->heap, sizeof(*st));
  if (!st) return NULL;
  /* -1 means not numbered yet; finish_load relies on it to number a shared state once. */
  st->index = -1;
  st->streams = wtk_heap_zalloc(set->heap, sizeof(wtk_stream) * (size_t)S);
  if (!st->streams) return NULL;
  for (int s = 1; s <= S; ++s) nmix[s] = 1;
  if (r->sym == K_NUMMIXES) {
    for (int s = 1; s <= S; ++s)
      if (read_short(r, &nmix[s]) != 0 || nmix[s] < 1) return NULL;
    if (get_token(r) != 0) return NULL;
  }
  if (r->sym == K_SWEIGHTS) {
    st->weight = read_vector(r, S);
  } else if (r->sym == K_MACRO && r->macro == 'w') {
    st->weight = macro_ref(r, 'w');
  } else if ((st->weight = wtk_shared_vector_new_h(set->heap, S)) != NULL) {
    for (int s = 1; s <= S; ++s) st->weight[s] = 1;
  }
  if (!st->weight || wtk_vector_size(st->weight) != S) return NULL;
  for (int n = 1; n <= S; ++n) {
    int s = n;
    if (r->sym == K_STREAM && (read_short(r, &s) != 0 || s < 1 || s > S || get_token(r) != 0)) return NULL;
    if (r->sym == K_NUMMIXES && (read_short(r, &nmix[s]) != 0 || nmix[s] < 1 || get_token(r) != 0)) return NULL;
    /* Stream numbers run from 1 in nmix, stream_width and the weights, but from 0 in st->streams. */
    wtk_stream *str = &st->streams[s - 1];
    str->nmixture = nmix[s];
    str->mixtures = wtk_heap_zalloc(set->heap, sizeof(wtk_mixture) * (size_t)nmix[s]);
    if (!str->mixtures) return NULL;
    for (int k = 0; k < nmix[s]; ++k)
      if (read_mixture(r, set->stream_width[s], nmix[s], &str->mixtures[k]) != 0) return NULL;
    if (group_stream(set, str, set->stream_width[s]) != 0) return NULL;
  }
  return st;
}

static wtk_state *read_state(mmf_reader *r) {
  wtk_state *st = r->sym == K_MACRO && r->macro == 's' ? macro_ref(r, 's') : read_state_body(r);
  if (st) ++st->used;
  return st;
}

/* Unlike read_vector, this leaves the next token unread, so the callers call get_token themselves. */
static wtk_matrix *read_matrix_body(mmf_reader *r, int rows, int cols) {
  wtk_matrix *m = wtk_shared_matrix_new_h(r->set->heap, rows, cols);
  if (!m) return NULL;
  for (int i = 1; i <= rows; ++i)
    if (read_floats(r, m[i] + 1, cols) != 0) return NULL;
  return m;
}

static wtk_matrix *read_transp(mmf_reader *r, int want) {
  wtk_matrix *m = NULL;
  if (r->sym == K_MACRO && r->macro == 't') {
    m = macro_ref(r, 't');
  } else if (r->sym == K_TRANSP) {
    int n;
    if (read_short(r, &n) != 0 || n <= 2 || (want > 0 && n != want)) return NULL;
    if (!(m = read_matrix_body(r, n, n))) return NULL;
    /* Stores log probabilities. Row n is forced to log zero, as nothing leaves the exit state, and
       a zero probability becomes WTK_LOG_ZERO instead of going through logf. A ~t matrix went
       through this when it was defined and is not converted again. */
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) m[i][j] = i == n || m[i][j] <= 2.45e-308 ? WTK_LOG_ZERO : logf(m[i][j]);
    if (get_token(r) != 0) return NULL;
  }
  if (!m || (want > 0 && (wtk_matrix_rows(m) != want || wtk_matrix_cols(m) != want))) return NULL;
  wtk_shared_inc_use(m);
  return m;
}

static wtk_matrix *read_xform_matrix(mmf_reader *r) {
  if (r->sym == K_MACRO && r->macro == 'x') return macro_ref(r, 'x');
  int rows, cols;
  if (r->sym != K_XFORM || read_short(r, &rows) != 0 || read_short(r, &cols) != 0 || rows <= 0 || cols <= 0) return NULL;
  wtk_matrix *m = read_matrix_body(r, rows, cols);
  return m && get_token(r) == 0 ? m : NULL;
}

static wtk_linxform *read_linxform(mmf_reader *r) {
  wtk_hmmset *set = r->set;
  if (r->sym == K_MACRO && r->macro == 'f') return macro_ref(r, 'f');
  wtk_linxform *x = wtk_heap_zalloc(set->heap, sizeof(*x));
  /* The parts come in a fixed order, from VECSIZE through BLOCKINFO with the block sizes to the
     blocks and an optional VARIANCE. The size is read as an int here but as a short in
     read_options, a difference that matters in binary files. */
  if (!x || r->sym != K_VECSIZE || read_int(r, &x->vec_size) != 0 || x->vec_size <= 0 || get_token(r) != 0) return NULL;
  if (r->sym == K_OFFSET) {
    wtk_debug("dummy read bias\n");
    if (get_token(r) != 0 || get_token(r) != 0) return NULL;
  }
  if (r->sym == K_LOGDET && (read_floats(r, &x->log_det, 1) != 0 || get_token(r) != 0)) return NULL;
  if (r->sym != K_BLOCKINFO || read_int(r, &x->nblock) != 0 || x->nblock <= 0 || x->nblock > x->vec_size) return NULL;
  x->blocks = wtk_heap_zalloc(set->heap, sizeof(int) * ((size_t)x->nblock + 1));
  x->xforms = wtk_heap_zalloc(set->heap, sizeof(wtk_matrix *) * ((size_t)x->nblock + 1));
  if (!x->blocks || !x->xforms) return NULL;
  for (int i = 1; i <= x->nblock; ++i)
    if (read_int(r, &x->blocks[i]) != 0 || x->blocks[i] <= 0) return NULL;
  if (get_token(r) != 0) return NULL;
  for (int i = 1; i <= x->nblock; ++i) {
    int b;
    if (r->sym != K_BLOCK || read_short(r, &b) != 0 || b != i || get_token(r) != 0) return NULL;
    if (!(x->xforms[i] = read_xform_matrix(r))) return NULL;
  }
  if (r->sym == K_VARIANCE && !(x->bias_var = read_vector(r, 0))) return NULL;
  ++x->used;
  return x;
}

static wtk_inputxform *read_inputxform(mmf_reader *r) {
  wtk_hmmset *set = r->set;
  wtk_inputxform *x = wtk_heap_zalloc(set->heap, sizeof(*x));
  if (!x || r->sym != K_MMFIDMASK || wtk_source_read_string(r->src, r->buf) != 0) return NULL;
  if (!(x->mask = wtk_heap_dup_string(set->heap, r->buf->data, r->buf->pos)) || get_token(r) != 0) return NULL;
  if (r->sym != K_PARMKIND) return NULL;
  x->kind = r->kind;
  if (get_token(r) != 0) return NULL;
  if (r->sym == K_PREQUAL) {
    x->pre_qual = 1;
    if (get_token(r) != 0) return NULL;
  } else if (r->sym == K_LINXFORM) {
    if (get_token(r) != 0 || !(x->xform = read_linxform(r))) return NULL;
  } else {
    return NULL;
  }
  ++x->used;
  return x;
}

/* ---- models ---- */

static int load_hmm(mmf_reader *r) {
  wtk_hmmset *set = r->set;
  if (wtk_source_read_string(r->src, r->buf) != 0) {
    wtk_debug("read hmm name failed.\n");
    return -1;
  }
  wtk_hmm *h = wtk_hmmset_find_hmm(set, r->buf->data, r->buf->pos), scratch;
  /* states is set only by a finished model, so this catches a second definition, also one under
     another name of the same record. */
  if (h && h->states) {
    wtk_debug("logic err[%.*s/%d].\n", r->buf->pos, r->buf->data, 1);
    print_token(r);
    printf("%.*s\n", h->name->len, h->name->data);
    return -1;
  }
  if (!h) { /* not in the list: read and dropped */
    /* A model outside the list is still parsed in full, so that the reader arrives at the next
       macro. The scratch record stays unfilled, and what was read remains on the set's heap. */
    memset(&scratch, 0, sizeof(scratch));
    h = &scratch;
  }
  if (get_token(r) != 0 || r->sym != K_BEGINHMM || get_token(r) != 0) {
    wtk_debug("read tok failed.\n");
    return -1;
  }
  hmm_options o = {0};
  if (read_options(r, &o) != 0 || o.num_state <= 2) goto fail;
  int N = o.num_state;
  wtk_state **states = wtk_heap_zalloc(set->heap, sizeof(wtk_state *) * ((size_t)N + 1));
  if (!states) goto fail;
  while (r->sym == K_STATE) {
    int i;
    /* States may come in any order, but a number outside 2 to N - 1 or given twice fails; gaps are
       found by the loop below. */
    if (read_short(r, &i) != 0 || i < 2 || i >= N || states[i] || get_token(r) != 0) goto fail;
    if (!(states[i] = read_state(r))) goto fail;
  }
  for (int i = 2; i < N; ++i)
    if (!states[i]) {
      wtk_debug("state %d of %.*s not defined.\n", i, r->buf->pos, r->buf->data);
      goto fail;
    }
  wtk_matrix *t = read_transp(r, N);
  if (!t) goto fail;
  if (r->sym == K_ENDHMM && get_token(r) != 0) goto fail;
  /* The record is filled after everything was read, so a model that fails leaves it untouched. */
  if (h != &scratch) {
    h->num_state = (int16_t)N;
    h->states = states;
    h->transP = t;
    if (N > set->max_hmm_state) set->max_hmm_state = N;
  }
  return 0;
fail:
  wtk_debug("read hmmdef failed.\n");
  return -1;
}

static int load_shared(mmf_reader *r) {
  wtk_hmmset *set = r->set;
  char type = r->macro;
  if (!set->options_set || wtk_source_read_string(r->src, r->buf) != 0) return -1;
  /* The name is copied because references inside the object overwrite r->buf. */
  wtk_strbuf *name = wtk_strbuf_new(r->buf->pos + 1, 1);
  if (!name || wtk_strbuf_push(name, r->buf->data, r->buf->pos) != 0 || get_token(r) != 0) {
    wtk_strbuf_delete(name);
    return -1;
  }
  void *obj = NULL;
  switch (type) {
    case 's': obj = read_state_body(r); break;
    case 'm': obj = read_pdf(r, 0); break;
    case 'u': obj = r->sym == K_MEAN ? read_vector(r, 0) : NULL; break;
    case 'v':
      if (r->sym == K_VARIANCE && (obj = read_vector(r, 0)) != NULL) invert(obj);
      break;
    case 't': obj = r->sym == K_TRANSP ? read_transp(r, 0) : NULL; break;
    case 'j': obj = read_inputxform(r); break;
  }
  /* A name defined twice for one type fails, rather than replacing an object that others may
     already point to. */
  int ret = obj && !wtk_hmmset_find_macro(set, type, name->data, name->pos)
                ? wtk_hmmset_add_macro(set, type, name->data, name->pos, obj)
                : -1;
  if (ret == 0 && type == 'j') set->xform = obj;
  if (ret == 0 && type == 's') ((wtk_state *)obj)->name = wtk_hmmset_find_macro(set, 's', name->data, name->pos)->name;
  wtk_strbuf_delete(name);
  return ret;
}

/* State numbers over distinct emitting states, then each model's entry ranges. */
static int finish_load(wtk_hmmset *set) {
  /* A state shared by several models is met again with its number set and keeps it. Listed models
     without a definition have no states and are passed over. */
  wtk_hmm **hmms = set->hmm_array->slot;
  set->num_states = 0;
  for (int k = 0; k < set->num_phy_hmm; ++k)
    for (int i = 2; hmms[k]->states && i < hmms[k]->num_state; ++i)
      if (hmms[k]->states[i]->index == -1) hmms[k]->states[i]->index = ++set->num_states;
  for (int k = 0; k < set->num_phy_hmm; ++k) {
    wtk_hmm *h = hmms[k];
    int N = h->num_state;
    if (!h->transP) continue;
    if (!(h->entry = wtk_heap_zalloc(set->heap, sizeof(int16_t) * 2 * ((size_t)N + 1)))) return -1;
    for (int j = 2; j <= N; ++j) {
      /* The default of N to 1 is an empty range. In a left-to-right model with self loops and N =
         5, state 3 is entered from 2 and 3, so entry[6] is 2 and entry[7] is 3. A state entered
         from state 1 alone gets 1 and 1, since the search for last stops at 2 and keeps its
         default. */
      int first = N, last = 1;
      /* For the exit the search starts at state 2, so a direct jump from 1 to N is not part of the
         range. */
      for (int i = j < N ? 1 : 2; i < N; ++i)
        if (h->transP[i][j] > -5e9f) {
          first = i;
          break;
        }
      for (int i = N - 1; i >= 2; --i)
        if (h->transP[i][j] > -5e9f) {
          last = i;
          break;
        }
      h->entry[2 * j] = (int16_t)first;
      h->entry[2 * j + 1] = (int16_t)last;
    }
  }
  return 0;
}

/* A set using shared models reads nothing into them. */
static int shared_read(wtk_hmmset *set) {
  (void)set;
  wtk_debug("the set uses shared models; a file of its own is not read into them.\n");
  return -1;
}

int wtk_hmmset_load_model(void *target, wtk_source *src) {
  wtk_hmmset *set = target;
  if (set->share == WTK_SHARE_USED) return shared_read(set);
  mmf_reader r = {set, src, wtk_strbuf_new(64, 1), 0, 0, 0, 0};
  if (!r.buf) return -1;
  src->swap = !set->use_le;
  int ret = get_token(&r);
  while (ret == 0) {
    if (r.sym == K_EOF) {
      /* Numbering waits for the end of the file, when all its models and shared states have been
         read; after an error it is skipped. */
      ret = finish_load(set);
      break;
    }
    if (r.sym != K_MACRO) {
      wtk_debug("unexpected token at the top of the model file.\n");
      print_token(&r);
      ret = -1;
      break;
    }
    switch (r.macro) {
      case 'o':
        if ((ret = get_token(&r)) == 0) ret = read_options(&r, NULL);
        if (ret == 0) ret = fix_options(set);
        if (ret != 0) wtk_debug("read option failed.\n");
        break;
      case 'h':
        /* Models need the stream widths, so a ~o macro has to be read before the first of them. */
        if (!set->options_set || (ret = load_hmm(&r)) != 0) {
          ret = -1;
          wtk_debug("read hmm failed.\n");
        }
        break;
      case 's': case 'm': case 'u': case 'v': case 't': case 'j':
        if ((ret = load_shared(&r)) != 0) wtk_debug("read share data failed.\n");
        break;
      default:
        wtk_debug("macro ~%c is not supported here.\n", r.macro);
        ret = -1;
    }
  }
  wtk_strbuf_delete(r.buf);
  return ret;
}

int wtk_hmmset_load_list(void *target, wtk_source *src) {
  wtk_hmmset *set = target;
  if (set->share == WTK_SHARE_USED) return shared_read(set);
  wtk_strbuf *line = wtk_strbuf_new(256, 1), *a = wtk_strbuf_new(64, 1), *b = wtk_strbuf_new(64, 1);
  int ret = line && a && b ? 0 : -1;
  for (int eof = 0; ret == 0 && !eof;) {
    if ((ret = wtk_source_read_line2(src, line, &eof)) != 0) break;
    wtk_source s;
    wtk_source_init_str(&s, line->data, line->pos);
    wtk_source_skip_sp(&s, NULL);
    /* The first column is the logical name, the second the physical model. With one column the
       name stands for itself, and a blank line adds nothing. */
    if (wtk_source_peek(&s) >= 0 && wtk_source_read_string(&s, a) == 0) {
      wtk_source_skip_sp(&s, NULL);
      if (wtk_source_peek(&s) >= 0 && wtk_source_read_string(&s, b) == 0)
        ret = wtk_hmmset_add_list_item(set, a->data, a->pos, b->data, b->pos);
      else
        ret = wtk_hmmset_add_list_item(set, a->data, a->pos, a->data, a->pos);
    }
    wtk_source_clean_str(&s);
  }
  wtk_strbuf_delete(line);
  wtk_strbuf_delete(a);
  wtk_strbuf_delete(b);
  return ret;
}

/* ---- scores ---- */

float wtk_mixpdf_calc_dia(wtk_mixpdf *pdf, wtk_vector *x) {
  /* No scaling is needed here: finish_pdf put -0.5 into gconst and variance, so the sum is the log
     density itself. x is indexed from 1 like the mean. */
  float sum = pdf->gconst, *m = pdf->mean, *v = pdf->variance;
  int n = wtk_vector_size(m);
  for (int i = 1; i <= n; ++i) {
    float d = x[i] - m[i];
    sum += d * d * v[i];
  }
  return sum;
}

/* The same sums in the same order as wtk_mixpdf_calc_dia, one lane per component. */
void wtk_mixgroup_calc_dia(const float *group, int width, const float *x, float *out) {
  float acc[WTK_MIX_LANES];
  for (int l = 0; l < WTK_MIX_LANES; ++l) acc[l] = group[l];
  /* Skips the constants; after that g moves on by one block of means and one of variances per
     dimension. */
  const float *g = group + WTK_MIX_LANES;
  for (int i = 1; i <= width; ++i, g += 2 * WTK_MIX_LANES) {
    float xi = x[i];
    for (int l = 0; l < WTK_MIX_LANES; ++l) {
      float d = xi - g[l];
      acc[l] += d * d * g[WTK_MIX_LANES + l];
    }
  }
  for (int l = 0; l < WTK_MIX_LANES; ++l) out[l] = acc[l];
}

/* Two groups side by side, each lane as in wtk_mixgroup_calc_dia: the two groups' sums do not
   wait on each other. */
void wtk_mixgroup2_calc_dia(const float *group, int width, const float *x, float *out) {
  float acc[2 * WTK_MIX_LANES];
  /* The two groups have to be adjacent, as group_stream lays them out; out receives the first
     group's lanes, then the second's. */
  const float *a = group, *b = group + wtk_mixgroup_size(width);
  for (int l = 0; l < WTK_MIX_LANES; ++l) {
    acc[l] = a[l];
    acc[WTK_MIX_LANES + l] = b[l];
  }
  a += WTK_MIX_LANES;
  b += WTK_MIX_LANES;
  for (int i = 1; i <= width; ++i, a += 2 * WTK_MIX_LANES, b += 2 * WTK_MIX_LANES) {
    float xi = x[i];
    for (int l = 0; l < WTK_MIX_LANES; ++l) {
      float d = xi - a[l];
      acc[l] += d * d * a[WTK_MIX_LANES + l];
    }
    for (int l = 0; l < WTK_MIX_LANES; ++l) {
      float d = xi - b[l];
      acc[WTK_MIX_LANES + l] += d * d * b[WTK_MIX_LANES + l];
    }
  }
  for (int l = 0; l < 2 * WTK_MIX_LANES; ++l) out[l] = acc[l];
}

float wtk_state_calc_dia(wtk_hmmset *set, wtk_state *state, wtk_vector *x) {
  int S = set->num_streams;
  double total = 0;
  /* The ++s in the index adds the width of the stream just finished. With widths 13 and 26, stream
     2 starts at offset 13 and reads x[14] to x[39]. */
  for (int s = 0, offset = 0; s < S; offset += set->stream_width[++s]) {
    wtk_stream *str = &state->streams[s];
    int width = set->stream_width[s + 1];
    double a = WTK_LOG_ZERO;
    float d[2 * WTK_MIX_LANES];
    /* Stream s reads its own dimensions of x. */
    for (int k = 0; k < str->nmixture; ++k) {
      float dk;
      if (!wtk_stream_group_score(str, width, x + offset, k, d, &dk))
        dk = wtk_mixpdf_calc_dia(str->mixtures[k].pdf, x + offset);
      /* Log weight plus log density, summed over the components in the log domain: two components
         of weight 0.5 that score -3 each give about -3 again. */
      a = wtk_log_add(a, str->mixtures[k].weight + dk, set->min_log_exp);
    }
    /* A single stream returns its sum without the stream weight; with several, the log scores are
       multiplied by their weights and added. */
    if (S == 1) return (float)a;
    total += a * state->weight[s + 1];
  }
  return (float)total;
}

/*
 * Finds or makes a pronunciation for each word of a request and files it in the caller's table.
 * Pronunciations that come with the request go into the user dictionary first. The lookup then
 * tries that and the other dictionaries in a fixed order, and falls back to building one from the
 * word's parts, from its spelling, or as a placeholder. The flag the lookup sets for placeholders
 * is handed on with the word when its entry is made, and the JSON report at the end picks out the
 * entries that carry it. A reset between requests empties the user dictionary, which also holds
 * the compounds built on the way.
 */
#include "wtk_prongen.h"

#include <string.h>

#include "wtk_alloc.h"

#define PRONGEN_USER_SLOTS 64
#define PRONGEN_SIMPLE_SLOTS 1024
#define PRONGEN_MAX_PARTS 32
#define PRONGEN_MAX_FAKE 62

/* Either path may be null. Without db_path the object is still made, but wtk_prongen_get then
   returns null for every word. The zeroed struct lets wtk_prongen_delete clean up after a failure
   at any step. */
wtk_prongen *wtk_prongen_new(const char *db_path, const char *dict_fn) {
  wtk_prongen *g = wtk_zalloc(sizeof(*g));
  if (!g) return NULL;
  g->user_label = wtk_label_new(PRONGEN_USER_SLOTS);
  g->user = g->user_label ? wtk_dict_new(g->user_label, 0) : NULL;
  int ok = g->user != NULL;
  if (ok && db_path) ok = (g->db = wtk_nosqldict_new(db_path)) != NULL;
  if (ok && dict_fn) {
    g->simple_label = wtk_label_new(PRONGEN_SIMPLE_SLOTS);
    g->simple = g->simple_label ? wtk_dict_new(g->simple_label, 0) : NULL;
    ok = g->simple && wtk_source_load_file(g->simple, wtk_dict_load, dict_fn) == 0;
  }
  if (!ok) {
    wtk_prongen_delete(g);
    return NULL;
  }
  return g;
}

void wtk_prongen_delete(wtk_prongen *g) {
  if (!g) return;
  if (g->user) wtk_dict_delete(g->user);
  if (g->user_label) wtk_label_delete(g->user_label);
  if (g->share != WTK_SHARE_USED) {
    if (g->simple) wtk_dict_delete(g->simple);
    if (g->simple_label) wtk_label_delete(g->simple_label);
  }
  wtk_nosqldict_delete(g->db);
  wtk_free(g);
}

void wtk_prongen_reset(wtk_prongen *g) {
  /* has_user also serves as a dirty mark: whatever adds a word to the user dictionary must set it,
     or find skips the word and it outlives this reset. */
  if (!g->has_user) return;
  wtk_dict_reset(g->user);
  g->has_user = 0;
}

void wtk_prongen_set_syllable(wtk_prongen *g, int on) { g->syllable_mode = on ? 1 : 0; }

int wtk_prongen_has_at(const char *text, int len) { return text && len > 0 && memchr(text, '@', (size_t)len) != NULL; }

/* The first dictionary that knows the word wins, with the request's own entries ahead of the rest.
   A hit without pronunciations still counts and hides the later sources. */
static wtk_dict_word *find(wtk_prongen *g, const char *text, int len) {
  wtk_dict_word *w = NULL;
  if (g->has_user) w = wtk_dict_find_word(g->user, text, len);
  if (!w && g->syllable_mode && g->syllable) w = wtk_dict_find_word(g->syllable, text, len);
  if (!w && g->simple && g->simple->nword > 0) w = wtk_dict_find_word(g->simple, text, len);
  if (!w && g->db) w = wtk_nosqldict_get_word(g->db, text, len);
  return w;
}

/* The phones of the word's first pronunciation, each followed by a blank. */
static int push_first_phones(wtk_strbuf *b, const wtk_dict_word *w) {
  if (!w || !w->pron_list) return -1;
  const wtk_dict_pron *p = w->pron_list;
  for (int i = 0; i < p->nphones; ++i) {
    wtk_strbuf_push(b, p->phones[i]->name->data, p->phones[i]->name->len);
    wtk_strbuf_push_c(b, ' ');
  }
  return 0;
}

/* The word's first pronunciation as text: its stored text, else its phones. */
static void push_first_text(wtk_strbuf *b, const wtk_dict_word *w) {
  if (w->texts) {
    wtk_strbuf_push(b, w->texts->text.data, w->texts->text.len);
    return;
  }
  push_first_phones(b, w);
  /* push_first_phones leaves a blank after the last phone; it is dropped here because compound
     puts its own blank between parts. */
  if (b->pos > 0 && b->data[b->pos - 1] == ' ') --b->pos;
}

/* Joins the first pronunciations of the parts into one, and fails as soon as one part is unknown. */
static wtk_dict_word *compound(wtk_prongen *g, const char *text, int len) {
  if (wtk_prongen_has_at(text, len) || (!memchr(text, '.', (size_t)len) && !memchr(text, '-', (size_t)len)))
    return NULL;
  wtk_strbuf *pron = wtk_strbuf_new(128, 1);
  if (!pron) return NULL;
  int ok = 1;
  /* Parts end at the next ".", or at the next "-" when the rest has no "."; text after the
     separator that ends the last part allowed is not used. */
  for (int k = 0, pos = 0; k < PRONGEN_MAX_PARTS && ok; ++k) {
    const char *rest = text + pos;
    const int rest_len = len - pos;
    const char *cut = memchr(rest, '.', (size_t)rest_len);
    /* A "-" splits only once no "." is left: "x.y-z" gives "x", "y" and "z", but "x-y.z" looks up
       "x-y" as one word and then "z". */
    if (!cut) cut = memchr(rest, '-', (size_t)rest_len);
    const int part_len = cut ? (int)(cut - rest) : rest_len;
    wtk_dict_word *w = part_len > 0 ? find(g, rest, part_len) : NULL;
    /* An empty part fails too, so a leading, trailing or doubled separator such as in "a..b" gives
       no compound. */
    if (!w || (!w->texts && !w->pron_list)) {
      ok = 0;
      break;
    }
    if (k) wtk_strbuf_push_c(pron, ' ');
    push_first_text(pron, w);
    if (!cut) break;
    pos += part_len + 1;
  }
  wtk_dict_word *w = NULL;
  if (ok) {
    /* Stored under the whole text, so find returns it directly when the word comes up again before
       the next reset. */
    w = wtk_dict_add_word_from_text(g->user, text, len, pron->data, pron->pos);
    if (w) g->has_user = 1;
  }
  wtk_strbuf_delete(pron);
  return w;
}

static int is_alnum(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

/* One letter-by-letter alternative; -1 when a letter has no pronunciation. */
static int email_letters(wtk_prongen *g, const char *text, int len, int sil, wtk_strbuf *b) {
  for (int i = 0; i < len; ++i) {
    const char c = text[i];
    if (sil && (c == '@' || c == '.' || is_alnum((unsigned char)c))) wtk_strbuf_push_s(b, "sil ");
    if (c == '@') {
      wtk_strbuf_push_s(b, "ae t ");
    } else if (c == '.') {
      wtk_strbuf_push_s(b, "d oo t ");
    } else if (c == 'a' || c == 'A') {
      wtk_strbuf_push_s(b, "ey ");
    } else if (is_alnum((unsigned char)c)) {
      if (push_first_phones(b, find(g, text + i, 1)) != 0) return -1;
    }
  }
  if (sil) wtk_strbuf_push_s(b, "sil ");
  return 0;
}

/* One by-parts alternative: the parts between "@" and "." looked up as words. */
static void email_parts(wtk_prongen *g, const char *text, int len, int sil, wtk_strbuf *b) {
  int start = 0;
  /* The loop runs one step past the text so that the last part, which no separator ends, is
     handled as well. */
  for (int i = 0; i <= len; ++i) {
    const int sep = i < len && (text[i] == '@' || text[i] == '.');
    if (i < len && !sep) continue;
    int s = start, e = i;
    while (s < e && !is_alnum((unsigned char)text[s])) ++s;
    while (e > s && !is_alnum((unsigned char)text[e - 1])) --e;
    if (e > s && push_first_phones(b, find(g, text + s, e - s)) == 0 && sil) wtk_strbuf_push_s(b, "sil ");
    if (sep) {
      if (text[i] == '@') {
        wtk_strbuf_push_s(b, "ae t ");
      } else {
        wtk_strbuf_push_s(b, "d oo t ");
      }
      if (sil) wtk_strbuf_push_s(b, "sil ");
    }
    start = i + 1;
  }
}

/* Builds four alternatives divided by "|": letters with and without silences, then parts without
   and with them. One letter without a pronunciation gives up the whole word. */
static wtk_dict_word *email(wtk_prongen *g, const char *text, int len) {
  if (!g->db) return NULL;
  wtk_strbuf *b = wtk_strbuf_new(256, 1);
  if (!b) return NULL;
  wtk_dict_word *w = NULL;
  if (email_letters(g, text, len, 1, b) == 0) {
    wtk_strbuf_push_s(b, " | ");
    if (email_letters(g, text, len, 0, b) == 0) {
      wtk_strbuf_push_s(b, " | ");
      email_parts(g, text, len, 0, b);
      wtk_strbuf_push_s(b, " | ");
      email_parts(g, text, len, 1, b);
      w = wtk_nosqldict_add_word(g->db, text, len, b->data, b->pos);
    }
  }
  wtk_strbuf_delete(b);
  return w;
}

static wtk_dict_word *placeholder(wtk_prongen *g, const char *text, int len, int *generated) {
  wtk_dict *cache = wtk_nosqldict_get_dict(g->db);
  wtk_dict_word *w = g->chinese ? wtk_dict_add_word_from_text(cache, text, len, "a", 1)
                                : wtk_dict_add_fake_word(cache, text, len);
  if (w) *generated = 1;
  return w;
}

/* use_tts_pron decides whether a placeholder may stand in. Without it the result can be null or a
   word that has no pronunciations, so callers must check npron. Chinese words skip the compound
   and e-mail steps. *generated becomes 1 only for a placeholder made in this call. */
wtk_dict_word *wtk_prongen_get(wtk_prongen *g, int use_tts_pron, const char *text, int len, int *generated) {
  *generated = 0;
  if (!g->db) return NULL;
  wtk_dict_word *w = find(g, text, len);
  if (!w && !g->chinese) w = compound(g, text, len);
  if (w) return w->npron > 0 || !use_tts_pron ? w : placeholder(g, text, len, generated);
  if (g->chinese) return use_tts_pron ? placeholder(g, text, len, generated) : NULL;
  if (wtk_prongen_has_at(text, len)) {
    w = email(g, text, len);
    if ((w && w->npron > 0) || !use_tts_pron) return w;
  }
  return use_tts_pron ? placeholder(g, text, len, generated) : NULL;
}

/* Takes an object whose member names are the words and whose string values are the pronunciations.
   Unusable members are skipped and the result is still 0. */
int wtk_prongen_add_user_prons(wtk_prongen *g, const cJSON *phones) {
  if (!phones) return -1;
  const cJSON *m;
  cJSON_ArrayForEach(m, phones) {
    if (!cJSON_IsString(m) || !m->string) continue;
    const int nlen = (int)strlen(m->string);
    wtk_dict_word *w = wtk_dict_add_word_from_text(g->user, m->string, nlen, m->valuestring, (int)strlen(m->valuestring));
    if (!w) continue;
    if (wtk_dict_word_remove_invalid_phones(w) != 0) {
      /* Left in place, the rejected word would stop find from reaching the other dictionaries. */
      wtk_dict_remove_word(g->user, m->string, nlen);
    } else {
      g->has_user = 1;
    }
  }
  return 0;
}

/* Accepts a sense made of a syllable, at most one digit, and then only blanks or tabs. For "ma3 "
   cut is 2, "ma" is looked up, and "ma3" is stored as the pronunciation; "ma34" and "3" are
   skipped. */
int wtk_prongen_add_pinyin(wtk_prongen *g, wtk_txtparser_wrd **words, int n) {
  if (!g->pinyin) return -1;
  for (int i = 0; i < n; ++i) {
    const wtk_txtparser_wrd *r = words[i];
    if (!r || r->sense.len <= 0) continue;
    const char *s = r->sense.data;
    const int len = r->sense.len;
    int cut = 0;
    while (cut < len && !(s[cut] >= '0' && s[cut] <= '9')) ++cut;
    int ok = cut > 0;
    for (int k = cut + 1; ok && k < len; ++k) ok = s[k] == ' ' || s[k] == '\t';
    if (!ok || !wtk_dict_find_word(g->pinyin, s, cut)) continue;
    const int pron_len = cut < len ? cut + 1 : cut;
    if (wtk_dict_add_word_from_text(g->user, r->text.data, r->text.len, s, pron_len)) g->has_user = 1;
  }
  return 0;
}

/* Each run of tab, blank, "'", "," and "-" as one blank; none at the start or the end. */
static wtk_string *normalised(wtk_heap *heap, const char *text, int len) {
  /* The result is never longer than the input, since each blank written stands for at least one
     character dropped: "r-eh, d " becomes "r eh d". */
  char *out = wtk_heap_malloc(heap, (size_t)len + 1);
  if (!out) return NULL;
  int n = 0, gap = 0;
  for (int i = 0; i < len; ++i) {
    const char c = text[i];
    if (c == '\t' || c == ' ' || c == '\'' || c == ',' || c == '-') {
      gap = 1;
      continue;
    }
    /* The blank waits for the next kept character, which is why none is written at the end. */
    if (gap && n > 0) out[n++] = ' ';
    gap = 0;
    out[n++] = c;
  }
  return wtk_heap_dup_string(heap, out, n);
}

/* Pairs the word's stored texts with its pronunciations in list order; once the texts run out, the
   phones are written out instead. The array has npron slots, so pron_list must not be longer than
   npron. */
static int pron_texts(wtk_heap *heap, const wtk_dict_word *w, wtk_prongen_entry *e) {
  e->prons = wtk_heap_zalloc(heap, sizeof(*e->prons) * (size_t)(w->npron > 0 ? w->npron : 1));
  if (!e->prons) return -1;
  wtk_strbuf *b = wtk_strbuf_new(64, 1);
  const wtk_dict_text *t = w->texts;
  for (const wtk_dict_pron *p = w->pron_list; p && b; p = p->next) {
    wtk_strbuf_reset(b);
    if (t) {
      wtk_strbuf_push(b, t->text.data, t->text.len);
      t = t->next;
    } else {
      for (int i = 0; i < p->nphones; ++i) {
        if (i) wtk_strbuf_push_c(b, ' ');
        wtk_strbuf_push(b, p->phones[i]->name->data, p->phones[i]->name->len);
      }
    }
    /* The count goes up even when normalised fails, leaving a null in the last slot, which the
       test after the loop turns into -1. */
    if (!(e->prons[e->nprons++] = normalised(heap, b->data, b->pos))) break;
  }
  const int ok = b && (e->nprons == 0 || e->prons[e->nprons - 1]);
  if (b) wtk_strbuf_delete(b);
  return ok ? 0 : -1;
}

/* A copy of the word with the pinyin dictionary's pronunciations of its letters. */
static wtk_dict_word *chinese_copy(wtk_heap *heap, const wtk_dict_word *w, wtk_dict *pinyin) {
  /* The dictionary's word stays unchanged. The copy shares its name and texts, and its
     pronunciations share the pinyin dictionary's phones, so both sources must outlive it. */
  wtk_dict_word *c = wtk_heap_zalloc(heap, sizeof(*c));
  if (!c || !pinyin) return NULL;
  c->name = w->name;
  c->texts = w->texts; /* the display forms, one per pronunciation made below */
  wtk_dict_pron **tail = &c->pron_list;
  for (const wtk_dict_text *t = w->texts; t; t = t->next) {
    char letters[64];
    int n = 0;
    for (int i = 0; i < t->text.len && n < (int)sizeof letters; ++i) {
      const char ch = t->text.data[i];
      /* Only letters are kept, so a tone digit is lost: "ma3" is looked up as "ma". */
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) letters[n++] = ch;
    }
    const wtk_dict_word *py = wtk_dict_find_word(pinyin, letters, n);
    /* One text without a pinyin match fails the whole word. */
    if (!py || !py->pron_list) return NULL;
    wtk_dict_pron *p = wtk_heap_malloc(heap, sizeof(*p));
    if (!p) return NULL;
    *p = *py->pron_list;
    /* The struct copy brought along the pinyin word's own links, so owner, next and index are set
       anew, with index counting from 1. */
    p->word = c;
    p->next = NULL;
    p->index = ++c->npron;
    *tail = p;
    tail = &p->next;
  }
  return c;
}

/* Outside Chinese mode, or with a null g, the entry points at w itself, so w must live as long as
   the entry. */
wtk_prongen_entry *wtk_prongen_add_entry(wtk_str_hash *dict, wtk_dict_word *w, int generated, wtk_prongen *g) {
  if (!dict || !w || !w->name) return NULL;
  wtk_prongen_entry *e = wtk_heap_zalloc(dict->heap, sizeof(*e));
  if (!e) return NULL;
  e->generated = generated;
  if (g && g->chinese) {
    if (!(e->word = chinese_copy(dict->heap, w, g->pinyin))) return NULL;
  } else {
    e->word = w;
  }
  if (pron_texts(dict->heap, e->word, e) != 0) return NULL;
  /* Added last, so the table never receives an entry whose texts failed. */
  if (wtk_str_hash_add2(dict, w->name->data, w->name->len, e) != 0) return NULL;
  return e;
}

typedef struct {
  cJSON *fake;
  int n;
} fake_walk;

static int add_fake(void *data, hash_str_node_t *n) {
  fake_walk *f = data;
  const wtk_prongen_entry *e = n->value;
  if (!e || !e->generated) return 0;
  char text[PRONGEN_MAX_FAKE + 1];
  /* A key of 70 bytes is cut to 62, which leaves the buffer's last byte for the terminating zero. */
  const int len = n->key.len < PRONGEN_MAX_FAKE ? n->key.len : PRONGEN_MAX_FAKE;
  memcpy(text, n->key.data, (size_t)len);
  text[len] = '\0';
  cJSON *item = cJSON_CreateString(text);
  if (!item) return -1;
  /* Every item gets the same name, so the object holds repeated "char" members: a reader has to
     walk them, as a lookup by name finds just the first. */
  cJSON_AddItemToObject(f->fake, "char", item);
  ++f->n;
  return 0;
}

/* When no entry is marked as generated, obj is left without a "fake_words" member and the result
   is still 0. */
int wtk_fake_words_add_json(wtk_str_hash *dict, cJSON *obj) {
  if (!dict || !obj) return -1;
  fake_walk f = {cJSON_CreateObject(), 0};
  if (!f.fake) return -1;
  if (wtk_str_hash_walk(dict, add_fake, &f) != 0 || f.n == 0) {
    cJSON_Delete(f.fake);
    return 0;
  }
  /* From here on obj owns the list and frees it. */
  cJSON_AddItemToObject(obj, "fake_words", f.fake);
  return 0;
}

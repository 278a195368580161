/*
 * A character-driven reader turns lines such as "word - 'p p - p -" into syllables with stress
 * marks, and hands each finished line to a callback. wtk_syldict_feed uses it to store entries in
 * a hash keyed by word and phones, and wtk_syl_split to fill a single entry from bare syllable
 * text. Stored entries live in the hash's heap, so they vanish when the hash is reset.
 * wtk_syl_find_pron is separate and looks up the written form of a pronunciation in a table
 * supplied by the caller.
 */
#include "wtk_syldict.h"

#include <string.h>

#include "wtk_phn_table.h"
#include "wtk_prongen.h"

/* States of the entry reader. */
enum { SKIP, WORD, WAIT, SYL, PHONE, AFTER };

/* Syllables are stored as start positions in the flat phones array; syllable i ends where i + 1
   starts, the last one at nphone. */
typedef struct {
  wtk_heap *heap; /* takes the names and the entry */
  wtk_strbuf *tok;
  int state;
  int has_word;
  wtk_string word;
  int nsyl, nphone, overflow;
  int mark;                        /* of the open syllable */
  int first[WTK_SYL_MAX];          /* first phone of each syllable */
  int stress[WTK_SYL_MAX];
  wtk_string phones[WTK_SYL_MAX_PHONES];
  int open_first;                  /* first phone of the open syllable */
  int one_line;                    /* a line break is a blank */
  int refused;                     /* entries past the limits */
} syl_reader;

/* A nonzero return stops the reading. */
typedef int (*entry_f)(void *data, syl_reader *r);

/* refused is left alone, as it counts over the whole text. */
static void reader_begin(syl_reader *r, int state) {
  r->state = state;
  r->has_word = 0;
  r->nsyl = r->nphone = r->overflow = r->mark = 0;
  r->open_first = 0;
  wtk_strbuf_reset(r->tok);
}

static int end_phone(syl_reader *r) {
  /* An empty token is no phone, which lets finish call this in any state. */
  if (r->tok->pos == 0) return 0;
  /* Past the limit the phone is dropped but reading goes on, so the rest of the line is consumed
     and the next line starts properly. */
  if (r->nphone >= WTK_SYL_MAX_PHONES) {
    r->overflow = 1;
  } else if (wtk_heap_fill_string(r->heap, &r->phones[r->nphone++], r->tok->data, r->tok->pos) != 0) {
    return -1;
  }
  wtk_strbuf_reset(r->tok);
  return 0;
}

/* A syllable without phones is dropped with its mark. */
static void close_syl(syl_reader *r) {
  if (r->nphone > r->open_first) {
    if (r->nsyl >= WTK_SYL_MAX) {
      r->overflow = 1;
    } else {
      r->first[r->nsyl] = r->open_first;
      r->stress[r->nsyl++] = r->mark;
    }
  }
  r->open_first = r->nphone;
  r->mark = 0;
}

static int build_entry(syl_reader *r, wtk_syl_entry *e) {
  memset(e, 0, sizeof(*e));
  if (r->has_word) e->word = r->word;
  e->syls = wtk_heap_zalloc(r->heap, sizeof(*e->syls) * (size_t)(r->nsyl > 0 ? r->nsyl : 1));
  if (!e->syls) return -1;
  for (int i = 0; i < r->nsyl; ++i) {
    wtk_syl *s = &e->syls[i];
    /* close_syl stores no empty syllable, so each one has at least one phone and the length below
       cannot be negative. */
    const int end = i + 1 < r->nsyl ? r->first[i + 1] : r->nphone;
    s->stress = r->stress[i];
    s->nphone = end - r->first[i];
    /* The reader's array is refilled by the next entry, so the syllable takes its own strings. */
    s->phones = wtk_heap_dup_data(r->heap, &r->phones[r->first[i]], sizeof(wtk_string) * (size_t)s->nphone);
    /* Starts with the separators: phones "ao" and "t" need 1 + 2 + 1 = 4 characters for "ao_t". */
    int len = s->nphone - 1;
    for (int k = 0; k < s->nphone; ++k) len += s->phones ? s->phones[k].len : 0;
    char *name = wtk_heap_malloc(r->heap, (size_t)len + 1);
    if (!s->phones || !name) return -1;
    int n = 0;
    for (int k = 0; k < s->nphone; ++k) {
      if (k) name[n++] = '_';
      memcpy(name + n, s->phones[k].data, (size_t)s->phones[k].len);
      n += s->phones[k].len;
    }
    name[n] = 0;
    s->name.data = name;
    s->name.len = n;
  }
  e->nsyl = r->nsyl;
  e->nphone = r->nphone;
  return 0;
}

static int finish(syl_reader *r, entry_f f, void *data) {
  /* The pending phone has to be ended first, as close_syl looks at nphone to see whether the
     syllable has any. */
  int ret = end_phone(r);
  close_syl(r);
  r->refused += r->overflow;
  /* An entry past the limits or without syllables is not handed on, only the former being counted
     as refused. */
  if (ret == 0 && !r->overflow && r->nsyl > 0 && f) ret = f(data, r);
  reader_begin(r, SKIP);
  return ret;
}

/* The character machine: 0 skip blanks, 1 word, 2 wait for "-", 3 syllable start, 4 phone name,
   5 after a phone. Besides blanks, tabs and "," separate phones and "'" marks the syllable. */
static int reader_feed(syl_reader *r, const char *text, int len, entry_f f, void *data) {
  int ret = 0;
  /* "water - 'w ao - t er -" gives four phones and two syllables starting at 0 and 2 with marks 1
     and 0; the last "-" opens a syllable without phones, which is dropped. A "-" inside the word
     stays part of it, since only a blank ends the word. */
  for (int i = 0; i < len && ret == 0; ++i) {
    const char c = r->one_line && text[i] == '\n' ? ' ' : text[i];
    const int blank = c == ' ' || c == '\t' || c == '\r';
    switch (r->state) {
      case SKIP:
        if (!blank && c != '\n') {
          ret = wtk_strbuf_push_c(r->tok, c);
          r->state = WORD;
        }
        break;
      case WORD:
        if (c == '\n') {
          reader_begin(r, SKIP);
        } else if (blank) {
          ret = wtk_heap_fill_string(r->heap, &r->word, r->tok->data, r->tok->pos);
          r->has_word = 1;
          wtk_strbuf_reset(r->tok);
          r->state = WAIT;
        } else {
          ret = wtk_strbuf_push_c(r->tok, c);
        }
        break;
      case WAIT:
        if (c == '-') r->state = SYL;
        if (c == '\n') reader_begin(r, SKIP);
        break;
      case SYL:
      case AFTER:
        if (c == '\n') {
          ret = finish(r, f, data);
        } else if (c == '-') {
          close_syl(r);
          r->state = SYL;
        } else if (c == '\'') {
          /* The mark belongs to the open syllable, wherever in it the sign stands. */
          r->mark = 1;
        } else if (!blank && c != ',') {
          ret = wtk_strbuf_push_c(r->tok, c);
          r->state = PHONE;
        }
        break;
      case PHONE:
        if (c == '\n') {
          ret = finish(r, f, data);
        } else if (c == '-') {
          ret = end_phone(r);
          close_syl(r);
          r->state = SYL;
        } else if (blank || c == ',' || c == '\'') {
          ret = end_phone(r);
          if (c == '\'') r->mark = 1;
          r->state = AFTER;
        } else {
          ret = wtk_strbuf_push_c(r->tok, c);
        }
        break;
    }
  }
  return ret;
}

/* Starting in SKIP expects a word first; starting in SYL reads syllables at once. */
static int reader_init(syl_reader *r, wtk_heap *heap, int state) {
  memset(r, 0, sizeof(*r));
  r->heap = heap;
  if (!(r->tok = wtk_strbuf_new(32, 1))) return -1;
  reader_begin(r, state);
  return 0;
}

wtk_syldict *wtk_syldict_new(int nslot) {
  wtk_syldict *d = wtk_zalloc(sizeof(*d));
  if (!d) return NULL;
  d->nslot = nslot > 0 ? nslot : 1;
  if (!(d->hash = wtk_str_hash_new(d->nslot))) {
    wtk_free(d);
    return NULL;
  }
  return d;
}

void wtk_syldict_delete(wtk_syldict *d) {
  if (!d) return;
  wtk_str_hash_delete(d->hash);
  wtk_free(d);
}

void wtk_syldict_reset(wtk_syldict *d) {
  /* Entries are kept between utterances until they exceed a tenth of the slots: with 133 slots the
     14th entry triggers the reset. Entry pointers held by callers are invalid afterwards. */
  if (wtk_str_hash_elems(d->hash) > d->nslot / 10) wtk_str_hash_reset(d->hash);
}

/* Appends without resetting buf, giving for example "water-w-ao-t-er". add_entry builds the same
   form from the phones as written, so an entry is found only if its text uses the names
   wtk_phn_base returns. */
void wtk_syldict_key(wtk_strbuf *buf, const wtk_string *word, const wtk_string *const *phones, int n) {
  wtk_strbuf_push(buf, word->data, word->len);
  for (int i = 0; i < n; ++i) {
    const wtk_string b = wtk_phn_base(phones[i]);
    wtk_strbuf_push_c(buf, '-');
    wtk_strbuf_push(buf, b.data, b.len);
  }
}

typedef struct {
  wtk_syldict *d;
  wtk_strbuf *key;
  int added;
} feed_ctx;

static int add_entry(void *data, syl_reader *r) {
  feed_ctx *c = data;
  if (!r->has_word) return 0;
  wtk_strbuf_reset(c->key);
  wtk_strbuf_push(c->key, r->word.data, r->word.len);
  for (int i = 0; i < r->nphone; ++i) {
    wtk_strbuf_push_c(c->key, '-');
    wtk_strbuf_push(c->key, r->phones[i].data, r->phones[i].len);
  }
  /* The first entry for a key stays; a repeat is skipped without being an error or counted. */
  if (wtk_str_hash_find(c->d->hash, c->key->data, c->key->pos)) return 0;
  wtk_syl_entry *e = wtk_heap_malloc(r->heap, sizeof(*e));
  if (!e || build_entry(r, e) != 0) return -1;
  if (wtk_str_hash_add2(c->d->hash, c->key->data, c->key->pos, e) != 0) return -1;
  ++c->added;
  return 0;
}

int wtk_syldict_feed(wtk_syldict *d, const char *text, int len) {
  syl_reader r;
  feed_ctx c = {d, wtk_strbuf_new(64, 1), 0};
  /* Names and entries go into the hash's own heap, so they live exactly as long as the keys that
     lead to them. */
  int ret = c.key ? reader_init(&r, d->hash->heap, SKIP) : -1;
  if (ret == 0) {
    ret = reader_feed(&r, text, len, add_entry, &c);
    /* Delivers a last line that has no line break; after a complete line there is nothing left to
       hand on. Entries stored before a failure remain. */
    if (ret == 0) ret = finish(&r, add_entry, &c);
    wtk_strbuf_delete(r.tok);
  }
  if (c.key) wtk_strbuf_delete(c.key);
  return ret == 0 ? c.added : -1;
}

wtk_syl_entry *wtk_syldict_find(wtk_syldict *d, const char *key, int len) { return wtk_str_hash_find(d->hash, key, len); }

static int take_entry(void *data, syl_reader *r) { return build_entry(r, data); }

int wtk_syl_split(wtk_heap *heap, const char *text, int len, wtk_syl_entry *out) {
  syl_reader r;
  memset(out, 0, sizeof(*out));
  if (reader_init(&r, heap, SYL) != 0) return -1;
  /* With line breaks read as blanks, only the finish call delivers, so out is filled at most once.
     Text without phones leaves it empty and still returns 0. */
  r.one_line = 1;
  int ret = reader_feed(&r, text, len, take_entry, out);
  if (ret == 0) ret = finish(&r, take_entry, out);
  wtk_strbuf_delete(r.tok);
  return ret == 0 && r.refused == 0 ? 0 : -1;
}

const wtk_string *wtk_syl_find_pron(wtk_str_hash *prons, const wtk_string *word, const char *phones, int len,
                                    int *known) {
  const wtk_prongen_entry *e = prons ? wtk_str_hash_find(prons, word->data, word->len) : NULL;
  /* Tells an unknown word from a known one for which no pronunciation matches. */
  if (known) *known = e != NULL;
  if (!e) return NULL;
  /* The list of texts runs parallel to prons, so t has to advance on every pass, including those
     that do not match. If there is no text at the matching position, the pronunciation itself is
     returned. */
  const wtk_dict_text *t = e->word ? e->word->texts : NULL;
  for (int i = 0; i < e->nprons; ++i) {
    const wtk_string *p = e->prons[i];
    if (p && p->len == len && memcmp(p->data, phones, (size_t)len) == 0) return t ? &t->text : p;
    if (t) t = t->next;
  }
  return NULL;
}

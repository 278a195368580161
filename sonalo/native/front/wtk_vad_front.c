#include "wtk_vad_front.h"

#include "wtk_annvad.h"
#include "wtk_dnnvad.h"
#include "wtk_mvad.h"

#include <stdio.h>
#include <string.h>

/* ---- the energy detector's row ---- */

static int energy_cfg_init(void *cfg) { return wtk_vad_cfg_init(cfg); }
static int energy_cfg_update_local(void *cfg, wtk_cfg_section *s) { return wtk_vad_cfg_update_local(cfg, s); }
static int energy_cfg_update(void *cfg, wtk_source_loader *loader) {
  (void)loader;
  return wtk_vad_cfg_update(cfg);
}
static int energy_cfg_clean(void *cfg) { return wtk_vad_cfg_clean(cfg); }

static void *energy_create(void *cfg, wtk_vad_front *front, wtk_vad_raise_f raise) {
  wtk_vad *v = wtk_vad_new(cfg, NULL);
  if (v) wtk_vad_set_raise(v, front, raise);
  return v;
}
static int energy_destroy(void *det) { return wtk_vad_delete(det); }
static void energy_start(void *det) { wtk_vad_start(det); }
static int energy_feed(void *det, int end, const char *data, int bytes) { return wtk_vad_feed(det, end, data, bytes); }
static void energy_push_frame(void *det, wtk_vframe *f) { wtk_vad_push_frame(det, f); }
static int energy_reset(void *det) { return wtk_vad_reset(det); }
static int energy_holds(void *det) { return ((wtk_vad *)det)->pool.nuse > 0; }

static const wtk_vad_detector_row kEnergyRow = {
    sizeof(wtk_vad_cfg), "vad", energy_cfg_init, energy_cfg_update_local, energy_cfg_update, energy_cfg_clean,
    energy_create, energy_destroy, energy_start, energy_feed, energy_push_frame, energy_reset, energy_holds,
};

/* ---- the ANN detector's row ---- */

static int ann_cfg_init(void *cfg) { return wtk_annvad_cfg_init(cfg); }
static int ann_cfg_update_local(void *cfg, wtk_cfg_section *s) { return wtk_annvad_cfg_update_local(cfg, s); }
static int ann_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_annvad_cfg_update(cfg, loader); }
static int ann_cfg_clean(void *cfg) { return wtk_annvad_cfg_clean(cfg); }
static void *ann_create(void *cfg, wtk_vad_front *front, wtk_vad_raise_f raise) {
  return wtk_annvad_new(cfg, front, raise);
}
static int ann_destroy(void *det) { return wtk_annvad_delete(det); }
static int ann_feed(void *det, int end, const char *data, int bytes) { return wtk_annvad_feed(det, end, data, bytes); }
static void ann_push_frame(void *det, wtk_vframe *f) { wtk_annvad_push_frame(det, f); }
static int ann_reset(void *det) { return wtk_annvad_reset(det); }
static int ann_holds(void *det) { return ((wtk_annvad *)det)->frame_pool.nuse > 0; }

static const wtk_vad_detector_row kAnnRow = {
    sizeof(wtk_annvad_cfg), "annvad", ann_cfg_init, ann_cfg_update_local, ann_cfg_update, ann_cfg_clean,
    ann_create, ann_destroy, NULL, ann_feed, ann_push_frame, ann_reset, ann_holds,
};

/* ---- the DNN detector's row ---- */

static int dnn_cfg_init(void *cfg) { return wtk_dnnvad_cfg_init(cfg); }
static int dnn_cfg_update_local(void *cfg, wtk_cfg_section *s) { return wtk_dnnvad_cfg_update_local(cfg, s); }
static int dnn_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_dnnvad_cfg_update(cfg, loader); }
static int dnn_cfg_clean(void *cfg) { return wtk_dnnvad_cfg_clean(cfg); }
static void *dnn_create(void *cfg, wtk_vad_front *front, wtk_vad_raise_f raise) {
  return wtk_dnnvad_new(cfg, front, raise);
}
static int dnn_destroy(void *det) { return wtk_dnnvad_delete(det); }
static int dnn_feed(void *det, int end, const char *data, int bytes) { return wtk_dnnvad_feed(det, end, data, bytes); }
static void dnn_push_frame(void *det, wtk_vframe *f) { wtk_dnnvad_push_frame(det, f); }
static int dnn_reset(void *det) { return wtk_dnnvad_reset(det); }
static int dnn_holds(void *det) { return ((wtk_dnnvad *)det)->frame_pool.nuse > 0; }

static const wtk_vad_detector_row kDnnRow = {
    sizeof(wtk_dnnvad_cfg), "dnnvad", dnn_cfg_init, dnn_cfg_update_local, dnn_cfg_update, dnn_cfg_clean,
    dnn_create, dnn_destroy, NULL, dnn_feed, dnn_push_frame, dnn_reset, dnn_holds,
};

/* ---- the HMM detector's row: its frames belong to the energy front that cut them ---- */

static int hmm_cfg_init(void *cfg) { return wtk_mvad_cfg_init(cfg); }
static int hmm_cfg_update_local(void *cfg, wtk_cfg_section *s) { return wtk_mvad_cfg_update_local(cfg, s); }
static int hmm_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_mvad_cfg_update(cfg, loader); }
static int hmm_cfg_clean(void *cfg) { return wtk_mvad_cfg_clean(cfg); }
static void *hmm_create(void *cfg, wtk_vad_front *front, wtk_vad_raise_f raise) { return wtk_mvad_new(cfg, front, raise); }
static int hmm_destroy(void *det) { return wtk_mvad_delete(det); }
static int hmm_feed(void *det, int end, const char *data, int bytes) {
  (void)data;
  (void)bytes;
  return wtk_mvad_feed(det, end);
}
static int hmm_reset(void *det) { return wtk_mvad_reset(det); }
/* At reset the energy front has taken its frames back already: nothing is finished. */
static int hmm_holds(void *det) {
  (void)det;
  return 0;
}

static const wtk_vad_detector_row kHmmRow = {
    sizeof(wtk_mvad_cfg), "mvad", hmm_cfg_init, hmm_cfg_update_local, hmm_cfg_update, hmm_cfg_clean,
    hmm_create, hmm_destroy, NULL, hmm_feed, NULL, hmm_reset, hmm_holds,
};

const wtk_vad_detector_row *const wtk_vad_detectors[WTK_VAD_NTYPES] = {&kEnergyRow, &kHmmRow, &kAnnRow, &kDnnRow};

/* ---- cfg ---- */

static const wtk_cfg_key kFrontKeys[] = {
    WTK_CFG_KEY(wtk_vad_front_cfg, left_margin, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_vad_front_cfg, right_margin, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_vad_front_cfg, min_speech, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_vad_front_cfg, use_ann, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_vad_front_cfg, use_mvad, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_vad_front_cfg, use_dnn, WTK_KEY_INT, "0"),
};
/* Sub-sections in reading order. */
static const int kSectionOrder[WTK_VAD_NTYPES] = {WTK_VAD_TYPE_ENERGY, WTK_VAD_TYPE_HMM, WTK_VAD_TYPE_ANN,
                                                  WTK_VAD_TYPE_DNN};

static void choose_type(wtk_vad_front_cfg *cfg) {
  if (cfg->use_ann == 1)
    cfg->type = WTK_VAD_TYPE_ANN;
  else if (cfg->use_mvad == 1)
    cfg->type = WTK_VAD_TYPE_HMM;
  else if (cfg->use_dnn == 1)
    cfg->type = WTK_VAD_TYPE_DNN;
  else
    cfg->type = WTK_VAD_TYPE_ENERGY;
}

int wtk_vad_front_cfg_init(wtk_vad_front_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kFrontKeys, (int)(sizeof(kFrontKeys) / sizeof(kFrontKeys[0])));
  for (int t = 0; t < WTK_VAD_NTYPES; ++t) {
    const wtk_vad_detector_row *row = wtk_vad_detectors[t];
    if (!row) continue;
    if (!(cfg->det_cfg[t] = wtk_calloc(1, row->cfg_size))) return -1;
    if (row->cfg_init(cfg->det_cfg[t]) != 0) return -1;
  }
  choose_type(cfg);
  return 0;
}

int wtk_vad_front_cfg_update_local(wtk_vad_front_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kFrontKeys, (int)(sizeof(kFrontKeys) / sizeof(kFrontKeys[0])), section);
  choose_type(cfg);
  if (!section) return 0;
  for (int i = 0; i < WTK_VAD_NTYPES; ++i) {
    const wtk_vad_detector_row *row = wtk_vad_detectors[kSectionOrder[i]];
    if (!row) continue;
    wtk_cfg_section *sub = wtk_cfg_section_find_section(section, row->section, (int)strlen(row->section));
    if (sub && row->cfg_update_local(cfg->det_cfg[kSectionOrder[i]], sub) != 0) return -1;
  }
  return 0;
}

int wtk_vad_front_cfg_update(wtk_vad_front_cfg *cfg, wtk_source_loader *loader) {
  choose_type(cfg);
  const wtk_vad_detector_row *row = wtk_vad_detectors[cfg->type];
  if (!row) {
    wtk_debug("voice detector type %d not available.\n", cfg->type);
    return -1;
  }
  if (row->cfg_update(cfg->det_cfg[cfg->type], loader) != 0) return -1;
  cfg->finished = 1;
  return 0;
}

int wtk_vad_front_cfg_clean(wtk_vad_front_cfg *cfg) {
  for (int t = 0; t < WTK_VAD_NTYPES; ++t) {
    if (!cfg->det_cfg[t]) continue;
    if (cfg->finished && t == cfg->type) wtk_vad_detectors[t]->cfg_clean(cfg->det_cfg[t]);
    wtk_free(cfg->det_cfg[t]);
    cfg->det_cfg[t] = NULL;
  }
  cfg->finished = 0;
  return 0;
}

/* ---- front ---- */

wtk_vad_front *wtk_vad_front_new(wtk_vad_front_cfg *cfg, wtk_queue *output, wtk_dyn_array *log) {
  const wtk_vad_detector_row *row = cfg->type >= 0 && cfg->type < WTK_VAD_NTYPES ? wtk_vad_detectors[cfg->type] : NULL;
  if (!row || !cfg->det_cfg[cfg->type]) return NULL;
  wtk_vad_front *f = wtk_calloc(1, sizeof(*f));
  if (!f) return NULL;
  f->cfg = cfg;
  f->row = row;
  f->output = output;
  f->log = log;
  wtk_queue_init(&f->held);
  if (!(f->det = row->create(cfg->det_cfg[cfg->type], f, wtk_vad_front_raise))) {
    wtk_free(f);
    return NULL;
  }
  return f;
}

int wtk_vad_front_delete(wtk_vad_front *f) {
  if (!f) return 0;
  f->row->destroy(f->det);
  wtk_free(f);
  return 0;
}

void wtk_vad_front_start(wtk_vad_front *f) {
  f->state = 0;
  wtk_queue_init(&f->held);
  if (f->row->start) f->row->start(f->det);
}

static void output(wtk_vad_front *f, wtk_vframe *frame) {
  if (f->log) wtk_dyn_array_push_ptr(f->log, frame);
  wtk_queue_push(f->output, &frame->q_n);
}

static void flush_to(wtk_vad_front *f, int n) {
  while (f->held.length > n) output(f, wtk_data_of(wtk_queue_pop(&f->held), wtk_vframe, q_n));
}

static void mark(wtk_vad_front *f, int state) {
  for (wtk_queue_node *n = f->held.first; n; n = n->next) wtk_data_of(n, wtk_vframe, q_n)->state = state;
}

static void hold(wtk_vad_front *f, wtk_vframe *frame) { wtk_queue_push(&f->held, &frame->q_n); }

static void speech_out_held(wtk_vad_front *f) {
  if (f->held.length > 0) {
    mark(f, 1);
    flush_to(f, 0);
  }
}

static void raise_onset(wtk_vad_front *f, wtk_vframe *frame);

static void raise_speech(wtk_vad_front *f, wtk_vframe *frame) {
  if (frame->state == 1) {
    speech_out_held(f);
    output(f, frame);
    return;
  }
  f->state = 3;
  f->right_count = 0;
  if (f->cfg->right_margin <= 0) {
    output(f, frame);
    f->state = 0;
    return;
  }
  ++f->right_count;
  speech_out_held(f);
  frame->state = 1;
  output(f, frame);
  if (f->right_count >= f->cfg->right_margin) f->state = 0;
}

static void enter_onset(wtk_vad_front *f, wtk_vframe *frame) {
  f->state = 1;
  f->speech_count = 0;
  raise_onset(f, frame);
}

static void raise_onset(wtk_vad_front *f, wtk_vframe *frame) {
  hold(f, frame);
  if (frame->state == 1) {
    if (++f->speech_count >= f->cfg->min_speech) {
      mark(f, 1);
      flush_to(f, 0);
      f->state = 2;
    }
  } else {
    mark(f, 0);
    flush_to(f, f->cfg->left_margin);
    f->state = 0;
  }
}

void wtk_vad_front_raise(void *data, wtk_vframe *frame) {
  wtk_vad_front *f = data;
  frame->raw_state = frame->state;
  switch (f->state) {
    case 0:
      if (frame->state == 1) {
        if (f->cfg->min_speech <= 0) {
          f->state = 2;
          raise_speech(f, frame);
        } else {
          enter_onset(f, frame);
        }
      } else {
        hold(f, frame);
        flush_to(f, f->cfg->left_margin);
      }
      break;
    case 1: raise_onset(f, frame); break;
    case 2: raise_speech(f, frame); break;
    default:
      if (frame->state == 1) {
        speech_out_held(f);
        enter_onset(f, frame);
      } else if (f->cfg->right_margin <= 0) {
        output(f, frame);
        f->state = 0;
      } else {
        ++f->right_count;
        speech_out_held(f);
        frame->state = 1;
        output(f, frame);
        if (f->right_count >= f->cfg->right_margin) f->state = 0;
      }
      break;
  }
}

static void finish_margins(wtk_vad_front *f) {
  switch (f->state) {
    case 0: flush_to(f, 0); break;
    case 1:
      mark(f, 0);
      flush_to(f, 0);
      break;
    default: speech_out_held(f); break;
  }
}

int wtk_vad_front_feed(wtk_vad_front *f, int end, const char *data, int bytes) {
  if (!f->row || !f->row->feed) return -1;
  int ret = f->row->feed(f->det, end, data, bytes);
  if (end && ret == 0) finish_margins(f);
  return ret;
}

void wtk_vad_front_push_frame(wtk_vad_front *f, wtk_vframe *frame) {
  if (f->row->push_frame) f->row->push_frame(f->det, frame);
}

int wtk_vad_front_reset(wtk_vad_front *f) {
  f->right_count = f->speech_count = 0;
  if (f->row->holds(f->det)) wtk_vad_front_feed(f, 1, NULL, 0);
  wtk_queue_node *n;
  if (f->row->push_frame)
    while ((n = wtk_queue_pop(f->output)) != NULL) wtk_vad_front_push_frame(f, wtk_data_of(n, wtk_vframe, q_n));
  else
    wtk_queue_init(f->output);
  f->row->reset(f->det);
  f->state = 0;
  wtk_queue_init(&f->held);
  if (f->log) wtk_dyn_array_reset(f->log);
  return 0;
}

/* ---- speech expander ---- */

static const wtk_cfg_key kVad2Keys[] = {
    WTK_CFG_KEY(wtk_vad2_cfg, left_expand_frame, WTK_KEY_INT, "3"),
    WTK_CFG_KEY(wtk_vad2_cfg, right_expand_frame, WTK_KEY_INT, "3"),
};

int wtk_vad2_cfg_init(wtk_vad2_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kVad2Keys, 2);
  return wtk_vad_front_cfg_init(&cfg->vad);
}

int wtk_vad2_cfg_update_local(wtk_vad2_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kVad2Keys, 2, section);
  wtk_cfg_section *sub = section ? wtk_cfg_section_s(section, "vad2") : NULL;
  if (!sub) return 0;
  cfg->has_vad2 = 1;
  return wtk_vad_front_cfg_update_local(&cfg->vad, sub);
}

int wtk_vad2_cfg_update(wtk_vad2_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->has_vad2) return -1;
  return wtk_vad_front_cfg_update(&cfg->vad, loader);
}

int wtk_vad2_cfg_clean(wtk_vad2_cfg *cfg) { return wtk_vad_front_cfg_clean(&cfg->vad); }

wtk_vad2 *wtk_vad2_new(wtk_vad2_cfg *cfg, wtk_queue *output) {
  wtk_vad2 *v = wtk_calloc(1, sizeof(*v));
  if (!v) return NULL;
  v->cfg = cfg;
  v->output = output;
  wtk_queue_init(&v->front_q);
  wtk_queue_init(&v->held);
  if (!(v->front = wtk_vad_front_new(&cfg->vad, &v->front_q, NULL))) {
    wtk_free(v);
    return NULL;
  }
  return v;
}

int wtk_vad2_delete(wtk_vad2 *v) {
  if (!v) return 0;
  wtk_vad_front_delete(v->front);
  wtk_free(v);
  return 0;
}

void wtk_vad2_start(wtk_vad2 *v) {
  v->speech_end = 0;
  v->state = 0;
  wtk_queue_init(&v->held);
  wtk_vad_front_start(v->front);
}

static void out2(wtk_vad2 *v, wtk_vframe *f, int state) {
  if (state >= 0) f->state = state;
  wtk_queue_push(v->output, &f->q_n);
}

static void flush_held2(wtk_vad2 *v, int keep, int state) {
  while (v->held.length > keep) out2(v, wtk_data_of(wtk_queue_pop(&v->held), wtk_vframe, q_n), state);
}

int wtk_vad2_feed(wtk_vad2 *v, int end, const char *data, int bytes) {
  int ret = wtk_vad_front_feed(v->front, end, data, bytes);
  if (ret != 0) return ret;
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&v->front_q)) != NULL) {
    wtk_vframe *f = wtk_data_of(n, wtk_vframe, q_n);
    int speech = f->state == 1;
    switch (v->state) {
      case 0:
        if (speech) {
          flush_held2(v, 0, 1);
          out2(v, f, -1);
          v->state = 1;
        } else {
          wtk_queue_push(&v->held, &f->q_n);
          flush_held2(v, v->cfg->left_expand_frame > 0 ? v->cfg->left_expand_frame : 0, 0);
        }
        break;
      case 1:
        if (speech) {
          out2(v, f, -1);
        } else {
          wtk_queue_push(&v->held, &f->q_n);
          v->state = 2;
        }
        break;
      default:
        if (speech) {
          flush_held2(v, 0, 0);
          out2(v, f, -1);
          v->state = 1;
        } else {
          wtk_queue_push(&v->held, &f->q_n);
          flush_held2(v, v->cfg->right_expand_frame > 0 ? v->cfg->right_expand_frame : 0, 0);
        }
        break;
    }
  }
  if (!end) return 0;
  if (v->state == 0) {
    flush_held2(v, 0, 0);
    return 0;
  }
  if (v->held.length == 0) {
    v->speech_end = 1;
  } else {
    int i = wtk_data_of(v->held.first, wtk_vframe, q_n)->index;
    int r = v->cfg->right_expand_frame;
    if (r + ((i + r) % 2 != 0 ? 1 : 0) >= v->held.length) v->speech_end = 1;
    flush_held2(v, 0, 1);
  }
  return 0;
}

void wtk_vad2_push_frame(wtk_vad2 *v, wtk_vframe *frame) { wtk_vad_front_push_frame(v->front, frame); }

int wtk_vad2_reset(wtk_vad2 *v) {
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&v->held)) != NULL) wtk_vad_front_push_frame(v->front, wtk_data_of(n, wtk_vframe, q_n));
  while ((n = wtk_queue_pop(v->output)) != NULL) wtk_vad_front_push_frame(v->front, wtk_data_of(n, wtk_vframe, q_n));
  return wtk_vad_front_reset(v->front);
}

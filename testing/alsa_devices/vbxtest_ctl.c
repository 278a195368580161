/* A control device for tests with two mixer elements, "Capture Volume" (0..255) and
 * "Capture Switch", kept in a state file as the text "<volume> <switch>\n" so that tests and
 * other processes read what was set. Configuration: type vbxtest; state "<path>". */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

/* The keys are also the indexes into kNames and the value arrays, and their order is that of the
   numbers in the state file. */
enum { kVolumeKey = 0, kSwitchKey = 1, kElements = 2, kVolumeMax = 255 };
static const char* const kNames[kElements] = {"Capture Volume", "Capture Switch"};

/* alsa-lib works on ext, and the callbacks get back to this struct through ext.private_data. state
   is an owned copy of the path. */
typedef struct {
  snd_ctl_ext_t ext;
  char* state;
  /* Exists only to give alsa-lib a descriptor to poll; nothing writes to it, so it never becomes
     readable. */
  int event_fd;
} vbxtest_ctl;

/* Cannot fail: without a readable state file the values are volume 128 and switch on. */
static void read_state(const vbxtest_ctl* ctl, long values[kElements]) {
  FILE* f = fopen(ctl->state, "r");
  values[kVolumeKey] = 128;
  values[kSwitchKey] = 1;
  if (f == NULL) return;
  /* A file holding just "10" would already have stored the 10, so both defaults are put back
     unless both numbers were read. */
  if (fscanf(f, "%ld %ld", &values[kVolumeKey], &values[kSwitchKey]) != 2) {
    values[kVolumeKey] = 128;
    values[kSwitchKey] = 1;
  }
  fclose(f);
}

/* Returns 0 or a negative error code. The text is buffered, so a failed write may show only when
   fclose flushes it. */
static int write_state(const vbxtest_ctl* ctl, const long values[kElements]) {
  FILE* f = fopen(ctl->state, "w");
  if (f == NULL) return -errno;
  fprintf(f, "%ld %ld\n", values[kVolumeKey], values[kSwitchKey]);
  return fclose(f) == 0 ? 0 : -EIO;
}

static int vbxtest_elem_count(snd_ctl_ext_t* ext) {
  (void)ext;
  return kElements;
}

static int vbxtest_elem_list(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id) {
  (void)ext;
  if (offset >= kElements) return -EINVAL;
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  /* alsa-lib's simple mixer strips the " Volume" and " Switch" endings and joins the two into one
     element called "Capture". */
  snd_ctl_elem_id_set_name(id, kNames[offset]);
  return 0;
}

/* The key given out here is the element's index, which the callbacks below receive back. */
static snd_ctl_ext_key_t vbxtest_find_elem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
  (void)ext;
  const char* name = snd_ctl_elem_id_get_name(id);
  for (int i = 0; i < kElements; ++i)
    if (strcmp(name, kNames[i]) == 0) return (snd_ctl_ext_key_t)i;
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int vbxtest_get_attribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
                                 unsigned int* count) {
  (void)ext;
  /* Keys are unsigned, so this one comparison also refuses SND_CTL_EXT_KEY_NOT_FOUND. */
  if (key >= kElements) return -EINVAL;
  *type = key == kVolumeKey ? SND_CTL_ELEM_TYPE_INTEGER : SND_CTL_ELEM_TYPE_BOOLEAN;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  *count = 1;
  return 0;
}

static int vbxtest_get_integer_info(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax,
                                    long* istep) {
  (void)ext;
  /* Only the volume is an integer element; the switch is a boolean and has no range to report. */
  if (key != kVolumeKey) return -EINVAL;
  *imin = 0;
  *imax = kVolumeMax;
  *istep = 1;
  return 0;
}

/* Reads the file on each call and caches nothing, so a value set by another process is seen at
   once. */
static int vbxtest_read_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  long values[kElements];
  if (key >= kElements) return -EINVAL;
  read_state(ext->private_data, values);
  *value = values[key];
  return 0;
}

/* Follows the ALSA convention for writes: 1 for a change, 0 for none, negative for an error. With
   "10 0" in the file, writing volume 153 leaves "153 0" and returns 1; writing 153 again returns 0
   and does not touch the file. */
static int vbxtest_write_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  long values[kElements];
  int err;
  if (key >= kElements) return -EINVAL;
  if (*value < 0 || *value > (key == kVolumeKey ? kVolumeMax : 1)) return -EINVAL;
  /* Both values are read first because the file is rewritten whole, and the other element must
     keep its value. */
  read_state(ext->private_data, values);
  if (values[key] == *value) return 0;
  values[key] = *value;
  err = write_state(ext->private_data, values);
  return err < 0 ? err : 1;
}

static void vbxtest_subscribe_events(snd_ctl_ext_t* ext, int subscribe) {
  (void)ext;
  (void)subscribe;
}

static int vbxtest_read_event(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* event_mask) {
  (void)ext;
  (void)id;
  (void)event_mask;
  /* No event is ever pending; changes are found by reading the values again. */
  return -EAGAIN;
}

/* Runs when the control is closed and releases everything the open function below acquired. */
static void vbxtest_close(snd_ctl_ext_t* ext) {
  vbxtest_ctl* ctl = ext->private_data;
  close(ctl->event_fd);
  free(ctl->state);
  free(ctl);
}

static const snd_ctl_ext_callback_t vbxtest_callbacks = {
    .close = vbxtest_close,
    .elem_count = vbxtest_elem_count,
    .elem_list = vbxtest_elem_list,
    .find_elem = vbxtest_find_elem,
    .get_attribute = vbxtest_get_attribute,
    .get_integer_info = vbxtest_get_integer_info,
    .read_integer = vbxtest_read_integer,
    .write_integer = vbxtest_write_integer,
    .subscribe_events = vbxtest_subscribe_events,
    .read_event = vbxtest_read_event,
};

/* Opens the control: reads the configuration, builds the vbxtest_ctl and hands it to alsa-lib. */
SND_CTL_PLUGIN_DEFINE_FUNC(vbxtest) {
  snd_config_iterator_t i, next;
  const char* state = NULL;
  vbxtest_ctl* ctl;
  int err;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    /* These keys may stand in any device definition and are not this plugin's to check; any other
       unknown key fails the open, which exposes misspellings. */
    if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
    if (strcmp(id, "state") == 0) {
      if (snd_config_get_string(n, &state) < 0) return -EINVAL;
    } else {
      SNDERR("Unknown field %s", id);
      return -EINVAL;
    }
  }
  if (state == NULL) return -EINVAL;
  ctl = calloc(1, sizeof(*ctl));
  if (ctl == NULL) return -ENOMEM;
  /* The string found above belongs to the configuration tree, so the control keeps a copy of its
     own. */
  ctl->state = strdup(state);
  ctl->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  /* Either step may have failed alone; free accepts the NULL of a failed strdup, but the
     descriptor needs its own check. */
  if (ctl->state == NULL || ctl->event_fd < 0) {
    if (ctl->event_fd >= 0) close(ctl->event_fd);
    free(ctl->state);
    free(ctl);
    return -ENOMEM;
  }
  ctl->ext.version = SND_CTL_EXT_VERSION;
  ctl->ext.card_idx = 0;
  strcpy(ctl->ext.id, "vbxtest");
  strcpy(ctl->ext.driver, "vbxtest");
  strcpy(ctl->ext.name, "vbxtest");
  strcpy(ctl->ext.longname, "vbxtest capture control");
  strcpy(ctl->ext.mixername, "vbxtest");
  ctl->ext.poll_fd = ctl->event_fd;
  ctl->ext.callback = &vbxtest_callbacks;
  ctl->ext.private_data = ctl;
  err = snd_ctl_ext_create(&ctl->ext, name, mode);
  /* No control exists yet, so vbxtest_close will not run and the parts are released here. */
  if (err < 0) {
    close(ctl->event_fd);
    free(ctl->state);
    free(ctl);
    return err;
  }
  *handlep = ctl->ext.handle;
  return 0;
}

/* Exports the versioned symbol by which alsa-lib finds the open function in the loaded library. */
SND_CTL_PLUGIN_SYMBOL(vbxtest);

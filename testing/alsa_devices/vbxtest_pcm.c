/* A PCM for tests. Capture delivers a raw S16_LE file at real-time pace, zeros after its end;
 * playback takes what is played at real-time pace and appends it to a raw S16_LE file.
 * Configuration: type vbxtest; infile "<path>" (capture) or outfile "<path>" (playback);
 * rate N (16000); channels N (1). The pace comes from a timerfd that fires once a period while
 * the stream runs. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* State of one open stream, in one direction only. alsa-lib works on io, and the callbacks get
   back here through io.private_data. */
typedef struct {
  snd_pcm_ioplug_t io;
  char* infile;  /* the file read (capture) or appended to (playback) */
  FILE* file;
  /* Set once the capture file has run out, and never cleared: from then on the stream is zeros,
     even after a stop and a new start. */
  int eof;
  unsigned int rate;
  unsigned int channels;
  int timer_fd;
  struct timespec started;
  snd_pcm_uframes_t base;  /* hw position when the stream started */
  snd_pcm_uframes_t taken;  /* frames handed to the reader since the start */
  int running;
} vbxtest_pcm;

/* Frames due since the start by the monotonic clock, which changes of the wall clock do not
   disturb. 250 ms at 16000 Hz give 250000000 * 16000 / 1000000000 = 4000. The product is formed
   before the division to keep precision, and at that rate it fits 64 bits for more than six days. */
static int64_t elapsed_frames(const vbxtest_pcm* pcm) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t ns = (int64_t)(now.tv_sec - pcm->started.tv_sec) * 1000000000LL + (now.tv_nsec - pcm->started.tv_nsec);
  return ns * (int64_t)pcm->rate / 1000000000LL;
}

static int vbxtest_start(snd_pcm_ioplug_t* io) {
  vbxtest_pcm* pcm = io->private_data;
  /* 1600 frames at 16000 Hz make 100000000 ns, so the timer fires every 100 ms. */
  int64_t period_ns = (int64_t)io->period_size * 1000000000LL / pcm->rate;
  struct itimerspec spec;
  spec.it_interval.tv_sec = period_ns / 1000000000LL;
  spec.it_interval.tv_nsec = period_ns % 1000000000LL;
  /* The first expiry also comes after one period; a zero it_value would leave the timer disarmed. */
  spec.it_value = spec.it_interval;
  clock_gettime(CLOCK_MONOTONIC, &pcm->started);
  /* The clock, base and taken start over together, since vbxtest_pointer adds the frames counted
     from this moment to base. */
  pcm->base = io->hw_ptr;
  pcm->taken = 0;
  pcm->running = 1;
  return timerfd_settime(pcm->timer_fd, 0, &spec, NULL) == 0 ? 0 : -errno;
}

static int vbxtest_stop(snd_pcm_ioplug_t* io) {
  vbxtest_pcm* pcm = io->private_data;
  struct itimerspec off;
  /* An all-zero setting disarms the timer. */
  memset(&off, 0, sizeof(off));
  pcm->running = 0;
  timerfd_settime(pcm->timer_fd, 0, &off, NULL);
  return 0;
}

/* The position follows the clock but never runs more than the buffer less a period ahead of
 * what the reader took: a late reader delays the file instead of losing part of it. Played
 * frames are taken as the clock goes, never beyond what was written: a late writer pauses the
 * device instead of running it dry. */
static snd_pcm_sframes_t vbxtest_pointer(snd_pcm_ioplug_t* io) {
  vbxtest_pcm* pcm = io->private_data;
  /* Outside a run the position stands still. */
  if (!pcm->running) return (snd_pcm_sframes_t)io->hw_ptr;
  snd_pcm_uframes_t frames = (snd_pcm_uframes_t)elapsed_frames(pcm);
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    /* With 4800 frames written since base and 5000 due by the clock, the position stops at base +
       4800. */
    snd_pcm_uframes_t written = io->appl_ptr - pcm->base;
    return (snd_pcm_sframes_t)(pcm->base + (frames < written ? frames : written));
  }
  /* With a buffer of 8000 frames, a period of 1600 and nothing taken yet, the position stops 6400
     frames ahead. Staying a period short of a full buffer keeps alsa-lib from seeing an overrun. */
  snd_pcm_uframes_t most = pcm->taken + io->buffer_size - io->period_size;
  return (snd_pcm_sframes_t)(pcm->base + (frames < most ? frames : most));
}

/* Frames go out in the order the reader takes them, so the file is read straight on. */
static snd_pcm_sframes_t vbxtest_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  vbxtest_pcm* pcm = io->private_data;
  /* Room for one sample of each channel; the open function admits at most 16 channels. */
  int16_t frame[16];
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    for (snd_pcm_uframes_t i = 0; i < size; ++i) {
      for (unsigned int c = 0; c < pcm->channels; ++c) {
        /* first and step are counted in bits, hence the division by 8. For the second channel of
           interleaved stereo, first is 16 and step 32, so frame 10 lies at (16 + 320) / 8 = byte
           42. */
        const char* base = (const char*)areas[c].addr + (areas[c].first + areas[c].step * (offset + i)) / 8;
        memcpy(&frame[c], base, sizeof(int16_t));
      }
      if (fwrite(frame, sizeof(int16_t), pcm->channels, pcm->file) != pcm->channels) return -EIO;
    }
    /* Flushed after each transfer, so that the file can be read while the device is still open. */
    fflush(pcm->file);
    return (snd_pcm_sframes_t)size;
  }
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    /* A last frame that is cut short counts as the end too: it is replaced by zeros as a whole,
       not delivered in part. */
    if (!pcm->eof && fread(frame, sizeof(int16_t), pcm->channels, pcm->file) != pcm->channels) pcm->eof = 1;
    if (pcm->eof) memset(frame, 0, sizeof(frame));
    for (unsigned int c = 0; c < pcm->channels; ++c) {
      char* base = (char*)areas[c].addr + (areas[c].first + areas[c].step * (offset + i)) / 8;
      memcpy(base, &frame[c], sizeof(int16_t));
    }
  }
  /* Lets vbxtest_pointer move on by as many frames as were just handed over. */
  if (pcm->running) pcm->taken += size;
  return (snd_pcm_sframes_t)size;
}

/* Translates the timer's readiness into the stream's. The descriptor only ever reports POLLIN, but
   a playback program waits for POLLOUT. */
static int vbxtest_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                                unsigned short* revents) {
  vbxtest_pcm* pcm = io->private_data;
  uint64_t expirations;
  *revents = 0;
  if (nfds == 1 && (pfd[0].revents & POLLIN)) {
    /* Reading resets the expiry count; left unread, the timer would stay readable and poll would
       return at once each time. EAGAIN only means that the count was already taken. */
    if (read(pcm->timer_fd, &expirations, sizeof(expirations)) < 0 && errno != EAGAIN) return -errno;
    *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  }
  return 0;
}

/* Freezes the position until the next start. The file is not rewound, so a capture goes on where
   it left off. */
static int vbxtest_prepare(snd_pcm_ioplug_t* io) {
  vbxtest_pcm* pcm = io->private_data;
  pcm->running = 0;
  return 0;
}

/* Also reached through snd_pcm_ioplug_delete, so it is the single place of release once the PCM
   has been created. */
static int vbxtest_close(snd_pcm_ioplug_t* io) {
  vbxtest_pcm* pcm = io->private_data;
  if (pcm->file) fclose(pcm->file);
  if (pcm->timer_fd >= 0) close(pcm->timer_fd);
  free(pcm->infile);
  free(pcm);
  return 0;
}

static const snd_pcm_ioplug_callback_t vbxtest_callbacks = {
    .start = vbxtest_start,
    .stop = vbxtest_stop,
    .pointer = vbxtest_pointer,
    .transfer = vbxtest_transfer,
    .close = vbxtest_close,
    .prepare = vbxtest_prepare,
    .poll_revents = vbxtest_poll_revents,
};

/* Tells alsa-lib what the device accepts. Minimum and maximum are equal for rate and channels, so
   the file's own layout is the only one offered and the transfer never has to convert. */
static int set_constraints(vbxtest_pcm* pcm) {
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
  /* The limits are set in bytes but meant in frames. In stereo a frame is 4 bytes, so a period of
     64 to 16384 frames is 256 to 65536 bytes, and the smallest buffer of 128 frames holds two of
     the smallest periods. */
  unsigned int frame_bytes = 2 * pcm->channels;
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_CHANNELS, pcm->channels, pcm->channels)) <
          0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_RATE, pcm->rate, pcm->rate)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * frame_bytes,
                                             16384 * frame_bytes)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128 * frame_bytes,
                                             65536 * frame_bytes)) < 0)
    return err;
  return 0;
}

/* Opens the PCM for one direction: reads the configuration, opens the file and the timer, then
   registers the callbacks and the limits. */
SND_PCM_PLUGIN_DEFINE_FUNC(vbxtest) {
  snd_config_iterator_t i, next;
  const char* infile = NULL;
  const char* outfile = NULL;
  long rate = 16000, channels = 1;
  vbxtest_pcm* pcm;
  int err;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
    if (strcmp(id, "infile") == 0) {
      if (snd_config_get_string(n, &infile) < 0) return -EINVAL;
    } else if (strcmp(id, "outfile") == 0) {
      if (snd_config_get_string(n, &outfile) < 0) return -EINVAL;
    } else if (strcmp(id, "rate") == 0) {
      if (snd_config_get_integer(n, &rate) < 0) return -EINVAL;
    } else if (strcmp(id, "channels") == 0) {
      if (snd_config_get_integer(n, &channels) < 0) return -EINVAL;
    } else {
      SNDERR("Unknown field %s", id);
      return -EINVAL;
    }
  }
  /* From here on infile is the file of the direction in use. A device without a file for that
     direction is refused by the next check. */
  if (stream == SND_PCM_STREAM_PLAYBACK) infile = outfile;
  /* The upper limit on channels protects the 16-sample frame buffer in vbxtest_transfer. */
  if (infile == NULL || rate < 1000 || channels < 1 || channels > 16) return -EINVAL;
  pcm = calloc(1, sizeof(*pcm));
  if (pcm == NULL) return -ENOMEM;
  pcm->rate = (unsigned int)rate;
  pcm->channels = (unsigned int)channels;
  pcm->infile = strdup(infile);
  /* Append mode keeps what earlier opens played, so successive streams end up one after another in
     the same file. */
  pcm->file = fopen(infile, stream == SND_PCM_STREAM_PLAYBACK ? "ab" : "rb");
  /* Non-blocking, so that the read in vbxtest_poll_revents returns EAGAIN instead of waiting for
     the next period. */
  pcm->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (pcm->infile == NULL || pcm->file == NULL || pcm->timer_fd < 0) {
    /* Any failure to open the file is reported as ENOENT, whatever its cause. */
    err = pcm->file == NULL ? -ENOENT : -ENOMEM;
    if (pcm->file) fclose(pcm->file);
    if (pcm->timer_fd >= 0) close(pcm->timer_fd);
    free(pcm->infile);
    free(pcm);
    return err;
  }
  pcm->io.version = SND_PCM_IOPLUG_VERSION;
  pcm->io.name = stream == SND_PCM_STREAM_PLAYBACK ? "vbxtest playback" : "vbxtest capture";
  pcm->io.callback = &vbxtest_callbacks;
  pcm->io.private_data = pcm;
  /* The timer is what a waiting program polls, so it wakes once a period in both directions. */
  pcm->io.poll_fd = pcm->timer_fd;
  pcm->io.poll_events = POLLIN;
  pcm->io.mmap_rw = 0;
  /* BOUNDARY_WA lets the pointer callback return a position that runs on past the buffer size, as
     vbxtest_pointer does; otherwise it would have to wrap at each buffer. */
  pcm->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
  err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
  /* The PCM was not created, so the close callback will not run and the parts are released by
     hand. */
  if (err < 0) {
    fclose(pcm->file);
    close(pcm->timer_fd);
    free(pcm->infile);
    free(pcm);
    return err;
  }
  /* The limits belong to the created PCM, so they can be set only now. */
  err = set_constraints(pcm);
  if (err < 0) {
    /* Deleting closes the PCM, which runs vbxtest_close and frees pcm; freeing anything here as
       well would do it twice. */
    snd_pcm_ioplug_delete(&pcm->io);
    return err;
  }
  *pcmp = pcm->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(vbxtest);

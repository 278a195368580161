#include "platform/mixer/mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mixer {
namespace {

// A loaded simple mixer of one control device, closed with the object.
class SimpleMixer {
 public:
  explicit SimpleMixer(const std::string& device) {
    if (snd_mixer_open(&mixer_, 0) < 0) {
      mixer_ = nullptr;
      return;
    }
    if (snd_mixer_attach(mixer_, device.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer_) < 0) {
      snd_mixer_close(mixer_);
      mixer_ = nullptr;
    }
  }
  ~SimpleMixer() {
    if (mixer_) snd_mixer_close(mixer_);
  }
  SimpleMixer(const SimpleMixer&) = delete;
  SimpleMixer& operator=(const SimpleMixer&) = delete;

  std::vector<snd_mixer_elem_t*> CaptureVolumes() const {
    std::vector<snd_mixer_elem_t*> elems;
    if (!mixer_) return elems;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
      if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_capture_volume(e)) elems.push_back(e);
    }
    return elems;
  }

 private:
  snd_mixer_t* mixer_ = nullptr;
};

bool SetDevice(const std::string& device, int percent) {
  SimpleMixer mixer(device);
  bool set = false;
  for (snd_mixer_elem_t* e : mixer.CaptureVolumes()) {
    long min = 0, max = 0;
    if (snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0 || max < min) continue;
    if (snd_mixer_selem_set_capture_volume_all(e, min + (max - min) * percent / 100) < 0) continue;
    if (snd_mixer_selem_has_capture_switch(e)) snd_mixer_selem_set_capture_switch_all(e, 1);
    set = true;
  }
  return set;
}

}  // namespace

bool SetCaptureVolume(int percent) {
  percent = std::clamp(percent, 0, 100);
  bool set = SetDevice("default", percent);
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    if (SetDevice("hw:" + std::to_string(card), percent)) set = true;
  }
  return set;
}

void ReloadConfiguration() { snd_config_update(); }

bool GetCaptureVolume(double* fraction) {
  SimpleMixer mixer("default");
  for (snd_mixer_elem_t* e : mixer.CaptureVolumes()) {
    long min = 0, max = 0, value = 0;
    if (snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0 || max <= min) continue;
    snd_mixer_selem_channel_id_t channel = SND_MIXER_SCHN_MONO;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
      if (snd_mixer_selem_has_capture_channel(e, static_cast<snd_mixer_selem_channel_id_t>(c))) {
        channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        break;
      }
    }
    if (snd_mixer_selem_get_capture_volume(e, channel, &value) < 0) continue;
    *fraction = static_cast<double>(value - min) / static_cast<double>(max - min);
    return true;
  }
  return false;
}

}  // namespace mixer

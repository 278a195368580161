// The capture volume of the sound devices, through the ALSA simple mixer.
#pragma once

namespace mixer {

// Sets every capture-volume element of "default" and of each card's "hw:N" to percent
// (clamped to 0..100) of its range and turns its capture switch on. True when at least one
// element was set.
bool SetCaptureVolume(int percent);

// The first capture-volume element of "default" as a fraction 0..1 of its range; false when
// there is none.
bool GetCaptureVolume(double* fraction);

// Rereads the sound system's configuration when its files changed since it was read, so that
// the next device walk of the audio library sees devices configured meanwhile.
void ReloadConfiguration();

}  // namespace mixer

// The microphone list of the recorder, built from what the audio library's host APIs list.
// ALSA plays the part of the primary host API; the MME and WDM-KS walks run over whatever
// those host APIs list (nothing on Linux), with their merge rules.
#pragma once

#include <map>
#include <string>
#include <vector>

// Host API type numbers of the audio library.
inline constexpr int kHostApiMme = 2;
inline constexpr int kHostApiAlsa = 8;
inline constexpr int kHostApiWdmks = 11;
// The host API whose default input and device walk come first.
inline constexpr int kHostApiPrimary = kHostApiAlsa;

// One microphone of the list; the indexes are the audio library's device indexes of the same
// microphone under each host API, -1 where it has none. wasapiIndex is that of the primary host API.
struct InputDeviceEntry {
  bool isDefault = false;
  std::string deviceName;
  int mmeIndex = -1;
  int wdmksIndex = -1;
  int wasapiIndex = -1;
};

using InputDeviceMap = std::map<std::string, InputDeviceEntry>;

// One device as a host API lists it; names are in the ANSI code page.
struct HostDevice {
  int index = -1;  // device index; negative: the host API could not convert it
  std::string name;
  int maxInputChannels = 0;
};

struct HostApiDevices {
  int type = 0;
  int defaultInput = -1;
  std::vector<HostDevice> devices;
};

// The list of every input device: the primary walk (always, so that the MME flag lists the
// same devices here), then the MME walk that adds its index to the entry of the same name (or
// whose name begins with a cut MME name of 31 or more bytes) and leaves out the mappers. type
// receives the host API type of the list: primary, else MME.
InputDeviceMap BuildInputDevices(const std::vector<HostApiDevices>& apis, int* type);

// The index the device list shows for an entry: primary, else WDM-KS, else MME (-1 when none).
int ListedDeviceIndex(const InputDeviceEntry& entry);

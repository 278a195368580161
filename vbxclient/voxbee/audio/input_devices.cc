/*
 * Merges the device lists of two host APIs into one map keyed by device name. The primary API's
 * devices go in first; the MME walk then looks each of its names up among them, takes over the
 * indexes found there and writes the combined entry back. ListedDeviceIndex later picks one index
 * from such an entry.
 */
#include "vbxclient/voxbee/audio/input_devices.h"

namespace {

constexpr size_t kMmeNameCut = 31;

const HostApiDevices* FindApi(const std::vector<HostApiDevices>& apis, int type) {
  for (const auto& api : apis)
    if (api.type == type) return &api;
  return nullptr;
}

bool IsMapper(const std::string& name) {
  return name.find("Microsoft \xC9\xF9\xD2\xF4\xD3\xB3\xC9\xE4\xC6\xF7") != std::string::npos ||
         name.find("Mapper") != std::string::npos || name.find(" - Input") != std::string::npos;
}

}  // namespace

InputDeviceMap BuildInputDevices(const std::vector<HostApiDevices>& apis, int* type) {
  InputDeviceMap devices;
  *type = 0;
  if (const HostApiDevices* primary = FindApi(apis, kHostApiPrimary)) {
    for (const HostDevice& d : primary->devices) {
      if (d.index < 0 || d.maxInputChannels == 0) continue;
      InputDeviceEntry entry;
      entry.isDefault = d.index == primary->defaultInput;
      entry.deviceName = d.name;
      entry.wasapiIndex = d.index;
      devices[d.name] = entry;
    }
    if (!devices.empty()) *type = kHostApiPrimary;
  }
  if (const HostApiDevices* mme = FindApi(apis, kHostApiMme)) {
    for (const HostDevice& d : mme->devices) {
      if (d.index < 0 || d.maxInputChannels == 0) continue;
      InputDeviceEntry entry;
      entry.isDefault = d.index == mme->defaultInput;
      entry.deviceName = d.name;
      entry.mmeIndex = d.index;
      // A shorter name is complete and must match exactly. One of 31 bytes or more may be cut, so
      // the first listed name that begins with it supplies the full name.
      if (d.name.size() < kMmeNameCut) {
        auto same = devices.find(d.name);
        if (same != devices.end()) {
          entry.wdmksIndex = same->second.wdmksIndex;
          entry.wasapiIndex = same->second.wasapiIndex;
        }
      } else {
        for (const auto& [name, other] : devices) {
          if (name.compare(0, d.name.size(), d.name) == 0) {
            entry.deviceName = name;
            entry.wdmksIndex = other.wdmksIndex;
            entry.wasapiIndex = other.wasapiIndex;
            break;
          }
        }
      }
      // This replaces the whole entry, which is why the other indexes were copied above; isDefault
      // now follows MME's default input.
      if (!IsMapper(entry.deviceName)) devices[entry.deviceName] = entry;
    }
  }
  // Also reached when both walks found nothing, so the type is never 0 on return.
  if (*type == 0) *type = kHostApiMme;
  return devices;
}

int ListedDeviceIndex(const InputDeviceEntry& entry) {
  if (entry.wasapiIndex != -1) return entry.wasapiIndex;
  if (entry.wdmksIndex != -1) return entry.wdmksIndex;
  return entry.mmeIndex;
}

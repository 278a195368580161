// The microphone choice: its row in "setting.db", the device list, whether the user must choose
// again, and the capture volume.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <system_error>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/mixer/mixer.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/audio_session.h"
#include "vbxclient/voxbee/audio/vbx_recording.h"
#include "vbxclient/voxbee/db/schema/settings_tables.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

constexpr char kTable[] = "vbx_microphoneInfo";
constexpr char kRowCondition[] = "userId == 0";
constexpr char kLoadFailure[] = "{\"result\": false}";

// Every host API and its devices as the audio library lists them; the library must be open.
std::vector<HostApiDevices> ListHostApis() {
  std::vector<HostApiDevices> apis;
  for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i) {
    const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
    if (info == nullptr) continue;
    HostApiDevices api;
    api.type = info->type;
    api.defaultInput = info->defaultInputDevice;
    for (int j = 0; j < info->deviceCount; ++j) {
      HostDevice device;
      PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(i, j);
      const PaDeviceInfo* dev = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
      // A device that cannot be read still takes its place with default values, so position j in
      // devices stays its index within the host API. With three devices and the second unreadable,
      // the third is still devices[2].
      if (dev != nullptr) {
        device.index = index;
        device.name = AudioDeviceName(dev->name);
        device.maxInputChannels = dev->maxInputChannels;
      }
      api.devices.push_back(device);
    }
    apis.push_back(std::move(api));
  }
  return apis;
}

void ReadRow(sql::Record& row, MicrophoneInfo& info) {
  info.deviceCount = static_cast<int>(row.getValue("deviceCount")->asInteger());
  info.isDefaultDevice = row.getValue("isDefaultDevice")->asBool();
  info.deviceId = static_cast<int>(row.getValue("deviceId")->asInteger());
  info.deviceName = row.getValue("deviceName")->asString();
  info.deviceType = static_cast<int>(row.getValue("deviceType")->asInteger());
  info.deviceVolume = static_cast<int>(row.getValue("deviceVolume")->asInteger());
  info.isUseMME = row.getValue("isUseMME")->asBool();
  info.isProcessAGC = row.getValue("isProcessAGC")->asBool();
  info.isProcessEcho = row.getValue("isProcessEcho")->asBool();
  info.isProcessNoise = row.getValue("isProcessNoise")->asBool();
}

void WriteRow(const MicrophoneInfo& info, sql::Record& row) {
  row.setInteger("deviceCount", info.deviceCount);
  row.setBool("isDefaultDevice", info.isDefaultDevice);
  row.setInteger("deviceId", info.deviceId);
  row.setString("deviceName", info.deviceName);
  row.setInteger("deviceType", info.deviceType);
  row.setInteger("deviceVolume", info.deviceVolume);
  row.setBool("isUseMME", info.isUseMME);
  row.setBool("isProcessAGC", info.isProcessAGC);
  row.setBool("isProcessEcho", info.isProcessEcho);
  row.setBool("isProcessNoise", info.isProcessNoise);
}

}  // namespace

// The half is added away from zero before cutting: 2.5 gives floor(3.0) = 3 and -2.5 gives
// ceil(-3.0) = -3.
double RoundHalfAwayFromZero(double x) { return x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

bool VbxMicSetting::SetAllMicVolume(int percent, bool /*mute*/) { return mixer::SetCaptureVolume(percent); }

// The mixer reports a fraction, so 0.376 becomes 37.6 and then 38; when it cannot report one, the
// percent stays 10.
void VbxMicSetting::GetDefaultMicVolume(int* percent) {
  *percent = 10;
  double fraction = 0;
  if (mixer::GetCaptureVolume(&fraction)) *percent = static_cast<int>(RoundHalfAwayFromZero(fraction * 100));
}

void VbxRecording::SetSettingsFolder(const path::FsPath& folder, bool may_create) {
  std::lock_guard<std::mutex> lock(settings_db_mutex_);
  settings_folder_ = folder;
  settings_may_create_ = may_create;
}

// Errors are swallowed, so the returned database may be closed and callers must test isOpen()
// first. A missing file is created only when settings_may_create_ is set; otherwise it stays
// missing and the database stays closed.
sql::Database& VbxRecording::OpenSettingsDatabase() {
  std::lock_guard<std::mutex> lock(settings_db_mutex_);
  try {
    const path::FsPath file = path::Join(settings_folder_, "setting.db");
    if (!settings_db_.isOpen() && !settings_folder_.empty() && (settings_may_create_ || FileExists(file)))
      settings_db_.open(file);
    if (settings_db_.isOpen() && settings_may_create_) {
      sql::Table table(settings_db_.getHandle(), kTable, vbx_microphoneInfo_fields);
      if (!table.exists()) table.create();
    }
  } catch (const sql::Exception&) {
  }
  return settings_db_;
}

void VbxRecording::CloseSettingsDatabase() {
  // Goes before the lock: a running preparation may need settings_db_mutex_ to open the database,
  // so waiting for it with the mutex held would block both for good. A pending one is dropped and
  // cannot reopen the database later.
  EndPreparation();
  std::lock_guard<std::mutex> lock(settings_db_mutex_);
  try {
    if (settings_db_.isOpen()) settings_db_.close();
  } catch (const sql::Exception&) {
  }
}

bool VbxRecording::LoadMicrophoneSettings() {
  EnsureDevices();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // A count of zero or more means the settings are already in memory. The row is then not read
    // over them, which keeps changes that are not saved yet.
    if (mic_info_.deviceCount >= 0) return true;
  }
  try {
    sql::Database& db = OpenSettingsDatabase();
    if (!db.isOpen()) return false;
    sql::Table table(db.getHandle(), kTable, vbx_microphoneInfo_fields);
    if (!table.exists() || !table.open(kRowCondition) || table.recordCount() < 1) return false;
    MicrophoneInfo info;
    ReadRow(*table.getTopRecord(), info);
    std::lock_guard<std::mutex> lock(state_mutex_);
    mic_info_ = info;
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

bool VbxRecording::SaveMicrophoneInfo() {
  EnsureDevices();
  MicrophoneInfo info = GetMicrophoneInfo();
  // With a negative count neither a saved row nor a device count has been taken in, and writing
  // now would replace the stored row with incomplete values.
  if (info.deviceCount < 0) return false;
  try {
    sql::Database& db = OpenSettingsDatabase();
    if (!db.isOpen()) return false;
    sql::Table table(db.getHandle(), kTable, vbx_microphoneInfo_fields);
    if (!table.exists()) return false;
    table.open(kRowCondition);
    if (table.recordCount() > 0) {
      sql::Record* row = table.getTopRecord();
      WriteRow(info, *row);
      return table.updateRecord(row);
    }
    sql::Record row(table.fields());
    // WriteRow leaves userId out, so a new row gets it here; without it kRowCondition would not
    // find the row at the next load.
    row.setInteger("userId", 0);
    WriteRow(info, row);
    return table.addRecord(&row);
  } catch (const sql::Exception&) {
    return false;
  }
}

void VbxRecording::PrepareDevices() {
  EnsureDevices();
  // The saved row must come first: LoadMicrophoneInfo sets deviceCount, and once that is zero or
  // more LoadMicrophoneSettings returns without reading the row. The refresh replaces only count,
  // volume and type, so the chosen device and the processing flags stay.
  if (GetMicrophoneInfo().deviceCount < 0) LoadMicrophoneSettings();
  bool empty;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    empty = devices_.empty();
  }
  if (empty) LoadMicrophoneInfo();
}

namespace {
// Set on the thread that runs a put-off preparation: its own calls do not wait for it.
thread_local bool t_preparing = false;
}  // namespace

// Only marks the work, which runs through StartDevicePreparation or at the first EnsureDevices,
// whichever comes first. A preparation already running is not marked again.
void VbxRecording::PrepareDevicesLater() {
  std::lock_guard<std::mutex> lock(preparation_mutex_);
  if (preparation_ == Preparation::kNone) preparation_ = Preparation::kPending;
}

void VbxRecording::StartDevicePreparation(std::chrono::milliseconds delay) {
  const bool now = delay.count() <= 0;
  {
    std::lock_guard<std::mutex> lock(preparation_mutex_);
    if (preparation_ != Preparation::kPending) return;
    // Set before the thread exists, so a caller reaching EnsureDevices meanwhile waits for this
    // preparation instead of running a second one.
    if (now) preparation_ = Preparation::kRunning;
  }
  // An earlier preparation's thread has done its work.
  if (preparer_.joinable()) preparer_.join();
  try {
    preparer_ = std::thread([this, now, delay] {
      if (!now) {
        // The wait gives the lock up and holds it again on return, so the step from pending to
        // running after a timeout cannot cross with EnsureDevices or EndPreparation. The scope
        // then releases it, since RunPreparation takes the same mutex.
        std::unique_lock<std::mutex> lock(preparation_mutex_);
        // Still pending unless a caller ran it or closing dropped it meanwhile.
        if (preparation_done_.wait_for(lock, delay, [this] { return preparation_ != Preparation::kPending; }))
          return;
        preparation_ = Preparation::kRunning;
      }
      RunPreparation();
    });
  } catch (const std::system_error&) {
    // Without a thread a delayed preparation stays pending for the first need.
    if (now) RunPreparation();
  }
}

// Runs a pending preparation on the calling thread, waits for one running elsewhere, and passes at
// once when there is none. The first method that needs the devices may therefore bear the whole
// cost of listing them.
void VbxRecording::EnsureDevices() const {
  // Without this, PrepareDevices would wait below for kRunning to end, which only its own thread
  // can bring about.
  if (t_preparing) return;
  std::unique_lock<std::mutex> lock(preparation_mutex_);
  if (preparation_ == Preparation::kPending) {
    preparation_ = Preparation::kRunning;
    lock.unlock();
    RunPreparation();
    return;
  }
  preparation_done_.wait(lock, [this] { return preparation_ != Preparation::kRunning; });
}

// Unlike EnsureDevices, this drops pending work instead of doing it, then waits out a running one.
// It must not be called from the preparing thread, which would wait for itself.
void VbxRecording::EndPreparation() {
  std::unique_lock<std::mutex> lock(preparation_mutex_);
  if (preparation_ == Preparation::kPending) {
    preparation_ = Preparation::kNone;
    preparation_done_.notify_all();  // a delayed preparation's thread
  }
  preparation_done_.wait(lock, [this] { return preparation_ != Preparation::kRunning; });
}

// The caller has already set kRunning. Whatever PrepareDevices throws is dropped, because the
// state must return to kNone and the waiters be woken, or they would block forever.
void VbxRecording::RunPreparation() const {
  t_preparing = true;
  try {
    const_cast<VbxRecording*>(this)->PrepareDevices();
  } catch (...) {
  }
  // The thread may be a caller's own, come through EnsureDevices, and has to wait like the others
  // at a later preparation.
  t_preparing = false;
  {
    std::lock_guard<std::mutex> lock(preparation_mutex_);
    preparation_ = Preparation::kNone;
  }
  preparation_done_.notify_all();
}

std::string VbxRecording::LoadMicrophoneInfo() {
  EnsureDevices();
  int count = 0;
  int type = 0;
  {
    AudioSession audio;
    if (audio.error() != paNoError) return kLoadFailure;
    count = Pa_GetDeviceCount();
    // Built before the lock is taken, so readers of the state do not wait while devices are
    // listed. Without devices the map is empty and type stays 0.
    InputDeviceMap devices = count > 0 ? BuildInputDevices(ListHostApis(), &type) : InputDeviceMap();
    std::lock_guard<std::mutex> lock(state_mutex_);
    devices_ = std::move(devices);
  }
  int volume = 10;
  mic_setting_.GetDefaultMicVolume(&volume);

  // Held until the reply is written, so it shows one consistent state. The fields are read
  // directly because GetMicrophoneInfo and GetDevices would lock this mutex again.
  std::lock_guard<std::mutex> lock(state_mutex_);
  mic_info_.deviceCount = count;
  mic_info_.deviceVolume = volume;
  mic_info_.deviceType = type;
  // Written over UTF-8 names (a GBK trail byte may be a backslash), then turned into ANSI.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
  auto text = [&json](const std::string& ansi) {
    std::string utf8 = codepage::AnsiToUtf8(ansi);
    json.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
  };
  json.StartObject();
  json.Key("result");
  json.Bool(true);
  json.Key("deviceCount");
  json.Int(mic_info_.deviceCount);
  json.Key("deviceVolume");
  json.Int(mic_info_.deviceVolume);
  json.Key("isDefaultDevice");
  json.Bool(mic_info_.isDefaultDevice);
  json.Key("deviceId");
  json.Int(mic_info_.deviceId);
  json.Key("deviceName");
  text(mic_info_.deviceName);
  json.Key("isUseMME");
  json.Bool(mic_info_.isUseMME);
  json.Key("isProcessAGC");
  json.Bool(mic_info_.isProcessAGC);
  json.Key("isProcessEcho");
  json.Bool(mic_info_.isProcessEcho);
  json.Key("isProcessNoise");
  json.Bool(mic_info_.isProcessNoise);
  json.Key("devices");
  json.StartArray();
  for (const auto& [name, entry] : devices_) {
    json.StartObject();
    json.Key("deviceName");
    text(name);
    json.Key("isDefault");
    json.Bool(entry.isDefault);
    json.Key("deviceIndex");
    int index = ListedDeviceIndex(entry);
    if (index == -1) VBX_LOG("\xC2\xBC\xD2\xF4\xC9\xE8\xB1\xB8ID\xD2\xEC\xB3\xA3 %s, %d", name.c_str(), -1);
    json.Int(index);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return codepage::Utf8ToAnsi(std::string(buffer.GetString(), buffer.GetSize()));
}

bool VbxRecording::IsNeedSettingMicrophone() {
  EnsureDevices();
  if (GetMicrophoneInfo().deviceCount < 0) LoadMicrophoneSettings();
  if (GetDevices().empty()) LoadMicrophoneInfo();
  bool need = true;
  MicrophoneInfo info;
  {
    AudioSession audio;
    if (audio.error() != paNoError) return true;
    info = GetMicrophoneInfo();
    int n = Pa_GetDeviceCount();
    // Device indexes can shift when devices come or go, so a held count of 4 against 5 now asks
    // again without looking at the device.
    if (n > 0 && n == info.deviceCount) {
      if (info.isDefaultDevice) {
        need = false;
      } else {
        const PaDeviceInfo* device = info.deviceId >= 0 ? Pa_GetDeviceInfo(info.deviceId) : nullptr;
        const PaHostApiInfo* api = device != nullptr ? Pa_GetHostApiInfo(device->hostApi) : nullptr;
        if (api != nullptr && info.deviceType == api->type) {
          const std::string name = AudioDeviceName(device->name);
          // MME cuts long device names, so with isUseMME the stored name need only begin with the
          // listed one: a stored "Microphone (USB Audio Device)" matches a listed "Microphone (USB
          // Aud", but not the other way round.
          if (info.deviceName == name || (info.isUseMME && info.deviceName.compare(0, name.size(), name) == 0))
            need = false;
        }
      }
    }
  }
  if (!need) mic_setting_.SetAllMicVolume(info.deviceVolume, false);
  return need;
}

bool VbxRecording::ChangeMicrophone(bool isDefault, int deviceId, const std::string& deviceName) {
  EnsureDevices();
  std::lock_guard<std::mutex> lock(state_mutex_);
  mic_info_.isDefaultDevice = isDefault;
  // The default device is held as id -1 with an empty name, so nothing of an earlier choice
  // lingers. The change stays in memory until SaveMicrophoneInfo writes it.
  mic_info_.deviceId = isDefault ? -1 : deviceId;
  mic_info_.deviceName = isDefault ? std::string() : deviceName;
  return true;
}

bool VbxRecording::SetMicrophoneProcess(bool isUseMME, bool isProcessAGC, bool isProcessEcho,
                                        bool isProcessNoise) {
  EnsureDevices();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    mic_info_.isUseMME = isUseMME;
    mic_info_.isProcessAGC = isProcessAGC;
    mic_info_.isProcessEcho = isProcessEcho;
    mic_info_.isProcessNoise = isProcessNoise;
  }
  AudioSession audio;
  // The flags are already stored, so a library that does not open only leaves the device type and
  // id as they were.
  if (audio.error() != paNoError) return true;
  int type = 0, index = -1;
  if (GetSelectedInputDeviceEx(&type, &index)) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    mic_info_.deviceType = type;
    mic_info_.deviceId = index;
  }
  return true;
}

// The percent is kept even when the mixer refuses it; the result tells only what the mixer did.
bool VbxRecording::SetMicrophoneVolume(int percent) {
  EnsureDevices();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    mic_info_.deviceVolume = percent;
  }
  return mic_setting_.SetAllMicVolume(percent, false);
}

bool VbxRecording::GetInputLatency(int* low, int* high) {
  EnsureDevices();
  AudioSession audio;
  if (audio.error() != paNoError) return false;
  int device = GetDefaultInputDevice();
  const PaDeviceInfo* info = device != -1 ? Pa_GetDeviceInfo(device) : nullptr;
  if (info == nullptr) return false;
  *low = static_cast<int>(info->defaultLowInputLatency * 10000);
  *high = static_cast<int>(info->defaultHighInputLatency * 10000);
  return true;
}

// Returns a copy that the caller can use without the lock. A caller already holding state_mutex_
// would block itself here.
MicrophoneInfo VbxRecording::GetMicrophoneInfo() const {
  EnsureDevices();
  std::lock_guard<std::mutex> lock(state_mutex_);
  return mic_info_;
}

InputDeviceMap VbxRecording::GetDevices() const {
  EnsureDevices();
  std::lock_guard<std::mutex> lock(state_mutex_);
  return devices_;
}

// VbxRecording: the microphone of a process. It records from the chosen input device into a raw
// file (signed 16-bit little-endian, one channel, no header) and reports a level while it
// records, and it keeps the user's microphone choice in "setting.db" of the application folder.
// One instance per process, a member of the runner, reached through Get.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/input_devices.h"
#include "vbxclient/voxbee/db/sql.h"

// Called on the recorder's writer thread with the level in dB (-96..0) and the request's value.
using DecibelCallback = void (*)(int decibel, int userData);

struct RecordRequest {
  double seconds = 0;
  path::FsPath path;                // the output file; truncated when it exists
  std::string* error = nullptr;     // receives the Chinese failure text
  int* sampleRate = nullptr;        // receives the device's sample rate
  DecibelCallback callback = nullptr;
  int userData = 0;
};

// The user's microphone choice; deviceCount -1 means not loaded yet.
struct MicrophoneInfo {
  int deviceCount = -1;
  bool isDefaultDevice = false;
  int deviceId = -1;
  std::string deviceName;
  int deviceType = 0;
  int deviceVolume = 0;
  bool isUseMME = false;
  bool isProcessAGC = false;
  bool isProcessEcho = false;
  bool isProcessNoise = false;
};

// The capture volume of the sound devices (the ALSA mixer). The mute flag of the set is not
// used by the mixer form.
class VbxMicSetting {
 public:
  bool SetAllMicVolume(int percent, bool mute);
  // 10 unless the current capture volume could be read.
  void GetDefaultMicVolume(int* percent);
};

// The longest recording a request may ask for (a day: far above any task); its milliseconds fit
// the recorder's 32-bit clock.
inline constexpr double kMaxRecordSeconds = 24 * 3600;
// "录音时长无效": the failure text of a length out of range.
inline constexpr char kRecordLengthErrorText[] = "\xC2\xBC\xD2\xF4\xCA\xB1\xB3\xA4\xCE\xDE\xD0\xA7";

// x > 0: floor(x + 0.5), otherwise ceil(x - 0.5).
double RoundHalfAwayFromZero(double x);
// The Chinese text of an audio-library error code.
const char* GetPaErrorTextChinese(int code);

class VbxRecording {
 public:
  VbxRecording();
  ~VbxRecording();
  VbxRecording(const VbxRecording&) = delete;
  VbxRecording& operator=(const VbxRecording&) = delete;

  // The process's instance; null outside the life of the object.
  static VbxRecording* Get();

  // ---- Recording (vbx_recording.cc) ----
  // Records synchronously until the length (plus ten times the device latency) has passed or
  // StopRecord was asked; true on success. One recording at a time: a second request while one
  // runs fails at once with the text of "device unavailable". A length that is not a number from
  // 0 to kMaxRecordSeconds fails at once with kRecordLengthErrorText.
  bool StartRecord(RecordRequest request);
  // Asks the running recording to stop; true when one was marked as recording.
  bool StopRecord();
  bool IsRecording() const { return is_recording_.load(); }
  // The default microphone's device index, or -1; the audio library must be open.
  int GetDefaultInputDevice();
  // The device to record from, or -1; the audio library must be open.
  int GetSelectedInputDevice();
  bool GetSelectedInputDeviceEx(int* hostApiType, int* deviceIndex);
  // The level of a block of samples: 20 log10(mean magnitude / 65535), -96 for silence.
  static int LevelOf(long long magnitude_sum, long long count);

  // ---- Microphone settings (vbx_recording_settings.cc) ----
  // The folder of "setting.db" (the application folder); set before the settings are used.
  // Without may_create only an existing file is opened (a page's process makes no database file).
  void SetSettingsFolder(const path::FsPath& folder, bool may_create = true);
  // Loads the stored choice and the device list unless they are loaded.
  void PrepareDevices();
  // PrepareDevices put off: the first call below that needs the devices runs it (or waits for
  // it), unless StartDevicePreparation has already begun it on a thread of its own. Probing
  // the audio devices takes tens of milliseconds that a page's start need not wait for.
  // With a delay the thread begins it only then (a first need before runs it at once, closing
  // drops it): the libraries it loads stay out of the page's first paint.
  void PrepareDevicesLater();
  void StartDevicePreparation(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  bool LoadMicrophoneSettings();
  sql::Database& OpenSettingsDatabase();
  void CloseSettingsDatabase();
  bool SaveMicrophoneInfo();
  // The device list and the choice as JSON; "{\"result\": false}" when the audio library fails.
  std::string LoadMicrophoneInfo();
  // True when the user must choose a microphone again.
  bool IsNeedSettingMicrophone();
  bool ChangeMicrophone(bool isDefault, int deviceId, const std::string& deviceName);
  bool SetMicrophoneProcess(bool isUseMME, bool isProcessAGC, bool isProcessEcho, bool isProcessNoise);
  bool SetMicrophoneVolume(int percent);
  // The default input device's latencies in units of 0.1 ms.
  bool GetInputLatency(int* low, int* high);

  // Copies for tests and callers; the state is shared with a running recording.
  MicrophoneInfo GetMicrophoneInfo() const;
  InputDeviceMap GetDevices() const;

 private:
  int SelectDevice(int* hostApiType);
  int DefaultDevice(int* hostApiType);
  // Runs a put-off preparation, or waits while one runs elsewhere.
  void EnsureDevices() const;
  void RunPreparation() const;
  // Drops a preparation not begun and waits for one running.
  void EndPreparation();

  std::atomic<bool> is_recording_{false};
  std::atomic<int> decibel_user_data_{0};
  std::atomic<DecibelCallback> decibel_callback_{nullptr};
  std::atomic<bool> busy_{false};
  sql::Database settings_db_;
  VbxMicSetting mic_setting_;
  // micInfo and the device list, shared by the settings calls and a running recording.
  mutable std::mutex state_mutex_;
  MicrophoneInfo mic_info_;
  InputDeviceMap devices_;
  path::FsPath settings_folder_;
  bool settings_may_create_ = true;
  std::mutex settings_db_mutex_;
  enum class Preparation { kNone, kPending, kRunning };
  mutable std::mutex preparation_mutex_;
  mutable std::condition_variable preparation_done_;
  mutable Preparation preparation_ = Preparation::kNone;
  std::thread preparer_;

  friend struct RecorderWriter;
};

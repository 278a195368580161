// The capture engine: device choice, the stream callback feeding a ring buffer, the writer thread
// that writes the file and computes the level, and the wait for the end of a recording.
#include "vbxclient/voxbee/audio/vbx_recording.h"

#include <portaudio.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/audio_session.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/audio/spsc_ring.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

// Set by the constructor and cleared by the destructor. It is atomic because Get is also called
// from the writer thread.
std::atomic<VbxRecording*> g_instance{nullptr};

constexpr size_t kRingSamples = 32768;  // the smallest power of two not below 24000
// At 512 frames a callback the ring takes 64 callbacks, about 0.68 s at 48000 Hz, before the
// writer thread has to catch up.
constexpr unsigned long kFramesPerBuffer = 512;

// Milliseconds cut to 32 bits, which wrap after about 49.7 days. Only the unsigned difference of
// two values means anything: from 4294967290 to 10 is 16 ms.
uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Indexed by code + 10000, so the order must follow the error codes without a gap. Some literals
// are split before "API" because the A would otherwise be read as a further digit of the hex
// escape.
const char* const kPaErrorTexts[] = {
    "\xC2\xBC\xD2\xF4\xBD\xD3\xBF\xDA\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF",  // -10000
    "\xCE\xDE\xB7\xA8\xD4\xA4\xC1\xCF\xB5\xC4\xD6\xF7\xBB\xFA\xB4\xED\xCE\xF3",
    "\xC9\xF9\xB5\xC0\xCA\xFD\xC1\xBF\xCE\xDE\xD0\xA7",
    "\xCE\xDE\xD0\xA7\xB5\xC4\xB2\xC9\xD1\xF9\xC2\xCA",
    "\xC2\xBC\xD2\xF4\xC9\xE8\xB1\xB8\xCE\xDE\xD0\xA7",
    "\xB1\xEA\xD6\xBE\xCE\xDE\xD0\xA7",
    "\xB2\xBB\xD6\xA7\xB3\xD6\xB5\xC4\xB2\xC9\xD1\xF9\xB8\xF1\xCA\xBD",
    "\xB7\xC7\xB7\xA8\xD7\xE9\xBA\xCF\xB5\xC4 I/O\xC9\xE8\xB1\xB8",
    "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3",
    "\xBB\xBA\xB3\xE5\xC7\xF8\xCC\xAB\xB4\xF3",
    "\xBB\xBA\xB3\xE5\xC7\xF8\xCC\xAB\xD0\xA1",
    "\xCE\xB4\xD6\xB8\xB6\xA8\xBB\xD8\xB5\xF7\xBD\xD3\xBF\xDA",
    "\xCE\xDE\xD0\xA7\xB5\xC4\xC1\xF7\xD6\xB8\xD5\xEB",
    "\xB5\xC8\xB4\xFD\xB3\xAC\xCA\xB1",
    "\xC2\xBC\xD2\xF4\xBD\xD3\xBF\xDA\xC4\xDA\xB2\xBF\xB4\xED\xCE\xF3",
    "\xC9\xE8\xB1\xB8\xB2\xBB\xBF\xC9\xD3\xC3",  // -9985
    "\xD6\xF7\xBB\xFA""API\xB2\xBB\xBC\xE6\xC8\xDD\xCC\xD8\xB6\xA8\xB5\xC4\xC1\xF7\xD0\xC5\xCF\xA2",
    "\xC1\xF7\xCA\xFD\xBE\xDD\xD2\xD1\xBE\xAD\xCD\xA3\xD6\xB9",
    "\xC1\xF7\xCA\xFD\xBE\xDD\xC9\xD0\xCE\xB4\xCD\xA3\xD6\xB9",
    "\xCA\xE4\xC8\xEB\xD2\xE7\xB3\xF6",
    "\xCA\xE4\xB3\xF6\xCF\xC2\xD2\xE7",
    "\xCE\xB4\xD5\xD2\xB5\xBD\xD6\xF7\xBB\xFA""API",
    "\xCE\xDE\xD0\xA7\xB5\xC4\xD6\xF7\xBB\xFA""API",
    "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xBB\xD8\xB5\xF7\xC1\xF7",
    "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xBB\xD8\xB5\xF7\xC1\xF7",
    "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xD6\xBB\xCA\xE4\xB3\xF6\xC1\xF7",
    "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xD6\xBB\xCA\xE4\xC8\xEB\xC1\xF7",
    "\xD6\xF7\xBB\xFA\xB2\xBB\xBC\xE6\xC8\xDD\xC1\xF7""API",
    "\xBB\xBA\xB3\xE5\xC7\xF8\xD6\xB8\xD5\xEB\xD2\xEC\xB3\xA3",  // -9972
};

}  // namespace

// The range check keeps the index within the 29 entries: -9985 gives entry 15, -9972 the last, 28.
// Zero, positive codes and other negative codes each have a text of their own. The results are
// static strings that the caller must not free.
const char* GetPaErrorTextChinese(int code) {
  if (code == 0) return "\xB3\xC9\xB9\xA6";
  if (code >= -10000 && code <= -9972) return kPaErrorTexts[code + 10000];
  if (code > 0) return "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB\xCE\xDE\xD0\xA7\xA3\xA8\xD6\xB5\xB4\xF3\xD3\xDA\xC1\xE3\xA3\xA9";
  return "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB\xCE\xDE\xD0\xA7";
}

// The file side of one recording: the ring the stream callback fills and the thread that drains
// it into the file and reports the level of every second drain.
struct RecorderWriter {
  explicit RecorderWriter(VbxRecording* owner) : recording(owner) {}
  ~RecorderWriter() { Stop(); }

  // Returns only once the thread has set stopRequest back to 0. Without this wait, a Stop that
  // came early could have its request wiped by the first line of Run, and the join would never
  // end. False means that no thread could be created.
  bool Start() {
    stopRequest.store(1);
    try {
      thread = std::thread([this] { Run(); });
    } catch (...) {
      stopRequest.store(0);
      return false;
    }
    while (stopRequest.load() != 0) Pa_Sleep(10);
    return true;
  }

  // May be called again, or after a failed Start: without a joinable thread it does nothing.
  // StartRecord calls it before closing the file, and the destructor repeats it for the other ways
  // out.
  void Stop() {
    if (!thread.joinable()) return;
    stopRequest.store(1);
    thread.join();
  }

  void Run() {
    stopRequest.store(0);
    int blocks = 0;
    long long count = 0, sum = 0;
    for (;;) {
      // The flag is read before the ring. Whatever was written before the request is then seen by
      // this last pass, while reading it afterwards could end the loop with samples still in the
      // ring.
      const bool stop = stopRequest.load() != 0;
      size_t available = ring.Readable();
      // Waits for a quarter of the ring, 8192 samples at a capacity of 32768, to write in larger
      // pieces. A stop drains whatever is there, however little.
      if (available >= ring.capacity() / 4 || stop) {
        size_t taken = 0;
        for (auto region : ring.ReadRegions(available)) {
          if (region.size == 0) continue;
          // After a failed write the rest is not written: the recording has failed already.
          if (file != nullptr && writeError == 0 &&
              std::fwrite(region.data, sizeof(int16_t), region.size, file) != region.size)
            writeError = errno != 0 ? errno : EIO;
          // Widened to int first, since the magnitude of -32768 is 32768, which does not fit 16
          // bits.
          for (size_t i = 0; i < region.size; ++i) sum += std::abs(static_cast<int>(region.data[i]));
          count += static_cast<long long>(region.size);
          taken += region.size;
        }
        // Gives the space back to the callback, so it has to follow the last use of the regions.
        // It also runs after a failed write, which keeps the ring from filling up.
        ring.AdvanceRead(taken);
        // Sum and count run over two drains and then start afresh. A single drain left over at the
        // end is not reported.
        if (taken > 0 && ++blocks == 2) {
          Report(VbxRecording::LevelOf(sum, count));
          blocks = 0;
          count = 0;
          sum = 0;
        }
      }
      if (stop) break;
      Pa_Sleep(20);
    }
  }

  void Report(int level) {
    if (VbxRecording::Get() == nullptr) return;
    DecibelCallback callback = recording->decibel_callback_.load();
    if (callback == nullptr) return;
    // An exception leaving the thread's function would end the process, so one thrown by the
    // callback is dropped here and the recording goes on.
    try {
      callback(level, recording->decibel_user_data_.load());
    } catch (...) {
    }
  }

  // Runs on the audio library's thread and leaves file and level work to Run, as a slow callback
  // loses input. With one channel, frames equals the number of samples. It never ends the stream
  // itself; StartRecord does that by closing it.
  static int StreamCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                            PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<RecorderWriter*>(user);
    if (input != nullptr) self->ring.Write(static_cast<const int16_t*>(input), frames);
    return paContinue;
  }

  VbxRecording* recording;
  SpscRing ring{kRingSamples};
  FILE* file = nullptr;
  int writeError = 0;  // errno of the first failed write, read after the thread ends
  // Serves two ways: Start sets it to 1 and waits for the thread to answer with 0, and later Stop
  // sets it to 1 to end the loop.
  std::atomic<int> stopRequest{0};
  std::thread thread;
};

VbxRecording::VbxRecording() { g_instance.store(this); }

VbxRecording::~VbxRecording() {
  EndPreparation();
  // Destroying a std::thread that is still joinable would end the process.
  if (preparer_.joinable()) preparer_.join();
  VbxRecording* self = this;
  // Clears the pointer only while it still names this object, so an instance constructed later
  // stays reachable.
  g_instance.compare_exchange_strong(self, nullptr);
  CloseSettingsDatabase();
}

VbxRecording* VbxRecording::Get() { return g_instance.load(); }

// The mean is a whole number, so an average magnitude below 1 counts as silence, which also keeps
// zero away from the logarithm. The result is cut toward zero: a mean of 1 gives -96.3 and so -96,
// and full scale, 32768, gives -6.
int VbxRecording::LevelOf(long long magnitude_sum, long long count) {
  if (count <= 0) return -96;
  long long mean = magnitude_sum / count;
  if (mean <= 0) return -96;
  return static_cast<int>(20.0 * std::log10(static_cast<double>(mean) / 65535.0));
}

// The exchange lets only one of several callers clear a set flag and get true. The recording loop
// polls the flag every 50 ms, so the stream is still open when this returns.
bool VbxRecording::StopRecord() {
  bool expected = true;
  return is_recording_.compare_exchange_strong(expected, false);
}

// Takes the first host API, in the order of the list, that has a default input. It reads
// mic_info_, so the caller holds state_mutex_.
int VbxRecording::DefaultDevice(int* hostApiType) {
  int device = -1;
  *hostApiType = 0;
  for (int type : {kHostApiPrimary, kHostApiWdmks}) {
    PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(type));
    const PaHostApiInfo* info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (info != nullptr && info->defaultInputDevice != paNoDevice) {
      device = info->defaultInputDevice;
      *hostApiType = type;
      break;
    }
  }
  // The MME choice overrides a device found above with the library's overall default. The type is
  // then read from that device's own host API, with MME as the fallback if it cannot be told.
  if (device == -1 || mic_info_.isUseMME) {
    device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    const PaHostApiInfo* api = info != nullptr ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    *hostApiType = api != nullptr ? api->type : kHostApiMme;
  }
  return device;
}

int VbxRecording::GetDefaultInputDevice() {
  EnsureDevices();
  if (Pa_GetDeviceCount() < 0) return -1;
  int type = 0;
  int device;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    device = DefaultDevice(&type);
  }
  VBX_LOG("GetDefaultInputDevice %d.", device);
  return device;
}

// The default device, or the named entry's index: MME with the MME flag, else the primary, else
// WDM-KS (searched by name once and kept), else MME. Holds the state lock.
int VbxRecording::SelectDevice(int* hostApiType) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  // With a single device in the list the stored name is not looked at, so a choice naming a device
  // since removed still records.
  if (mic_info_.isDefaultDevice || devices_.size() == 1) {
    if (Pa_GetDeviceCount() < 0) {
      *hostApiType = 0;
      return -1;
    }
    return DefaultDevice(hostApiType);
  }
  *hostApiType = 0;
  auto it = devices_.find(mic_info_.deviceName);
  if (it == devices_.end()) return -1;
  InputDeviceEntry& entry = it->second;
  // An MME choice without an MME index falls through to the other host APIs instead of failing.
  if (mic_info_.isUseMME && entry.mmeIndex != -1) {
    *hostApiType = kHostApiMme;
    return entry.mmeIndex;
  }
  if (entry.wasapiIndex != -1) {
    *hostApiType = kHostApiPrimary;
    return entry.wasapiIndex;
  }
  // The index found is written into the map entry through the reference, so later calls skip the
  // search. A search without a match leaves -1 and is repeated next time.
  if (entry.wdmksIndex == -1) {
    PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(kHostApiWdmks));
    const PaHostApiInfo* info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    for (int i = 0; info != nullptr && i < info->deviceCount; ++i) {
      PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
      const PaDeviceInfo* device = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
      if (device == nullptr || device->maxInputChannels == 0) continue;
      if (AudioDeviceName(device->name) == mic_info_.deviceName) {
        entry.wdmksIndex = index;
        break;
      }
    }
  }
  if (entry.wdmksIndex != -1) {
    *hostApiType = kHostApiWdmks;
    return entry.wdmksIndex;
  }
  *hostApiType = kHostApiMme;
  return entry.mmeIndex;
}

int VbxRecording::GetSelectedInputDevice() {
  EnsureDevices();
  int type = 0;
  int device = SelectDevice(&type);
  VBX_LOG("GetSelectedInputDevice %d.", device);
  return device;
}

bool VbxRecording::GetSelectedInputDeviceEx(int* hostApiType, int* deviceIndex) {
  EnsureDevices();
  *deviceIndex = SelectDevice(hostApiType);
  // SelectDevice can name a host API and still return -1, when the entry has no MME index either.
  // The type is cleared so that the two outputs agree.
  if (*deviceIndex == -1) *hostApiType = 0;
  VBX_LOG("GetSelectedInputDeviceEx %d %d.", *hostApiType, *deviceIndex);
  return *deviceIndex != -1;
}

// Blocks the calling thread for the whole recording. The stream callback fills the writer's ring,
// the writer thread empties it into the file, and this thread only watches the time and the stop
// flag. Failures end up in error as text; a request without error or sampleRate gets a local sink,
// so the code below need not test for null.
bool VbxRecording::StartRecord(RecordRequest request) {
  EnsureDevices();
  std::string error_sink;
  int rate_sink = 0;
  std::string& error = request.error ? *request.error : error_sink;
  int& sample_rate = request.sampleRate ? *request.sampleRate : rate_sink;
  // Checked before the length becomes milliseconds: NaN fails here too.
  if (!(request.seconds >= 0 && request.seconds <= kMaxRecordSeconds)) {
    VBX_LOG("recording length %g out of range", request.seconds);
    error = kRecordLengthErrorText;
    return false;
  }
  bool idle = false;
  // Claims the recorder in one atomic step, so two requests arriving together cannot both pass.
  if (!busy_.compare_exchange_strong(idle, true)) {
    VBX_LOG("a recording is already running");
    error = GetPaErrorTextChinese(paDeviceUnavailable);
    return false;
  }
  // Clears the flag on every return below. It is declared before the writer and so destroyed after
  // it: the next recording cannot begin while this one's thread or ring still exists.
  struct BusyReset {
    std::atomic<bool>& flag;
    ~BusyReset() { flag.store(false); }
  } busy_reset{busy_};

  std::unique_ptr<RecorderWriter> writer(new (std::nothrow) RecorderWriter(this));
  if (writer == nullptr || !writer->ring.valid()) {
    VBX_LOG("Could not allocate ring buffer data.");
    error = "\xCE\xDE\xB7\xA8\xB7\xD6\xC5\xE4\xBB\xBA\xB3\xE5\xC7\xF8\xCA\xFD\xBE\xDD";
    return false;
  }

  bool done = false;
  PaError err = paNoError;
  {
    AudioSession audio;
    err = audio.error();
    PaStream* stream = nullptr;
    int device = err == paNoError ? GetSelectedInputDevice() : -1;
    const PaDeviceInfo* info = device != -1 ? Pa_GetDeviceInfo(device) : nullptr;
    // err stays paNoError here, which keeps this text from being replaced by the general one at
    // the end.
    if (err == paNoError && device == -1) {
      VBX_LOG("Error: No default input device.\n");
      error = "\xB4\xED\xCE\xF3\xA3\xBA\xC4\xAC\xC8\xCF\xC2\xF3\xBF\xCB\xB7\xE7\xB2\xBB\xBF\xC9\xD3\xC3";
    } else if (err == paNoError && info == nullptr) {
      err = paInvalidDevice;
    } else if (err == paNoError) {
      PaStreamParameters input{};
      input.device = device;
      input.channelCount = 1;
      input.sampleFormat = paInt16;
      input.suggestedLatency = info->defaultLowInputLatency;
      sample_rate = static_cast<int>(info->defaultSampleRate);
      // Stored before the writer thread starts, since its Report reads both.
      decibel_callback_.store(request.callback);
      decibel_user_data_.store(request.userData);
      err = Pa_OpenStream(&stream, &input, nullptr, info->defaultSampleRate, kFramesPerBuffer, paClipOff,
                          &RecorderWriter::StreamCallback, writer.get());
      if (err != paNoError) stream = nullptr;
      // Opened only once the stream is, so a device that cannot be opened leaves an existing file
      // untouched.
      if (err == paNoError) writer->file = std::fopen(request.path.c_str(), "wb");
      int write_error = err == paNoError && writer->file == nullptr ? errno : 0;
      if (writer->file != nullptr) {
        // The writer runs before the stream does, so the ring is being drained from the first
        // callback on.
        if (!writer->Start()) {
          err = paUnanticipatedHostError;
        } else if ((err = Pa_StartStream(stream)) == paNoError) {
          is_recording_.store(true);
          // The latency is in seconds, so 10000 makes it ten times its milliseconds: 5 s with a
          // latency of 0.01 s gives 5000 + 100 = 5100 ms. The longest length, 86400000 ms, still
          // fits 32 bits.
          const uint32_t limit =
              static_cast<uint32_t>(request.seconds * 1000 + info->defaultLowInputLatency * 10000);
          audio.Unlock();
          const uint32_t start = TickCount();
          while (static_cast<uint32_t>(TickCount() - start) <= limit && is_recording_.load()) Pa_Sleep(50);
          audio.Lock();
          // Closed before the writer is stopped: no callback runs after this, so the writer's last
          // drain takes everything that was captured.
          err = Pa_CloseStream(stream);
          stream = nullptr;
          done = err == paNoError;
        }
        writer->Stop();
        write_error = writer->writeError;
        // Buffered samples may reach the disk only here, so a full disk can first show in fclose.
        // An earlier write error is kept, as it names the first cause.
        if (std::fclose(writer->file) != 0 && write_error == 0) write_error = errno;
        writer->file = nullptr;
      }
      if (write_error != 0) {
        // The samples are not all in the file: the recording failed, whatever the stream did.
        error = CannotWriteText(path::FromFs(request.path), write_error);
        VBX_LOG("recording not written: %s", error.c_str());
        done = false;
      }
      // Reached with an open stream when the file, the writer thread or the stream start failed;
      // after a normal close the pointer is null.
      if (stream != nullptr) Pa_CloseStream(stream);
    }
    // The writer thread has been joined by now, so no level callback can come after the request's
    // values are dropped.
    decibel_callback_.store(nullptr);
    decibel_user_data_.store(0);
  }
  // A library error has the last word: its text replaces that of a write error from the same
  // recording.
  if (err != paNoError) {
    VBX_LOG("An error occurred while using the portaudio stream\n");
    VBX_LOG("Error number: %d\n", err);
    VBX_LOG("Error message: %s\n", Pa_GetErrorText(err));
    error = GetPaErrorTextChinese(err);
  }
  return done;
}

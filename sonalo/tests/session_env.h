// Helpers of the session tests: a handle driver that collects callback messages.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "sonalo/src/sonalo.h"
#include "testing/fixtures/loopback.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"

namespace sonalo_test {

struct Message {
  std::string token, text;
  pthread_t thread;
};

class Collector {
 public:
  static int Callback(const void* usr, const char* token, int type, const void* msg, int size) {
    auto* self = static_cast<Collector*>(const_cast<void*>(usr));
    std::lock_guard<std::mutex> l(self->mu_);
    if (type == 1) self->msgs_.push_back({token, std::string(static_cast<const char*>(msg), size), pthread_self()});
    self->cv_.notify_all();
    return 0;
  }
  // Messages other than sound-intensity ones.
  std::vector<Message> Answers() {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<Message> out;
    for (auto& m : msgs_)
      if (m.text.rfind("{\"sound_intensity\":", 0) != 0) out.push_back(m);
    return out;
  }
  std::vector<Message> All() {
    std::lock_guard<std::mutex> l(mu_);
    return msgs_;
  }
  bool WaitAnswers(size_t n, double seconds) {
    return vbx_fixtures::WaitFor([&] { return Answers().size() >= n; }, seconds);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Message> msgs_;
};

// frames 10 ms frames of a voiced signal (windows of 25 ms, hops of 10 ms), 16-bit mono PCM.
inline std::string Voice(int frames, int rate = 16000) {
  int n = rate / 40 + (frames - 1) * rate / 100;
  std::string pcm;
  for (int i = 0; i < n; i++) {
    double t = static_cast<double>(i) / rate;
    double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
    short s = static_cast<short>(6000 * env * (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 660 * t)));
    pcm += static_cast<char>(s & 0xff);
    pcm += static_cast<char>((s >> 8) & 0xff);
  }
  return pcm;
}

inline int ErrId(const std::string& text) {
  auto p = text.find("\"errId\": ");
  return p == std::string::npos ? 0 : std::atoi(text.c_str() + p + 9);
}

inline std::string ErrorText(const std::string& text) {
  auto p = text.find("\"error\": \"");
  if (p == std::string::npos) return "";
  p += 10;
  return text.substr(p, text.find('"', p) - p);
}

}  // namespace sonalo_test

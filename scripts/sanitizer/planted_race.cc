// Two faults ThreadSanitizer must report in code that JavaScript calls: the thread run builds this
// with the runtime, runs it with the run's suppressions and settings and fails unless both are
// reported: nothing of the run hides a fault of ours whose stack passes through the engine.
//   planted_data_race()     writes a global unordered with a thread of its own
//   planted_errno_spoiler() waits while another thread signals it; the handler spoils errno
#include <JavaScriptCore/JavaScript.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace {

int g_planted = 0;

void WriteUnordered() { ++g_planted; }

JSValueRef PlantedDataRace(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  std::thread other(WriteUnordered);
  WriteUnordered();
  other.join();
  return JSValueMakeNumber(ctx, g_planted);
}

void SpoilErrno(int) { errno = EINTR; }

JSValueRef PlantedErrnoSpoiler(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  const pthread_t self = pthread_self();
  std::thread other([self] { pthread_kill(self, SIGUSR2); });
  other.join();
  return JSValueMakeUndefined(ctx);
}

void Define(JSGlobalContextRef ctx, const char* name, JSObjectCallAsFunctionCallback call) {
  JSStringRef js_name = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), js_name, JSObjectMakeFunctionWithCallback(ctx, js_name, call),
                      kJSPropertyAttributeNone, nullptr);
  JSStringRelease(js_name);
}

}  // namespace

int main() {
  struct sigaction action {};
  action.sa_handler = SpoilErrno;
  sigaction(SIGUSR2, &action, nullptr);
  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  Define(ctx, "planted_data_race", PlantedDataRace);
  Define(ctx, "planted_errno_spoiler", PlantedErrnoSpoiler);
  JSStringRef script = JSStringCreateWithUTF8CString("planted_data_race(); planted_errno_spoiler();");
  JSValueRef error = nullptr;
  JSEvaluateScript(ctx, script, nullptr, nullptr, 1, &error);
  JSStringRelease(script);
  JSGlobalContextRelease(ctx);
  if (error != nullptr) {
    std::fprintf(stderr, "planted_race: the script failed\n");
    return 2;
  }
  return 0;
}

// Driver of the sonalo cloud engine: one Evaluate scores one recording against a reference text,
// and the resolvers read the result text into the values the evaluation handlers reply with.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/path/path.h"
#include "sonalo/src/sonalo.h"

class VbxRunner;

class SonaloEvaluationWrapper {
 public:
  // Past the library's own time-outs (connect twice for the replay, then the server's).
  static constexpr std::chrono::seconds kDefaultWaitBound{2 * 240 + 360 + 30};
  static constexpr int kTimeoutErrId = 16386;
  // What the resolvers return for an answer no score can be read from (cut, not JSON, no
  // integer score): a failure like an engine error, with its own text.
  static constexpr int kUnusableErrId = -1;

  explicit SonaloEvaluationWrapper(VbxRunner& runner, std::chrono::milliseconds wait_bound = kDefaultWaitBound);
  ~SonaloEvaluationWrapper();
  SonaloEvaluationWrapper(const SonaloEvaluationWrapper&) = delete;
  SonaloEvaluationWrapper& operator=(const SonaloEvaluationWrapper&) = delete;

  // The runner's wrapper, made on first use; null without a runner.
  static std::shared_ptr<SonaloEvaluationWrapper> Of(VbxRunner* runner);
  // The process's runner's wrapper (VbxRunner::Get).
  static std::shared_ptr<SonaloEvaluationWrapper> OfProcess();

  // Blocks for the whole evaluation; evaluations of all threads run one after the other. Returns
  // the engine's result text, an error object when the library refused a call or no result came
  // in time, "" when the recording cannot be opened.
  std::string Evaluate(const std::string& ref_text, const path::FsPath& audio_path, int core_index,
                       const std::string& audio_type);

  // The library's result callback; usrdata is the wrapper.
  static int OnEngineResult(const void* usrdata, const char* token_id, int type, const void* message, int size);

  // "" for an index outside the table.
  static std::string CoreType(int core_index);
  // The start text of one evaluation for the given user id.
  static std::string StartText(const std::string& ref_text, int core_index, const std::string& audio_type,
                               int user_id);
  // The configuration text from the settings SonaloAppKey, SonaloSecretKey and SonaloServer.
  static std::string ConfigText();

  // Resolvers: read a result text into score, detail, error and record id (and the tip id for
  // sensResolve and pchaResolve). Return the errId in decimal for an engine error (the error
  // text set, the score "0.0"), kUnusableErrId for an answer no score can be read from (the
  // same, with the text of that failure), else "".
  static std::string WordResolve(const std::string& result, std::string& score, std::string& detail,
                                 std::string& error, std::string& record_id, int* tip_id = nullptr);
  static std::string sensResolve(const std::string& result, std::string& score, std::string& detail,
                                 std::string& error, std::string& record_id, int* tip_id);
  static std::string pchaResolve(const std::string& result, std::string& score, std::string& detail,
                                 std::string& error, std::string& record_id, int* tip_id);
  static std::string paraResolveEx(const std::string& result, std::string& score, std::string& detail,
                                   std::string& error, std::string& record_id, int* tip_id = nullptr);
  static std::string openResolve(const std::string& result, std::string& score, std::string& detail,
                                 std::string& error, std::string& record_id, int* tip_id = nullptr);
  static std::string retellResolve(const std::string& result, std::string& score, std::string& detail,
                                   std::string& error, std::string& record_id, int* tip_id = nullptr);

 private:
  bool WaitResult();

  VbxRunner& runner_;
  const std::chrono::milliseconds wait_bound_;
  sonalo_handle* handle_ = nullptr;
  std::mutex eval_mu_;  // held for every whole Evaluate
  std::mutex slot_mu_;  // the callback fills the runner's slot under it
  std::condition_variable slot_cv_;
};

// The caches other parts of the client fill and read (the picture-book and dubbing choices, the
// cartoon vocabularies, the paper and test list pages), for callers that need nothing else of the
// runner; the process's runner (VbxRunner::Get) holds them under its runner-values lock.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <type_traits>

namespace runner {

struct SharedCaches {
  std::string pictureBookVersionId;
  std::string pictureBookGradeIndex;
  std::string pictureBookListArg3;
  std::string dubDifficulty = "-1";
  std::string dubVoiceType = "0";
  std::string dubFilmType = "1";
  // Cartoon vocabularies of the cartoon-parameter reply: value to name.
  std::map<std::string, std::string> cartoonVoiceTypes;
  std::map<std::string, std::string> cartoonFilmTypes;
  std::map<std::string, std::string> cartoonDifficulties;
  std::string paperCategoryReply;
  std::map<int, std::string> categoryChildren;
  std::map<int, std::string> paperListPages;
  std::map<int, std::string> historyTestPages;
};

// Runs fn on the caches with the lock held, so that a walk never meets a refill; false (fn not
// run) without a runner.
bool VisitSharedCaches(const std::function<void(SharedCaches&)>& fn);

// fn's answer on the caches, a value-initialised one without a runner.
template <typename Fn>
auto WithSharedCaches(Fn&& fn) {
  using Result = std::invoke_result_t<Fn&, SharedCaches&>;
  if constexpr (std::is_void_v<Result>) {
    VisitSharedCaches([&](SharedCaches& caches) { fn(caches); });
  } else {
    Result result{};
    VisitSharedCaches([&](SharedCaches& caches) { result = fn(caches); });
    return result;
  }
}

}  // namespace runner

// Files written whole or not at all: made under a scratch name in the target's folder, synced and
// renamed into place only when complete, so that a kill, a full disk or a failed step never leaves a
// cut file under its final name. Every write, sync, rename and unlink of a kept recording goes
// through here, and a test may fail or end the process at any of those steps. Paths are GBK texts
// but where a file-system path is taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/path/path.h"

namespace whole_file {

enum class Step { kWrite, kSync, kRename, kUnlink };

// Asked before each step on path: false fails the step with EIO (the test's full disk or failed
// call); a hook may also end the process there. Null: every step runs.
using FaultHook = bool (*)(Step step, const std::string& path);
void SetFaultHook(FaultHook hook);
// True when the step may run; false with errno EIO when the hook refused it.
bool StepAllowed(Step step, const std::string& path);

// The scratch name of target: in its folder, ending in ".part" and naming this process.
std::string ScratchPath(const std::string& target);
// Whether a file name is a scratch name; pid receives the process that made it.
bool IsScratchName(std::string_view name, long* pid = nullptr);

// Whether a scratch name belongs to a process that still runs (its write may yet be renamed).
bool IsLiveScratch(std::string_view name);
// Removes the folder's scratch files that no running process is writing (what a kill left);
// answers how many went.
int RemoveDeadScratch(const std::string& folder);

// Writes target through make, which writes the file it is given (the scratch path) and answers
// whether it is whole. The file is synced, renamed over target and the folder synced; on any
// failure the scratch file is removed, target is left as it was and errno tells why.
bool Write(const std::string& target, const std::function<bool(const std::string& scratch)>& make);
// Writes size bytes to the open file as one step of a Write (errno kept on failure).
bool WriteChunk(int fd, const void* data, size_t size, const std::string& path);
// Copies source over target with Write; the reason of a failure is in errno.
bool Copy(const std::string& source, const std::string& target);
// The same for file-system paths (a folder the student chose); the hook is told their GBK text.
bool Copy(const path::FsPath& source, const path::FsPath& target);
// Whether both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);
// Removes a file or link (never a folder); true when it is gone afterwards.
bool Remove(const std::string& path);

}  // namespace whole_file

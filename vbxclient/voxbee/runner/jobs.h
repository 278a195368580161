// The runner's job pools as the binding handlers use them, for callers that need nothing else of
// the runner; the process's runner (VbxRunner::Get) answers, see its Jobs section. Without a
// runner nothing is queued (nullopt), no record is found and a removal is dropped.
#pragma once

#include <optional>
#include <string>

#include "vbxclient/voxbee/runner/vbx_runner_jobs.h"

namespace runner {

// Whether there is a runner to queue jobs on.
bool HasJobPools();
// Whether the recording pool took the job; nullopt without a runner.
std::optional<bool> AddRecordingJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                    const std::string& reply_tag, int echo_value, double seconds);
const RecordingJobRecord* FindRecordingJob(int job_id);
void RemoveRecordingJob(int job_id);
// Whether the record post-processing pool took the job, for a unit's files or an activity's;
// nullopt without a runner.
std::optional<bool> AddRecordPostJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                     const std::string& files, int unit_type, int unit_id, float delay,
                                     int first_in_unit, int second_in_dubbing);
std::optional<bool> AddRecordPostJobEx(const std::string& message_name, JobBrowser browser, JobFunction function,
                                       const std::string& files, const std::string& activity_name, float delay,
                                       int first_in_unit, int second_in_dubbing);
const RecordPostJobRecord* FindRecordPostJob(int job_id);
void RemoveRecordPostJob(int job_id);

}  // namespace runner

// The job-pool door: the process's runner answers.
#include "vbxclient/voxbee/runner/jobs.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool HasJobPools() { return VbxRunner::Get() != nullptr; }
std::optional<bool> AddRecordingJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                    const std::string& reply_tag, int echo_value, double seconds) {
  return Answer(std::optional<bool>(), &VbxRunner::AddRecordingJob, message_name, std::move(browser), function,
                reply_tag, echo_value, seconds);
}
const RecordingJobRecord* FindRecordingJob(int job_id) {
  return Answer<const RecordingJobRecord*>(nullptr, &VbxRunner::FindRecordingJob, job_id);
}
void RemoveRecordingJob(int job_id) { Tell(&VbxRunner::RemoveRecordingJob, job_id); }
std::optional<bool> AddRecordPostJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                     const std::string& files, int unit_type, int unit_id, float delay,
                                     int first_in_unit, int second_in_dubbing) {
  return Answer(std::optional<bool>(), &VbxRunner::AddRecordPostJob, message_name, std::move(browser), function, files,
                unit_type, unit_id, delay, first_in_unit, second_in_dubbing);
}
std::optional<bool> AddRecordPostJobEx(const std::string& message_name, JobBrowser browser, JobFunction function,
                                       const std::string& files, const std::string& activity_name, float delay,
                                       int first_in_unit, int second_in_dubbing) {
  return Answer(std::optional<bool>(), &VbxRunner::AddRecordPostJobEx, message_name, std::move(browser), function,
                files, activity_name, delay, first_in_unit, second_in_dubbing);
}
const RecordPostJobRecord* FindRecordPostJob(int job_id) {
  return Answer<const RecordPostJobRecord*>(nullptr, &VbxRunner::FindRecordPostJob, job_id);
}
void RemoveRecordPostJob(int job_id) { Tell(&VbxRunner::RemoveRecordPostJob, job_id); }

}  // namespace runner

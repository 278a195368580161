// The evaluation jobs door: the process's runner answers.
#include "vbxclient/voxbee/runner/eval_jobs.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool AddEvalJob(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type, int unit_id,
                const std::string& record_name, const std::string& rec_key) {
  return Answer(false, &VbxRunner::AddEvalJob, message_name, std::move(browser), function, unit_type, unit_id,
                record_name, rec_key);
}
bool AddEvalJobEx(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type, int unit_id,
                  const std::string& record_name, const std::string& rec_key, int eval_model, int task_id,
                  int action_type) {
  return Answer(false, &VbxRunner::AddEvalJobEx, message_name, std::move(browser), function, unit_type, unit_id,
                record_name, rec_key, eval_model, task_id, action_type);
}
bool AddEvalJobFull(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                    int unit_id, const std::string& record_name, const std::string& rec_key, int eval_model,
                    int task_id, int action_type, int priority, int question_id, int part_id,
                    const std::string& keypoints, const std::string& keypoints_weight,
                    const std::string& negative_ref_text, const std::string& negative_keypoints, int score_type) {
  return Answer(false, &VbxRunner::AddEvalJobFull, message_name, std::move(browser), function, unit_type, unit_id,
                record_name, rec_key, eval_model, task_id, action_type, priority, question_id, part_id, keypoints,
                keypoints_weight, negative_ref_text, negative_keypoints, score_type);
}
EvalJobRecord* FindEvalJob(int job_id) { return Answer<EvalJobRecord*>(nullptr, &VbxRunner::FindEvalJob, job_id); }
void RemoveEvalJob(int job_id) { Tell(&VbxRunner::RemoveEvalJob, job_id); }

}  // namespace runner

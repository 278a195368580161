// The runner's pool of evaluation jobs, for callers that need nothing else of the runner; the
// process's runner (VbxRunner::Get) answers, see its job pools section. Without a runner nothing
// is queued (false) and no job is found.
#pragma once

#include <string>

#include "vbxclient/voxbee/runner/vbx_runner_jobs.h"

namespace runner {

bool AddEvalJob(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type, int unit_id,
                const std::string& record_name, const std::string& rec_key);
bool AddEvalJobEx(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type, int unit_id,
                  const std::string& record_name, const std::string& rec_key, int eval_model, int task_id,
                  int action_type);
bool AddEvalJobFull(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                    int unit_id, const std::string& record_name, const std::string& rec_key, int eval_model,
                    int task_id, int action_type, int priority, int question_id, int part_id,
                    const std::string& keypoints, const std::string& keypoints_weight,
                    const std::string& negative_ref_text, const std::string& negative_keypoints, int score_type);
// The record of the job id, valid until RemoveEvalJob; null when there is none.
EvalJobRecord* FindEvalJob(int job_id);
void RemoveEvalJob(int job_id);

}  // namespace runner

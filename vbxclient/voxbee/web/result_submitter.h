// The runner's contest and paper submissions, served by the request classes of this layer.
#pragma once

#include "vbxclient/voxbee/runner/submission_types.h"

// The reply of one submission, by its kind's request class.
runner::SubmissionReply SubmitToService(const runner::SubmissionRequest& request);
// Installs SubmitToService as the runner's submitter.
void InstallResultSubmitter();

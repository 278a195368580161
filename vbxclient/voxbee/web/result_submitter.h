// The runner's contest and paper submissions, served by the request classes of this layer.
#pragma once

#include "vbxclient/voxbee/runner/vbx_runner.h"

// The reply of one submission, by its kind's request class.
VbxRunner::SubmissionReply SubmitToService(const VbxRunner::SubmissionRequest& request);
// Installs SubmitToService as the runner's submitter.
void InstallResultSubmitter();

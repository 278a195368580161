// The number of new question-bank tests the service reports for the session ("checkHasQytk").
#pragma once

class VbxRunner;

// Asks the service with the runner's session key and a unique time id; 0 on any failure (the
// transfer, a reply whose "code" is not 0, a missing count). Blocks its caller for the request.
int CountNewTests(VbxRunner& runner);

// Makes CountNewTests the runner's new-test counter (VbxRunner::GetQytkListNum).
void InstallNewTestCounter(VbxRunner& runner);

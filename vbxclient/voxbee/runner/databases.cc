// The database door: the process's runner answers.
#include "vbxclient/voxbee/runner/databases.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

sql::Database* SysDatabase() { return Answer(static_cast<sql::Database*>(nullptr), &VbxRunner::GetSysDatabase); }
sql::Database* UserDatabase() { return Answer(static_cast<sql::Database*>(nullptr), &VbxRunner::GetUserDatabase); }
int CurrentUserId() { return Answer(-1, &VbxRunner::GetUserId); }
void SetCurrentUserId(int user_id) { Tell(&VbxRunner::SetCurUserId, user_id); }
void CloseUserDatabase() { Tell(&VbxRunner::CloseUserDatabase); }

bool ClearResourceAndRecord() { return Answer(false, &VbxRunner::ClearResourceAndRecord); }

}  // namespace runner

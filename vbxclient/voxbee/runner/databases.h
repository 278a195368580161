// The runner's database files for callers that need nothing else of the runner; the process's
// runner (VbxRunner::Get) answers, see its Database files section.
#pragma once

#include "vbxclient/voxbee/db/sql.h"

namespace runner {

// The system database "sys.db"; null without a runner.
sql::Database* SysDatabase();
// The current user's database "<id>.db"; null without a runner.
sql::Database* UserDatabase();
// The current user id: -1 before any login and without a runner.
int CurrentUserId();
// Stores the current user id and closes the previous user's database.
void SetCurrentUserId(int user_id);
// Closes the current user's database; the next use opens it again.
void CloseUserDatabase();

// Empties the user's records and the shared catalogs and deletes the downloaded packages; whether
// every step succeeded (false without a runner).
bool ClearResourceAndRecord();

}  // namespace runner

// Column definitions of the recorder's "setting.db" and of the companion's "examination.db" as the client
// reads it.
#pragma once

#include "vbxclient/voxbee/db/sql_field.h"

extern const sql::Field vbx_microphoneInfo_fields[];
// The first twelve columns of the companion's table; further columns are ignored when a row is read.
extern const sql::Field exam_evaluationscore_fields[];

// Column definitions of a user's database: tasks, results, tests, catalogs of parts and tests, settings
// items, uploads, and the two views over the tests.
#pragma once

#include "vbxclient/voxbee/db/sql_field.h"

extern const sql::Field vbx_tasklist_fields[];
extern const sql::Field vbx_taskremark_fields[];
extern const sql::Field vbx_resultlist_fields[];
extern const sql::Field vbx_testTimeInfo_fields[];
extern const sql::Field vbx_evaluation_fields[];
extern const sql::Field vbx_evaluationScore_fields[];
extern const sql::Field vbx_taskAnswerInfo_fields[];
extern const sql::Field vbx_testcatalog_fields[];
extern const sql::Field vbx_partabccatalog_fields[];
extern const sql::Field vbx_initializeInfo_fields[];
extern const sql::Field vbx_uploadrecord_fields[];
extern const sql::Field vbx_qytklist_view_fields[];
extern const sql::Field vbx_qytkhistory_view_fields[];

// Column definitions of a user's database: activities and their stages, points, notices and essay
// corrections.
#pragma once

#include "vbxclient/voxbee/db/sql_field.h"

extern const sql::Field vbx_activitylist_fields[];
extern const sql::Field vbx_activityhistorylist_fields[];
extern const sql::Field vbx_activitystageinfo_fields[];
extern const sql::Field vbx_activityhistorystageinfo_fields[];
extern const sql::Field vbx_integrationvalue_fields[];
extern const sql::Field vbx_integrationvaluerecord_fields[];
extern const sql::Field vbx_integralInfo_fields[];
extern const sql::Field vbx_integalRecord_fields[];
extern const sql::Field vbx_noticelist_fields[];
extern const sql::Field vbx_compositionCorrectionRecord_fields[];

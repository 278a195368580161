// Column definitions of the system database "sys.db".
#pragma once

#include "vbxclient/voxbee/db/sql_field.h"

extern const sql::Field vbx_system_fields[];
extern const sql::Field vbx_system_ext_fields[];
extern const sql::Field vbx_user_fields[];
extern const sql::Field vbx_user_ext_fields[];
extern const sql::Field vbx_wordExBookCatalog_fields[];
extern const sql::Field vbx_listenLibCatalog_fields[];
extern const sql::Field vbx_listenLibItem_fields[];
extern const sql::Field vbx_lexiconLibCatalog_fields[];
extern const sql::Field vbx_lexiconLibItem_fields[];
extern const sql::Field vbx_grammarLibCatalog_fields[];
extern const sql::Field vbx_grammarLibItem_fields[];

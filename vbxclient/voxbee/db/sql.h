// The SQL wrapper (namespace sql): values, fields, records, result sets, statements, tables and connections.
#pragma once

#include "vbxclient/voxbee/db/sql_database.h"
#include "vbxclient/voxbee/db/sql_field.h"
#include "vbxclient/voxbee/db/sql_record.h"
#include "vbxclient/voxbee/db/sql_recordset.h"
#include "vbxclient/voxbee/db/sql_statement.h"
#include "vbxclient/voxbee/db/sql_table.h"
#include "vbxclient/voxbee/db/sql_value.h"

#include "vbxclient/voxbee/db/schema/schema.h"

namespace schema {

std::span<const TableSpec> SysTables() { return {}; }
std::span<const TableSpec> UserTables() { return {}; }
std::span<const ViewSpec> UserViews() { return {}; }
std::span<const SchemaObject> UserObjects() { return {}; }
std::span<const TableSpec> SettingTables() { return {}; }
std::span<const TableSpec> ExaminationTables() { return {}; }

}  // namespace schema

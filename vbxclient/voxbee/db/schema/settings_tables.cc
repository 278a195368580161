#include "vbxclient/voxbee/db/schema/settings_tables.h"

#include "vbxclient/voxbee/db/schema/shorthand.h"

using namespace schema::shorthand;

const Field vbx_microphoneInfo_fields[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("deviceCount", kInt),
    Field("isDefaultDevice", kBool),
    Field("deviceId", kInt),
    Field("deviceName", kText),
    Field("deviceType", kInt),
    Field("deviceVolume", kInt),
    Field("isUseMME", kBool),
    Field("isProcessAGC", kBool),
    Field("isProcessEcho", kBool),
    Field("isProcessNoise", kBool),
    Field(sql::DEFINITION_END),
};

// The companion owns this table; its column order is shared with it.
const Field exam_evaluationscore_fields[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("paperId", kInt, kNotNull),
    Field("paperScore", kReal, kNotNull),
    Field("evalScore", kReal, kNotNull),
    Field("evalScoreDetail", kText),
    Field("reportContent", kText),
    Field("evalTime", kText),
    Field("testId", kInt),
    Field("answer", kText),
    Field("resultContent", kText),
    Field("isUploaded", kInt),
    Field("isDel", kInt),
    Field(sql::DEFINITION_END),
};

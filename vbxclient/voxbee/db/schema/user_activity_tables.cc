#include "vbxclient/voxbee/db/schema/user_activity_tables.h"

#include "vbxclient/voxbee/db/schema/shorthand.h"

using namespace schema::shorthand;

// Activities: current and past ones have the same columns, and so have their stages.

const Field vbx_activitylist_fields[] = {
    Field(sql::FIELD_KEY),
    Field("stageId", kInt, kNotNull),
    Field("activityId", kInt, kNotNull),
    Field("cityId", kText, kNotNull),
    Field("name", kText, kNotNull),
    Field("description", kText),
    Field("img", kText),
    Field("startTime", kText, kNotNull),
    Field("endTime", kText, kNotNull),
    Field("activityType", kInt, kNotNull),
    Field("status", kInt, kNotNull),
    Field("statusDesc", kText),
    Field("isHome", kBool, kNotNull),
    Field("isHot", kBool, kNotNull),
    Field("url", kText),
    Field("organizer", kText),
    Field("belongType", kInt),
    Field("isJoined", kBool),
    Field(sql::DEFINITION_END),
};

const Field vbx_activityhistorylist_fields[] = {
    Field(sql::FIELD_KEY),
    Field("stageId", kInt, kNotNull),
    Field("activityId", kInt, kNotNull),
    Field("cityId", kText, kNotNull),
    Field("name", kText, kNotNull),
    Field("description", kText),
    Field("img", kText),
    Field("startTime", kText, kNotNull),
    Field("endTime", kText, kNotNull),
    Field("activityType", kInt, kNotNull),
    Field("status", kInt, kNotNull),
    Field("statusDesc", kText),
    Field("isHome", kBool, kNotNull),
    Field("isHot", kBool, kNotNull),
    Field("url", kText),
    Field("organizer", kText),
    Field("belongType", kInt),
    Field("isJoined", kBool),
    Field(sql::DEFINITION_END),
};

const Field vbx_activitystageinfo_fields[] = {
    Field(sql::FIELD_KEY),
    Field("stageId", kInt, kNotNull),
    Field("name", kText, kNotNull),
    Field("actionOneTitle", kText),
    Field("actionOneUrl", kText),
    Field("actionTwoTitle", kText),
    Field("actionTwoUrl", kText),
    Field("resGroupList", kText),
    Field("areaTips", kText),
    Field("noneAreaTips", kText),
    Field("showScore", kInt),
    Field("trainingType", kInt),
    Field("paramData", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_activityhistorystageinfo_fields[] = {
    Field(sql::FIELD_KEY),
    Field("stageId", kInt, kNotNull),
    Field("name", kText, kNotNull),
    Field("actionOneTitle", kText),
    Field("actionOneUrl", kText),
    Field("actionTwoTitle", kText),
    Field("actionTwoUrl", kText),
    Field("resGroupList", kText),
    Field("areaTips", kText),
    Field("noneAreaTips", kText),
    Field("showScore", kInt),
    Field("trainingType", kInt),
    Field("paramData", kText),
    Field(sql::DEFINITION_END),
};

// Points.

const Field vbx_integrationvalue_fields[] = {
    Field(sql::FIELD_KEY),
    Field("actionType", kInt, kNotNull),
    Field("actionValue", kReal, kNotNull),
    Field("relationId", kInt, kNotNull),
    Field("isDel", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_integrationvaluerecord_fields[] = {
    Field(sql::FIELD_KEY),
    Field("actionType", kInt, kNotNull),
    Field("relationId", kInt, kNotNull),
    Field("level", kInt, kNotNull),
    Field("fraction", kReal),
    Field("isUploaded", kInt),
    Field("isDel", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_integralInfo_fields[] = {
    Field(sql::FIELD_KEY),
    Field("loginGainTime", kText, kNotNull),
    Field("signInGainTime", kText, kNotNull),
    Field("highScoreGainTime", kText, kNotNull),
    Field("seriesHighScoreCount", kInt, kNotNull),
    Field("seriesHighScoreTime", kText, kNotNull),
    Field("seriesNonZeroCount", kInt, kNotNull),
    Field("seriesNonZeroTime", kText, kNotNull),
    Field("todayIntegralGained", kInt, kNotNull),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

// The exam guard companion reads the first eight columns (type to isDel) by position.
const Field vbx_integalRecord_fields[] = {
    Field(sql::FIELD_KEY),
    Field("type", kInt, kNotNull),
    Field("objId", kInt, kNotNull),
    Field("fraction", kReal, kNotNull),
    Field("integral", kReal, kNotNull),
    Field("createTime", kText, kNotNull),
    Field("remark", kText, kNotNull),
    Field("isUploaded", kInt),
    Field("isDel", kBool),
    Field("uuid", kText),
    Field("machineId", kText),
    Field("vbxAccessToken", kText),
    Field(sql::DEFINITION_END),
};

// Notices.

const Field vbx_noticelist_fields[] = {
    Field(sql::FIELD_KEY),
    Field("msgId", kInt, kNotNull),
    Field("title", kText, kNotNull),
    Field("content", kText),
    Field("type", kInt),
    Field("sendTime", kText),
    Field("isRead", kBool),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

// Essay corrections.

const Field vbx_compositionCorrectionRecord_fields[] = {
    Field(sql::FIELD_KEY),
    Field("objId", kInt, kNotNull),
    Field("taskType", kInt, kNotNull),
    Field("userId", kInt, kNotNull),
    Field("unitId", kInt, kNotNull),
    Field("unitType", kInt, kNotNull),
    Field("fraction", kReal),
    Field("content", kText),
    Field("title", kText),
    Field("imgUrl", kText),
    Field("wordNum", kInt),
    Field("account", kInt),
    Field("isSummit", kBool),
    Field(sql::DEFINITION_END),
};

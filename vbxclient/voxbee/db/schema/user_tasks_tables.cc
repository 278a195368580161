#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"

#include "vbxclient/voxbee/db/schema/shorthand.h"

using namespace schema::shorthand;

const Field vbx_tasklist_fields[] = {
    Field(sql::FIELD_KEY),
    Field("taskId", kInt, kNotNull),
    Field("ftime", kText, kNotNull),
    Field("etime", kText, kNotNull),
    Field("remark", kText),
    Field("sendDat", kText),
    Field("unitList", kText),
    Field("isSubmit", kBool, kNotNull),
    Field("taskType", kInt, kNotNull),
    Field("taskScore", kText),
    Field("resultRemark", kText),
    Field("resultTime", kText),
    Field("allowShowScore", kBool),
    Field("correctRead", kInt),
    Field("showCorrect", kInt),
    Field("title", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_taskremark_fields[] = {
    Field(sql::FIELD_KEY),
    Field("taskId", kInt, kNotNull),
    Field("content", kText),
    Field("createTime", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_resultlist_fields[] = {
    Field(sql::FIELD_KEY),
    Field("resultUuid", kText, kNotNull),
    Field("objId", kInt, kNotNull),
    Field("unitId", kInt, kNotNull),
    Field("type", kInt, kNotNull),
    Field("actionType", kInt, kNotNull),
    Field("fraction", kReal, kNotNull),
    Field("taskTime", kText, kNotNull),
    Field("isLocalOnly", kBool, kNotNull),
    Field("isReady", kBool, kNotNull),
    Field("sendData", kText),
    Field("state", kInt, kNotNull),
    Field("fileNo", kInt, kNotNull),
    Field("isUploaded", kInt, kNotNull),
    Field("isUploadedWav", kInt),
    Field("serviceUrl", kText),
    Field("submitEvalMode", kInt),
    Field("paramData", kText),
    Field("totalScore", kReal),
    Field("PartScore", kText),
    Field("recordId", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_testTimeInfo_fields[] = {
    Field(sql::FIELD_KEY),
    Field("testId", kInt, kNotNull),
    Field("ftime", kText, kNotNull),
    Field("etime", kText, kNotNull),
    Field("remark", kText),
    Field("sendDat", kText),
    Field("testLong", kInt),
    Field("isDel", kBool),
    Field("testType", kInt),
    Field("showResult", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_evaluation_fields[] = {
    Field(sql::FIELD_KEY),
    Field("paperId", kInt, kNotNull),
    Field("unitType", kInt, kNotNull),
    Field("paperName", kText, kNotNull),
    Field("content", kText),
    Field("gradeName", kText),
    Field("zipFile", kText),
    Field("isDel", kBool),
    Field("testId", kInt),
    Field("zipKeys", kText),
    Field("submitEvalModel", kInt),
    Field(sql::DEFINITION_END),
};

// Read by position by the exam guard companion too: the order is shared with it.
const Field vbx_evaluationScore_fields[] = {
    Field(sql::FIELD_KEY),
    Field("paperId", kInt, kNotNull),
    Field("paperScore", kReal, kNotNull),
    Field("evalScore", kReal, kNotNull),
    Field("evalScoreDetail", kText),
    Field("reportContent", kText),
    Field("evalTime", kText),
    Field("isUploaded", kBool),
    Field("isDel", kBool),
    Field("testId", kInt),
    Field("answer", kText),
    Field("resultContent", kText),
    Field("uuid", kText),
    Field("machineId", kText),
    Field("vbxAccessToken", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_taskAnswerInfo_fields[] = {
    Field(sql::FIELD_KEY),
    Field("taskId", kInt, kNotNull),
    Field("unitId", kInt, kNotNull),
    Field("unitType", kInt),
    Field("actionType", kInt),
    Field("paperScore", kReal, kNotNull),
    Field("evalScore", kReal, kNotNull),
    Field("evalScoreDetail", kText),
    Field("answer", kText),
    Field("resultContent", kText),
    Field("reportContent", kText),
    Field("evalTime", kText),
    Field("isReady", kBool, kNotNull),
    Field("isUploaded", kBool),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

const Field vbx_testcatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("testId", kInt, kNotNull),
    Field("testName", kText, kNotNull),
    Field("picurl", kText),
    Field("gradeName", kText),
    Field("unitList", kText),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

const Field vbx_partabccatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("unitId", kInt, kNotNull),
    Field("unitName", kText, kNotNull),
    Field("unitType", kInt, kNotNull),
    Field("picurl", kText),
    Field("content", kText),
    Field("gradeName", kText),
    Field("zipFile", kText),
    Field("isDel", kBool),
    Field("isFilter", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_initializeInfo_fields[] = {
    Field(sql::FIELD_KEY),
    Field("initItem", kText, kNotNull),
    Field("initValue", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_uploadrecord_fields[] = {
    Field(sql::FIELD_KEY),
    Field("resultUuid", kText, kNotNull),
    Field("wavItem", kText, kNotNull),
    Field("uploadTotal", kInt),
    Field("uploadNow", kInt),
    Field("uploadSpeed", kInt),
    Field("uploadStatus", kInt),
    Field("isDel", kBool),
    Field("type", kInt),
    Field(sql::DEFINITION_END),
};

// The views take every column of vbx_evaluation ("_ID" first) and then columns of the joined tables.

const Field vbx_qytklist_view_fields[] = {
    Field(sql::FIELD_KEY),
    Field("paperId", kInt, kNotNull),
    Field("unitType", kInt, kNotNull),
    Field("paperName", kText, kNotNull),
    Field("content", kText),
    Field("gradeName", kText),
    Field("zipFile", kText),
    Field("isDel", kBool),
    Field("testId", kInt),
    Field("zipKeys", kText),
    Field("submitEvalModel", kInt),
    Field("ftime", kText, kNotNull),
    Field("etime", kText, kNotNull),
    Field("remark", kText),
    Field("sendDat", kText),
    Field("testLong", kInt),
    Field("testType", kInt),
    Field("showResult", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_qytkhistory_view_fields[] = {
    Field(sql::FIELD_KEY),
    Field("paperId", kInt, kNotNull),
    Field("unitType", kInt, kNotNull),
    Field("paperName", kText, kNotNull),
    Field("content", kText),
    Field("gradeName", kText),
    Field("zipFile", kText),
    Field("isDel", kBool),
    Field("testId", kInt),
    Field("zipKeys", kText),
    Field("submitEvalModel", kInt),
    Field("ftime", kText, kNotNull),
    Field("etime", kText, kNotNull),
    Field("remark", kText),
    Field("sendDat", kText),
    Field("testLong", kInt),
    Field("testType", kInt),
    Field("evalTime", kText),
    Field("evalScore", kReal),
    Field("showResult", kInt),
    Field("resultContent", kText),
    Field(sql::DEFINITION_END),
};

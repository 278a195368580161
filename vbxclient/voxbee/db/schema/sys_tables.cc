#include "vbxclient/voxbee/db/schema/sys_tables.h"

#include "vbxclient/voxbee/db/schema/shorthand.h"

using namespace schema::shorthand;

const Field vbx_system_fields[] = {
    Field(sql::FIELD_KEY),
    Field("lastLoginUserId", kInt),
    Field("zipLogTimeStamp", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_system_ext_fields[] = {
    Field(sql::FIELD_KEY),
    Field("wordExVerMd5", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_user_fields[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("username", kText, kNotNull),
    Field("userNames", kText),
    Field("pwd", kText),
    Field("picurl", kText),
    Field("gradeName", kText),
    Field("area", kText),
    Field("className", kText),
    Field("isRememberMe", kBool),
    Field("curBookId", kInt),
    Field("bookCatalogTimeStamp", kText),
    Field("partAbcCatalogTimeStamp", kText),
    Field("testCatalogTimeStamp", kText),
    Field("taskListTimeStamp", kText),
    Field("taskRemarkTimeStamp", kText),
    Field("resultListTimeStamp", kText),
    Field("evaluationTimeStamp", kText),
    Field("testHistoryTimeStamp", kText),
    Field("curBookName", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_user_ext_fields[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("curBookExtId", kInt),
    Field("curBookPhonicsId", kInt),
    Field("filmTrackCatalogTimeStamp", kText),
    Field("filmSharedTrackTimeStamp", kText),
    Field("curBookExerciseId", kInt),
    Field("bookExerciseTimeStamp", kText),
    Field("curBookNameExt", kText),
    Field("curBookExerciseName", kText),
    Field("curBookPhonicsName", kText),
    Field("curBookPhonicsPicUrl", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_wordExBookCatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText, kNotNull),
    Field("lessonList", kText),
    Field(sql::DEFINITION_END),
};

// The listening, vocabulary and grammar libraries share one shape: a catalog and an item table each.

const Field vbx_listenLibCatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("libId", kInt, kNotNull),
    Field("libName", kText),
    Field("gradRange", kText),
    Field("schemeId", kInt, kNotNull),
    Field("libXml", kText),
    Field("libZip", kText),
    Field("libXml_old", kText),
    Field("tagScheme", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_listenLibItem_fields[] = {
    Field(sql::FIELD_KEY),
    Field("libId", kInt, kNotNull),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText),
    Field("itemId", kText, kNotNull),
    Field("itemCnt", kText),
    Field("itemMp3", kText),
    Field("itemCnt_old", kText),
    Field("itemMp3_old", kText),
    Field("hitCount", kInt),
    Field("itemTags", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_lexiconLibCatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("libId", kInt, kNotNull),
    Field("libName", kText),
    Field("gradRange", kText),
    Field("schemeId", kInt, kNotNull),
    Field("libXml", kText),
    Field("libZip", kText),
    Field("libXml_old", kText),
    Field("tagScheme", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_lexiconLibItem_fields[] = {
    Field(sql::FIELD_KEY),
    Field("libId", kInt, kNotNull),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText),
    Field("itemId", kText, kNotNull),
    Field("itemCnt", kText),
    Field("itemMp3", kText),
    Field("itemCnt_old", kText),
    Field("itemMp3_old", kText),
    Field("hitCount", kInt),
    Field("itemTags", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_grammarLibCatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("libId", kInt, kNotNull),
    Field("libName", kText),
    Field("gradRange", kText),
    Field("schemeId", kInt, kNotNull),
    Field("libXml", kText),
    Field("libZip", kText),
    Field("libXml_old", kText),
    Field("tagScheme", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_grammarLibItem_fields[] = {
    Field(sql::FIELD_KEY),
    Field("libId", kInt, kNotNull),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText),
    Field("itemId", kText, kNotNull),
    Field("itemCnt", kText),
    Field("itemMp3", kText),
    Field("itemCnt_old", kText),
    Field("itemMp3_old", kText),
    Field("hitCount", kInt),
    Field("itemTags", kText),
    Field(sql::DEFINITION_END),
};

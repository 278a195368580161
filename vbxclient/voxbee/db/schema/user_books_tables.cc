#include "vbxclient/voxbee/db/schema/user_books_tables.h"

#include "vbxclient/voxbee/db/schema/shorthand.h"

using namespace schema::shorthand;

// Book catalogs: one row per book, lessons and units as JSON text.

const Field vbx_bookcatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText, kNotNull),
    Field("picurl", kText),
    Field("gradeName", kText),
    Field("lessonList", kText),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

const Field vbx_bookextcatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText, kNotNull),
    Field("picurl", kText),
    Field("gradeName", kText),
    Field("lessonList", kText),
    Field("isDel", kBool),
    Field("publishName", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_phonicscatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText, kNotNull),
    Field("picurl", kText),
    Field("gradeName", kText),
    Field("lessonList", kText),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

const Field vbx_phoneticcatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("bookId", kInt, kNotNull),
    Field("bookName", kText, kNotNull),
    Field("picurl", kText),
    Field("gradeName", kText),
    Field("lessonList", kText),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

const Field vbx_bookexercise_fields[] = {
    Field(sql::FIELD_KEY),
    Field("bookId", kInt, kNotNull),
    Field("isDel", kBool),
    Field(sql::DEFINITION_END),
};

// Cartoons and dubbing.

const Field vbx_filmtrackcatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("unitId", kInt, kNotNull),
    Field("unitName", kText, kNotNull),
    Field("unitType", kInt, kNotNull),
    Field("picurl", kText),
    Field("content", kText),
    Field("gradeName", kText),
    Field("zipFile", kText),
    Field("isDel", kBool),
    Field("isOpen", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_filmtrackNewcatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("unitId", kInt, kNotNull),
    Field("unitType", kInt, kNotNull),
    Field("name", kText, kNotNull),
    Field("gradeId", kInt, kNotNull),
    Field("video", kText),
    Field("bgMusic", kText),
    Field("previewImg", kText),
    Field("content", kText),
    Field("datFile", kText),
    Field("enable", kInt),
    Field("isDel", kInt),
    Field("priority", kInt),
    Field("isNew", kInt),
    Field("zipUrl", kText),
    Field("difficulty", kInt),
    Field("filmType", kInt),
    Field("voiceType", kInt),
    Field("albumUnitId", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_cartoonAlbumList_fields[] = {
    Field(sql::FIELD_KEY),
    Field("unitId", kInt, kNotNull),
    Field("unitName", kText, kNotNull),
    Field("previewImg", kText, kNotNull),
    Field("enable", kInt),
    Field("createTime", kInt),
    Field("isDelete", kInt),
    Field("priority", kInt),
    Field("cartoonIds", kText),
    Field("cartoonCount", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_cartoonTempData_fields[] = {
    Field(sql::FIELD_KEY),
    Field("resultUuid", kText, kNotNull),
    Field("objId", kInt, kNotNull),
    Field("unitId", kInt, kNotNull),
    Field("type", kText, kNotNull),
    Field("actionType", kInt, kNotNull),
    Field("detailList", kText),
    Field("paramData", kText),
    Field("role", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_filmMyDubUpload_fields[] = {
    Field(sql::FIELD_KEY),
    Field("resultId", kInt, kNotNull),
    Field("userId", kInt, kNotNull),
    Field("cartoonId", kInt, kNotNull),
    Field("videoUrl", kText),
    Field("resultUUID", kText),
    Field("score", kReal, kNotNull),
    Field("createTime", kInt),
    Field("cartoonName", kText),
    Field("paramData", kText),
    Field("eventData", kText),
    Field("cartoonTitle", kText),
    Field("previewImg", kText),
    Field("zipUrl", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_filmsharedtrack_fields[] = {
    Field(sql::FIELD_KEY),
    Field("unitId", kInt, kNotNull),
    Field("userId", kInt, kNotNull),
    Field("publicName", kText, kNotNull),
    Field("publicType", kInt, kNotNull),
    Field("mp3File", kText),
    Field("fraction", kReal, kNotNull),
    Field("taskTime", kText, kNotNull),
    Field("isPublished", kBool, kNotNull),
    Field("isReady", kBool, kNotNull),
    Field("sendData", kText),
    Field("isDel", kBool),
    Field("unitType", kInt),
    Field("paramData", kText),
    Field("serviceUrl", kText),
    Field("resultUuid", kText),
    Field("isNewFlow", kBool),
    Field("commitId", kText),
    Field(sql::DEFINITION_END),
};

// Play lists.

const Field vbx_playlist_fields[] = {
    Field(sql::FIELD_KEY),
    Field("playListId", kText, kNotNull),
    Field("playListName", kText, kNotNull),
    Field(sql::DEFINITION_END),
};

const Field vbx_playwavlist_fields[] = {
    Field(sql::FIELD_KEY),
    Field("playListId", kText, kNotNull),
    Field("unitId", kInt, kNotNull),
    Field("type", kInt, kNotNull),
    Field("wavUrl", kText, kNotNull),
    Field(sql::DEFINITION_END),
};

// Picture books.

const Field vbx_pictureBookCatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("objId", kInt, kNotNull),
    Field("gradeTermId", kInt, kNotNull),
    Field("level", kInt, kNotNull),
    Field("versionId", kInt, kNotNull),
    Field("cartoonId", kInt),
    Field("cartoonParamData", kText),
    Field("tag", kText),
    Field("difficulty", kInt),
    Field("displayMode", kInt),
    Field("enable", kInt),
    Field("finishProgress", kInt),
    Field("gradeIds", kText),
    Field("imageUrl", kText),
    Field("isDelete", kInt),
    Field("isRead", kBool),
    Field("levelDesc", kText),
    Field("levelTitle", kText),
    Field("lock", kInt),
    Field("lockInfo", kText),
    Field("minute", kInt),
    Field("myAllStar", kInt),
    Field("myStar", kInt),
    Field("totalStar", kInt),
    Field("name", kText),
    Field("orderInfo", kText),
    Field("paramData", kText),
    Field("priority", kInt),
    Field("progressLevelList", kText),
    Field("relationId", kInt),
    Field("reportId", kInt),
    Field("selected", kInt),
    Field("videoQuestionList", kText),
    Field("videoUrl", kText),
    Field("wordCount", kInt),
    Field("intro", kText),
    Field("pageList", kText),
    Field("questionList", kText),
    Field("keywordList", kText),
    Field("compositionList", kText),
    Field("adapterLesson", kText),
    Field(sql::DEFINITION_END),
};

const Field vbx_pictureBookRecordCatalog_fields[] = {
    Field(sql::FIELD_KEY),
    Field("recordId", kInt, kNotNull),
    Field("bookId", kInt, kNotNull),
    Field("userId", kInt, kNotNull),
    Field("score", kReal),
    Field("detailData", kText),
    Field("comeFrom", kInt),
    Field("createTime", kText),
    Field("level", kInt),
    Field("paramData", kText),
    Field("recordType", kInt),
    Field("relationId", kInt),
    Field("imageUrl", kText),
    Field("name", kText),
    Field("gradeTermId", kInt),
    Field("bookLevel", kInt),
    Field(sql::DEFINITION_END),
};

const Field vbx_pictureBookLocalRecord_fields[] = {
    Field(sql::FIELD_KEY),
    Field("pageId", kInt, kNotNull),
    Field("bookId", kInt, kNotNull),
    Field("userId", kInt, kNotNull),
    Field("level", kInt, kNotNull),
    Field("score", kReal),
    Field("recordFile", kText),
    Field("recordUploadFile", kText),
    Field("createTime", kText),
    Field("pronunciation", kInt, kNotNull),
    Field("fluency", kInt, kNotNull),
    Field("integrity", kInt, kNotNull),
    Field("rhythm", kInt, kNotNull),
    Field("isSummit", kBool),
    Field(sql::DEFINITION_END),
};

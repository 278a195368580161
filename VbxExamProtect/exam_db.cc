#include "VbxExamProtect/exam_db.h"

#include <iterator>
#include <vector>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/schema/settings_tables.h"
#include "vbxclient/voxbee/db/schema/shorthand.h"
#include "vbxclient/voxbee/db/schema_upgrade.h"

namespace exam_db {

using namespace schema::shorthand;

const Field kSystem[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("userName", kText, kNotNull),
    Field("loginTime", kText),
    Field("accessId", kText),
    Field("accessKey", kText),
    Field("host", kText),
    Field("bucketName", kText),
    Field("timestamp", kText),
    Field("uuid", kText),
    Field("vbxAccessToken", kText),
    Field(sql::DEFINITION_END),
};

const Field kEvaluate[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("testId", kInt, kNotNull),
    Field("filePath", kText, kNotNull),
    Field("fileUploadDir", kText, kNotNull),
    Field("isUploaded", kInt, kNotNull),
    Field(sql::DEFINITION_END),
};

const Field kNotEvaluate[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("testId", kInt, kNotNull),
    Field("itemId", kText, kNotNull),
    Field("filePath", kText, kNotNull),
    Field("fileUploadDir", kText, kNotNull),
    Field("isUploaded", kInt, kNotNull),
    Field(sql::DEFINITION_END),
};

const Field kFound[] = {
    Field(sql::FIELD_KEY),
    Field("filePath", kText, kNotNull),
    Field("isUploaded", kInt, kNotNull),
    Field(sql::DEFINITION_END),
};

const Field kKeyValue[] = {
    Field(sql::FIELD_KEY),
    Field("key", kText, kNotNull),
    Field("value", kText, kNotNull),
    Field(sql::DEFINITION_END),
};

const Field kEvaluationLog[] = {
    Field(sql::FIELD_KEY),
    Field("userId", kInt, kNotNull),
    Field("unitType", kText),
    Field("unitId", kText),
    Field("wavFileName", kText),
    Field("datFileName", kText),
    Field("score", kReal),
    Field("evalType", kInt),
    Field("spendTime", kInt),
    Field("wavOSSStatus", kBool),
    Field("datOSSStatus", kBool),
    Field("wavdatStatus", kBool),
    Field("evalStatus", kBool),
    Field("createTime", kText, kNotNull),
    Field("isDel", kBool, kNotNull),
    Field("recordId", kText),
    Field(sql::DEFINITION_END),
};

namespace {

constexpr schema::LateColumn kSystemLate[] = {{"timestamp", kText}, {"uuid", kText}, {"vbxAccessToken", kText}};
constexpr schema::LateColumn kScoreLate[] = {{"uuid", kText}, {"machineId", kText}, {"vbxAccessToken", kText}};
constexpr schema::LateColumn kLogLate[] = {{"recordId", kText}};

}  // namespace

const sql::Field* EvaluationScore() {
  static const std::vector<Field> fields = [] {
    std::vector<Field> all;
    for (const Field* f = exam_evaluationscore_fields; !f->isEndingField(); ++f) all.push_back(*f);
    for (const schema::LateColumn& late : kScoreLate) all.emplace_back(late.name, late.type);
    all.emplace_back(sql::DEFINITION_END);
    return all;
  }();
  return fields.data();
}

void Prepare(sql::Database& db) {
  const schema::TableSpec tables[] = {
      {kSystemTable, kSystem, kSystemLate},
      {kEvaluateTable, kEvaluate, {}},
      {kNotEvaluateTable, kNotEvaluate, {}},
      {kFoundTable, kFound, {}},
      {kKeyValueTable, kKeyValue, {}},
      {kEvaluationScoreTable, EvaluationScore(), kScoreLate},
      {kEvaluationLogTable, kEvaluationLog, kLogLate},
  };
  const sql::Handle handle = db.getHandle();
  // The roles start together on the same file: each looks and creates under the write lock.
  sql::WriteTransaction transaction(handle);
  bool prepared = true;
  for (const schema::TableSpec& spec : tables) prepared = prepared && dbfile::PrepareTable(handle, spec);
  prepared = prepared && dbfile::PrepareIndexes(handle, schema::ExaminationIndexes());
  // A table that could not be made fails the whole preparation, as a failed commit does.
  if (!prepared || (transaction.active() && !transaction.commit()))
    throw sql::Exception("exam_db::Prepare: " + db.getLastError());
}

std::string Quoted(std::string_view text) { return "'" + sql::escapeQuotes(text) + "'"; }

}  // namespace exam_db

namespace exam_db {

std::string Text(const sql::Record& record, std::string_view column) {
  const sql::Value* v = record.getValue(column);
  return v != nullptr && !v->isNull() ? v->asString() : std::string();
}

int64_t Integer(const sql::Record& record, std::string_view column) {
  const sql::Value* v = record.getValue(column);
  return v != nullptr && !v->isNull() ? v->asInteger() : 0;
}

double Real(const sql::Record& record, std::string_view column) {
  const sql::Value* v = record.getValue(column);
  return v != nullptr && !v->isNull() ? v->asDouble() : 0.0;
}

bool Flag(const sql::Record& record, std::string_view column) {
  const sql::Value* v = record.getValue(column);
  return v != nullptr && v->asInteger() != 0;
}

}  // namespace exam_db

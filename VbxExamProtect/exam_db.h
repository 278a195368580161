// examination.db: the companion's tables. Every table has the key column _ID first; the late
// columns come last, in the order they were added.
#pragma once

#include "vbxclient/voxbee/db/sql.h"

namespace exam_db {

inline constexpr char kFileName[] = "examination.db";

extern const sql::Field kSystem[];            // exam_system
extern const sql::Field kEvaluate[];          // exam_evaluate
extern const sql::Field kNotEvaluate[];       // exam_notevaluate
extern const sql::Field kFound[];             // exam_found
extern const sql::Field kKeyValue[];          // exam_keyvalue
// exam_evaluationscore: the client's definition of its columns (the client reads them by
// position), then the companion's late columns.
const sql::Field* EvaluationScore();
extern const sql::Field kEvaluationLog[];     // exam_evaluationlog

inline constexpr char kSystemTable[] = "exam_system";
inline constexpr char kEvaluateTable[] = "exam_evaluate";
inline constexpr char kNotEvaluateTable[] = "exam_notevaluate";
inline constexpr char kFoundTable[] = "exam_found";
inline constexpr char kKeyValueTable[] = "exam_keyvalue";
inline constexpr char kEvaluationScoreTable[] = "exam_evaluationscore";
inline constexpr char kEvaluationLogTable[] = "exam_evaluationlog";

// Creates the missing tables and indexes and adds the late columns a stored table lacks. Throws
// sql::Exception (throwing connection) at the first table that fails, and when the commit fails.
void Prepare(sql::Database& db);

// "'" + text with single quotes doubled + "'".
std::string Quoted(std::string_view text);

}  // namespace exam_db

namespace exam_db {

// A record's column read leniently: "" / 0 / false when the column is missing or null.
std::string Text(const sql::Record& record, std::string_view column);
int64_t Integer(const sql::Record& record, std::string_view column);
double Real(const sql::Record& record, std::string_view column);
bool Flag(const sql::Record& record, std::string_view column);

}  // namespace exam_db

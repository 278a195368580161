#include "vbxclient/voxbee/web/httpclient_bookExercise.h"

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

constexpr Column kBookColumns[] = {
    {"bookId", "", Read::kInt32, 0, false, true},
    {"isDel", "", Read::kConstantBool},
};
constexpr const char* kBookTable[] = {"vbx_bookexercise"};
const table_writer::Spec kBookSpec{"vbx_bookexercise", vbx_bookexercise_fields, kBookColumns, false, false, false,
                                   kBookTable};

}  // namespace

bool httpclient_getExamQuestionExistBook::saveData(bool clearFirst) {
  return parseResponse() &&
         table_writer::Committed(table_writer::Write(table_writer::UserDatabase(), kBookSpec, replyArray(), clearFirst));
}

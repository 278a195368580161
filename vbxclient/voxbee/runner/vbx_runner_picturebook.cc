// Scored pages of a picture book, kept in vbx_pictureBookLocalRecord with their recording folder in
// "task_wav_up" until the book's record is submitted.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// A recording folder name as the page gives it: one plain name inside "task_wav_up".
bool IsPlainFolderName(const std::string& name) {
  // The empty name passes, meaning a page without a recording folder; the callers test for it
  // separately before deleting. Two dots are refused anywhere in the name, so "a..b" fails as
  // well.
  return name.find_first_of("/\\") == std::string::npos && name != "." && name.find("..") == std::string::npos;
}

// userId + level part + bookId + "_0_0_" + pageId + "_" + createTime + "_" + score*10 (truncated) + "_3_0_0".
std::string UploadName(int page_id, int book_id, int user_id, double score, const std::string& create_time,
                       int level) {
  const char* kind = level == 3 ? "_pictureBook(followreading)_" : level == 7 ? "_pictureBook(composition)_"
                                                                              : "_pictureBook_";
  // For user 5, book 12, page 3, score 87.65, level 3 and a createTime of T the name is
  // "5_pictureBook(followreading)_12_0_0_3_T_876_3_0_0": 876.5 is cut to 876, not rounded.
  return sql::intToStr(user_id) + kind + sql::intToStr(book_id) + "_0_0_" + sql::intToStr(page_id) + "_" +
         create_time + "_" + sql::intToStr(static_cast<int64_t>(score * 10)) + "_3_0_0";
}

// Deletes the plain files of the recording folder and then the folder when it is empty; files that
// cannot be deleted stay.
void DeleteRecordingFolder(const path::FsPath& app, const std::string& name) {
  const path::FsPath folder = path::Join(app, {"task_wav_up", name});
  std::error_code ec;
  // With the error code overload a missing folder yields an empty range instead of an exception,
  // so the loop is simply skipped.
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder.fs(), ec))
    if (entry.is_regular_file(ec)) whole_file::Remove(path::JoinFs(folder, entry.path().filename().string()));
  // remove does not delete a directory that still has entries, so a subfolder or an undeletable
  // file keeps the folder in place. The error is ignored: the rows are already committed when this
  // runs.
  std::filesystem::remove(folder.fs(), ec);
}

}  // namespace

// The old recording folder is deleted only after the new row is written, and only when the page now
// names another folder; a name that would leave "task_wav_up" is neither stored nor deleted.
bool VbxRunner::SaveTupaScore(int page_id, int book_id, int user_id, double score, const std::string& record_file,
                              const std::string& create_time, int pronunciation, int fluency, int integrity,
                              int rhythm, int level) {
  if (!IsPlainFolderName(record_file)) return false;
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    // The lookup and the write share one transaction, so no other writer can add the same page
    // between them.
    sql::WriteTransaction write(db->getHandle());
    if (!write.active()) return false;
    sql::Table table(db->getHandle(), "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
    if (!table.exists()) return false;
    // A page has one row per book and user. The level is not part of the key, so saving the page
    // at another level overwrites the earlier score.
    std::string where = "pageId = " + sql::intToStr(page_id) + " AND bookId = " + sql::intToStr(book_id) +
                        " AND userId = " + sql::intToStr(user_id);
    if (!table.open(where)) return false;
    sql::Record fresh(table.fields());
    sql::Record* row = table.getTopRecord();
    std::string old_folder;
    if (row != nullptr) {
      // Must be read before recordFile is overwritten below, or the old folder could no longer be
      // found for deletion.
      old_folder = runner_rows::Text(row, "recordFile");
    } else {
      row = &fresh;
      row->setInteger("pageId", page_id);
      row->setInteger("bookId", book_id);
      row->setInteger("userId", user_id);
    }
    row->setDouble("score", score);
    row->setString("recordFile", record_file);
    row->setString("recordUploadFile", UploadName(page_id, book_id, user_id, score, create_time, level));
    row->setString("createTime", create_time);
    row->setInteger("pronunciation", pronunciation);
    row->setInteger("fluency", fluency);
    row->setInteger("integrity", integrity);
    row->setInteger("rhythm", rhythm);
    row->setInteger("level", level);
    // Scoring a page again makes it unsubmitted, so the next SubmitTupaScoreRecord picks it up
    // instead of clearing it away with the old submitted rows.
    row->setBool("isSummit", false);
    // The commit is tried only after the row was written. On failure the method returns before the
    // deletion below, and the old folder stays with the row that names it.
    if (!(row == &fresh ? table.addRecord(row) : table.updateRecord(row)) || !write.commit()) return false;
    if (!old_folder.empty() && old_folder != record_file && IsPlainFolderName(old_folder)) {
      DeleteRecordingFolder(AppFolder(), old_folder);
    }
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

bool VbxRunner::SubmitTupaScoreRecord(int book_id, int level) {
  sql::Database* db = GetUserDatabase();
  if (!db->isOpen()) return false;
  const path::FsPath app = AppFolder();
  const int user_id = GetUserId();
  try {
    sql::Table table(db->getHandle(), "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
    // No table means no scored pages, so there is nothing to submit and the call succeeds.
    if (!table.exists()) return true;
  } catch (const sql::Exception&) {
    return false;
  }
  if (!db->beginTransaction(true)) return false;
  std::vector<std::string> submitted;
  try {
    sql::Table table(db->getHandle(), "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
    // Clears the rows of earlier submissions, whatever their book, user or level. It has to come
    // before the loop: run afterwards it would delete the rows just marked. Submitted rows thus
    // stay until the next submission.
    bool ok = table.deleteRecords("isSummit == 1");
    const sql::Param key[] = {int64_t{book_id}, int64_t{user_id}, int64_t{level}};
    ok = ok && table.openBound("bookId == ? AND userId == ? AND level == ?", key);
    for (int i = 0; ok && i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      if (row == nullptr) continue;
      const std::string folder = runner_rows::Text(row, "recordFile");
      // Only level 5 gives up its recordings on submission; for other levels the folders stay on
      // disk. The names are just collected here, because a rollback would still need the folders.
      if (level == 5 && !folder.empty() && IsPlainFolderName(folder)) submitted.push_back(folder);
      row->setBool("isSummit", true);
      ok = table.updateRecordBound(row);
    }
    if (!ok) {
      db->rollbackTransaction();
      return false;
    }
  } catch (const sql::Exception&) {
    db->rollbackTransaction();
    return false;
  }
  // The recordings go only once the rows that name them are marked submitted.
  if (!db->commitTransaction()) return false;
  for (const std::string& folder : submitted) DeleteRecordingFolder(app, folder);
  return true;
}

bool VbxRunner::SaveTupaScoreTmpData(int page_id, int task_id, int action_type, double score,
                                     const std::string& record_file) {
  if (!IsPlainFolderName(record_file)) return false;
  const int user_id = GetUserId();
  const std::string now = GetLocalTimeString();
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::WriteTransaction write(db->getHandle());
    if (!write.active()) return false;
    sql::Table results(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    // Old results of this task and action are dropped in the same transaction as the new score. A
    // failure returns without the commit.
    if (results.exists() && !results.deleteRecords("objId == " + sql::intToStr(task_id) + " AND recordId > 0 AND "
                                                   "actionType == " + sql::intToStr(action_type)))
      return false;
    sql::Table table(db->getHandle(), "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
    // Without the picture book table the deletion of the old results is still committed, and that
    // alone decides the result.
    if (!table.exists()) return write.commit();
    // The task id stands in bookId and the action type in level. Unlike in SaveTupaScore the level
    // is part of the key and the user is not, so each action type has its own row for the page.
    const sql::Param key[] = {int64_t{task_id}, int64_t{page_id}, int64_t{action_type}};
    if (!table.openFirstBound("bookId == ? AND pageId == ? AND level == ?", key)) return false;
    sql::Record* found = table.getTopRecord();
    sql::Record fresh(table.fields());
    sql::Record& row = found != nullptr ? *found : fresh;
    if (found == nullptr) {
      row.setInteger("pageId", page_id);
      row.setInteger("bookId", task_id);
      row.setInteger("userId", user_id);
      // Only a new row gets these zeros; a row found above keeps its part scores and its userId.
      for (const char* column : {"pronunciation", "fluency", "integrity", "rhythm"}) row.setInteger(column, 0);
    }
    row.setDouble("score", score);
    row.setString("recordFile", record_file);
    // No upload name is built for these rows; a name left by an earlier save is cleared.
    row.setString("recordUploadFile", "");
    row.setString("createTime", now);
    row.setInteger("level", action_type);
    row.setBool("isSummit", false);
    return (found != nullptr ? table.updateRecordBound(&row) : table.addRecordBound(&row)) && write.commit();
  } catch (const sql::Exception&) {
    return false;
  }
}

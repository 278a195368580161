// The book door: the process's runner answers.
#include "vbxclient/voxbee/runner/books.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

int UserCurBook() { return Answer(0, &VbxRunner::GetUserCurBook); }
std::string UserCurBookName() { return Answer(std::string(), &VbxRunner::GetUserCurBookName); }
int UserCurBookNameExt(std::string& book_name) { return Answer(0, &VbxRunner::GetUserCurBookNameExt, book_name); }
int UserCurBookPhonicsInfo(std::string& book_name, std::string& pic_url) {
  return Answer(0, &VbxRunner::GetUserCurBookPhonicsInfo, book_name, pic_url);
}
int UserCurBookExerciseName(std::string& book_name) {
  return Answer(0, &VbxRunner::GetUserCurBookExerciseName, book_name);
}
double IntegrationValue(int action_type, int relation_id) {
  return Answer(0.0, &VbxRunner::GetIntegrationValue, action_type, relation_id);
}

}  // namespace runner

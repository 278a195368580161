// The user's current books and the points shown for an item, for callers that need nothing else
// of the runner; the process's runner (VbxRunner::Get) answers, see its Current book selections
// section. Without a runner no book is chosen (0, names "") and the points are 0.
#pragma once

#include <string>

namespace runner {

int UserCurBook();
std::string UserCurBookName();
int UserCurBookNameExt(std::string& book_name);
int UserCurBookPhonicsInfo(std::string& book_name, std::string& pic_url);
int UserCurBookExerciseName(std::string& book_name);
double IntegrationValue(int action_type, int relation_id);

}  // namespace runner

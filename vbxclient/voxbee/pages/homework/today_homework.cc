// Today's homework: the service's current task list fetched page by page while the page renders,
// each task listed and stored in the user's task list, the task's delivered results cleaned up.
#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_taskList.h"
#include "vbxclient/voxbee/web/task_store.h"

namespace {

constexpr char kListening[] = "听力习题";
constexpr char kWritten[] = "笔试习题";

// The row of one task item.
tmpl::row ItemRow(const rapidjson::Value& item, int number) {
  tmpl::row row;
  row["HW_TASK_ID"] = kit::Int(&item, "taskId");
  row["HW_ID"] = number;
  row["HW_F_TIME"] = FormatTimestamp14Short(kit::String(&item, "ftime"));
  row["HW_E_TIME"] = FormatTimestamp14Short(kit::String(&item, "etime"));
  if (const rapidjson::Value* units = kit::ArrayMember(&item, "unitList")) {
    int listening = 0, written = 0;
    for (const rapidjson::Value& u : units->GetArray()) {
      const std::string name = kit::String(&u, "unitName");
      listening += name == kListening;
      written += name == kWritten;
    }
    // All entries of one exercise set count as one unit.
    const int shown = int(units->Size()) - (listening > 0 ? listening - 1 : 0) - (written > 0 ? written - 1 : 0);
    if (shown == 0) {
      row["HW_SIZE"] = 0;
      row["HW_CONTENT"] = "";
    } else {
      const rapidjson::Value& first = (*units)[0];
      std::string content = kit::DisplayContent(kit::String(&first, "content"), kit::String(&first, "unitName"));
      if (kit::Int(&item, "taskType") == 5) content = kit::String(&item, "title");
      row["HW_SIZE"] = shown;
      row["HW_CONTENT"] = content;
    }
  }
  return row;
}

}  // namespace

std::string RenderTodayHomework(const path::FsPath& template_path, const std::string&, int) {
  tmpl::html_template page(template_path);
  const std::string session = std::to_string(runner::SessionKey());
  tmpl::loop loop;
  int count = 0;
  int first = 0;
  kit::ReadServicePages<httpclient_getCurrentTaskList>(
      runner::ServerUrl(),
      [&](httpclient_getCurrentTaskList& request, const std::string& stamp, int number) {
        request.setParams(session, stamp, number);
      },
      [](const rapidjson::Value& reply) { return kit::ArrayMember(kit::Member(&reply, "data"), "dataList"); },
      [&](const rapidjson::Value& item) {
        if (++count == 1) first = kit::Int(&item, "taskId");
        loop.push_back(ItemRow(item, count));
        // Each item stored in a transaction of its own; a failed one ends its page.
        sql::Database* db = kit::OpenUserDatabase();
        if (db == nullptr) return true;
        rapidjson::Document one(rapidjson::kArrayType);
        rapidjson::Value copy(item, one.GetAllocator());
        one.PushBack(copy, one.GetAllocator());
        return task_store::StoreTasks(db, one, true);
      });
  page["HOMEWORK_INFO"] = std::move(loop);
  page["TASKID_0"] << first;
  return page.process();
}

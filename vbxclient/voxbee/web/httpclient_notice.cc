/*
 * Turns service replies into what the client shows: notices go through the table writer into the
 * user's database, the menu is taken from XML, and the training list passes through as JSON. The
 * unread count comes from the stored table, because only the table knows what was read or deleted
 * locally.
 */
#include "vbxclient/voxbee/web/httpclient_notice.h"

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

constexpr Column kNoticeColumns[] = {
    {"msgId", "msgId", Read::kInt32, 0, false, true},
    {"title", "title", Read::kText},
    {"content", "content", Read::kText},
    {"type", "type", Read::kInt32},
    {"sendTime", "sendTime", Read::kText},
    {"isRead", "", Read::kConstantBool, 0, true},
    {"isDel", "", Read::kConstantBool, 0, true},
};
const table_writer::Spec kNoticeSpec{"vbx_noticelist", vbx_noticelist_fields, kNoticeColumns};

}  // namespace

int httpclient_getNoticeList::saveNoticeList(std::string& noticeListJson) {
  const rapidjson::Value* list = reply::Member(successData(ReplySuccess::kCode200), "noticeList");
  if (list == nullptr || !list->IsArray()) return 0;
  int count = 0;
  sql::Database* db = table_writer::UserDatabase();
  if (db != nullptr && db->isOpen()) {
    // Existing rows are kept, so the count below also covers unread notices stored from earlier
    // replies.
    table_writer::Write(db, kNoticeSpec, list, false);
    try {
      sql::Table table(db->getHandle(), "vbx_noticelist", vbx_noticelist_fields);
      if (table.open(" isRead == 0 AND isDel == 0 ")) count = table.recordCount();
    } catch (const sql::Exception&) {
      count = 0;
    }
  }
  // The list is handed out even when the database is closed or the query throws; the count is then
  // 0.
  noticeListJson = CompactJson(*list);
  return count;
}

bool httpclient_getPCMenu::isSuccess() {
  // getMenu calls this again, so the parse is done once and its outcome kept. Call it only after
  // the response has arrived, since a later body would not be parsed.
  if (!parsedOnce) {
    parsedOnce = true;
    parsedOk = static_cast<bool>(xml.load_buffer(response.data(), response.size()));
  }
  if (!parsedOk) return false;
  const pugi::xml_node menu = xml.child("menu");
  for (pugi::xml_node child : menu.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return true;
  return false;
}

bool httpclient_getPCMenu::getMenu(std::string& menuText) {
  if (!isSuccess()) return false;
  for (pugi::xml_node child : xml.child("menu").children()) {
    if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
    menuText = child.value();
    // The first text child decides: an empty one ends the search, with menuText already
    // overwritten by the empty text.
    if (menuText.empty()) return false;
    runner::SetMenuString(menuText);
    return true;
  }
  return false;
}

bool httpclient_getSpecialTrainingList::getDataJson(std::string& json) {
  if (!isSuccess()) return false;
  const rapidjson::Value* data = reply::Member(replyObject(), "data");
  if (data == nullptr || !data->IsArray()) return false;
  json = CompactJson(*data);
  return true;
}

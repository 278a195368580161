// The names of the upload files a user's rows list: "<key>@<user>@<item>" with the extension of a
// recording, read from the results, the dubbing tracks, the picture-book pages and the open upload
// records. The client's start-up repair and the companion's scan of "task_wav_up" both go by it.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/sql.h"

namespace upload_names {

// Adds to names every upload file the user's rows and open upload records list; false when a
// table could not be read (names is then incomplete).
bool Listed(sql::Database& db, int user_id, std::set<std::string>& names);

// The upload folder's key of a published track's item: the row's resultUuid when it has one, else
// the first part of the name the row lists ("<key>@<user>@<item>.<ext>", as the save staged it;
// the contest, homework and publication videos are kept under their result id), else the item's
// second field.
std::string TrackKey(std::string_view result_uuid, std::string_view row_file, std::string_view item);

// Closes the open upload records of a result's key whose item its row no longer lists (a re-save
// with another recording, an item taken off by the repair): they count as finished
// (uploadStatus 3, isDel 1), so that the upload state can finish; an item a dubbing track lists
// stays open. With row_items null the key's
// row is read (no row: nothing is closed). False when the tables could not be read or written.
bool CloseUnlistedRecords(sql::Database& db, const std::string& key, const std::string* row_items = nullptr);

// The user an upload file's name belongs to ("<key>@<user>@" and five item fields); false when the
// name is not one.
bool Owner(std::string_view file_name, int* user_id);

}  // namespace upload_names

// Column definitions of a user's database: book, phonics and cartoon catalogs, dubbings, play lists and
// picture books.
#pragma once

#include "vbxclient/voxbee/db/sql_field.h"

extern const sql::Field vbx_bookcatalog_fields[];
extern const sql::Field vbx_bookextcatalog_fields[];
extern const sql::Field vbx_phonicscatalog_fields[];
extern const sql::Field vbx_phoneticcatalog_fields[];
extern const sql::Field vbx_bookexercise_fields[];
extern const sql::Field vbx_filmtrackcatalog_fields[];
extern const sql::Field vbx_filmtrackNewcatalog_fields[];
extern const sql::Field vbx_cartoonAlbumList_fields[];
extern const sql::Field vbx_cartoonTempData_fields[];
extern const sql::Field vbx_filmMyDubUpload_fields[];
extern const sql::Field vbx_filmsharedtrack_fields[];
extern const sql::Field vbx_playlist_fields[];
extern const sql::Field vbx_playwavlist_fields[];
extern const sql::Field vbx_pictureBookCatalog_fields[];
extern const sql::Field vbx_pictureBookRecordCatalog_fields[];
extern const sql::Field vbx_pictureBookLocalRecord_fields[];

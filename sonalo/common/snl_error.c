/*
 * Maps a status code to a fixed English text. snl_strerror picks one of three tables by the range
 * the code falls in, and lookup then searches that table from front to back. The tables are
 * constant and nothing is allocated, so a call changes no state and needs no set-up. A code
 * outside the ranges and a code without a row give the same answer, "error unknown", so a caller
 * gets a text for every int.
 */
#include "sonalo/common/snl_error.h"

#include <stddef.h>

/* The text pointer itself is handed to callers; it refers to a string literal, which they must
   neither change nor free. */
typedef struct {
  int code;
  const char *text;
} snl_error_row;

/* Codes here have to lie within 8192 to 12287, the range snl_strerror sends to this table; a row
   outside it would never be found. 8199 has no row and therefore reads "error unknown". A new row
   may stand anywhere, but its code should be new, as the first match wins. */
static const snl_error_row k_common[] = {
    {8193, "the parameter is invalid"},
    {8194, "alloc the memory failed"},
    {8195, "permission error"},
    {8196, "file not exist"},
    {8197, "the data format is invalid"},
    {8198, "exceed the MAX"},
    {8200, "operator mutex failed"},
    {8201, "field 'coreProvideType' may be invalid in the json of start param"},
    {8202, "field 'request' may be invalid in the json of start param"},
    {8203, "field 'coreType' may be invalid in the json of start param"},
    {8204, "field 'secretkey' may be invalid in the json of new param"},
    {8205, "field 'appkey' may be invalid in the json of new param"},
    {8206, "field 'tokenId' may be invalid in the json of start param"},
    {8207, "sdk internal error, parse connect command json failed"},
    {8208, "sdk internal error, parse start command json failed"},
    {8209, "field 'native' may be invalid in the json of new param"},
    {8210, "native's field 'res' or 'resDirPath' may be invalid in the json of  new param"},
    {8211, "vad resource not found, please check vad resource path"},
    {8212, "vad's field 'res' may be invalid in the json of new param"},
    {8213, "field 'vad' may be invalid in the json of new param"},
    {8214, "parse new param json failed"},
    {8215, "prof's field 'output' may be invalid in the json of new param,please specify the log path by "
           "'output' field"},
    {8216, "eval's resource not found, please check eval's resource path"},
    {8217, "parse start param json failed"},
    {8218, "filed 'audio' may be invalid in the json of start param"},
    {8219, "audio's field 'audioType' may be invalid in the json of start param"},
    {8220, "audio's field 'sampleRate' may be invalid in the json of start param"},
    {8221, "audio's field 'channel' may be invalid in the json of start param, only support 1 channel"},
    {8222, "audio's field 'sampleBytes' may be invalid in the json of start param, only support 2 sampleBytes"},
    {8223, "cloud's field 'server' may invalid in the json of new param, check format of url"},
    {8224, "cloud's field 'server' may invalid in the json of new param, the url may empty"},
    {8225, "cloud's field 'server' may invalid in the json of new param, the url didn't contain port"},
    {8226, "parse the dns failed, no available ip was found"},
    {8227, "check the dns's ip is invalid"},
    {8228, "sdk internal error, the eval's ctx too small"},
    {8229, "sdk internal error, the request's topic type is invalid"},
    {8230, "sdk internal error, create the websocket handle failed"},
    {8231, "current SDK not support VAD feature"},
    {8232, "current SDK not support EVAL feature"},
    {8233, "current SDK not support SSL feature"},
};

/* Only 16385 to 16389 have texts, though the range sent here runs on to 28671: 20000, for one, is
   compared with each row and ends as "error unknown". */
static const snl_error_row k_network[] = {
    {16385, "connect to server failed"},
    {16386, "the connection is timeout"},
    {16387, "create accept context or accept client failed or getaddrinfo failed"},
    {16388, "the connection is closed"},
    {16389, "server response error"},
};

/* 28674 and 28676 have no row, so they read "error unknown" although their neighbours have texts. */
static const snl_error_row k_engine[] = {
    {28673, "may request's field 'coreType' in the json of start param is invalid, check it firstly"},
    {28675, "function call's order  was illegal "},
    {28677, "SDK internal error, cloud and its handlers doesn't match"},
    {28678, "SDK internal error, eval and its handlers doesn't match"},
    {28679, "SDK internal error, vad and its handlers doesn't match"},
    {28680, "function call's order  was illegal, from stop to unknown status"},
    {28681, "function call's order  was illegal, from stop to idle status"},
    {28682, "function call's order  was illegal, from stop to perform status"},
    {28683, "function call's order  was illegal, from perform to unknown status"},
    {28684, "function call's order  was illegal, from perform to idle status"},
    {28685, "function call's order  was illegal, from perform to start status"},
    {28686, "function call's order  was illegal, from start to unknown status"},
    {28687, "function call's order  was illegal, from idle to unknown status"},
    {28688, "function call's order  was illegal, from idle to idle status"},
    {28689, "function call's order  was illegal, from idle to stop status"},
    {28690, "function call's order  was illegal, from idle to perform status"},
    {28691, "check the module's ctx is NULL"},
    {28692, "check the vad's ctx is NULL, check vad's configuration in the json of  new param"},
    {28693, "check the cloud's ctx is NULL, check cloud's configuration in the json of  new param"},
    {28694, "check the eval's ctx is NULL, check native's configuration in the json of  new param"},
    {28695, "check the  eval's coreType ctx is NULL, check native's configuration in the json of  new param "
            "and coreType in the json of start param"},
    {28696, "in the json of new param, neither contain cloud's configuration nor the native's configuration"},
    {28697, "ensure you have configured the module before used it"},
    {28698, "ensure you have configured the cloud module before used it"},
    {28699, "ensure you have configured the native module before used it"},
    {28700, "ensure you have configured the native coreType's resource before used it"},
    {28701, "SDK doesn't support this coreType in native module, please try cloud module"},
    {28702, "not found the module handlers"},
    {28703, "not found the cloud's handlers"},
    {28704, "not found the vad's handlers"},
    {28705, "not found the eval's handlers"},
    {28706, "check the format of vad's resource is invalid, please use the lastest resource"},
    {28707, "check the format of eval's resource is invalid, please use the lastest resource"},
    {28708, "retry to evacuate failed, may not contain 'stop topic'"},
};

/* Compares row by row, so neither the order of the rows nor gaps between the codes matter; rows
   must hold at least n entries. */
static const char *lookup(const snl_error_row *rows, size_t n, int code) {
  for (size_t i = 0; i < n; i++)
    if (rows[i].code == code) return rows[i].text;
  /* A text rather than NULL, so that callers can pass the result straight to a "%s", as the log
     lines in snl_cfg.c do. */
  return "error unknown";
}

/* Takes the row count from the array's type, so an added row needs no other change. The argument
   must be the array itself: for a pointer, sizeof would give the pointer's size and a wrong count. */
#define LOOKUP(table, code) lookup((table), sizeof(table) / sizeof((table)[0]), (code))

/* For example, 8194 lies between 8192 and 12287, so only k_common is searched and its second row
   gives the text. */
const char *snl_strerror(int code) {
  /* Success stands in no table and lies below the ranges, so it is answered first. */
  if (code == 0) return "operator successfully";
  if (code >= 8192 && code <= 12287) return LOOKUP(k_common, code);
  /* Codes from 12288 to 16383 lie between the first two ranges and drop through to the last
     return. */
  if (code >= 16384 && code <= 28671) return LOOKUP(k_network, code);
  /* This range has no upper end: a code beyond the last row, such as 30000, is still searched for
     here. */
  if (code >= 28672) return LOOKUP(k_engine, code);
  /* Negative codes end here too, as do positive ones below 8192. */
  return "error unknown";
}

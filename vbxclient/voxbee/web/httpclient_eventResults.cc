#include "vbxclient/voxbee/web/httpclient_eventResults.h"

#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/crypto_util.h"

void httpclient_handInPaper::setParams(const std::string& sessionKey_, const std::string& answer,
                                       const std::string& paperId) {
  sessionKey = sessionKey_;
  setField("paperId", paperId);
  setField("userId", runner::Present() ? runner::CurrentUserId() : 0);
  setField("answer", answer);
}

void httpclient_sendResult::setParams(const std::string& kept, int objId, int unitId, int type, int actionType,
                                      float fraction, const std::string& UUID, const std::string& taskTime,
                                      int state, int fileNo, const std::string& files) {
  keptText = kept;
  if (type == 0 && actionType == 2) type = 8;
  else if (type == 0 && actionType == 3) type = 10;
  else if (type == 1 && actionType == 2) type = 9;
  if (type == 10 && objId > 0) type = 11;
  setField("objId", objId);
  setField("unitId", unitId);
  setField("type", type);
  setField("actionType", objId > 0 ? 0 : 1);
  storeResult(fraction, UUID, taskTime, state, fileNo, files);
}

void httpclient_saveMyCartoonDubResult::setParams(const std::string& kept, int cartoonId,
                                                  const std::string& resultUUID, int publicType,
                                                  const std::string& kept2, float score, const std::string& kept3,
                                                  const std::string& videoUrl, const std::string& paramData,
                                                  const std::string& scoreDataDetail) {
  keptText = kept;
  keptTexts[0] = kept2;
  keptTexts[1] = kept3;
  if (publicType < 96 || publicType > 99) {
    useRow("httpclient_saveMyCartoonDubResult");
    setAddress("");
    return;
  }
  useRow("httpclient_saveMyCartoonDubResult." + std::to_string(publicType));
  setNumber("score", score);
  setField("cartoonId", cartoonId);
  setField("resultUUID", resultUUID);
  setField("videoUrl", videoUrl);
  setField("scoreDataDetail", scoreDataDetail);
  if (publicType == 96) setField("paramData", "task@" + paramData);
  else setField("paramData", paramData);
  if (publicType == 97) setAddress(DesDecryptFromHex(paramData));
}

// The login request: user name and password, a start-up token, or a carrier token or code.
// A reply is taken only when its check code answers this very request (machine id and uuid);
// only then are the session values handed to the runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vbxclient/voxbee/web/httpclient_abstract.h"
#include "vbxclient/voxbee/web/reply_document.h"

class httpclient_checkUserLogin : public httpclient_abstract {
 public:
  // Login variants: 0 name and password, 1 start-up token, 2 carrier token, others carrier code.
  static constexpr int kByPassword = 0;
  static constexpr int kByToken = 1;
  static constexpr int kByCarrierToken = 2;
  static constexpr int kByCarrierCode = 100;

  explicit httpclient_checkUserLogin(const std::string& baseUrl);
  ~httpclient_checkUserLogin() override;

  void setParams(const std::string& userName, const std::string& pwd, bool remember, const std::string& token,
                 int loginType);
  std::string getUrl() override;

  // Checks the reply and, when it answers this request, stores the session key, the tokens, the
  // credentials, the uuid and the sign in the runner. The same outcome at every call.
  bool verifyReply();
  // The first listed user of a carrier-code reply.
  bool readUserList(std::string& userName, std::string& pwd, std::string& code);

  int64_t getSessionKey();
  int getUserId();
  std::string getUserName();
  std::string getPwd();
  std::string getOssInfo();
  std::string getGradeName();
  int getGradeId();
  std::string getClassName();
  std::string getArea();
  std::string getCityId();
  int getOrderType();
  std::string getUserMsg();
  std::string getModuleListText();
  std::vector<std::string> getModuleList();
  // The refusal text of a reply whose "code" is an integer other than 0.
  std::string getMsg();
  int getLoginType() const { return loginType; }
  std::string getRedirect(int& code_out) const;
  // Writes the user's rows of the system database; the password is stored protected.
  bool saveUser();

 private:
  bool isCarrierToken() const { return loginType == kByCarrierToken && !token.empty(); }
  // "data"."user_info" of an accepted reply, else null.
  const rapidjson::Value* userInfo();
  std::string userInfoText(const char* name);

  std::string userName;
  std::string pwd;
  bool remember = false;
  std::string token;
  int loginType = kByPassword;
  std::string uuid;
  std::string machineId;
  std::string timestamp;
  int code = -1;
  std::string redirectPageUrl;
  ReplyDocument reply;
  std::string sign;
  int verified = -1;  // -1 not yet, 0 refused, 1 accepted
};

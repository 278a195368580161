#include <fstream>
#include <string>

#include "testing/fixtures/process.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"

namespace sonalo_cloud {

bool MakeTestPki(const std::string& dir) {
  using vbx_fixtures::RunProgram;
  auto cert = [&](const std::string& name, const std::string& san) {
    std::string ext = dir + "/" + name + ".ext";
    std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
    std::string base = dir + "/" + name;
    return RunProgram({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout",
                       base + "-key.pem", "-out", base + ".csr"}) == 0 &&
           RunProgram({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", dir + "/ca.pem", "-CAkey",
                       dir + "/ca-key.pem", "-CAcreateserial", "-days", "2", "-sha256", "-extfile", ext, "-out",
                       base + ".pem"}) == 0;
  };
  return RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                     "/CN=sonalo-test-ca", "-keyout", dir + "/ca-key.pem", "-out", dir + "/ca.pem"}) == 0 &&
         cert("server", "IP:127.0.0.1,DNS:localhost") && cert("other", "DNS:other.example");
}

}  // namespace sonalo_cloud

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vbxclient/browser/load_error.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

TEST(LoadErrorTest, QueryCarriesBase64TextsAndTheSignedCode) {
  EXPECT_EQ(LoadErrorQuery("http://a/", -105, "net::ERR"), "failedUrl=aHR0cDovL2Ev&errorCode=-105&errorText=bmV0OjpFUlI=");
  EXPECT_EQ(LoadErrorQuery("http://a/", -3, ""), "failedUrl=aHR0cDovL2Ev&errorCode=-3&errorText=");
  EXPECT_EQ(LoadErrorTemplatePath("/app/", "popup_boxsso_ifm"), "/app/web/load_error_sso.tpl");
  EXPECT_EQ(LoadErrorTemplatePath("/app/", "other"), "/app/web/load_error.tpl");
}

TEST(LoadErrorTest, TemplateWhenPresentElseBuiltInPageWithTextsEscaped) {
  vbx_fixtures::TempDir temp("vbx_le");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "web");
  std::string tpl = LoadErrorTemplatePath(dir.string() + "/", "");
  std::string seen_path, seen_query;
  auto render = [&](const std::string& p, const std::string& q) {
    seen_path = p;
    seen_query = q;
    return std::string("rendered");
  };
  std::string page = LoadErrorPage(tpl, "http://x/<script>", -105, "a & \"b\"", false, render);
  EXPECT_EQ(page,
            "<html><head><meta charset=\"utf-8\"></head><body><h2>无法打开页面 http://x/&lt;script&gt;："
            "a &amp; &quot;b&quot;（错误代码 -105）</h2></body></html>");
  EXPECT_TRUE(seen_path.empty());

  std::ofstream(tpl) << "{{FAILED_URL}}";
  EXPECT_EQ(LoadErrorPage(tpl, "http://x/", -105, "t", false, render), "rendered");
  EXPECT_EQ(seen_path, tpl);
  EXPECT_EQ(seen_query, LoadErrorQuery("http://x/", -105, "t"));
  // No failed address: the built-in page, the shell's own table kept as HTML.
  EXPECT_EQ(LoadErrorPage(tpl, "", -202, "<table></table>", true, render),
            "<html><head><meta charset=\"utf-8\"></head><body><h2>无法打开页面 ：<table></table>（错误代码 -202）"
            "</h2></body></html>");
}

TEST(LoadErrorTest, CertificateFormatters) {
  EXPECT_EQ(GetTimeString(0), "Unspecified");
  EXPECT_EQ(GetTimeString(1488704640), "March 5, 2017 09:04:00");
  EXPECT_EQ(GetBinaryString(std::nullopt), "&nbsp;");
  EXPECT_EQ(GetBinaryString(std::string("abc")), "YWJj");
  EXPECT_EQ(GetCertStatusString(0), "&nbsp;");
  EXPECT_EQ(GetCertStatusString(0x8 | 0x200), "&nbsp;");
  EXPECT_EQ(GetCertStatusString(0x4 | 0x1 | 0x100000),
            "CERT_STATUS_COMMON_NAME_INVALID<br/>CERT_STATUS_AUTHORITY_INVALID<br/>CERT_STATUS_CT_COMPLIANCE_FAILED<br/>");
}

TEST(LoadErrorTest, CertificateTableRowsPerChainEntryAndEscapedNames) {
  embed::SslInfo info;
  info.subject = "<b>evil</b>";
  info.der_chain = {"d0", "d1", "d2"};
  info.pem_chain = {"p0", "p1", "p2"};
  std::string t = CertificateInfoText(info);
  EXPECT_EQ(t.rfind("X.509 Certificate Information:<table border=1><tr><th>Field</th><th>Value</th></tr>", 0), 0u);
  EXPECT_NE(t.find("<tr><td>Subject</td><td>&lt;b&gt;evil&lt;/b&gt;</td></tr><tr><td>Issuer</td><td>&nbsp;"),
            std::string::npos);
  EXPECT_NE(t.find("<tr><td>Status</td><td>&nbsp;</td></tr>"), std::string::npos);
  size_t der = 0, pem = 0;
  for (size_t p = 0; (p = t.find("DER Encoded*", p)) != std::string::npos; ++p) ++der;
  for (size_t p = 0; (p = t.find("PEM Encoded*", p)) != std::string::npos; ++p) ++pem;
  EXPECT_EQ(der, 3u);
  EXPECT_EQ(pem, 3u);
  EXPECT_TRUE(t.ends_with("</table> * Displayed value is base64 encoded."));
}

}  // namespace

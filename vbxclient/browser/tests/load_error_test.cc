#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vbxclient/browser/load_error.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace {

namespace fs = std::filesystem;

TEST(LoadErrorTest, QueryCarriesBase64TextsAndTheSignedCode) {
  // Nine bytes of address encode without padding; the eight bytes of "net::ERR" need one "=",
  // which stays as it is in the query.
  EXPECT_EQ(LoadErrorQuery("http://a/", -105, "net::ERR"), "failedUrl=aHR0cDovL2Ev&errorCode=-105&errorText=bmV0OjpFUlI=");
  // An empty text keeps its key, with nothing after the equals sign.
  EXPECT_EQ(LoadErrorQuery("http://a/", -3, ""), "failedUrl=aHR0cDovL2Ev&errorCode=-3&errorText=");
  const path::FsPath app = path::FsPath::FromSystem("/app/");
  // The second argument selects the template; a name without a template of its own gets the
  // general one. The folder's trailing slash is not doubled.
  EXPECT_EQ(LoadErrorTemplatePath(app, "popup_boxsso_ifm"), "/app/web/load_error_sso.tpl");
  EXPECT_EQ(LoadErrorTemplatePath(app, "other"), "/app/web/load_error.tpl");
}

TEST(LoadErrorTest, TemplateWhenPresentElseBuiltInPageWithTextsEscaped) {
  vbx_fixtures::TempDir temp("vbx_le");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "web");
  const path::FsPath tpl = LoadErrorTemplatePath(path::FsPath::FromSystem(dir.string() + "/"), "");
  path::FsPath seen_path;
  std::string seen_query;
  auto render = [&](const path::FsPath& p, const std::string& q) {
    seen_path = p;
    seen_query = q;
    return std::string("rendered");
  };
  // Only the folder "web" exists so far, so the built-in page is expected.
  std::string page = LoadErrorPage(tpl, "http://x/<script>", -105, "a & \"b\"", false, render);
  // The address appears in two forms: already escaped in the details, which OwnPageHtml inserts as
  // markup, and raw as the retry address, which it escapes itself.
  EXPECT_EQ(page, OwnPageHtml({"页面没有打开", "网络连接出现问题，页面没有打开。",
                               "请检查电脑是否已连上网络，然后点“重试”；问题仍然存在时请联系老师。",
                               "给老师的信息：http://x/&lt;script&gt;，错误代码 -105", "http://x/<script>"}));
  EXPECT_EQ(page.find("a &amp;"), std::string::npos) << "the browser's own text is for stderr";
  EXPECT_TRUE(seen_path.empty());

  // The file's presence alone switches to the template; the renderer here does not read its
  // content.
  std::ofstream(tpl.fs()) << "{{FAILED_URL}}";
  EXPECT_EQ(LoadErrorPage(tpl, "http://x/", -105, "t", false, render), "rendered");
  EXPECT_EQ(seen_path, tpl);
  EXPECT_EQ(seen_query, LoadErrorQuery("http://x/", -105, "t"));
  // No failed address: the built-in page, the shell's own table kept as HTML.
  page = LoadErrorPage(tpl, "", -202, "<table></table>", true, render);
  // The template still exists, so the empty address alone brings back the built-in page. With the
  // flag true, the text follows the code after a line break, unescaped; with it false, as above,
  // it was left out.
  EXPECT_NE(page.find("<p id=\"vbx-details\" style=\"font-size:12px;color:#777\">给老师的信息：（没有地址），错误代码 -202"
                      "<br/><table></table></p>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("这个网站的安全证书无法验证"), std::string::npos) << page;
}

// The template is looked for in the folder the system named, never in the one its GBK text names.
TEST(LoadErrorTest, TheTemplateOfAFolderOutsideGbkIsItsOwn) {
  vbx_fixtures::TempDir temp("vbx_le");
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(temp.path());
  for (const fs::path& folder : folders) fs::create_directories(folder / "web");
  // Only the lookalike folder has a template at first, so a lookup through the GBK text would find
  // it and return "rendered".
  std::ofstream(folders[1] / "web" / "load_error.tpl") << "lookalike";
  path::FsPath seen_path;
  auto render = [&](const path::FsPath& p, const std::string&) {
    seen_path = p;
    return std::string("rendered");
  };
  const path::FsPath app = path::FsPath::FromSystem(folders[0].string());
  const path::FsPath tpl = LoadErrorTemplatePath(app, "");
  EXPECT_NE(LoadErrorPage(tpl, "http://x/", -105, "", false, render), "rendered");
  EXPECT_TRUE(seen_path.empty());

  // The counter-check: once the folder has its own template, the same path finds it.
  std::ofstream(folders[0] / "web" / "load_error.tpl") << "own";
  EXPECT_EQ(LoadErrorPage(tpl, "http://x/", -105, "", false, render), "rendered");
  EXPECT_EQ(seen_path, (folders[0] / "web" / "load_error.tpl").string());
}

// Every code says in Chinese what happened and what the student can do; the page has both
// controls, the retry naming the address escaped, and nothing of the text leaks into markup.
TEST(LoadErrorTest, OwnPagesSayWhatHappenedAndHaveARetryAndAClose) {
  for (int code :
       {-2, -3, -6, -7, -10, -20, -102, -105, -106, -107, -200, -201, -202, -206, -207, -300, -302, -320, -999}) {
    // Names the code in a failure message, since all codes share the same two checks.
    SCOPED_TRACE(code);
    const LoadErrorText text = LoadErrorTextOf(code);
    EXPECT_NE(text.what_happened.find("页面没有打开"), std::string::npos);
    EXPECT_NE(text.what_to_do.find("请"), std::string::npos);
  }
  // Each field carries markup characters, so a missing escape shows up in its own place. The
  // fourth is meant as markup and must come through unchanged.
  const std::string page = OwnPageHtml({"t<", "what\"", "do&", "<b>d</b>", "http://a/?x=\"1\"&y=<2>"});
  EXPECT_NE(page.find("<title>t&lt;</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<h2>what&quot;</h2><p>do&amp;</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("<button id=\"vbx-retry\" data-url=\"http://a/?x=&quot;1&quot;&amp;y=&lt;2&gt;\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(">重试</button>"), std::string::npos);
  // The page was built earlier than this call, so the close address has to be the same on every
  // call within the process.
  EXPECT_NE(page.find("<button id=\"vbx-close\" data-url=\"" + OwnPageCloseAddress() + "\""), std::string::npos);
  EXPECT_EQ(OwnPageCloseAddress().rfind("about:vbx-close-", 0), 0u);
  // The fixed beginning is 16 characters long, and 16 more follow it.
  EXPECT_EQ(OwnPageCloseAddress().size(), 16u + 16u);
  EXPECT_NE(page.find(">关闭</button>"), std::string::npos);
  EXPECT_NE(page.find("color:#777\"><b>d</b></p>"), std::string::npos);
  // Empty details leave out the whole paragraph, not just its text.
  EXPECT_EQ(OwnPageHtml({"t", "w", "d", "", ""}).find("vbx-details"), std::string::npos);
}

TEST(LoadErrorTest, CertificateFormatters) {
  // Zero counts as no time given, not as the start of 1970.
  EXPECT_EQ(GetTimeString(0), "Unspecified");
  // The value is 17230 days and 32640 seconds after the start of 1970, which is 09:04 in UTC, so
  // the result must not depend on the machine's time zone.
  EXPECT_EQ(GetTimeString(1488704640), "March 5, 2017 09:04:00");
  EXPECT_EQ(GetBinaryString(std::nullopt), "&nbsp;");
  EXPECT_EQ(GetBinaryString(std::string("abc")), "YWJj");
  EXPECT_EQ(GetCertStatusString(0), "&nbsp;");
  // Bits that have no name in the output read the same as no status at all.
  EXPECT_EQ(GetCertStatusString(0x8 | 0x200), "&nbsp;");
  // Every name is followed by a line break, the last one included.
  EXPECT_EQ(GetCertStatusString(0x4 | 0x1 | 0x100000),
            "CERT_STATUS_COMMON_NAME_INVALID<br/>CERT_STATUS_AUTHORITY_INVALID<br/>CERT_STATUS_CT_COMPLIANCE_FAILED<br/>");
}

TEST(LoadErrorTest, CertificateTableRowsPerChainEntryAndEscapedNames) {
  embed::SslInfo info;
  // The issuer is left unset, so its row must show the blank placeholder, while the markup in the
  // subject must be escaped.
  info.subject = "<b>evil</b>";
  info.der_chain = {"d0", "d1", "d2"};
  info.pem_chain = {"p0", "p1", "p2"};
  std::string t = CertificateInfoText(info);
  EXPECT_EQ(t.rfind("X.509 Certificate Information:<table border=1><tr><th>Field</th><th>Value</th></tr>", 0), 0u);
  EXPECT_NE(t.find("<tr><td>Subject</td><td>&lt;b&gt;evil&lt;/b&gt;</td></tr><tr><td>Issuer</td><td>&nbsp;"),
            std::string::npos);
  EXPECT_NE(t.find("<tr><td>Status</td><td>&nbsp;</td></tr>"), std::string::npos);
  size_t der = 0, pem = 0;
  // Moving one character past each hit lets the next search find the following row; the three
  // chain entries must give three rows of each encoding.
  for (size_t p = 0; (p = t.find("DER Encoded*", p)) != std::string::npos; ++p) ++der;
  for (size_t p = 0; (p = t.find("PEM Encoded*", p)) != std::string::npos; ++p) ++pem;
  EXPECT_EQ(der, 3u);
  EXPECT_EQ(pem, 3u);
  EXPECT_TRUE(t.ends_with("</table> * Displayed value is base64 encoded."));
}

}  // namespace

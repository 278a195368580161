#include "vbxclient/voxbee/util/xml_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "testing/fixtures/files.h"

namespace {

// A file is parsed as pugixml reads one; one past the bound is refused unread (a sparse GiB as
// a package may carry, cheap to make here).
TEST(XmlUtilTest, FilesAreReadWithinTheBound) {
  const vbx_fixtures::TempDir dir("vbx_xml");
  const std::string folder = dir.path();
  std::ofstream(folder + "/list.xml") << "<?xml version=\"1.0\"?><xml><item id=\"3\"/></xml>";
  const struct {
    const char* name;
    off_t size;  // made sparse with truncate; 0: as written
    bool loaded;
    int error;
  } cases[] = {
      {"list.xml", 0, true, 0},
      {"past.xml", off_t(kMaxXmlBytes) + 1, false, EFBIG},
      {"gib.xml", off_t{1} << 30, false, EFBIG},
      {"missing.xml", -1, false, ENOENT},
  };
  for (const auto& c : cases) {
    const std::string file = folder + "/" + c.name;
    if (c.size > 0) {
      std::ofstream(file) << "<xml>";
      ASSERT_EQ(truncate(file.c_str(), c.size), 0);
    }
    pugi::xml_document doc;
    doc.append_child("old");
    errno = 0;
    EXPECT_EQ(LoadXmlFile(file, doc), c.loaded) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
    EXPECT_EQ(doc.child("xml").child("item").attribute("id").as_int(), c.loaded ? 3 : 0) << c.name;
    EXPECT_FALSE(doc.child("old")) << c.name;
  }
}

// A file-system path reads the file the system names, also under a folder whose name GBK lacks
// ("Jörg"), never the one its GBK text would name ("J?rg") beside it.
TEST(XmlUtilTest, FilesOnAFileSystemPath) {
  const vbx_fixtures::TempDir dir("vbx_xml");
  for (const char* name : {"J\xC3\xB6rg", "J?rg"}) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
    std::ofstream(dir / name + "/list.xml") << "<xml><folder>" << name << "</folder></xml>";
  }
  for (const char* name : {"J\xC3\xB6rg", "J?rg"}) {
    pugi::xml_document doc;
    ASSERT_TRUE(LoadXmlFile(path::Join(path::FsPath::FromSystem(dir / name), "list.xml"), doc)) << name;
    EXPECT_STREQ(doc.child("xml").child("folder").text().get(), name);
  }
  pugi::xml_document doc;
  errno = 0;
  EXPECT_FALSE(LoadXmlFile(path::Join(path::FsPath::FromSystem(dir.path()), "missing.xml"), doc));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace

// Pages whose names Windows keeps for its devices (aux.htm, COM1.htm,
// NUL.html, as git, WSL or a Samba share leave them) are pages like any
// other: found in a listing or named, read, rewritten, never opened as the
// device. On POSIX they are ordinary names anyway.
#include "e2e/site_fixture.h"

namespace splyce::e2e {
namespace {

const std::string M = "SPLYCE_BLOCK";
const std::string PAGE_OLD = "<p>" + M + "_a old " + M + "_a</p>\n";
const std::string PAGE_NEW = "<p>" + M + "_a A " + M + "_a</p>\r\n";
const std::vector<std::string> DEVICE_PAGES = {"COM1.htm", "NUL.html", "aux.htm", "con.x.htm", "lpt9.htm"};

class DeviceNamesTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    write("menu.txt", M + "_a A " + M + "_a\n");
    write("sub/menu.txt", M + "_a A " + M + "_a\n");
    for (const std::string& name : DEVICE_PAGES) write("sub/" + name, PAGE_OLD);
  }
  std::string updated(const std::vector<std::string>& names, const std::string& folder) const {
    std::string out;
    for (const std::string& name : names) out += "splyce: Updated " + folder + name + "\n";
    return console(out);
  }
};

TEST_F(DeviceNamesTest, ListedPagesAreFilesNotDevices) {
  expect_run(run({"menu.txt"}, "sub"), updated(DEVICE_PAGES, ""), "", 0);
  for (const std::string& name : DEVICE_PAGES) EXPECT_EQ(read("sub/" + name), PAGE_NEW) << name;
}

TEST_F(DeviceNamesTest, PatternPagesInAFolderAreFilesNotDevices) {
  const std::string folder = std::string("sub") + sep();
  expect_run(run({"menu.txt", "sub\\*.htm"}), updated({"COM1.htm", "aux.htm", "con.x.htm", "lpt9.htm"}, folder), "",
             0);
  EXPECT_EQ(read("sub/NUL.html"), PAGE_OLD);
  EXPECT_EQ(read("sub/aux.htm"), PAGE_NEW);
}

TEST_F(DeviceNamesTest, NamedPagesAreFilesNotDevices) {
  expect_run(run({"menu.txt", "aux.htm", "NUL.html"}, "sub"), updated({"aux.htm", "NUL.html"}, ""), "", 0);
  EXPECT_EQ(read("sub/aux.htm"), PAGE_NEW);
  EXPECT_EQ(read("sub/NUL.html"), PAGE_NEW);
  EXPECT_EQ(read("sub/COM1.htm"), PAGE_OLD);
}

}  // namespace
}  // namespace splyce::e2e

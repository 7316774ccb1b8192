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

// Windows keeps COM0, LPT0 and the superscript digits 1-3 (COM\u00b9,
// LPT\u00b3...) for its devices too: named or listed, they are pages.
TEST_F(DeviceNamesTest, ZeroAndSuperscriptDigitsAreFilesNotDevices) {
  const std::vector<std::string> pages = {"COM0.htm", "COM\xC2\xB2.htm", "COM\xC2\xB9.htm", "LPT0.html",
                                          "lpt\xC2\xB3.htm"};
  for (const std::string& name : pages) write("sub/" + name, PAGE_OLD);
  expect_run(run({"menu.txt", pages[0], pages[1], pages[2], pages[3], pages[4]}, "sub"), updated(pages, ""), "", 0);
  for (const std::string& name : pages) EXPECT_EQ(read("sub/" + name), PAGE_NEW) << name;
  for (const std::string& name : pages) write("sub/" + name, PAGE_OLD);
  const std::vector<std::string> listed = {"COM0.htm", "COM1.htm",  "COM\xC2\xB2.htm", "COM\xC2\xB9.htm",
                                           "LPT0.html", "NUL.html", "aux.htm",         "con.x.htm",
                                           "lpt9.htm",  "lpt\xC2\xB3.htm"};
  expect_run(run({"menu.txt"}, "sub"), updated(listed, ""), "", 0);
  for (const std::string& name : pages) EXPECT_EQ(read("sub/" + name), PAGE_NEW) << name;
}

}  // namespace
}  // namespace splyce::e2e

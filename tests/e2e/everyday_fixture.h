// What the everyday-use tests share: a site with one section "_a", the names
// of its files, and on Windows the helper programs beside splyce.exe.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/site_fixture.h"

namespace splyce::e2e::everyday {

inline const std::string M = "SPLYCE_BLOCK";
inline const std::string SOURCE = M + "_a NEW " + M + "_a\n";
inline const std::string PAGE_OLD = "<p>" + M + "_a old " + M + "_a</p>\n";
inline const std::string PAGE_NEW = "<p>" + M + "_a NEW " + M + "_a</p>\r\n";
inline const std::string NOTHING = "splyce: No file has been changed.\n";

inline std::string updated(const std::string& name) { return "splyce: Updated " + name + "\n"; }

class EverydayTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    // Wine takes the command line and the names on disk in the locale's
    // character set: UTF-8 for both.
    if (!target().runner.empty()) setenv("LC_ALL", "C.UTF-8", 1);
  }
  static std::string read_outside(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names below the folder that are files, for checking that nothing
  // was left behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const std::string& name : listing()) {
      if (!std::filesystem::is_directory(path(name))) names.push_back(name);
    }
    return names;
  }
};

// For what only Windows has.
class WindowsTest : public EverydayTest {
 protected:
  void SetUp() override {
    EverydayTest::SetUp();
    if (!target().windows) GTEST_SKIP() << "drive letters, sharing modes and console events are Windows matters";
  }
  // Wine runs the program: its SIGINT stands for Ctrl+C, and its drives are
  // links in the prefix's "dosdevices" folder.
  static bool under_wine() { return std::filesystem::path(target().runner).filename() == "wine"; }
  // A helper program built beside splyce.exe.
  static std::string helper(const std::string& name) {
    return (std::filesystem::path(target().binary).parent_path() / name).string();
  }
};

}  // namespace splyce::e2e::everyday

// What the end-to-end tests of the whole job share: the sources and pages
// they start from, the lines a run prints, and the table of folders before
// and after a run (its test is in job_test.cc, its rows in the files of each
// concern).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/site_fixture.h"

namespace splyce::e2e::job {

namespace fs = std::filesystem;

inline const std::string M = "SPLYCE_BLOCK";
inline const std::string NOTHING = "splyce: No file has been changed.\n";
inline const std::string SIMULATION = "splyce: Simulation mode activated.\n";
inline const std::string NO_SOURCE = "splyce: Could not access source file.\n";

// What a rewrite does to line ends: every LF goes out as CR LF.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string updated(const std::string& name) { return "splyce: Updated " + name + "\n"; }
inline std::string identical(const std::string& name) { return "splyce: Identical " + name + "\n"; }

using Files = std::map<std::string, std::string>;

// A folder before the run, the run, and the folder after it. A name ending
// in "/" is a directory. Files not named in `after` must keep their bytes,
// and no other name may appear in the folder.
struct JobCase {
  std::string name = {};
  Files before = {};
  std::vector<std::string> args = {};  // "/" is written with the platform's separator
  std::string out = {};                // paths with "/" as above
  std::string err = {};
  int status = 0;
  Files after = {};
  std::vector<std::string> read_only = {};
  bool posix_only = false;
};

inline void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class JobTest : public SiteTest, public ::testing::WithParamInterface<JobCase> {};

// A source with one section "_a" holding "\nNEW\n", and pages around it.
inline const std::string SOURCE_A = "head\n" + M + "_a\nNEW\n" + M + "_a\ntail\n";
inline const std::string PAGE_A = "<p>\n" + M + "_a\nOLD\n" + M + "_a\n</p>\n";
inline const std::string PAGE_A_NEW = crlf("<p>\n" + M + "_a\nNEW\n" + M + "_a\n</p>\n");

// Sections "_a" (" A ") and "_b" (" B ").
inline const std::string SOURCE_AB = M + "_a A " + M + "_a\n" + M + "_b B " + M + "_b\n";

inline const std::string ID31 = "abcdefghijklmnopqrstuvwxyz01234";

inline std::string many_sections(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += M + "_s" + std::to_string(i) + " x " + M + "_s" + std::to_string(i) + "\n";
  return text;
}

inline const std::string BIG(3000, '=');

inline const std::string PAGE_B_OLD = M + "_b old " + M + "_b";
inline const std::string PAGE_B_NEW = M + "_b B " + M + "_b";

inline std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace splyce::e2e::job

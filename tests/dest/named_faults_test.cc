// The failure points one by one on a small site, with the lines and exit
// status written out in full, and the faults of a page rewritten in place.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "dest/fault_injection_fixture.h"

namespace splyce::fault_injection {
namespace {

// The failure points one by one on a small site, with the lines and exit
// status written out in full.
struct NamedFault {
  const char* name;
  std::function<void(MemoryPlatform&)> arrange;
  int status;
  std::string out;
  std::string err;
  bool first_updated;  // first.htm holds the new text afterwards
  bool second_updated;
};

const std::string FIRST = "SPLYCE_BLOCK_nav\nold\nSPLYCE_BLOCK_nav\n";
const std::string SECOND = "<p>SPLYCE_BLOCK_nav SPLYCE_BLOCK_nav</p>";
const std::string FIRST_NEW = "SPLYCE_BLOCK_nav\r\n<a>new</a>\r\nSPLYCE_BLOCK_nav\r\n";
const std::string SECOND_NEW = "<p>SPLYCE_BLOCK_nav\r\n<a>new</a>\r\nSPLYCE_BLOCK_nav</p>";
const std::string BOTH = "splyce: Updated first.htm\nsplyce: Updated second.htm\n";

// Claims a size for one file that the disk does not have, as a size query
// of a huge file would.
class SizeLyingPlatform : public MemoryPlatform {
 public:
  FileInfo inspect(const std::string& path) override {
    FileInfo info = MemoryPlatform::inspect(path);
    if (info.exists && !huge.empty() && path.find(huge) != std::string::npos) info.size = size;
    return info;
  }
  FileInfo inspect_open(FileHandle& file) override {
    FileInfo info = MemoryPlatform::inspect_open(file);
    if (info.exists && !huge.empty() && path_of(file).find(huge) != std::string::npos) info.size = size;
    return info;
  }
  std::string huge;  // the name the lie is told of; none when empty
  int64_t size = 0;
};

auto nth(Op op, int n, int64_t keep = -1) {
  return [=](MemoryPlatform& d) { d.faults.push_back({op, n, keep}); };
}
auto both(std::function<void(MemoryPlatform&)> first, std::function<void(MemoryPlatform&)> second) {
  return [=](MemoryPlatform& d) {
    first(d);
    second(d);
  };
}
auto huge(const std::string& name, int64_t size) {
  return [=](MemoryPlatform& d) {
    auto& lying = static_cast<SizeLyingPlatform&>(d);
    lying.huge = name;
    lying.size = size;
  };
}
// Changes the disk at the write-back of second.htm: the look at its name just
// before the rename.
auto at_write_back(std::function<void(MemoryPlatform&)> change) {
  return [=](MemoryPlatform& d) {
    d.before = [&d, change](Op op, const std::string& path) {
      if (op == Op::inspect && path.find("second.htm") != std::string::npos && d.calls(op, path) == 2) change(d);
    };
  };
}

const std::string WRITE_ERROR = "splyce: Error writing file second.htm\n";
const std::string FIRST_ONLY = "splyce: Updated first.htm\n";

const std::vector<NamedFault> NAMED_FAULTS = {
    {"source_size_query", nth(Op::inspect_open, 1), 1, "", NO_SOURCE, false, false},
    {"source_too_large", huge("menu.txt", INT32_MAX), 1, "", "splyce: File size too large.\n", false, false},
    {"source_of_2GiB", huge("menu.txt", int64_t{1} << 31), 1, "", "splyce: File size too large.\n", false, false},
    {"source_open", nth(Op::open_for_reading, 1), 1, "", NO_SOURCE, false, false},
    {"source_read", nth(Op::read, 1), 1, "", NO_SOURCE, false, false},
    {"source_read_nothing", nth(Op::read, 1, 0), 1, "", NO_SOURCE, false, false},
    // A page's lock is confirmed by a look at its name, which gives its size
    // too; where that look fails, the open file is asked.
    {"page_size_query", both(nth(Op::inspect, 1), nth(Op::inspect_open, 3)), 0, "splyce: Updated second.htm\n",
     "splyce: Cannot access file first.htm\n",
     false, true},
    {"page_of_2GiB", huge("first.htm", int64_t{1} << 31), 0, "splyce: Updated second.htm\n",
     "splyce: Cannot access file first.htm\n", false, true},
    {"page_allocation", huge("first.htm", INT32_MAX - 5), 0, "splyce: Updated second.htm\n",
     "splyce: File too large: first.htm\n", false, true},
    {"page_open", nth(Op::open_for_reading, 2), 0, "splyce: Updated second.htm\n", "splyce: Cannot open first.htm\n",
     false, true},
    {"page_read", nth(Op::read, 2), 0, "splyce: Updated second.htm\n", "splyce: Cannot read first.htm\n", false, true},
    {"page_read_nothing", nth(Op::read, 2, 0), 0, "splyce: Updated second.htm\n", "splyce: Cannot read first.htm\n",
     false, true},
    // The load's file, which holds the page's lock, is closed after the write-back.
    {"page_close_after_load", nth(Op::close, 3), 0, BOTH, "", true, true},
    // The write-back looks at a page's name once, just before the rename.
    // (The first look at each page's name confirms its lock.)
    {"check_before_rename_of_first", nth(Op::inspect, 3), 1, "", "splyce: Error writing file first.htm\n", false,
     false},
    {"check_before_rename", nth(Op::inspect, 6), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"attributes_not_carried", nth(Op::give_keeping, 2), 0, BOTH, "", true, true},
    {"sync_of_new_file", nth(Op::sync, 2), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"new_file_refused", nth(Op::create_replacement, 2), 0, BOTH, "", true, true},
    {"write_at_start", nth(Op::write, 2, 0), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"write_half_way", nth(Op::write, 2, static_cast<int64_t>(SECOND_NEW.size() / 2)), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    {"write_at_end", nth(Op::write, 2, static_cast<int64_t>(SECOND_NEW.size() - 1)), 1, FIRST_ONLY, WRITE_ERROR, true, false},
    // The close of a new file synced and moved over its page loses nothing.
    {"close_after_move", nth(Op::close, 5), 0, BOTH, "", true, true},
    {"rename_refused", nth(Op::commit_replacement, 2), 0, BOTH, "", true, true},
    {"made_read_only", at_write_back([](MemoryPlatform& d) { d.add_file("second.htm", SECOND, true); }), 1,
     FIRST_ONLY, WRITE_ERROR, true, false},
    {"vanished", at_write_back([](MemoryPlatform& d) { d.remove("second.htm"); }), 1, FIRST_ONLY, WRITE_ERROR, true,
     false},
    {"vanished_before_rename",
     [](MemoryPlatform& d) {
       d.before = [&d](Op op, const std::string&) {
         if (op == Op::commit_replacement && d.calls(op) == 2) d.remove("second.htm");
       };
     },
     1, FIRST_ONLY, WRITE_ERROR, true, false},
};

void PrintTo(const NamedFault& c, std::ostream* os) { *os << c.name; }

class NamedFaults : public ::testing::TestWithParam<NamedFault> {};

TEST_P(NamedFaults, GiveTheirLinesAndKeepEveryPage) {
  const NamedFault& f = GetParam();
  SizeLyingPlatform disk;
  disk.add_file("menu.txt", "SPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav");
  disk.add_file("first.htm", FIRST);
  disk.add_file("second.htm", SECOND);
  f.arrange(disk);
  const int status = run_in_turn(disk, {"menu.txt", "first.htm", "second.htm"});
  ++tally.faults;
  EXPECT_EQ(status, f.status);
  EXPECT_EQ(disk.out, f.out);
  EXPECT_EQ(disk.err, f.err);
  EXPECT_EQ(disk.file("first.htm"), f.first_updated ? FIRST_NEW : FIRST);
  tally.pages_compared += 2;
  if (std::string(f.name).rfind("vanished", 0) == 0) {
    EXPECT_FALSE(disk.has_file("second.htm")) << "a vanished page is never made again";
  } else {
    EXPECT_EQ(disk.file("second.htm"), f.second_updated ? SECOND_NEW : SECOND);
  }
  for (const std::string& name : disk.all_files()) EXPECT_EQ(name.find(".splyce-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Points, NamedFaults, ::testing::ValuesIn(NAMED_FAULTS),
                         [](const ::testing::TestParamInfo<NamedFault>& row) { return row.param.name; });

// A page rewritten in place (it has a second hard link) first has its new
// text written to a recovery file beside it. A failed write of the page is
// undone from the copy in memory and the recovery file goes; when putting
// the old bytes back fails too, which no single fault brings about, the page
// is cut short but the recovery file keeps the whole new text.
TEST(InPlaceFaults, AFailedWriteIsUndoneAndOnlyASecondFaultLeavesTheRecoveryFile) {
  const auto site = [](MemoryPlatform& disk) {
    disk.add_file("menu.txt", "SPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav");
    disk.add_file("page.htm", FIRST);
    disk.set_links("page.htm", 2);
  };
  // Writes 1 to 3 fill the recovery file (the new text, the old bytes, the
  // line that proves them), write 4 fills the page, write 5 puts the old
  // bytes back.
  for (const int n : {1, 2, 3, 4}) {
    for (const int64_t keep : {int64_t{-1}, int64_t{0}, int64_t{20}}) {
      MemoryPlatform disk;
      site(disk);
      disk.faults.push_back({Op::write, n, keep});
      EXPECT_EQ(run_in_turn(disk, {"menu.txt", "page.htm"}), 1);
      EXPECT_EQ(disk.err, "splyce: Error writing file page.htm\n");
      EXPECT_EQ(disk.file("page.htm"), FIRST) << "write " << n << ", keep " << keep;
      EXPECT_EQ(disk.all_files(), (std::vector<std::string>{"/menu.txt", "/page.htm"}));
    }
  }
  MemoryPlatform disk;
  site(disk);
  disk.faults = {{Op::write, 4, 20}, {Op::write, 5, -1}};
  EXPECT_EQ(run_in_turn(disk, {"menu.txt", "page.htm"}), 1);
  EXPECT_EQ(disk.err, "splyce: Error writing file page.htm\n");
  EXPECT_NE(disk.file("page.htm"), FIRST) << "two faults in a row defeat an in-place rewrite";
  const std::vector<std::string> files = disk.all_files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].rfind("/.splyce-recovery-", 0), 0u) << files[0];
  EXPECT_EQ(files[0], "/.splyce-recovery-of-page.htm");
  EXPECT_EQ(disk.file(files[0]), FIRST_NEW + FIRST +
                                     recovery_trailer({FIRST_NEW.size(), sha256_of(FIRST_NEW), FIRST.size(),
                                                       sha256_of(FIRST)}))
      << "the whole new text is on the disk";
  EXPECT_TRUE(disk.node(files[0]).synced);
}

}  // namespace
}  // namespace splyce::fault_injection

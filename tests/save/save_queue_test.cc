// Pages in flight on the in-memory disk: a request to end the run, a page met
// twice, and the bound on pages in flight.
#include "save/save_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "cli/run_splyce.h"
#include "support/memory_platform.h"
#include "support/write_buffer_back.h"

namespace splyce {
namespace {

using testing::MemoryPlatform;
using testing::Op;

const std::string SOURCE = "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a";
const std::string OLD = "SPLYCE_BLOCK_a old SPLYCE_BLOCK_a";
const std::string NEW_BYTES = "SPLYCE_BLOCK_a new SPLYCE_BLOCK_a";

int leftovers(const MemoryPlatform& disk) {
  const std::vector<std::string> files = disk.all_files();
  return static_cast<int>(std::count_if(files.begin(), files.end(), [](const std::string& f) {
    return f.find("/.splyce-") != std::string::npos;
  }));
}

struct EndRequest {
  int in_flight;
  std::string out;          // what the run prints before it ends
  std::vector<bool> new_pages;  // a, b, c afterwards
};

void PrintTo(const EndRequest& c, std::ostream* os) { *os << "up to " << c.in_flight << " in flight"; }

class EndRequestTest : public ::testing::TestWithParam<EndRequest> {};

// The request comes while c.htm is loaded, with a and b changed before it:
// a page already moved over its page keeps its line; the pages still on
// their way stay old, with no line and no file; c is never written.
TEST_P(EndRequestTest, PagesNotYetMovedStayOld) {
  const EndRequest& want = GetParam();
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  for (const char* page : {"a.htm", "b.htm", "c.htm"}) disk.add_file(page, OLD);
  disk.before = [&disk](Op op, const std::string& path) {
    if (op == Op::open_for_reading && path.ends_with("c.htm")) disk.request_to_end = true;
  };
  SyncInTurn syncs(want.in_flight);
  EXPECT_EQ(run_splyce(disk, {"menu.txt", "a.htm", "b.htm", "c.htm"}, syncs), 1);
  EXPECT_EQ(disk.both, want.out);
  const char* pages[] = {"a.htm", "b.htm", "c.htm"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(disk.file(pages[i]), want.new_pages[static_cast<std::size_t>(i)] ? NEW_BYTES : OLD) << pages[i];
  }
  EXPECT_EQ(leftovers(disk), 0);
  EXPECT_EQ(disk.signals_held, 0);
}

INSTANTIATE_TEST_SUITE_P(InFlight, EndRequestTest,
                         ::testing::Values(EndRequest{8, "", {false, false, false}},
                                           EndRequest{2, "splyce: Updated a.htm\n", {true, false, false}}),
                         [](const ::testing::TestParamInfo<EndRequest>& row) {
                           return "up_to_" + std::to_string(row.param.in_flight);
                         });

// The request comes while the first page is being moved over its page, with
// the second already written: the first is finished, with its line; the
// second stays old.
TEST(PipelineTest, ARequestWhileAPageIsMovedDropsThePagesBehindIt) {
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  for (const char* page : {"a.htm", "b.htm", "c.htm"}) disk.add_file(page, OLD);
  disk.before = [&disk](Op op, const std::string&) {
    if (op == Op::commit_replacement && disk.calls(Op::commit_replacement) == 1) disk.request_to_end = true;
  };
  SyncInTurn syncs(8);
  EXPECT_EQ(run_splyce(disk, {"menu.txt", "a.htm", "b.htm", "c.htm"}, syncs), 1);
  EXPECT_EQ(disk.both, "splyce: Updated a.htm\n");
  EXPECT_EQ(disk.file("a.htm"), NEW_BYTES);
  EXPECT_EQ(disk.file("b.htm"), OLD);
  EXPECT_EQ(disk.file("c.htm"), OLD);
  EXPECT_EQ(leftovers(disk), 0);
  EXPECT_EQ(disk.signals_held, 0);
}

// The second name of a page still on its way waits for it, whether the disk
// keeps locks (its lock is this run's own) or not (its identity tells).
TEST(PipelineTest, APageMetAgainLoadsItsNewText) {
  for (const bool locks : {true, false}) {
    MemoryPlatform disk;
    disk.locks_unsupported = !locks;
    disk.add_file("menu.txt", SOURCE);
    disk.add_file("a.htm", OLD);
    disk.add_file("b.htm", OLD);
    SyncInTurn syncs(8);
    EXPECT_EQ(run_splyce(disk, {"menu.txt", "a.htm", "./a.htm", "b.htm", "a.htm"}, syncs), 0);
    EXPECT_EQ(disk.both,
              "splyce: Updated a.htm\nsplyce: Identical a.htm\nsplyce: Updated b.htm\nsplyce: Identical a.htm\n")
        << (locks ? "with locks" : "without locks");
    EXPECT_EQ(disk.file("a.htm"), NEW_BYTES);
    EXPECT_EQ(disk.paused_ms, 0) << "never waits for its own lock";
  }
}

// No more new files wait at once than the queue takes, and every page's
// lines come in page order.
TEST(PipelineTest, NoMorePagesInFlightThanAllowed) {
  for (const int allowed : {1, 2, 5}) {
    MemoryPlatform disk;
    disk.add_file("menu.txt", SOURCE);
    std::vector<std::string> args{"menu.txt"};
    std::string expected;
    for (int i = 0; i < 12; ++i) {
      std::string name = "p";
      name.append(std::to_string(10 + i)).append(".htm");
      disk.add_file(name, i % 3 == 1 ? NEW_BYTES : OLD);
      args.push_back(name);
      expected.append(i % 3 == 1 ? "splyce: Identical " : "splyce: Updated ").append(name).append("\n");
    }
    int most = 0;
    disk.before = [&](Op op, const std::string&) {
      if (op == Op::create_replacement) most = std::max(most, leftovers(disk) + 1);
    };
    SyncInTurn syncs(allowed);
    EXPECT_EQ(run_splyce(disk, args, syncs), 0);
    EXPECT_EQ(disk.both, expected);
    EXPECT_EQ(most, allowed);
    EXPECT_EQ(leftovers(disk), 0);
  }
}

// A volume that refuses to move a new file over a page (FAT on Windows, with
// the page held open) refuses it for every page on it: learned at its first
// page, its other pages are rewritten in place without a new file written in
// vain, while pages on another volume are still replaced. A folder that
// refuses (a sticky one) says nothing of the next page: each still tries.
struct RefusedRenames {
  const char* name;
  bool by_volume;
  int allowed;       // pages in flight at once
  int new_files_at_most;  // replacements made, of the seven pages
  int in_place;      // pages rewritten in place
};
// By name: the bytes gtest would print hold a pointer, which differs from
// build to build, and so would the tests' listed names.
void PrintTo(const RefusedRenames& c, std::ostream* out) { *out << c.name; }

class RefusedRenamesTest : public ::testing::TestWithParam<RefusedRenames> {};

TEST_P(RefusedRenamesTest, AVolumeIsLearnedOnceAFolderNot) {
  const RefusedRenames& c = GetParam();
  MemoryPlatform disk;
  disk.add_file("menu.txt", SOURCE);
  const std::vector<std::string> pages = {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm", "f.htm", "g.htm"};
  std::vector<std::string> args{"menu.txt"};
  std::string expected;
  for (const std::string& page : pages) {
    disk.add_file(page, OLD);
    args.push_back(page);
    expected += "splyce: Updated " + page + "\n";
  }
  // a and f on the volume that moves files over pages; the rest on the other.
  for (const char* page : {"b.htm", "c.htm", "d.htm", "e.htm", "g.htm"}) disk.node(page).device = 2;
  if (c.by_volume) {
    disk.volumes_refusing_renames = {2};
  } else {
    disk.before = [&disk](Op op, const std::string& path) {
      if (op == Op::commit_replacement) disk.rename_refused = !path.ends_with("a.htm") && !path.ends_with("f.htm");
    };
  }
  SyncInTurn syncs(c.allowed);
  EXPECT_EQ(run_splyce(disk, args, syncs), 0);
  EXPECT_EQ(disk.both, expected);
  for (const std::string& page : pages) EXPECT_EQ(disk.file(page), NEW_BYTES) << page;
  EXPECT_EQ(leftovers(disk), 0);
  EXPECT_LE(disk.calls(Op::create_replacement), c.new_files_at_most);
  EXPECT_GE(disk.calls(Op::create_replacement), 3);
  // One recovery file named for each page rewritten in place.
  EXPECT_EQ(disk.calls(Op::rename_file), c.in_place);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRenamesTest,
                         ::testing::Values(RefusedRenames{"volume_one_in_flight", true, 1, 3, 5},
                                           RefusedRenames{"volume_three_in_flight", true, 3, 5, 5},
                                           RefusedRenames{"folder_one_in_flight", false, 1, 7, 5},
                                           RefusedRenames{"folder_three_in_flight", false, 3, 7, 5}),
                         [](const ::testing::TestParamInfo<RefusedRenames>& r) { return std::string(r.param.name); });

}  // namespace
}  // namespace splyce

namespace splyce {
namespace {

// Where a page cannot be saved, its report carries the system's reason for
// the caller's message; a page that changed since its load carries none, as
// nothing refused.
struct FailureReason {
  const char* name;
  MemoryPlatform::Fault fault;
  int links;      // 2: rewritten in place
  bool changed;   // saved meanwhile by another program
  int reason;
};

void PrintTo(const FailureReason& c, std::ostream* os) { *os << c.name; }

class FailureReasonTest : public ::testing::TestWithParam<FailureReason> {};

TEST_P(FailureReasonTest, TravelsWithTheReport) {
  const FailureReason& c = GetParam();
  MemoryPlatform disk;
  disk.add_file("page.htm", OLD);
  disk.set_links("page.htm", c.links);
  if (c.fault.nth > 0) disk.faults = {c.fault};
  std::string real;
  const FileInfo loaded = disk.inspect_real("page.htm", real);
  if (c.changed) {
    disk.before = [&disk](Op op, const std::string&) {
      if (op == Op::inspect && disk.calls(Op::inspect) == 2) disk.change_file("page.htm", "theirs");
    };
  }
  SyncInTurn syncs(1);
  SaveQueue queue(disk, disk, syncs);
  std::vector<SaveReport> reports;
  EXPECT_FALSE(queue.save(testing::page_to_save(disk, "page.htm", real, loaded, 7),
                          NewBytes(NEW_BYTES.data(), static_cast<int64_t>(NEW_BYTES.size())), reports) &&
               queue.drain(reports));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, SaveReport::Kind::failed);
  EXPECT_EQ(reports[0].tag, 7);
  EXPECT_EQ(reports[0].reason, c.reason);
  EXPECT_FALSE(queue.busy());
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FailureReasonTest,
    ::testing::Values(FailureReason{"new_file_write", {Op::write, 1}, 1, false, testing::FAKE_REASON},
                      FailureReason{"new_file_sync", {Op::sync, 1}, 1, false, testing::FAKE_REASON},
                      FailureReason{"folder_sync", {Op::sync_folder, 1}, 1, false, testing::FAKE_REASON},
                      FailureReason{"page_changed", {Op::write, 0}, 1, true, 0},
                      FailureReason{"in_place_write", {Op::write, 2}, 2, false, testing::FAKE_REASON},
                      FailureReason{"in_place_open", {Op::open_for_rewriting_if, 1}, 2, false, testing::FAKE_REASON}),
    [](const ::testing::TestParamInfo<FailureReason>& row) { return row.param.name; });

}  // namespace
}  // namespace splyce

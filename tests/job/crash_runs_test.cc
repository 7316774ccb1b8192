// Whole runs with the power lost at every moment: every state the disk may
// hold then (support/crash_states.h) and the next run on it must keep every
// page old, new, or cut with its whole new text in a recovery file that the
// next run finishes from (support/crash_explorer.h).
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "support/crash_explorer.h"

namespace splyce::testing {
namespace {

const std::string MENU = "top\nSPLYCE_BLOCK_nav\n<a>new</a>\nSPLYCE_BLOCK_nav\nSPLYCE_BLOCK_foot (c) SPLYCE_BLOCK_foot\n";

struct Page {
  std::string name;  // in /site
  std::string bytes;
  int links = 1;     // more than one: rewritten in place
};

const std::string CHANGES = "<p>\nSPLYCE_BLOCK_nav\nold\nSPLYCE_BLOCK_nav\n</p>\n";
const std::string CHANGES_CRLF = "SPLYCE_BLOCK_foot a much longer old footer SPLYCE_BLOCK_foot\r\nSPLYCE_BLOCK_nav\r\nSPLYCE_BLOCK_nav\r\n";
const std::string NO_MARKS = "no marks at all\n";

// A page of more than two blocks, so that a write of it may be cut.
std::string big_page() {
  std::string text;
  for (int line = 0; line < 300; ++line) text.append("<p>line ").append(std::to_string(line)).append(" of the body</p>\n");
  return text + "SPLYCE_BLOCK_nav\nold\nSPLYCE_BLOCK_nav\n";
}

// Where a page cannot be replaced: no file can be made beside it at all, or
// one can be made but not renamed over it (a sticky folder).
enum class Folder { open, no_new_files, no_renames };

CrashSite site_of(const std::string& name, const std::vector<Page>& pages, Folder folder = Folder::open,
                  std::function<void(MemoryPlatform&)> faults = nullptr) {
  CrashSite site;
  site.name = name;
  site.setup = [pages, folder](MemoryPlatform& disk) {
    disk.add_file("site/menu.txt", MENU);
    for (const Page& p : pages) {
      disk.add_file("site/" + p.name, p.bytes);
      disk.set_links("site/" + p.name, p.links);
    }
    disk.replacement_refused = folder == Folder::no_new_files;
    disk.rename_refused = folder == Folder::no_renames;
  };
  site.args = {"site/menu.txt"};
  site.source = "/site/menu.txt";
  site.faults = std::move(faults);
  return site;
}

CrashSite in_flight(CrashSite site, bool newest_first) {
  site.in_flight = 8;
  site.newest_first = newest_first;
  return site;
}

// The nth write of the run fails after taking `keep` bytes.
std::function<void(MemoryPlatform&)> write_fails(int nth, int64_t keep) {
  return [=](MemoryPlatform& disk) { disk.faults.push_back({Op::write, nth, keep}); };
}

struct Row {
  CrashSite site;
  int min_states;  // the explorer really looked
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.site.name; }

// Small sites, every moment, every state.
const std::vector<Row> ROWS = {
    {site_of("replaced", {{"a.htm", CHANGES}, {"b.htm", NO_MARKS}, {"c.htm", CHANGES_CRLF}}), 8},
    {site_of("in_place", {{"a.htm", CHANGES, 2}}), 8},
    {site_of("in_place_two", {{"a.htm", CHANGES, 2}, {"b.htm", CHANGES_CRLF, 2}}), 40},
    {site_of("mixed", {{"a.htm", CHANGES}, {"b.htm", CHANGES_CRLF, 2}, {"c.htm", big_page()}}), 60},
    {site_of("big_in_place", {{"a.htm", big_page(), 2}}), 12},
    {site_of("no_renames", {{"a.htm", CHANGES}, {"b.htm", big_page()}}, Folder::no_renames), 12},
    // Writes 1 to 3 fill the recovery file, write 4 the page: it fails
    // half-way, and the old bytes are put back.
    {site_of("in_place_write_fails", {{"a.htm", CHANGES, 2}}, Folder::open, write_fails(4, 10)), 10},
    {site_of("in_place_write_fails_at_once", {{"a.htm", CHANGES, 2}, {"b.htm", CHANGES}}, Folder::open, write_fails(4, -1)),
     12},
    // The second page's new file fails half-way: the first stays Updated.
    {site_of("replacement_write_fails", {{"a.htm", CHANGES}, {"b.htm", big_page()}}, Folder::open, write_fails(2, 5000)),
     10},
    // Pages on their way at once: new files written before earlier pages
    // are moved, syncs in page order or newest first, folders synced once
    // for several pages.
    {in_flight(site_of("replaced_in_flight", {{"a.htm", CHANGES}, {"b.htm", NO_MARKS}, {"c.htm", CHANGES_CRLF}}), false), 8},
    {in_flight(site_of("mixed_in_flight", {{"a.htm", CHANGES}, {"b.htm", CHANGES_CRLF, 2}, {"c.htm", big_page()}, {"d.htm", CHANGES}}), true), 60},
    {in_flight(site_of("no_renames_in_flight", {{"a.htm", CHANGES}, {"b.htm", big_page()}}, Folder::no_renames), true), 12},
    {in_flight(site_of("replacement_write_fails_in_flight", {{"a.htm", CHANGES}, {"b.htm", CHANGES_CRLF}, {"c.htm", big_page()}},
                       Folder::open, write_fails(3, 5000)), true),
     10},
};

class CrashRuns : public ::testing::TestWithParam<Row> {};

void expect_none(const CrashReport& report, const Row& row, const char* model) {
  std::cout << "[ crash    ] " << row.site.name << " (" << model << "): " << report.summary() << "\n";
  EXPECT_EQ(report.violations, 0u) << report.summary();
  EXPECT_GE(report.states, static_cast<std::size_t>(row.min_states)) << report.summary();
}

// Kills are among the states: at each moment, every change that was made
// reached the disk and nothing more happened.
CrashLimits small_site_limits() {
  CrashLimits limits;
  limits.seed = crash_seed();
  limits.exhaustive = static_cast<uint64_t>(crash_scaled(4096));
  limits.repairs = static_cast<std::size_t>(crash_scaled(256));
  return limits;
}

TEST_P(CrashRuns, NoPowerLossLosesAPage) {
  const CrashLimits limits = small_site_limits();
  expect_none(explore_crashes(GetParam().site, POSIX_MODEL, limits), GetParam(), "posix");
}

TEST_P(CrashRuns, NoPowerLossLosesAPageUnderWindowsRules) {
  const CrashLimits limits = small_site_limits();
  expect_none(explore_crashes(GetParam().site, WINDOWS_MODEL, limits), GetParam(), "windows");
}

INSTANTIATE_TEST_SUITE_P(Sites, CrashRuns, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.site.name; });

// A larger site drawn at random, with random states at every moment. The
// seed is printed; SPLYCE_CRASH_SEED=<seed> draws the same again.
TEST(CrashRunsSampled, ALargerSiteDrawnAtRandom) {
  const uint64_t seed = crash_seed();
  std::cout << "[ crash    ] seed " << seed << " (SPLYCE_CRASH_SEED=" << seed << " replays it)\n";
  std::mt19937_64 random(seed);
  std::vector<Page> pages;
  const std::vector<std::string> kinds = {CHANGES, CHANGES_CRLF, NO_MARKS, big_page()};
  for (int i = 0; i < 60; ++i) {
    pages.push_back({std::string("p").append(std::to_string(i)).append(".htm"), kinds[random() % kinds.size()], random() % 4 == 0 ? 2 : 1});
  }
  CrashLimits limits;
  limits.seed = seed;
  limits.exhaustive = 256;
  limits.samples = crash_scaled(64);
  limits.repairs = static_cast<std::size_t>(crash_scaled(64));
  const Row row{site_of("sampled", pages), 200};
  expect_none(explore_crashes(row.site, POSIX_MODEL, limits), row, "posix");
}

// Where no file at all can be made beside a page, its old bytes are kept
// only in memory while it is rewritten: a kill or a power loss then may
// leave it cut, with its new text nowhere. The explorer sees exactly that,
// and nothing else.
TEST(CrashRunsKnownLimits, WhereNoFileCanBeMadeBesideAPageItMayBeCut) {
  CrashLimits limits;
  limits.seed = crash_seed();
  const CrashReport report =
      explore_crashes(site_of("no_new_files", {{"a.htm", CHANGES}, {"b.htm", CHANGES_CRLF}}, Folder::no_new_files),
                      POSIX_MODEL, limits);
  std::cout << "[ crash    ] no_new_files (posix): " << report.summary() << "\n";
  EXPECT_GT(report.violations, 0u);
  for (const std::string& v : report.first_violations) {
    const bool cut = v.find("the page is cut and no whole recovery file") != std::string::npos ||
                     v.find("the next run neither finishes the page") != std::string::npos;
    EXPECT_TRUE(cut) << v;
  }
}

// A disk whose cache claims syncs it never makes loses pages, and the
// explorer sees it: without file syncs a renamed or cut page may hold what
// never reached the disk; without folder syncs an Updated page may be old
// after the run, and a cut page's recovery file may have no name.
TEST(CrashRunsFindFaults, ADiskThatIgnoresSyncsLosesPages) {
  for (const bool files : {true, false}) {
    for (const Row& row : {ROWS[0], ROWS[1]}) {
      CrashSite site = row.site;
      site.setup = [files, setup = row.site.setup](MemoryPlatform& disk) {
        setup(disk);
        (files ? disk.file_syncs_ignored : disk.folder_syncs_ignored) = true;
      };
      CrashLimits limits;
      limits.seed = crash_seed();
      const CrashReport report = explore_crashes(site, POSIX_MODEL, limits);
      std::cout << "[ crash    ] " << row.site.name << " without " << (files ? "file" : "folder")
                << " syncs: " << report.summary().substr(0, report.summary().find('\n')) << "\n";
      EXPECT_GT(report.violations, 0u) << row.site.name << (files ? " file" : " folder");
    }
  }
}

}  // namespace
}  // namespace splyce::testing

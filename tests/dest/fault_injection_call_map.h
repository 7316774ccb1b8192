// How the calls of a clean run map to the pages they concern, and to the
// parts of each page's load and write-back they belong to.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dest/fault_injection_fixture.h"
#include "save/leftover_names.h"

namespace splyce::fault_injection {

// The pages in the order the run takes them, and for each call the page it
// concerns and whether it belongs to the page's load or to its write-back.
struct CallMap {
  std::vector<std::string> page_of;  // "" for the source or the directory
  std::vector<bool> writing;
  std::vector<bool> reader_close;    // the close after reading back a page rewritten in place
  // The look at a page rewritten in place, read back before it is told
  // Updated and its recovery file goes.
  std::vector<bool> checking_back;
  // The looks at a page's name and open file as it is opened, its lock (its
  // new file's, or its own), and the look that follows the lock: a failure
  // there is a page looked at afresh, or used unlocked.
  std::vector<bool> locking;
  // The look at what a page keeps besides its bytes before a new file is
  // given it (not the look again before the rename).
  std::vector<bool> learning_keeping;
  // A save of the page before this call is met by the look that follows
  // its lock, and the page is loaded anew: from the lock's making up to that
  // look. `picked_up_in_place`: only a save into the page itself is (the
  // look at the open page after a lock on the page itself).
  std::vector<bool> picked_up;
  std::vector<bool> picked_up_in_place;
  // The page was looked at for its load before this call: what the load
  // tells of it comes from that look.
  std::vector<bool> read_before;
};

inline std::string page_of_leftover(const std::string& name, const std::string& last_made) {
  if (const std::optional<std::string_view> page = recovery_file_page(name)) {
    return page->empty() ? last_made : std::string(*page);
  }
  const std::size_t unique_end = std::string(".splyce-").size() + 6;
  return name.size() > unique_end + 1 ? name.substr(unique_end + 1) : last_made;
}

inline CallMap map_calls(const std::vector<Call>& calls) {
  CallMap m;
  std::string temp_owner;
  std::map<std::string, int> confirming;  // looks still to come after a page's lock
  std::string moved_over;                  // the page whose new file took its place last
  std::string last_named;                  // the page that last had a file made or moved for it
  std::set<std::string> learned;           // pages whose new file has taken over what they keep
  std::string rewritten;                   // the page last truncated in place, until its recovery file goes
  std::map<std::string, Op> last_open;     // how each page's own file was last opened
  std::set<std::string> locked_pages;      // pages whose new file, their lock, was made
  std::set<std::string> looked_after_lock; // pages looked at after their lock
  std::set<std::string> read_pages;        // pages looked at for their load
  std::string page_locked_itself;          // the page whose own lock was taken last
  for (const Call& c : calls) {
    std::string page = c.file;
    // The write-back's files carry their page's name; a folder sync makes a
    // name of the last page made or moved durable.
    if (page.rfind(".splyce-", 0) == 0) page = page_of_leftover(page, temp_owner);
    if (c.op == Op::sync_folder) page = last_named;
    if (page == "menu.txt" || page == "site" || page == "." || page.empty()) page.clear();
    // The disk tells which calls the write-back made: those under a hold,
    // but for the close of the page's lock once its new file took its place.
    const bool lock_close = c.lock_close || (c.op == Op::close && !page.empty() && page == moved_over);
    if (lock_close) moved_over.clear();
    if (c.op == Op::commit_replacement) moved_over = page;
    const bool writing = c.held && !page.empty() && !lock_close;
    const bool locking = !page.empty() && (c.op == Op::try_lock || (confirming[page] > 0 && (c.op == Op::inspect ||
                                                                                             c.op == Op::inspect_open)));
    if (c.op == Op::try_lock) {
      // The page's own lock, or its new file's, whose open file is looked
      // at then (still named?).
      confirming[page] = 1;
    } else if (locking) {
      --confirming[page];
    }
    // The looks at a page's name and open file as it is opened: a failure
    // leaves the load to ask the open file itself.
    if (c.op == Op::open_for_reading && !c.held && !page.empty()) confirming[page] = 2;
    m.locking.push_back(locking);
    // From the making of the page's new file, its lock, to the look at the
    // page after it.
    const bool lock_made = c.held && (c.op == Op::create_replacement || c.op == Op::create_recovery) &&
                           !page.empty() && !locked_pages.count(page);
    if (lock_made) locked_pages.insert(page);
    const bool before_look = locked_pages.count(page) && !looked_after_lock.count(page);
    m.picked_up.push_back(before_look);
    m.picked_up_in_place.push_back(false);
    if (before_look && c.op == Op::inspect && c.file == page) {
      looked_after_lock.insert(page);
      m.locking.back() = true;
    }
    if (c.op == Op::try_lock && c.file == page && !page.empty()) {
      page_locked_itself = page;
      m.picked_up_in_place.back() = true;
    }
    if (c.op == Op::inspect_open && page_locked_itself == page && !page.empty()) {
      m.picked_up_in_place.back() = true;
      page_locked_itself.clear();
    }
    m.read_before.push_back(read_pages.count(page) > 0);
    if (c.op == Op::inspect && !c.held) read_pages.insert(page);
    m.learning_keeping.push_back(c.op == Op::keeping_of && !learned.count(page));
    if (c.op == Op::keeping_of) learned.insert(page);
    if (c.op == Op::create_replacement) learned.erase(page);
    if (c.op == Op::create_replacement || c.op == Op::create_recovery) temp_owner = page;
    if (c.op == Op::create_recovery || c.op == Op::commit_replacement) last_named = page;
    m.page_of.push_back(page);
    m.writing.push_back(writing);
    // A page's file opened only for reading loses nothing when its close
    // fails: the page opened for its load, or read back.
    m.reader_close.push_back(c.op == Op::close && writing && c.file == page && last_open[page] == Op::open_for_reading);
    if (c.file == page && (c.op == Op::open_for_reading || c.op == Op::open_for_rewriting ||
                           c.op == Op::open_for_rewriting_if)) {
      last_open[page] = c.op;
    }
    m.checking_back.push_back(writing && page == rewritten &&
                              (c.op == Op::open_for_reading || c.op == Op::read || c.op == Op::inspect_open));
    if (c.op == Op::open_for_rewriting_if && writing) rewritten = page;
    if (c.op == Op::remove || page != rewritten) rewritten.clear();
  }
  return m;
}

}  // namespace splyce::fault_injection

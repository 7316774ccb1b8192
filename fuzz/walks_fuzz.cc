// The source walk and the destination walk on arbitrary texts, marks and
// flags, through the in-memory platform. The source walk must match a plain
// model of it in shared-mark mode; the one-pass destination walk must
// match the plain in-place model byte for byte, result for result and line
// for line; the write-back, with or without one injected fault, must leave
// the page either whole and old or whole and new.
#include <cstring>
#include <string>
#include <vector>

#include "base/sync_queue.h"
#include "dest/section_replacement.h"
#include "job/page_reports.h"
#include "save/recovery_proof.h"
#include "save/save_queue.h"
#include "text/text_file.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/in_place_model.h"
#include "fuzz/source_walk_model.h"
#include "source/source_extraction.h"
#include "support/memory_platform.h"
#include "support/new_text_bytes.h"
#include "support/write_buffer_back.h"

namespace splyce::fuzz {
namespace {

using testing::MemoryPlatform;
using testing::Op;

// A few marks worth meeting often, including ones made of id characters,
// whose closing id can hold the mark itself.
const char* const KNOWN_MARKS[] = {"SPLYCE_BLOCK", "<!--M-->", "#", "ab", "_x", "a", "[[", "]]", "\n"};

std::string pick_mark(FuzzInput& in) {
  const uint8_t b = in.byte();
  constexpr std::size_t known = sizeof KNOWN_MARKS / sizeof KNOWN_MARKS[0];
  if (b < 200) return KNOWN_MARKS[b % known];
  std::string mark;
  for (int i = 0, n = 1 + (b & 7); i < n; ++i) {
    const char c = static_cast<char>(in.byte());
    mark += c == '\0' ? '_' : c;  // a command-line argument holds no NUL
  }
  return mark;
}

// The text and the room the in-place walk's buffer ended with.
bool same_text(const NewText& a, const TextBuffer& b) {
  return a.length() == b.length() && a.room() == b.capacity() &&
         testing::text_of(a) == std::string(b.bytes(), static_cast<std::size_t>(b.length()));
}

bool same_buffer(const TextBuffer& a, const TextBuffer& b) {
  return a.length() == b.length() && a.capacity() == b.capacity() &&
         std::memcmp(a.bytes(), b.bytes(), static_cast<std::size_t>(a.length()) + 1) == 0;
}

void copy_buffer(const TextBuffer& from, TextBuffer& to) {
  check(to.allocate(from.capacity()), "allocation");
  std::memcpy(to.bytes(), from.bytes(), static_cast<std::size_t>(from.length()) + 1);
  to.set_length(from.length());
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool same_table(const SectionTable& a, const SectionTable& b) {
  if (a.count() != b.count()) return false;
  for (int32_t i = 0; i < a.count(); ++i) {
    const SectionEntry& x = a.entry(i);
    const SectionEntry& y = b.entry(i);
    if (std::string(x.id.data()) != y.id.data() || x.content != y.content || x.length != y.length) return false;
  }
  return true;
}

// The source walk must match the plain model outcome for outcome, line for
// line and section for section.
void check_source_walk(const Options& options, bool verbose, const TextBuffer& source, Outcome walked,
                       const std::string& out, const std::string& err, const SectionTable& table) {
  MemoryPlatform plain_platform;
  Console plain_console(plain_platform);
  if (verbose) plain_console.set_verbose();
  SectionTable plain_table;
  const Outcome plain =
      walk_source_plainly(*options.shared_mark, options.need_border_marks, plain_console, source, plain_table);
  check(walked == plain, "source walk outcome differs from the plain walk");
  check(out == plain_platform.out, "source walk standard output differs from the plain walk");
  check(err == plain_platform.err, "source walk standard error differs from the plain walk");
  check(same_table(table, plain_table), "source walk sections differ from the plain walk");
}

void run_one(FuzzInput& in) {
  const uint8_t flags = in.byte();
  const bool verbose = flags & 1;
  const bool two_marks = flags & 2;
  const bool border_marks = (flags & 4) && !two_marks;
  const bool small_room = flags & 8;
  const bool test_mode = flags & 16;
  const bool linked = flags & 32;
  const bool inject = flags & 64;
  const uint8_t room = in.byte();

  Options options;
  options.need_border_marks = border_marks;
  options.test_mode = test_mode;
  if (two_marks) {
    options.start_mark = pick_mark(in);
    options.end_mark = pick_mark(in);
  } else {
    options.shared_mark = pick_mark(in);
  }
  MemoryPlatform::Fault fault{static_cast<Op>(in.byte() % testing::OP_COUNT), 1 + in.byte() % 4, -1};
  const uint8_t keep = in.byte();
  fault.keep = keep >= 128 ? -1 : keep * 3;
  const std::string source_bytes = in.chunk(2048);
  const std::string page_bytes = in.rest();

  // The source, loaded and walked as a run does it.
  MemoryPlatform disk;
  Console console(disk);
  if (verbose) console.set_verbose();
  disk.add_file("/site/menu.txt", source_bytes);
  disk.add_file("/site/page.htm", page_bytes);
  TextBuffer source;
  if (load_text_file(disk, "/site/menu.txt", 0, source) != LoadStatus::loaded) return;
  SectionTable table;
  const std::size_t printed = disk.out.size();
  const Outcome walked = walk_source(options, console, source, table);
  if (options.shared_mark) {
    check_source_walk(options, verbose, source, walked, disk.out.substr(printed), disk.err, table);
  }
  if (walked != OUTCOME_SUCCESS) {
    check(walked == OUTCOME_REPORTED, "source walk outcome");
    check(ends_with(disk.err, "splyce: Too many sections in source file.\n") ||
              ends_with(disk.err, "splyce: Unknown error.\n") ||
              (disk.err.rfind("splyce: Mark \"", 0) == 0 && ends_with(disk.err, "\" in source file not in pairs.\n")),
          "source walk message");
    return;
  }
  check(disk.err.empty(), "source walk printed an error but went on");

  // The page, with the room a run gives it, or with little room so that it grows.
  const int32_t total = table.total_section_size();
  TextBuffer loaded;
  if (load_text_file(disk, "/site/page.htm", small_room ? room : total, loaded) != LoadStatus::loaded) return;

  MemoryPlatform fast_platform;
  MemoryPlatform model_platform;
  Console fast_console(fast_platform);
  Console model_console(model_platform);
  if (verbose) {
    fast_console.set_verbose();
    model_console.set_verbose();
  }
  TextBuffer fast;
  TextBuffer model;
  copy_buffer(loaded, fast);
  copy_buffer(loaded, model);
  const std::string path = "./page.htm";
  NewText fast_text;
  const UpdateResult fast_result = replace_sections(options, fast_console, table, fast, path, fast_text);
  const UpdateResult model_result = fuzz::replace_sections_in_place(options, model_console, table, model, path);
  check(fast_result == model_result, "UpdateResult differs from the in-place walk");
  check(fast_platform.out == model_platform.out, "standard output differs from the in-place walk");
  check(fast_platform.err == model_platform.err, "standard error differs from the in-place walk");
  check(same_text(fast_text, model), "text differs from the in-place walk");
  check(same_buffer(fast, loaded), "the loaded text was touched");

  // The write-back of the same page, on a disk of its own.
  MemoryPlatform page_disk;
  Console page_console(page_disk);
  page_disk.add_file("page.htm", page_bytes);
  if (linked) page_disk.set_links("page.htm", 2);
  // What a load of the page saw, taken before any fault is armed.
  const FileInfo page_loaded = page_disk.inspect("page.htm");
  if (inject) page_disk.faults.push_back(fault);
  TextBuffer text;
  copy_buffer(loaded, text);
  PageRewrite rewrite;
  const bool any_file_changed =
      walk_destination(options, page_console, table, text, "page.htm", rewrite.text) == UpdateResult::changed;
  check(any_file_changed == (fast_result == UpdateResult::changed), "any_file_changed");
  bool went_on = true;
  if (any_file_changed && !test_mode) {
    SyncInTurn syncs(1);
    SaveQueue queue(page_disk, page_disk, syncs);
    PageReports reports(page_console);
    PageToSave page = testing::page_to_save(page_disk, "page.htm", "page.htm", page_loaded, reports.place());
    went_on = reports.run([&](std::vector<SaveReport>& done) {
      return queue.save(std::move(page), NewBytes(rewrite.text, rewrite.writer), done) && queue.drain(done);
    });
  }
  const std::string new_bytes = with_crlf(std::string(model.bytes(), static_cast<std::size_t>(model.length())));
  const std::string& on_disk = page_disk.file("page.htm");
  if (went_on) {
    const bool written = fast_result == UpdateResult::changed && !test_mode;
    check(on_disk == (written ? new_bytes : page_bytes), "page after a successful write-back");
    check(page_disk.err.empty(), "error line after a successful write-back");
  }
  // A recovery file holds the new text first, then the old bytes and the
  // line that proves them.
  const auto whole_recovery = [&](const std::string& name) {
    const std::string& left = page_disk.file(name);
    return name.rfind("/.splyce-recovery-", 0) == 0 && left.rfind(new_bytes, 0) == 0 &&
           parse_recovery_trailer(left).has_value();
  };
  bool recovery_left = false;
  for (const std::string& name : page_disk.all_files()) recovery_left |= whole_recovery(name);
  if (!went_on) {
    check(inject && fast_result == UpdateResult::changed && !test_mode, "write-back failed without a fault");
    // A folder that cannot be synced after the rename: the page already holds
    // its new bytes, only their name may not last a power loss. A page
    // rewritten in place that cannot be read back holds them too, unconfirmed,
    // and its recovery file stays.
    check(on_disk == page_bytes || (fault.op == Op::sync_folder && on_disk == new_bytes) ||
              (linked && on_disk == new_bytes && recovery_left),
          "page not whole after a failed write-back");
    check(page_disk.err == "splyce: Error writing file page.htm\n", "write error line");
  }
  // Only a file whose removal failed may stay (a recovery file, or the
  // page's new file, its lock, empty after a rewrite in place), or the
  // recovery file of a rewrite that failed.
  for (const std::string& name : page_disk.all_files()) {
    if (name == "/page.htm") continue;
    const bool lock = name.rfind("/.splyce-new-of-", 0) == 0 && page_disk.file(name).empty();
    const bool removal_failed = went_on && inject && fault.op == Op::remove && (whole_recovery(name) || lock);
    check(removal_failed || (!went_on && whole_recovery(name)), "a file was left beside the page");
  }
}

}  // namespace
}  // namespace splyce::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  splyce::fuzz::FuzzInput in(data, size);
  splyce::fuzz::run_one(in);
  return 0;
}

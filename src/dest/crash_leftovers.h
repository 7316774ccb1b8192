// What runs that were killed left beside a page: a recovery file holding the
// new text of a page cut short while it was rewritten in place, and files
// half written. Met before the page is loaded, while its lock is held.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dest/earlier_writes.h"
#include "port/file_system.h"
#include "port/signal_gate.h"

namespace splyce {

class CrashLeftovers {
 public:
  CrashLeftovers(FileSystem& files, SignalGate& gate) : files_(files), gate_(gate) {}

  enum class Settled {
    clear,     // nothing of the page's was left, or only half-written files, now gone
    repaired,  // the interrupted rewrite is finished: the page holds the recovery file's text
    blocked,   // `named` is a recovery file of the page that cannot be used: leave the page alone
    stopped,   // an earlier page of this run failed before the repair could begin
  };
  // Looks for the page's leftovers in its folder, listed once per run. With
  // the page's lock held (`locked`), files half written by a run that is gone
  // are removed, and a recovery file that proves to hold the whole new text
  // of this very file (its device, inode, length and digest) is written into
  // the page and removed. `page_file` is the page, open for reading; `writing`
  // is false for a run that writes nothing, which never repairs or removes.
  // A repair waits until the `earlier` pages are written.
  Settled settle(const std::string& path, FileHandle& page_file, bool locked, bool writing, std::string& named,
                 EarlierWrites* earlier = nullptr);

 private:
  // The names in the folder that a write-back gives its files.
  const std::vector<std::string>& leftovers_in(const std::string& folder);
  bool proves_whole(const std::string& recovery, const FileIdentity& page, std::unique_ptr<char[]>& text,
                    int64_t& size);
  bool finish_rewrite(const std::string& path, const FileIdentity& page, const char* text, int64_t size);
  void forget(const std::string& folder, const std::string& name);

  FileSystem& files_;
  SignalGate& gate_;
  std::map<std::string, std::vector<std::string>> listed_;
};

}  // namespace splyce

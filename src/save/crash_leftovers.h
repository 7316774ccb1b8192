// What runs that were killed left beside a page: a recovery file holding the
// new text of a page cut short while it was rewritten in place, and files
// half written. Met before the page is loaded, while its lock is held.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/file_system.h"
#include "port/signal_gate.h"
#include "save/whole_file.h"

namespace splyce {

class CrashLeftovers {
 public:
  CrashLeftovers(FileSystem& files, SignalGate& gate) : files_(files), gate_(gate) {}

  enum class Settled {
    clear,     // nothing of the page's was left, or only half-written files, now gone
    repair,    // a recovery file proves to hold the page's whole new text: repair() finishes it
    blocked,   // `named` is a recovery file of the page that cannot be used: leave the page alone
  };
  // Looks for the page's leftovers. Its recovery file is looked up by its
  // name, at this moment; an earlier build's recovery files and files half
  // written are found in the folder's listing, made once per run. With the
  // page's lock held (`locked`), files half written by a run that is gone
  // are removed, and a recovery file that proves to be whole, and the page
  // what a rewrite of its text leaves when cut short (recovery_proof.h), is
  // read, for repair(). `page_file` is the page, open for reading; `writing`
  // is false for a run that writes nothing, which never repairs or removes.
  // `real` is the page's real file (FileSystem::real_path).
  Settled settle(const std::string& path, const std::string& real, FileHandle& page_file, bool locked, bool writing,
                 std::string& named);
  // The names a write-back gives its files among the entries of the folder
  // of `page` (a page's path, as the platform reaches it), as the caller
  // listed them this run: the folder is not listed again.
  void take_listing(const std::string& page, std::vector<std::string> names);
  // The folder's listing of this run shows a file half written for the page
  // whose real file is `real`, or its new file: a live run's, or a killed
  // run's leftovers, cleared under the page's lock.
  bool half_written_listed(const std::string& real);
  // Removes the files half written for the page whose real file is `real`,
  // as the folder's listing of this run shows them: for a run that holds the
  // page's lock.
  void remove_half_written(const std::string& real);
  // Writes the text that settle() proved into the page, as the interrupted
  // rewrite would have, and removes the recovery file. Failed, with the page
  // as it was, when it cannot be written.
  SysResult repair();

 private:
  // The names in the folder that a write-back gives its files.
  const std::vector<std::string>& leftovers_in(const std::string& folder);
  // The recovery files of the page named `page_name` in `folder`: its own,
  // looked up now (`own` keeps it open), then those of earlier builds.
  std::vector<std::string> recoveries_of(const std::string& folder, const std::string& page_name, bool clear_temporaries,
                                         FileHandle& own);
  // The recovery file's text, where it proves to be whole and the page what
  // rewriting it in place leaves when cut short.
  std::optional<WholeFile> proven_text(const std::string& recovery, FileHandle& file, const std::string& path,
                                       const FileIdentity& page);
  // Writes the proven text into the page, still the file it was.
  SysResult finish_rewrite(const std::string& path, const FileIdentity& page, const WholeFile& text);
  void forget(const std::string& folder, const std::string& name);

  FileSystem& files_;
  SignalGate& gate_;
  std::map<std::string, std::vector<std::string>> listed_;
  // What settle() proved, until repair().
  struct ProvenText {
    std::string page_path;
    FileIdentity page;
    std::string folder;
    std::string recovery;  // its own name
    WholeFile text;
  };
  std::optional<ProvenText> proven_;
};

}  // namespace splyce

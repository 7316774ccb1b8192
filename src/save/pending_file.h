// A file the write-back makes beside a page for a while: the new file that
// is to take the page's place, or the recovery file that keeps the page's
// new text while the page itself is rewritten. It owns the file's handle and
// name from the moment the file is made; unless committed or kept, the file
// goes when this goes, whatever way the write-back ends.
#pragma once

#include <string>

#include "port/file_system.h"

namespace splyce {

class PendingFile {
 public:
  enum class Purpose {
    replacement,  // made beside the file that the page's name leads to, to be renamed over it
    recovery,     // made beside the page's name, readable by its creator only
  };

  // Makes the file for the page at `path`; made() tells whether it could be.
  PendingFile(FileSystem& files, const std::string& path, Purpose purpose);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool made() const { return !name_.empty(); }
  // The file's name, while it is this one's.
  const std::string& name() const { return name_; }
  FileHandle& file() { return file_; }
  // The file a replacement is to take the place of: the page, links followed.
  const std::string& target() const { return target_; }

  // Moves a written and closed replacement over its target. True when done;
  // the file is then no longer this one's to remove.
  bool commit();
  // Gives the written and closed file another name in its folder; false,
  // with the name as it was, when it cannot have it.
  bool rename_to(const std::string& name);
  // Leaves the file on the disk as it is.
  void keep() { name_.clear(); }

 private:
  FileSystem& files_;
  FileHandle file_;
  std::string name_;  // empty once committed or kept, or when none was made
  std::string target_;
};

}  // namespace splyce

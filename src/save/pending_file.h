// A file a save makes beside a page for a while: the new file that is to
// take the page's place, or the recovery file that keeps the page's new text
// while the page itself is rewritten. It owns the file's handle, its name and
// what it learned of the page from the moment the file is made; unless
// committed or kept, the file goes when this goes, whatever way the save
// ends.
#pragma once

#include <optional>
#include <string>

#include "port/file_system.h"

namespace splyce {

class PendingFile {
 public:
  using Purpose = NewFilePurpose;

  // How the file is named: under a name of its own, or under the one name
  // the page has for its new file (new_file_name_of), only where no file
  // has it.
  enum class Naming { own, page_new_file };
  // Makes the file for the page at `path`; made() tells whether it could be.
  // `real` and `loaded`, where given, are the page's real file
  // (FileSystem::inspect_real) and what the page was when it was loaded, as
  // the run learned them when it opened the page: they are not asked again.
  PendingFile(FileSystem& files, const std::string& path, Purpose purpose, const std::string* real = nullptr,
              const FileInfo* loaded = nullptr, Naming naming = Naming::own);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool made() const { return !name_.empty(); }
  Purpose purpose() const { return purpose_; }
  // The file's name, while it is this one's.
  const std::string& name() const { return name_; }
  FileHandle& file() { return file_; }
  // The file it stands beside: the page, links followed.
  const std::string& target() const { return target_; }

  // A replacement takes over what the page holds besides its bytes (read
  // through `page`, the page as loaded, where it is open): its owner, group,
  // mode, access list, attributes and flags, whatever the platform keeps. A
  // new file that cannot be the page in every respect but its bytes would
  // take the page away from its owner or from those its access list names:
  // false then, and the page is to be rewritten in place.
  bool carry_from(FileHandle& page);
  // True while the page still holds what was carried: a chmod, chown or
  // attribute set since must not be undone by the new file taking its place.
  // `now` is a look at the page by its name since: where its status-change
  // time is the one the page had when loaded, nothing about it changed, and
  // it is not asked again.
  bool carried_unchanged(FileHandle& page, const FileInfo& now);
  // True while a look at the page by its name, `now`, still shows the owner,
  // group and mode that were carried: the last look before the move.
  bool still_carries(const FileInfo& now) const;
  // Moves a written and closed replacement over its target. Once done, the
  // file is no longer this one's to remove.
  SysResult commit();
  // Gives the written and closed file another name in its folder; failed,
  // with the name as it was, when it cannot have it.
  SysResult rename_to(const std::string& name);
  // Leaves the file on the disk as it is.
  void keep() { name_.clear(); }

 private:
  FileSystem& files_;
  Purpose purpose_;
  FileHandle file_;
  std::string name_;  // empty once committed or kept, or when none was made
  std::string target_;
  FileInfo loaded_;                 // the page when loaded, where the run told
  std::optional<Keeping> carried_;  // what carry_from gave it
};

}  // namespace splyce

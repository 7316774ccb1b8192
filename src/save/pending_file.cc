#include "save/pending_file.h"

#include "save/leftover_names.h"

#include <string_view>

namespace splyce {
namespace {

// How the files the write-back leaves beside a page for a while are named
// while they are written (see leftover_names.h): hidden, telling whose they
// are, and carrying the page's name where it fits in a name, so that what a
// killed run left can be told to be the page's.
NewFileName name_for(const FileSystem& files, const std::string& path, PendingFile::Naming naming) {
  const std::string_view page = page_own_name(files.path_style(), path);
  if (naming == PendingFile::Naming::page_new_file) return NewFileName{new_file_name_of(files, page), 0, ""};
  NewFileName name{std::string(LEFTOVER_PREFIX), 6, ""};
  if (!page.empty() && files.name_units(page) <= 200) name.tail.append("-").append(page);
  return name;
}

}  // namespace

PendingFile::PendingFile(FileSystem& files, const std::string& path, Purpose purpose, const std::string* real,
                         const FileInfo* loaded, Naming naming)
    : files_(files), purpose_(purpose) {
  if (loaded != nullptr) loaded_ = *loaded;
  const std::string beside = real != nullptr ? *real : files.real_path(path);
  const NewFileName name = name_for(files, beside, naming);
  std::string made;
  file_ = files.create_beside(beside, name, purpose, loaded_.exists ? &loaded_ : nullptr, made, target_);
  if (file_.is_open()) name_ = std::move(made);
}

bool PendingFile::carry_from(FileHandle& page) {
  if (!made()) return false;
  std::optional<Keeping> keeping = files_.keeping_of(page, target_, loaded_.exists ? &loaded_ : nullptr);
  if (!keeping || !keeping->movable || !files_.give_keeping(file_, *keeping)) return false;
  carried_ = std::move(keeping);
  return true;
}

bool PendingFile::carried_unchanged(FileHandle& page, const FileInfo& now) {
  if (!carried_) return true;
  if (loaded_.changed_ns != 0 && now.changed_ns == loaded_.changed_ns) return true;
  return files_.keeping_of(page, target_, now.exists ? &now : nullptr) == carried_;
}

bool PendingFile::still_carries(const FileInfo& now) const {
  return !carried_ || (now.owner == carried_->owner && now.group == carried_->group && now.mode == carried_->mode);
}

PendingFile::~PendingFile() {
  // The name goes while the file is still open, and so locked: closed
  // first, another run could take it for a killed run's file, remove it and
  // make its own under the name, which this one would then remove.
  if (made()) files_.remove_file(name_);
  file_.close();
}

SysResult PendingFile::rename_to(const std::string& name) {
  if (!made()) return SysResult::failed(file_.reason());
  const std::size_t separator = name_.find_last_of("/\\");
  const std::string renamed = name_.substr(0, separator == std::string::npos ? 0 : separator + 1) + name;
  const SysResult result = files_.rename_file(name_, renamed);
  if (result) name_ = renamed;
  return result;
}

SysResult PendingFile::commit() {
  if (!made()) return SysResult::failed(file_.reason());
  const SysResult result = files_.rename_file(name_, target_);
  if (result) name_.clear();
  return result;
}

}  // namespace splyce

#include "dest/pending_file.h"

#include <string_view>

namespace splyce {
namespace {

// The page's own name, without its folder. Both file systems take '/' and '\'
// alike; on Windows "C:name" is "name" in the drive's current folder.
std::string_view own_name(const PathStyle& style, std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator != std::string_view::npos) return path.substr(separator + 1);
  if (style.drive_letters && path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

// A name's length as its file system counts it: in UTF-16 units on Windows,
// in bytes elsewhere.
std::size_t name_length(const PathStyle& style, std::string_view name) {
  if (!style.drive_letters) return name.size();
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80 ? 1 : 0;  // a character begins here
    units += byte >= 0xF0 ? 1 : 0;           // and takes two units
  }
  return units;
}

constexpr std::string_view REPLACEMENT_HEAD = ".splyce-";
constexpr std::string_view RECOVERY_HEAD = ".splyce-recovery-";
constexpr int UNIQUE = 6;

// How the files the write-back leaves beside a page for a while are named:
// hidden, and telling whose they are. A recovery file also carries the
// page's name, where it fits in a name, to tell which page it belongs to.
NewFileName name_for(const PathStyle& style, const std::string& path, PendingFile::Purpose purpose) {
  if (purpose == PendingFile::Purpose::replacement) return NewFileName{std::string(REPLACEMENT_HEAD), UNIQUE, ""};
  const std::string_view page = own_name(style, path);
  NewFileName name{std::string(RECOVERY_HEAD), UNIQUE, ""};
  if (!page.empty() && name_length(style, page) <= 200) name.tail.append("-").append(page);
  return name;
}

}  // namespace

PendingFile::PendingFile(FileSystem& files, const std::string& path, Purpose purpose) : files_(files) {
  const NewFileName name = name_for(files.path_style(), path, purpose);
  std::string made;
  if (purpose == Purpose::replacement) {
    file_ = files.create_replacement(path, name, made, target_);
  } else {
    file_ = files.create_recovery(path, name, made);
  }
  if (file_.is_open()) name_ = std::move(made);
}

PendingFile::~PendingFile() {
  file_.close();
  if (made()) files_.remove_file(name_);
}

std::optional<std::string_view> recovery_file_page(std::string_view name) {
  const std::size_t unique_end = RECOVERY_HEAD.size() + UNIQUE;
  if (!name.starts_with(RECOVERY_HEAD) || name.size() < unique_end) return std::nullopt;
  if (name.size() == unique_end) return std::string_view();
  if (name[unique_end] != '-' || name.size() == unique_end + 1) return std::nullopt;
  return name.substr(unique_end + 1);
}

bool PendingFile::commit() {
  if (!made() || !files_.commit_replacement(name_, target_)) return false;
  name_.clear();
  return true;
}

}  // namespace splyce

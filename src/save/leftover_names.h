// The names of the files a write-back makes beside a page, so that what a
// killed run left can be told to be the page's: ".splyce-new-of-<page>" for
// the page's new file, ".splyce-XXXXXX-<page>" while a recovery file is
// written (XXXXXX chosen by the system), and, for a recovery file
// once its text is whole and synced, ".splyce-recovery-of-<page>". Earlier
// builds named a recovery file ".splyce-recovery-<device>-<inode>-<length>-
// <sha256>-<page>"; such files are still found and used. The page's name
// goes last, cut at a character's start where the whole would pass the 255
// units a name holds, counted as the file system counts them
// (FileSystem::name_units): a cut name is still told to be the page's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "port/file_system.h"

namespace splyce {

inline constexpr std::string_view LEFTOVER_PREFIX = ".splyce-";
inline constexpr std::string_view RECOVERY_PREFIX = ".splyce-recovery-";
// The recovery file of the page named <page>: ".splyce-recovery-of-<page>",
// one name per page, so that a run looks it up by name under the page's
// lock. Its text proves itself (recovery_proof.h).
inline constexpr std::string_view RECOVERY_OF_PREFIX = ".splyce-recovery-of-";
// The new file of the page named <page> while a run writes it:
// ".splyce-new-of-<page>", one name per page, made only if no file has it.
// Held by the run that made it, it keeps every other run off the page
// (page_lock.h).
inline constexpr std::string_view NEW_OF_PREFIX = ".splyce-new-of-";

struct RecoveryRecord {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t length = 0;
  std::string sha256;     // 64 lowercase hex digits
  std::string page_name;  // as far as the name holds it
};

// The page's own name in `path`, a text as the file system is given it: on
// Windows after the last '\' or '/' (or "C:"); on POSIX after the last '/',
// or, in a text without one, after the last '\'. The rest is its folder.
std::string_view page_own_name(const PathStyle& style, std::string_view path);

// The name an earlier build gave a recovery file.
std::string recovery_name(const FileSystem& files, const RecoveryRecord& record);
// The name of the recovery file of the page named `page_name`, cut where a
// character starts so that the whole fits the most a name holds, counted as
// the file system counts (FileSystem::name_units).
std::string recovery_name_of(const FileSystem& files, std::string_view page_name);
// The name of the new file of the page named `page_name`, cut as a
// recovery file's name is.
std::string new_file_name_of(const FileSystem& files, std::string_view page_name);
// The record an earlier build's recovery file's name holds; nothing when it
// holds none.
std::optional<RecoveryRecord> parse_recovery_name(std::string_view name);
// What a name in a folder tells of a recovery file: nothing for the name of
// any other file; otherwise the own name of the page whose new text it holds,
// empty where that name did not fit in the recovery file's.
std::optional<std::string_view> recovery_file_page(std::string_view name);
// The name is a recovery file's and says it belongs to the page named
// `page_name` (a record of another file under that name included).
bool names_recovery_of(const FileSystem& files, std::string_view name, std::string_view page_name);
// The name is one a write-back gives a file while it writes it, for the page
// named `page_name`.
bool names_temporary_of(std::string_view name, std::string_view page_name);

}  // namespace splyce

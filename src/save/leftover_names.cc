#include "save/leftover_names.h"

#include <charconv>

namespace splyce {
namespace {

constexpr std::size_t NAME_MAX_UNITS = 255;
// Names cut by older builds: at 255 bytes, wherever that fell.
constexpr std::size_t OLDER_CUT_BYTES = 255;
constexpr std::size_t CHOSEN = 6;  // characters the system picks in a temporary name
constexpr std::size_t DIGEST = 64;

std::string hex(uint64_t value) {
  char digits[17];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

// Reads a number up to the next '-' and moves past it.
bool take_number(std::string_view& rest, int base, uint64_t& value) {
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, value, base);
  if (error != std::errc() || end != rest.data() + dash) return false;
  rest.remove_prefix(dash + 1);
  return true;
}

bool is_digest(std::string_view text) {
  if (text.size() != DIGEST) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_chosen(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The bytes of the character that starts at `at`: one for a byte that
// starts none, as in a name that is not UTF-8.
std::size_t character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t end = at + 1;
  while (end < at + size && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// The longest start of `text` that ends where a character does and keeps a
// name of `used` units within the most a name holds.
std::string_view fitting_start(const FileSystem& files, std::size_t used, std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t size = character_at(text, end);
    const std::size_t units = files.name_units(text.substr(end, size));
    if (used + units > NAME_MAX_UNITS) break;
    used += units;
    end += size;
  }
  return text.substr(0, end);
}

}  // namespace

std::string_view page_own_name(const PathStyle& style, std::string_view path) {
  const std::size_t separator = style.drive_letters                         ? path.find_last_of("/\\")
                                : path.find('/') != std::string_view::npos ? path.rfind('/')
                                                                            : path.rfind('\\');
  if (separator != std::string_view::npos) return path.substr(separator + 1);
  if (style.drive_letters && path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

std::string recovery_name(const FileSystem& files, const RecoveryRecord& record) {
  std::string name(RECOVERY_PREFIX);
  name += hex(record.device) + "-" + hex(record.inode) + "-" + std::to_string(record.length) + "-" + record.sha256 + "-";
  name += fitting_start(files, files.name_units(name), record.page_name);
  return name;
}

std::optional<RecoveryRecord> parse_recovery_name(std::string_view name) {
  if (!name.starts_with(RECOVERY_PREFIX)) return std::nullopt;
  std::string_view rest = name.substr(RECOVERY_PREFIX.size());
  RecoveryRecord record;
  if (!take_number(rest, 16, record.device) || !take_number(rest, 16, record.inode) ||
      !take_number(rest, 10, record.length)) {
    return std::nullopt;
  }
  if (rest.size() < DIGEST + 1 || !is_digest(rest.substr(0, DIGEST)) || rest[DIGEST] != '-') return std::nullopt;
  record.sha256 = rest.substr(0, DIGEST);
  record.page_name = rest.substr(DIGEST + 1);
  return record;
}

namespace {

// A recovery file's name of an older build: ".splyce-recovery-XXXXXX", then
// "-<page>" where the page's name fitted. The page's name, empty where it
// did not fit; nothing for any other name.
std::optional<std::string_view> older_recovery_page(std::string_view name) {
  if (!name.starts_with(RECOVERY_PREFIX)) return std::nullopt;
  const std::string_view rest = name.substr(RECOVERY_PREFIX.size());
  if (rest.size() < CHOSEN) return std::nullopt;
  if (rest.size() == CHOSEN) return std::string_view();
  if (rest[CHOSEN] != '-' || rest.size() == CHOSEN + 1) return std::nullopt;
  return rest.substr(CHOSEN + 1);
}

}  // namespace

std::string recovery_name_of(const FileSystem& files, std::string_view page_name) {
  return std::string(RECOVERY_OF_PREFIX).append(fitting_start(files, files.name_units(RECOVERY_OF_PREFIX), page_name));
}

std::string new_file_name_of(const FileSystem& files, std::string_view page_name) {
  return std::string(NEW_OF_PREFIX).append(fitting_start(files, files.name_units(NEW_OF_PREFIX), page_name));
}

std::optional<std::string_view> recovery_file_page(std::string_view name) {
  if (!name.starts_with(RECOVERY_PREFIX)) return std::nullopt;
  if (name.starts_with(RECOVERY_OF_PREFIX)) return name.substr(RECOVERY_OF_PREFIX.size());
  if (const std::optional<RecoveryRecord> record = parse_recovery_name(name)) {
    return name.substr(name.size() - record->page_name.size());
  }
  return older_recovery_page(name);
}

bool names_recovery_of(const FileSystem& files, std::string_view name, std::string_view page_name) {
  if (!name.starts_with(RECOVERY_PREFIX)) return false;
  if (name.starts_with(RECOVERY_OF_PREFIX)) return name == recovery_name_of(files, page_name);
  if (const std::optional<RecoveryRecord> record = parse_recovery_name(name)) {
    // A page's name cut to fit is that page's, as far as can be told: the
    // page's next character would not have fitted.
    const std::string_view held = record->page_name;
    if (held == page_name) return true;
    if (held.empty() || held.size() >= page_name.size() || !page_name.starts_with(held)) return false;
    const std::string_view next = page_name.substr(held.size(), character_at(page_name, held.size()));
    return name.size() == OLDER_CUT_BYTES || files.name_units(name) + files.name_units(next) > NAME_MAX_UNITS;
  }
  return older_recovery_page(name) == std::optional<std::string_view>(page_name);
}

bool names_temporary_of(std::string_view name, std::string_view page_name) {
  if (!name.starts_with(LEFTOVER_PREFIX)) return false;
  const std::string_view rest = name.substr(LEFTOVER_PREFIX.size());
  return rest.size() == CHOSEN + 1 + page_name.size() && is_chosen(rest.substr(0, CHOSEN)) && rest[CHOSEN] == '-' &&
         rest.substr(CHOSEN + 1) == page_name;
}

}  // namespace splyce

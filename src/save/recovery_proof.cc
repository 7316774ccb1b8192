/*
 * Builds and reads the fixed-size last line of a recovery file, and tests whether a page's bytes
 * could be what a cut-short in-place rewrite left. Each length is padded to 20 digits, so the line
 * always has RECOVERY_TRAILER_SIZE bytes, given 64-digit digests.
 */
#include "save/recovery_proof.h"

#include <charconv>

#include "text/sha256.h"

namespace splyce {
namespace {

constexpr std::string_view HEAD = "\nsplyce-recovery ";
constexpr std::size_t LENGTH_DIGITS = 20;
constexpr std::size_t DIGEST = 64;

std::string padded(uint64_t value) {
  std::string digits = std::to_string(value);
  return std::string(LENGTH_DIGITS - digits.size(), '0') + digits;
}

bool take_length(std::string_view& rest, uint64_t& value) {
  if (rest.size() < LENGTH_DIGITS + 1 || rest[LENGTH_DIGITS] != ' ') return false;
  // Twenty digits can exceed the uint64_t range; from_chars then reports out of range, and the
  // line is rejected.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + LENGTH_DIGITS, value, 10);
  if (error != std::errc() || end != rest.data() + LENGTH_DIGITS) return false;
  rest.remove_prefix(LENGTH_DIGITS + 1);
  return true;
}

bool take_digest(std::string_view& rest, char after, std::string& digest) {
  if (rest.size() < DIGEST + 1 || rest[DIGEST] != after) return false;
  for (const char c : rest.substr(0, DIGEST)) {
    // Only lowercase hex is taken, as sha256_of writes it.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  digest = rest.substr(0, DIGEST);
  rest.remove_prefix(DIGEST + 1);
  return true;
}

}  // namespace

std::string recovery_trailer(const RecoveryTrailer& trailer) {
  std::string line(HEAD);
  line += padded(trailer.length) + " " + trailer.sha256 + " " + padded(trailer.old_length) + " " +
          trailer.old_sha256 + "\n";
  return line;
}

std::optional<RecoveryTrailer> parse_recovery_trailer(std::string_view file) {
  if (file.size() < RECOVERY_TRAILER_SIZE) return std::nullopt;
  std::string_view rest = file.substr(file.size() - RECOVERY_TRAILER_SIZE);
  if (!rest.starts_with(HEAD)) return std::nullopt;
  rest.remove_prefix(HEAD.size());
  RecoveryTrailer trailer;
  if (!take_length(rest, trailer.length) || !take_digest(rest, ' ', trailer.sha256) ||
      !take_length(rest, trailer.old_length) || !take_digest(rest, '\n', trailer.old_sha256) || !rest.empty()) {
    return std::nullopt;
  }
  const uint64_t rest_size = file.size() - RECOVERY_TRAILER_SIZE;
  // Testing length first keeps the subtraction from wrapping. For a 289-byte file, 100 bytes
  // precede the 189-byte trailer, so length 60 needs old_length 40.
  if (trailer.length > rest_size || trailer.old_length != rest_size - trailer.length) return std::nullopt;
  return trailer;
}

std::string sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

bool left_by_rewrite(std::string_view page, std::string_view text, const std::string_view* old) {
  if (text.starts_with(page)) return true;
  if (old == nullptr || page.size() != old->size()) return false;
  std::size_t common = 0;
  while (common < page.size() && common < text.size() && page[common] == text[common]) ++common;
  return page.substr(common) == old->substr(common);
}

}  // namespace splyce

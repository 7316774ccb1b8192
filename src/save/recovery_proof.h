// What a recovery file holds, and how a later run proves that it belongs to
// the page beside it. The file holds the page's new text, then the page's
// bytes before the rewrite, then one last line (RECOVERY_TRAILER_SIZE bytes)
// that records the length and SHA-256 digest of each:
// "\nsplyce-recovery <length> <digest> <old length> <old digest>\n", each
// length 20 decimal digits. The proof rests on bytes alone: device and inode
// numbers are reused by new files and change across mounts and copy-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace splyce {

struct RecoveryTrailer {
  uint64_t length = 0;
  std::string sha256;  // 64 lowercase hex digits
  uint64_t old_length = 0;
  std::string old_sha256;
};

inline constexpr std::size_t RECOVERY_TRAILER_SIZE = 1 + 15 + 1 + 20 + 1 + 64 + 1 + 20 + 1 + 64 + 1;

std::string recovery_trailer(const RecoveryTrailer& trailer);
// The trailer the last RECOVERY_TRAILER_SIZE bytes of `file` hold, where they
// hold one and its lengths add up to the rest of the file; nothing otherwise.
std::optional<RecoveryTrailer> parse_recovery_trailer(std::string_view file);

std::string sha256_of(std::string_view bytes);

// The page holds what an in-place rewrite of `old` with `text` leaves when it
// is cut short: the file is cut to nothing, then the text written from its
// start, and any of it may be lost from some point on, the cut itself
// included. So the page is a prefix of the text (nothing, part or all of
// it), or, the cut not on the disk, the old bytes with a prefix of the text
// written over their start. Both must be proven whole (their digests) first;
// `old` is null where they were not kept (an earlier build's file): then
// only a prefix of the text.
bool left_by_rewrite(std::string_view page, std::string_view text, const std::string_view* old);

}  // namespace splyce

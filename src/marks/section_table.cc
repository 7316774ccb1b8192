/*
 * Keeps the source's sections in a fixed array of at most 200 entries, indexed by id through a
 * linear-probing hash of 512 slots, each holding an entry index or -1. store_section checks the
 * ids and pointers, refuses duplicates through find_index, then copies the id and claims the first
 * free slot from the id's hash. find_index probes from that same slot until it meets an empty one.
 */
#include "marks/section_table.h"

#include <cstring>

namespace splyce {
namespace {

StoreResult refuse(const char* start_id) { return {StoreStatus::refused, id_for_display(start_id)}; }

}  // namespace

StoreResult SectionTable::store_section(const char* start_id, const char* end_id, const char* content_start,
                                        const char* content_end) {
  // No end id means the opening mark had no partner, so the section is refused under its start id.
  if (end_id == nullptr) return refuse(start_id);
  if ((content_start != nullptr && content_start > content_end) ||
      (content_start == nullptr && start_id > content_end)) {
    return {StoreStatus::inconsistent, {}};
  }
  if (count_ >= MAX_SECTIONS) return {StoreStatus::table_full, {}};
  // A section whose content begins right at its start id has no id at all.
  const bool without_id = start_id == content_start;
  const int32_t start_length = without_id ? 0 : id_length(start_id);
  const int32_t end_length = without_id ? 0 : id_length(end_id);
  // The ids must agree in length and bytes: "ab" against "abc" is refused.
  if (start_length != end_length ||
      (start_length != 0 && std::memcmp(start_id, end_id, static_cast<std::size_t>(start_length)) != 0)) {
    return refuse(start_id);
  }
  // An id of length 0, with or without an id position, is looked up as the empty id, so only one
  // such section can be stored.
  if (find_index(without_id ? "" : start_id) >= 0) return refuse(without_id ? "" : start_id);
  const char* start = content_start != nullptr ? content_start : start_id + start_length;
  if (start > content_end) return {StoreStatus::inconsistent, {}};
  SectionEntry& entry = entries_[static_cast<std::size_t>(count_)];
  std::memcpy(entry.id.data(), start_id, static_cast<std::size_t>(start_length));
  entry.id[static_cast<std::size_t>(start_length)] = '\0';
  entry.content = start;
  entry.length = static_cast<int32_t>(content_end - start);
  std::size_t slot = slot_of(entry.id.data(), start_length);
  while (slots_[slot] >= 0) slot = (slot + 1) % SLOTS;
  slots_[slot] = static_cast<int16_t>(count_);
  return {StoreStatus::stored, {}, count_++};
}

std::size_t SectionTable::slot_of(const char* id, int32_t length) {
  // FNV-1a over the id's bytes, taken modulo SLOTS; find_index relies on the same slot to start
  // its probe.
  uint32_t hash = 2166136261u;
  for (int32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(id[i])) * 16777619u;
  return hash % SLOTS;
}

namespace {

// Ids are a few bytes long: a loop beats a call to memcmp.
bool same_id(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

int32_t SectionTable::find_index(const char* id_position) const {
  const int32_t n = id_length(id_position);
  for (std::size_t slot = slot_of(id_position, n); slots_[slot] >= 0; slot = (slot + 1) % SLOTS) {
    const SectionEntry& entry = entries_[static_cast<std::size_t>(slots_[slot])];
    // Equal bytes up to n and a NUL at n: the stored id is exactly this one.
    if (entry.id[static_cast<std::size_t>(n)] == '\0' && same_id(entry.id.data(), id_position, n)) {
      return slots_[slot];
    }
  }
  return -1;
}

int32_t SectionTable::total_section_size() const {
  int64_t total = 0;
  for (int32_t i = 0; i < count_; ++i) total += entries_[static_cast<std::size_t>(i)].length;
  // Summed in 64 bits and clamped, since 200 lengths near INT32_MAX would overflow 32 bits.
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

}  // namespace splyce

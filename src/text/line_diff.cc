#include "text/line_diff.h"

#include <algorithm>
#include <cstring>

namespace splyce {
namespace {

// A line of one side that may match a line of the other: where it stands in
// its side, and a hash that tells most unequal lines apart at once.
struct Candidate {
  uint64_t hash;
  std::size_t index;
};

// From the length and the first and last eight bytes: enough to tell most
// unequal lines apart without reading them whole; equal hashes are only
// candidates, compared in full.
uint64_t hash_of(const DiffLine& line) {
  constexpr uint64_t MIX = 0x9e3779b97f4a7c15ULL;
  const std::size_t size = line.text.size();
  uint64_t head = 0;
  uint64_t tail = 0;
  std::memcpy(&head, line.text.data(), std::min<std::size_t>(size, 8));
  if (size > 8) std::memcpy(&tail, line.text.data() + size - std::min<std::size_t>(size - 8, 8), std::min<std::size_t>(size - 8, 8));
  uint64_t hash = (size * 2 + (line.ended ? 1 : 0)) * MIX;
  hash = (hash ^ head) * MIX;
  hash = (hash ^ (hash >> 32) ^ tail) * MIX;
  return hash ^ (hash >> 29);
}

std::vector<uint64_t> hashes_of(std::span<const DiffLine> lines) {
  std::vector<uint64_t> hashes;
  hashes.reserve(lines.size());
  for (const DiffLine& line : lines) hashes.push_back(hash_of(line));
  return hashes;
}

// The hashes of one side, to be asked for those of the other (open
// addressing; 0 stands for an empty slot, so a hash 0 is kept as 1).
class HashSet {
 public:
  explicit HashSet(const std::vector<uint64_t>& hashes) {
    std::size_t size = 16;
    while (size < hashes.size() * 2) size *= 2;
    slots_.assign(size, 0);
    for (const uint64_t hash : hashes) {
      std::size_t at = slot_of(hash);
      while (slots_[at] != 0 && slots_[at] != key(hash)) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = key(hash);
    }
  }
  bool holds(uint64_t hash) const {
    for (std::size_t at = slot_of(hash); slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == key(hash)) return true;
    }
    return false;
  }

 private:
  static uint64_t key(uint64_t hash) { return hash == 0 ? 1 : hash; }
  std::size_t slot_of(uint64_t hash) const { return static_cast<std::size_t>(key(hash)) & (slots_.size() - 1); }
  std::vector<uint64_t> slots_;
};

// The lines of one side whose hash the other side holds too. A line the
// other side lacks can be in no common run: it is marked changed at once,
// and the search never meets it (as diff does).
std::vector<Candidate> candidates(const std::vector<uint64_t>& hashes, const std::vector<uint64_t>& other,
                                  std::vector<bool>& marks) {
  const HashSet known(other);
  std::vector<Candidate> kept;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (known.holds(hashes[i])) {
      kept.push_back(Candidate{hashes[i], i});
    } else {
      marks[i] = true;
    }
  }
  return kept;
}

// The search from both ends at once. Paths are kept per diagonal
// d = x - y: `forward_` holds the furthest x a path from the top left has
// reached on it, `backward_` the least x a path from the bottom right has.
class MiddleSnake {
 public:
  MiddleSnake(std::span<const DiffLine> before, std::span<const DiffLine> after,
              const std::vector<Candidate>& a, const std::vector<Candidate>& b, std::vector<bool>& removed,
              std::vector<bool>& added)
      : before_(before), after_(after), a_(a), b_(b), removed_(removed), added_(added) {
    offset_ = static_cast<int64_t>(b.size()) + 1;
  }

  // Marks the changes between a[x0, x1) and b[y0, y1).
  void compare(int64_t x0, int64_t x1, int64_t y0, int64_t y1);

 private:
  struct Split {
    int64_t x;
    int64_t y;
  };
  // A point on a shortest path through the box that is none of its corners
  // when both sides hold lines and neither starts nor ends alike.
  Split split(int64_t x0, int64_t x1, int64_t y0, int64_t y1);
  int64_t& fwd(int64_t d) { return forward_[static_cast<std::size_t>(d + offset_)]; }
  int64_t& bwd(int64_t d) { return backward_[static_cast<std::size_t>(d + offset_)]; }
  bool same(int64_t x, int64_t y) const {
    const Candidate& a = a_[static_cast<std::size_t>(x)];
    const Candidate& b = b_[static_cast<std::size_t>(y)];
    return a.hash == b.hash && before_[a.index] == after_[b.index];
  }

  std::span<const DiffLine> before_;
  std::span<const DiffLine> after_;
  const std::vector<Candidate>& a_;  // the lines searched, of before_
  const std::vector<Candidate>& b_;  // and of after_
  std::vector<bool>& removed_;
  std::vector<bool>& added_;
  std::vector<int64_t> forward_;
  std::vector<int64_t> backward_;
  int64_t offset_ = 0;
};

MiddleSnake::Split MiddleSnake::split(int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  // Taken at the first search only: most pages need none.
  const std::size_t diagonals = a_.size() + b_.size() + 3;
  if (forward_.size() < diagonals) {
    forward_.resize(diagonals);
    backward_.resize(diagonals);
  }
  const int64_t dmin = x0 - y1;
  const int64_t dmax = x1 - y0;
  const int64_t fmid = x0 - y0;
  const int64_t bmid = x1 - y1;
  const bool odd = ((fmid - bmid) & 1) != 0;
  int64_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
  fwd(fmid) = x0;
  bwd(bmid) = x1;
  for (;;) {
    // One more step from the top left, on every diagonal it may reach.
    if (fmin > dmin) {
      fwd(--fmin - 1) = -1;
    } else {
      ++fmin;
    }
    if (fmax < dmax) {
      fwd(++fmax + 1) = -1;
    } else {
      --fmax;
    }
    for (int64_t d = fmax; d >= fmin; d -= 2) {
      const int64_t low = fwd(d - 1);
      const int64_t high = fwd(d + 1);
      int64_t x = low >= high ? low + 1 : high;
      int64_t y = x - d;
      while (x < x1 && y < y1 && same(x, y)) ++x, ++y;
      fwd(d) = x;
      if (odd && bmin <= d && d <= bmax && bwd(d) <= x) return {x, y};
    }
    // And one from the bottom right.
    if (bmin > dmin) {
      bwd(--bmin - 1) = INT64_MAX;
    } else {
      ++bmin;
    }
    if (bmax < dmax) {
      bwd(++bmax + 1) = INT64_MAX;
    } else {
      --bmax;
    }
    for (int64_t d = bmax; d >= bmin; d -= 2) {
      const int64_t low = bwd(d - 1);
      const int64_t high = bwd(d + 1);
      int64_t x = low < high ? low : high - 1;
      int64_t y = x - d;
      while (x0 < x && y0 < y && same(x - 1, y - 1)) --x, --y;
      bwd(d) = x;
      if (!odd && fmin <= d && d <= fmax && x <= fwd(d)) return {x, y};
    }
  }
}

void MiddleSnake::compare(int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  // Lines alike at either end are never changes.
  while (x0 < x1 && y0 < y1 && same(x0, y0)) ++x0, ++y0;
  while (x0 < x1 && y0 < y1 && same(x1 - 1, y1 - 1)) --x1, --y1;
  if (x0 == x1) {
    for (int64_t y = y0; y < y1; ++y) added_[b_[static_cast<std::size_t>(y)].index] = true;
  } else if (y0 == y1) {
    for (int64_t x = x0; x < x1; ++x) removed_[a_[static_cast<std::size_t>(x)].index] = true;
  } else {
    const Split middle = split(x0, x1, y0, y1);
    compare(x0, middle.x, y0, middle.y);
    compare(middle.x, x1, middle.y, y1);
  }
}

}  // namespace

void mark_line_changes(std::span<const DiffLine> before, std::span<const DiffLine> after, std::vector<bool>& removed,
                       std::vector<bool>& added) {
  removed.assign(before.size(), false);
  added.assign(after.size(), false);
  const std::vector<uint64_t> old_hashes = hashes_of(before);
  const std::vector<uint64_t> new_hashes = hashes_of(after);
  const std::vector<Candidate> a = candidates(old_hashes, new_hashes, removed);
  const std::vector<Candidate> b = candidates(new_hashes, old_hashes, added);
  MiddleSnake search(before, after, a, b, removed, added);
  search.compare(0, static_cast<int64_t>(a.size()), 0, static_cast<int64_t>(b.size()));
}

}  // namespace splyce

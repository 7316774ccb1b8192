#include "text/line_diff.h"

namespace splyce {
namespace {

// The search from both ends at once. Paths are kept per diagonal
// d = x - y: `forward_` holds the furthest x a path from the top left has
// reached on it, `backward_` the least x a path from the bottom right has.
class MiddleSnake {
 public:
  MiddleSnake(const std::vector<DiffLine>& before, const std::vector<DiffLine>& after,
              std::vector<bool>& removed, std::vector<bool>& added)
      : a_(before), b_(after), removed_(removed), added_(added) {
    const std::size_t diagonals = before.size() + after.size() + 3;
    forward_.resize(diagonals);
    backward_.resize(diagonals);
    offset_ = static_cast<int64_t>(after.size()) + 1;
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
    return a_[static_cast<std::size_t>(x)] == b_[static_cast<std::size_t>(y)];
  }

  const std::vector<DiffLine>& a_;
  const std::vector<DiffLine>& b_;
  std::vector<bool>& removed_;
  std::vector<bool>& added_;
  std::vector<int64_t> forward_;
  std::vector<int64_t> backward_;
  int64_t offset_ = 0;
};

MiddleSnake::Split MiddleSnake::split(int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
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
    for (int64_t y = y0; y < y1; ++y) added_[static_cast<std::size_t>(y)] = true;
  } else if (y0 == y1) {
    for (int64_t x = x0; x < x1; ++x) removed_[static_cast<std::size_t>(x)] = true;
  } else {
    const Split middle = split(x0, x1, y0, y1);
    compare(x0, middle.x, y0, middle.y);
    compare(middle.x, x1, middle.y, y1);
  }
}

}  // namespace

void mark_line_changes(const std::vector<DiffLine>& before, const std::vector<DiffLine>& after,
                       std::vector<bool>& removed, std::vector<bool>& added) {
  removed.assign(before.size(), false);
  added.assign(after.size(), false);
  MiddleSnake search(before, after, removed, added);
  search.compare(0, static_cast<int64_t>(before.size()), 0, static_cast<int64_t>(after.size()));
}

}  // namespace splyce

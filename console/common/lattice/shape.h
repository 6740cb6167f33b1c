// The shape of a stage table, the memory its tables take and the views of a state the sweeps give.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/common/lattice/rules.h"

namespace console::lattice {
// ---------------------------------------------------------------- stage shape

// Only the points of the lattice are stored. S[k] = sum of (x[i+1] - x[i]) * Y[i] over i <= k is
// a multiple of row_step = gcd(x[2] - x[1], ..., x[k+1] - x[k]), and S[k+1] - S[k] a multiple of
// step = x[k+2] - x[k+1]: the rows are s = low, low + row_step, .. up (low and up multiples of
// row_step), and row i spans t = lo[i] .. hi[i] (empty when lo > hi) with a cell for each
// t = s (mod step). The other sums of the ranges are never reached, so a table grows with the
// lattice points of its ranges, not with the ranges (rows far apart take few cells however wide
// their sums). The pinned form keeps every row (row_step 1).
struct StageShape {
  int k = 0;
  Sum low = 0, up = -1;
  Sum row_step = 1;
  Sum step = 1;
  std::vector<Sum> lo, hi;
  std::vector<std::size_t> offset;  // first cell of each row; offset[rows] = number of cells

  std::size_t rows() const { return lo.size(); }
  std::size_t cells() const { return offset.empty() ? 0 : offset.back(); }
  // The sum s of row i.
  Sum Row(std::size_t i) const { return low + static_cast<Sum>(i) * row_step; }
  // The first t of row i on the lattice (> hi[i] when the row holds no cell).
  Sum First(std::size_t i) const {
    const Sum r = (Row(i) - lo[i]) % step;
    return lo[i] + (r < 0 ? r + step : r);
  }
  // Index of the cell (s, t), or -1 when there is none.
  std::ptrdiff_t Cell(Sum s, Sum t) const {
    if (step != 1 && (t - s) % step != 0) return -1;
    return CellOnLattice(s, t);
  }
  // The same for t = s (mod step), known to the caller.
  std::ptrdiff_t CellOnLattice(Sum s, Sum t) const {
    if (s < low || s > up) return -1;
    std::size_t i = static_cast<std::size_t>(s - low);
    if (row_step != 1) {  // unit steps (consecutive positions) spare the divisions
      if (i % static_cast<std::size_t>(row_step) != 0) return -1;
      i /= static_cast<std::size_t>(row_step);
    }
    if (t < lo[i] || t > hi[i]) return -1;
    const std::size_t m = static_cast<std::size_t>(t - lo[i]);
    return static_cast<std::ptrdiff_t>(offset[i] + (step == 1 ? m : m / static_cast<std::size_t>(step)));
  }
  std::size_t Bytes() const {
    return (lo.capacity() + hi.capacity()) * sizeof(Sum) + offset.capacity() * sizeof(std::size_t);
  }
  // fn(s, t, cell) for every cell, in cell order.
  template <class Fn>
  void ForEachCell(Fn&& fn) const {
    for (std::size_t i = 0; i < rows(); ++i) {
      std::size_t cell = offset[i];
      for (Sum t = First(i); t <= hi[i]; t += step, ++cell) fn(Row(i), t, cell);
    }
  }
};

// Thrown before the tables of a stage are built when they would not fit into memory (see
// Engine::SetMemoryLimit); a std::bad_alloc, so callers treat it like memory running out.
class TablesTooLarge : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "lattice tables too large for the memory"; }
};

// What the tables of one computation may take by default: half of the physical memory
// (the rest is left to the system, the program's other data and the allocator's slack).
std::uint64_t DefaultTableMemoryLimit();

// Bytes held by the tables of a computation, now and at most.
struct MemoryMeter {
  std::size_t live = 0;
  std::size_t peak = 0;
  void Add(std::size_t bytes) {
    live += bytes;
    peak = std::max(peak, live);
  }
  void Remove(std::size_t bytes) { live -= std::min(live, bytes); }
};

// A work table of `size` zeros, counted in `meter`; it keeps the memory it already holds, and
// takes at least `reserve` entries when it must grow, so that the tables of successive stages
// reuse one allocation (of the widest stage's size) instead of growing stage by stage.
template <class T>
void ZeroTable(MemoryMeter& meter, std::vector<T>& v, std::size_t size, std::size_t reserve = 0) {
  meter.Remove(v.capacity() * sizeof(T));
  if (v.capacity() < size) {
    std::vector<T>().swap(v);
    v.reserve(std::max(size, reserve));
  }
  v.assign(size, T(0));
  meter.Add(v.capacity() * sizeof(T));
}

// A predecessor s of a state (s2, t) of stage k, with its cell in the previous stage and the
// transition probability T, the conditional probability that S[k-1] = s given the state (> 0
// for every listed predecessor). Real: the type of T (Engine::Transition where the kept stages
// are read; the engine's log-terms and linear terms are held in its Compute type).
template <class Real>
struct Predecessor {
  std::size_t cell;
  Sum s;
  Real T;
};

// A reachable state (s2, t) of stage k with its cell in the current stage and its predecessors
// (their transitions of type Real).
template <class Real>
struct StateView {
  int k;
  Sum s2, t;
  std::size_t cell;
  std::span<const Predecessor<Real>> preds;
};

// Cells of the kept stages marked to be dropped (Engine::DropUnlikely): stage t's cells whose
// probability given the end pair is below cut[t], and the probability of those marked. With
// `unreached`, also the cells of probability 0, from which no transition leads to the end pair
// (their successors were dropped, or their sums left out every term from them).
struct UnlikelyCells {
  std::vector<long double> cut;  // by stage; empty: nothing is marked
  std::vector<std::vector<bool>> marked;
  long double mass = 0;
  bool unreached = false;
  template <class Real>
  void Mark(int t, const std::vector<Real>& pi) {
    const std::size_t tt = static_cast<std::size_t>(t);
    if (tt >= cut.size()) return;
    std::vector<bool>& m = marked[tt];
    m.assign(pi.size(), false);
    for (std::size_t c = 0; c < pi.size(); ++c) {
      if ((pi[c] > 0 || unreached) && pi[c] < cut[tt]) {
        m[c] = true;
        mass += static_cast<long double>(pi[c]);
      }
    }
  }
};

struct Progress {
  std::function<void(int j, int k)> on_stage;  // before stage k of a sweep (j is 0)
};

}  // namespace console::lattice

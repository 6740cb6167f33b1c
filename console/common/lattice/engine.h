// The lattice engine: the stages of one computation, built, kept and swept (definitions in
// stages.h, sweeps.h and dropping.h).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "console/common/lattice/shape.h"
#include "console/common/lattice/tilt.h"
#include "console/common/lattice/variants.h"

namespace console::lattice {
// ---------------------------------------------------------------- the engine

template <class V>
class ReferenceRecursion;  // lattice_reference.h, for the tests

namespace detail {
// Chernoff bounds on the joint probability of two sums of independent rows, R = sum y_j and
// T = sum c_j y_j (lattice/dropping.h): for every point lambda = (l1, l2) of a grid,
// ln P(R, T) <= log_mgf - l1 R - l2 T, where log_mgf = ln E[exp(l1 R + l2 T)] plus the slack of
// its rounding. The grid is square in the coordinates that whiten (R, T) (u = L^T lambda, with
// L L^T the covariance of (R, T)): points i, j = -half .. half at u = step (i, j), stored by i
// then j; one-dimensional (j = 0 only, l2 = 0) where the covariance is singular. A state starts
// from the point nearest to its Gaussian optimum u = L^-1 ((R, T) - mean) and descends to the
// best of its neighbours.
struct ChernoffPoint {
  double l1 = 0, l2 = 0, log_mgf = 0;
};
struct ChernoffGrid {
  int half = 0, width_j = 1;
  double mean_R = 0, mean_T = 0, inv_l11 = 0, l21 = 0, inv_l22 = 0, inv_step = 1;
  std::vector<ChernoffPoint> points;
};
}  // namespace detail

// The first cut of a stage, as a fraction of its largest tilted weight, by the precision the tables
// store. Doubles: 2^-90. Extended precision (the max acc. t2 programs, which print E and V to about
// 19 significant digits): 2^-200. The bound on the probability left out holds at either, but a
// moment moves by up to that probability times (spread of the sum)^2 / V, and at 2^-90 or 2^-120
// this reached the last printed digits of V at positions far apart; at 2^-200 it does not.
template <class Store>
constexpr long double DefaultLogStageCut() {
  return (sizeof(Store) > sizeof(double) ? -200 : -90) * 0.693147180559945309417232121458176568L;
}

template <class V>
class Engine {
 public:
  using Real = typename V::Precision::Compute;
  using Store = typename V::Precision::Store;
  using Cell = p_type<Store>;
  using Model = typename V::Model;
  using Guard = typename V::Guard;
  using Pin = typename V::Pin;
  static constexpr bool kLinear = V::Sums::kLinear;
  // The type of the transition probabilities the kept stages are read with (StoredStates). With
  // log sums under a guard that exponentiates in double (GuardDbl) every transition is the
  // exponential of a double, a value a double holds exactly, so it is kept as one (a predecessor
  // takes 24 bytes instead of 32 with an 80-bit Real, and is loaded without the x87's 80-bit
  // moves); a double operand promoted to Real is exact, so every sum the callers form from it in
  // Real is the same, bit for bit. Else (the linear sums' lin * weight * scale, the 80-bit
  // guards) Real.
  using Transition = std::conditional_t<!kLinear && std::is_same_v<typename Guard::Real, double>, double, Real>;
  using View = StateView<Transition>;
  using Report = std::function<void(std::string_view)>;

  // K >= 3 rows; x, y (and n for a binomial model) hold rows 1..K; x[K+1] = x[K] + 1 is set here.
  // The data must have passed CheckPositionCountData. `report` shows the variant's messages
  // (empty: they are dropped). Builds LogFactorialTable and the global bounds lowS0/upS0.
  Engine(int K, const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
         const platform::Vector<std::int32_t>& n, Model model, Guard guard, Pin pin = {},
         Report report = {});

  int K() const { return K_; }
  Sum x(int k) const { return x_[k]; }
  Sum Y(int k) const { return Y_[k]; }
  Sum N(int k) const { return N_[k]; }
  Sum S(int k) const { return S_[k]; }  // S(0) = 0
  Sum lowS0(int k) const { return lowS0_[k]; }
  Sum upS0(int k) const { return upS0_[k]; }
  Sum lowS(int k) const { return lowS_[k]; }  // ranges of the stage tables built last
  Sum upS(int k) const { return upS_[k]; }
  Store LF(Sum m) const { return LF_[static_cast<std::size_t>(m)]; }  // ln m!, m = 0 .. Y[K]
  bool IsBinomial() const { return model_.IsBinomial(); }

  void NextSumRange(int k, Sum s, Sum& lo, Sum& hi) const;
  // Uses lowS[k-1], upS[k-1] of the tables built last.
  void PrevSumRange(int k, Sum s, Sum& lo, Sum& hi) const;

  // Fp over the kept stages (StoreAllStages): the conditional probability that every sum stays
  // inside the boundaries about centres (positions 1..K): S[k] - centre[k] > lower[k] (concave),
  // S[k] - centre[k] < upper[k] (convex), or both (two-sided), compared exactly as integers
  // before rounding (centre indexed 1..K; empty: 0 everywhere); the array a form does not use is
  // not read, and a pinned sum is not bounded. A forward sweep whose two work tables are counted
  // in the memory meter while they live. The caller's p-value is 1 - Fp.
  template <class B>
  Real StoredInsideProbability(InsideForm form, const platform::Vector<B>& lower, const platform::Vector<B>& upper,
                               const std::vector<Sum>& centre, const Progress& progress = {});
  // The same for three boundaries at once (linear sums only), in one forward sweep that carries
  // the three values of each state: each value summed as StoredInsideProbability sums it, and the
  // messages and the progress of the three come in the order of three sweeps.
  struct InsideBand {
    InsideForm form;
    const platform::Vector<long double>* lower;
    const platform::Vector<long double>* upper;
    const std::vector<Sum>* centre;
    Progress progress;
  };
  std::array<Real, 3> StoredInsideProbabilities(const std::array<InsideBand, 3>& bands);

  // Kept stages, for computations that sweep the same lattice several times (forward, backward,
  // forward again): StoreAllStages builds stages 1..K-1 once and keeps their log-probabilities;
  // StoredStates(k, fn) then calls fn(const View&) for every reachable state of stage
  // k >= 2 with its predecessors and transition probabilities, read from the kept tables, in
  // cell order. StoredShape/StoredCells describe a kept stage; StoredEndReached tells whether the
  // end pair is reachable. ReleaseStored frees them (the destructor does too). Before it builds
  // anything StoreAllStages checks that every stage together, and two work tables of
  // `work_bytes_per_cell` per cell of the widest stage, fit under the memory limit.
  // progress.on_stage(0, k) comes before each stage k >= 2. StoredStates with `admit`
  // (admit(s2, t) -> bool) lists only the states it admits, and takes the transitions of no other.
  void StoreAllStages(std::uint64_t work_bytes_per_cell, const Progress& progress = {});
  template <class Fn>
  void StoredStates(int k, Fn&& fn) {
    StoredStates(k, std::forward<Fn>(fn), [](Sum, Sum) { return true; });
  }
  template <class Fn, class Admit>
  void StoredStates(int k, Fn&& fn, Admit&& admit);
  // The backward step of a kept stage k >= 2 (linear sums only): for every cell c of stage k-1
  // and v < kValues, out[kValues c + v] += the sum over the states s of stage k that have c as a
  // predecessor of in[kValues s + v] T(c | s). The same sums as StoredStates' transitions give,
  // each gathered for its cell (no table is written per transition); a state summed by its
  // logarithms adds its terms one by one.
  template <int kValues>
  void StoredBackward(int k, const Real* in, Real* out);
  // The same with what the caller knows of its values: row_bands(s2, bands) -> bool fills, for
  // the row s2 of stage k and each value v, the second sums t_lo[v]..t_hi[v] of the states
  // (s2, t) whose value v is summed; false when no value of the row is. A state outside adds
  // nothing to value v of any cell: the caller knows that its value is 0 there, or does not want
  // value v of the cells that the row's states sum into (the cells (s, s2) of stage k - 1).
  template <int kValues>
  struct BackwardBands {
    std::array<Sum, kValues> t_lo, t_hi;
  };
  template <int kValues, class RowBands>
  void StoredBackward(int k, const Real* in, Real* out, RowBands&& row_bands);
  // The forward step of a kept stage k >= 2 (linear sums only): for every reachable state s of
  // stage k and v < kValues (at most six), out[kValues s + v] = the sum over its predecessors c,
  // in their order, of in[kValues c + v] T(c | s): the sums a sweep of StoredStates forms, without
  // listing the transitions.
  template <int kValues>
  void StoredForward(int k, const Real* in, Real* out);
  // The same with what the caller knows of its values: row_bands(s2, bands) -> bool fills, for
  // the row s2 of stage k and each value v, the first sums s_lo[v]..s_hi[v] of the predecessors
  // (s, s2) whose value v may be nonzero (it is 0 at every other), and the second sums
  // t_lo[v]..t_hi[v] of the states whose value v is wanted; false when none of the row is. Only
  // the wanted values are summed, each over the predecessors that may carry it; every other value
  // of `out` is left as it is (0 in a zeroed table).
  template <int kValues>
  struct ForwardBands {
    std::array<Sum, kValues> s_lo, s_hi, t_lo, t_hi;
  };
  template <int kValues, class RowBands>
  void StoredForward(int k, const Real* in, Real* out, RowBands&& row_bands);
  const StageShape& StoredShape(int k) const { return stored_[static_cast<std::size_t>(k)].shape; }
  std::size_t StoredCells(int k) const { return stored_[static_cast<std::size_t>(k)].cells.size(); }
  const Cell& StoredCell(int k, std::size_t cell) const { return stored_[static_cast<std::size_t>(k)].cells[cell]; }
  bool StoredEndReached() const;
  // The number of cells of the widest kept stage.
  std::size_t WidestStoredStage() const;
  void ReleaseStored();
  // The estimated peak of StoreAllStages (bytes, saturating); throws TablesTooLarge when it
  // passes the limit.
  std::uint64_t CheckStoredTableSizes(std::uint64_t work_bytes_per_cell) const;

  // What the last StoreAllStages kept: its passes (1 when the first cut met the bound, 0 when
  // nothing was dropped), the cells kept and the cells computed, and the bound on the
  // conditional probability of the paths it left out (natural log; -inf when none).
  // With log sums, the first pass also counts the candidates of the states it computed
  // (window_terms), the states it summed and the terms of their sums (summed_cells,
  // summed_terms); the other states and terms it left out.
  struct DropReport {
    int passes = 0;
    std::size_t kept_cells = 0, computed_cells = 0;
    std::size_t window_terms = 0, summed_cells = 0, summed_terms = 0;
    long double log_bound = -std::numeric_limits<long double>::infinity();
  };
  const DropReport& LastDrop() const { return drop_report_; }
  // The first pass's cut of a stage (natural log of the fraction of its largest tilted weight;
  // default 2^-90). A deeper cut keeps more states and leaves a smaller bound.
  void SetStageCut(long double log_fraction) { log_stage_cut_ = log_fraction; }
  // Whether the backward bound takes the joint bound of the remaining total and weighted sum
  // beside the two marginal ones (default: with log sums only, see SuffixBounds).
  void SetJointBound(bool on) { joint_bound_ = on; }
  // With log sums, the first pass leaves out the terms below a stage's cut less ln of its number
  // of terms and this margin (natural log; default 16 ln 2), and counts them in the bound.
  void SetTermMargin(long double log_margin) { log_term_margin_ = log_margin; }

  // The cells of the kept stages whose probability given the end pair (from a backward sweep:
  // CentredMomentsBackward) falls below a share of what the bound leaves: UnlikelyCellsPlan gives
  // the shares (none when nothing was dropped or the bound leaves nothing), DropUnlikely drops the
  // marked cells, adds their probability to the bound, and compacts the stages; the sweeps that
  // follow leave them out, their transition probabilities unchanged.
  UnlikelyCells UnlikelyCellsPlan() const;
  void DropUnlikely(const UnlikelyCells& cells);

  // The tables' memory; works may add their own tables to it.
  MemoryMeter& memory() { return meter_; }
  const MemoryMeter& memory() const { return meter_; }

  // Before it builds a stage, the engine estimates what the stage's tables take (its row
  // bounds, its cells and kWorkBytesPerCell for each cell of the works beside them) and throws
  // TablesTooLarge when that, added to what is live, would pass the limit. The constructor
  // estimates every stage in advance the same way (three stages live at once), so data whose
  // tables cannot fit are refused before any table is built. Default: DefaultTableMemoryLimit().
  static constexpr std::uint64_t kWorkBytesPerCell = 128;
  // What a cell of a stage takes: its log-probability, its relative probability and its scale.
  static constexpr std::uint64_t kCellBytes = sizeof(Cell) + (kLinear ? 2 * sizeof(Real) : 0);
  void SetMemoryLimit(std::uint64_t bytes) { limit_ = bytes; }
  std::uint64_t MemoryLimit() const { return limit_; }
  // The estimated peak of the tables of a run (bytes, saturating); throws TablesTooLarge when
  // it passes the limit.
  std::uint64_t CheckTableSizes() const;

 private:
  // A stage's table. Beside the log-probabilities it holds what the linear sweeps need: `lin`,
  // each cell's probability relative to the largest of its column (the cells that share their
  // second sum), filled when the stage is swept from; `scale`, for each state summed linearly,
  // 1 over that sum, and 0 for a state whose terms lie too far apart for the linear range and
  // are summed by their logarithms; `ref`, for each row s2, the largest log-probability of the
  // column s2 of the previous stage.
  struct Stage {
    StageShape shape;
    std::vector<Cell> cells;
    std::vector<Real> lin, scale, ref;
  };
  // The stage-by-stage recursion that the tests take as their reference (lattice_reference.h)
  // advances stages of its own through Sweep.
  template <class>
  friend class ReferenceRecursion;

  template <class B>
  struct InsideBounds;

  void Release(Stage& st);
  void Adopt(Stage& dst, Stage&& src);
  StageShape MakeShape(int k, const StageShape& previous);
  // Stage k (its shape from the previous stage's, for k >= 2) into st, every cell unreached, in
  // place of what st held.
  void NewStage(Stage& st, int k, const StageShape& previous);
  // One sweep of stage k (tables `prev`, `cur`) over the states that pass the lattice test, each
  // with its predecessors, which lie in one column of `prev` (the cells whose second sum is the
  // state's first). Store: compute each state's log-probability; Advance (the reference
  // recursion's): the same, then on_state(s2, t, cell, m, scale) with the m candidates in preds_
  // (their linear terms, or with scale 0 their log-terms) for Transitions; Read: for the reachable
  // states that `admit(s2, t)` admits, on_state with the m transition probabilities of a kept
  // stage in ReadPredecessors().
  // With linear sums a state is summed linearly (a multiply-add per predecessor, each
  // predecessor's relative probability `lin` times the weight of its count relative to the row's
  // largest) when that sum stays above LinearFloor(), so that no term that matters leaves the
  // range of the exponential; else, and with log sums always, its terms are summed relative to
  // the largest one through the exponential.
  enum class SweepMode { Store, Advance, Read };
  template <SweepMode kMode, class OnState, class Admit = bool (*)(Sum, Sum)>
  void Sweep(int k, Stage& prev, Stage& cur, OnState&& on_state, Admit&& admit = &AdmitAll);
  // The windows of the states of one row (sum s2) of stage k in their column of the previous
  // stage (entries j = 0, 1, .. for the sums s_first + j (x[k+1] - x[k])), by the slope
  // g = (t - s2) / (x[k+2] - x[k+1]) of the state: the entries whose implied count
  // c = g - G + j (G the entry of s2 itself) is in the row's range, j0 = max(0, lo_off - g) ..
  // j1 = min(hi_fix, hi_off - g) (hi_off only when the counts are bounded above).
  struct RowWindows {
    Sum G = 0, lo_off = 0, hi_fix = 0, hi_off = 0;
    bool hi_moves = false;
    bool At(Sum g, Sum& j0, Sum& j1) const {
      j0 = std::max<Sum>(0, lo_off - g);
      j1 = hi_moves ? std::min(hi_fix, hi_off - g) : hi_fix;
      return j0 <= j1;
    }
  };
  RowWindows RowWindowsOf(int k, Sum s2, Sum s_first, Sum phi) const;
  // The first state (s2, t) of row i of stage k's shape sh that passes the lattice test, with its
  // cell and slope g; false when there is none. Every t of a row is s2 modulo the stage's step,
  // x[k+2] - x[k+1], so every later state of the row passes the test too; along the row t grows
  // by that step, the cell by one and g by one.
  bool FirstLatticeState(int k, const StageShape& sh, std::size_t i, Sum& t, std::size_t& cell, Sum& g) const;
  // fn(t, cell, g, j0, j1) for every possible state of row i of stage `cur` whose window (rw, of
  // its row) is not empty, in the order of t.
  template <class Fn>
  void ForRowWindows(int k, const Stage& cur, std::size_t i, const RowWindows& rw, Fn&& fn) const;
  // The values of a row of StoredForward in groups that share their entries ja..jb of the column
  // (those whose first sum may carry the value), and the entries any of them reads.
  template <int kValues>
  struct ForwardGroups {
    struct Group {
      Sum ja, jb;
      std::size_t size;
      std::array<std::size_t, kValues> value;
    };
    std::array<Group, kValues> group;
    std::size_t count = 0;
    Sum gather_lo = 0, gather_hi = -1;
    std::array<int, kValues> of;  // the group of each value (-1: none, the value is not summed)
  };
  template <int kValues>
  static auto GroupsOfRow(const ForwardBands<kValues>& bands, Sum s_first, Sum phi, Sum d1, Sum last_entry)
      -> ForwardGroups<kValues>;
  // The column of the sum s2 for StoredForward: its cells, and for entries j_lo..j_hi their
  // relative probabilities and input values.
  template <int kValues>
  void GatherForwardColumn(int k, const Real* in, Sum s2, Sum s_first, std::size_t entries, Sum j_lo, Sum j_hi);
  // A state's wanted values (bit v of `wanted`) of the groups, from the gathered column (linear
  // sums, its entries jlo..jlast, counts from c0 on) or from the m log-term transitions in preds_.
  template <int kValues>
  void ForwardSums(const ForwardGroups<kValues>& groups, unsigned wanted, Sum jlo, Sum jlast, Sum c0, Real scale,
                   Real* o) const;
  template <int kValues, std::size_t kWanted>
  void ForwardPass(const std::size_t* idx, Sum j0, Sum j1, Sum c, Real scale, Real* o) const;
  // A linearly summed state of StoredForward: its slope g, its window jlo..jlast with the count
  // c0 at jlo, its scale, its values o and the values wanted there.
  struct ForwardState {
    Sum g, jlo, jlast, c0;
    Real scale;
    Real* o;
    unsigned wanted;
  };
  // ForwardPairSums sums the wanted value of a state a and of its neighbour b of the next slope
  // together, when both want the same one value (else it returns false and sums nothing);
  // ForwardPairPass is that pass over value v, with the entries a0..a1 of the first state and
  // b0..b1 of the second (b0 <= a0, b1 <= a1) and the first's count at entry 0 (PairRuns).
  struct PairRuns {
    Sum a0, a1, b0, b1, at_0;
  };
  template <int kValues>
  bool ForwardPairSums(const ForwardGroups<kValues>& groups, const ForwardState& a, const ForwardState& b) const;
  template <int kValues>
  void ForwardPairPass(std::size_t v, const PairRuns& r, const ForwardState& a, const ForwardState& b) const;
  // StoredBackward's states of a row: their windows and inputs (times their scale) in
  // window_states_ and window_inputs_, value v's band from runs.first[v] to runs.end[v] of them.
  // BackwardStates lists the linear states of row i of stage k (summing those by their logarithms
  // into `out` at once) and returns their number; BackwardColumn adds their sums to the cells of
  // the column in column_cells_; BackwardSum is one such sum, of value v over the states u0..u1-1
  // at column entry j: each input times the weight of its count, in the order of the states.
  // by_one: each state's count at an entry is one above that of the state before it.
  template <int kValues>
  struct BackwardRuns {
    std::array<std::size_t, kValues> first, end;
    bool by_one;
  };
  template <int kValues>
  std::size_t BackwardStates(int k, std::size_t i, Sum s_first, Sum phi, const BackwardBands<kValues>& bands,
                             const Real* in, Real* out, BackwardRuns<kValues>& runs);
  template <int kValues>
  void BackwardColumn(int k, std::size_t entries, std::size_t U, const BackwardRuns<kValues>& runs, Real* out) const;
  template <std::size_t kValues>
  Real BackwardSum(std::size_t v, std::size_t u0, std::size_t u1, Sum j) const;
  // The sums of value v at entries j (states a0..a1-1, into hi) and j - 1 (states b0..b1-1, into
  // lo) of a row whose counts step by one, a0 <= b0 and a1 <= b1.
  template <std::size_t kValues>
  void BackwardPairSums(std::size_t v, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, Sum j,
                        Real& hi, Real& lo) const;
  template <int kValues>
  void ForwardLogSums(const ForwardGroups<kValues>& groups, unsigned wanted, std::size_t m, const Real* in,
                      Real* o) const;
  // The cells of stage shape psh (its step x[k+1] - x[k]) of the column of the sum s2: entry j is
  // the cell (s_first + j (x[k+1] - x[k]), s2), -1 where there is none, for j < entries.
  void ColumnCells(int k, const StageShape& psh, Sum s2, Sum s_first, std::size_t entries, std::ptrdiff_t* cells) const;
  // The column of the previous stage that the states of row i (sum s2) of a stage sum from, in
  // column_cells_/column_p_/column_lin_ (GatherColumn), and the window of a state in it
  // (StateWindow): its entries j0..j1 and the count at j0.
  struct Column {
    Sum s2 = 0, s_first = 0, phi = 0;
    std::size_t entries = 0;
    Sum reached_lo = 0, reached_hi = 0;  // the first and last entries that are reached
    RowWindows windows;
    bool logs = false;  // column_p_ holds the log-probabilities of its cells
  };
  struct Window {
    std::size_t j0 = 0, j1 = 0;
    Sum c0 = 0;
    // The number of entries from j0 on whose counts have a weight in a table of `weights` counts
    // (from 0): the later ones have none.
    std::size_t Weighted(std::size_t weights) const {
      if (c0 >= static_cast<Sum>(weights)) return 0;
      return std::min<std::size_t>(j1 - j0 + 1, static_cast<std::size_t>(static_cast<Sum>(weights) - c0));
    }
  };
  // kStorePass: the store pass of linear sums, right after Linearise has marked the impossible
  // cells of `prev` (their lin is -0); the log-probabilities are gathered only for a state
  // summed by its logarithms (GatherColumnLogs).
  template <bool kStorePass = false>
  bool GatherColumn(int k, std::size_t i, const Stage& prev, const StageShape& sh, Column& col);
  void GatherColumnLogs(const Stage& prev, Column& col);
  // The window of the state of slope g; false when no reached entry lies in it.
  bool StateWindow(const Column& col, Sum g, Window& w) const;
  // The states a sweep of stage k visits (those on the lattice with a window in their column that
  // `listed(cell, t)` admits) through fn(i, cell, t), in the sweep's order.
  template <class Listed, class Fn>
  void ForSweptStates(int k, Stage& prev, const StageShape& sh, Column& col, Window& w, Listed&& listed, Fn&& fn);
  template <class Fn>
  void ForWindow(int k, const Column& col, const Window& w, Fn&& fn) const;
  // fn(cell, s, x) for the same candidates, with their log-terms x (column_p_ plus the weight).
  template <class Fn>
  void ForTerms(int k, const Column& col, const Window& w, Fn&& fn) const;
  // A state's candidates with their log-terms (at least `floor`) in preds_; their number, and the
  // largest in top.
  std::size_t LogTerms(int k, const Column& col, const Window& w, Real& top,
                       Real floor = -std::numeric_limits<Real>::infinity());
  // ln of the sum of the m log-terms in preds_ whose largest is top.
  Real LogSumOfTerms(std::size_t m, Real top) const;
  // ln of the sum of a state's log-terms of at least `floor`, whose largest is top, into log_sum;
  // returns their number.
  std::size_t LogSumAbove(int k, const Column& col, const Window& w, Real top, Real floor, Real& log_sum) const;
  // A kept state's transitions into ReadPredecessors() (Read), or a state's log-probability
  // (Store, Advance).
  std::size_t ReadState(int k, const Stage& cur, const Column& col, const Window& w, Sum t, std::size_t cell,
                        Real& scale);
  template <bool kListed>
  std::size_t StoreState(int k, Stage& cur, std::size_t i, const Column& col, const Window& w, std::size_t cell,
                         Real& scale);
  // The store pass of linear sums (Sweep in Store mode): every state of stage k from its linear
  // sum, two neighbours of a row summed together (LinearPairSums), each as StoreState sums it.
  void StoreLinearStates(int k, Stage& prev, Stage& cur);
  // The linear sum of a state's window in the gathered column (LinearSum), and those of two
  // states of one row whose slopes are g and g + 1 (wa, wb) in one run.
  Real LinearSum(const Window& w) const;
  void LinearPairSums(const Window& wa, const Window& wb, Real& sa, Real& sb) const;
  // A state of row i from its linear sum where that stays in range, else from its log-terms
  // (StoreLogSum, which returns their number).
  void StoreLinearSum(int k, const Stage& prev, Stage& cur, std::size_t i, Column& col, const Window& w,
                      std::size_t cell, Real sum);
  std::size_t StoreLogSum(int k, Stage& cur, const Column& col, const Window& w, std::size_t cell);
  // A state's cell from its linear sum where that stays in range (else false, the cell untouched).
  bool StoreLinearCell(Stage& cur, std::size_t i, std::size_t cell, Real sum);
  // The column of the previous stage that row i of kept stage k sums from: returns its number of
  // entries (0: none) and sets its first sum s_first and the row's last predecessor sum phi.
  std::size_t ColumnRange(int k, std::size_t i, Sum& s_first, Sum& phi) const;
  // The transition probabilities, from their log-terms, of the predecessors smin..smax of the
  // state (s2, t) of kept stage k whose log-probability is cp, into preds_; returns how many. For
  // the linear sweeps' states summed by their logarithms, whose store leaves out no term.
  std::size_t LogTransitions(int k, Sum s2, Sum t, Sum smin, Sum smax, Real cp);
  // The order s <= s2 <= t of a transition that the pinned form checks (with its message).
  bool InPinOrder(Sum s, Sum s2, Sum t) const;
  static bool AdmitAll(Sum, Sum) { return true; }
  static bool AdmitAllStates(std::size_t, Sum) { return true; }
  static Real LinearFloor();
  // The relative probabilities `lin` of the cells of `prev`, by the columns of the next stage
  // `cur` (whose `ref` receives the largest log-probability of each column).
  void Linearise(Stage& prev, Stage& cur);
  // The weights of the counts of row k relative to the largest (`weights_`, `weight_top_`).
  void WeightTable(int k);
  // The transition probabilities of the m candidates of a state whose log-probability is cp,
  // in place, from their linear terms times `scale` when it is positive, else from their
  // log-terms; those that are 0 are dropped. Returns how many remain.
  std::size_t Transitions(std::size_t m, Real cp, Sum s2, Sum t, Real scale = 0);
  // The transition probability of a candidate of log-term `term` into a state of log-probability cp.
  Transition TransitionOf(Real term, Real cp) const;
  // Whether a transition is the exponential of its exponent rounded to double while the log-terms
  // are 80-bit (the 80-bit step-A builds), and the transition of such an exponent x.
  static constexpr bool kDoubleExponents =
      std::is_same_v<Transition, double> && !std::is_same_v<Real, double> && std::is_same_v<Guard, GuardDbl>;
  Transition TransitionOfExponent(double x) const;
  // Where the read sweeps list a state's transitions: preds_ itself when they are of its type,
  // else read_preds_ (GatherColumn sizes both to the column).
  Predecessor<Transition>* ReadPredecessors() {
    if constexpr (std::is_same_v<Transition, Real>) {
      return preds_.data();
    } else {
      return read_preds_.data();
    }
  }
  std::size_t StageBytes(const Stage& st) const;

  // The log-probabilities of the first stage st (made by NewStage): the weights of the counts of
  // rows 1 and 2 that each cell implies; on_state(s, t, cell) follows each cell on the lattice.
  template <class OnState>
  void FillFirstStage(Stage& st, FirstStageForm form, OnState&& on_state);
  // fn(s, t, cell, y1, y2) for every cell of the first stage `sh` on the lattice, with the
  // counts of rows 1 and 2 it implies; a negative count is reported with the form's message.
  template <class Fn>
  void FirstStageScan(const StageShape& sh, FirstStageForm form, Fn&& fn);
  bool Weight(int k, Sum y, Real& w) const;
  // The bounds of the sums are quotients of integers, taken exactly (a quotient in floating
  // point can round across an integer once the products pass the precision's integers).
  Sum Ceil(Sum num, Sum den) const;   // ceil(num / den), den > 0
  Sum Floor(Sum num, Sum den) const;  // floor(num / den), den > 0
  void CheckPin(Sum& low, Sum& up, std::string_view label);
  void CheckBytes(std::uint64_t rows, std::uint64_t cells) const;
  template <class OnRows, class OnStage>
  void WalkStageSizes(OnRows&& on_rows, OnStage&& on_stage) const;
  std::uint64_t LogTableBytes() const;

  // Dropping of improbable states (lattice/dropping.h).
  struct DropPlan;
  void FitTilt();
  // Y[k+1] of a state (s, t) of stage k.
  Sum TotalOf(int k, Sum s, Sum t) const;
  struct LiftParts;
  LiftParts LiftPartsOf(int k) const;
  std::vector<LiftParts> lift_parts_;  // by stage, formed with the bounds (SuffixBounds)
  void CountWindows(Real log_tail);
  void ResetCountWindows();
  bool StoreKept(DropPlan& plan, const Progress& progress);
  // Stage k of the first pass with log sums: the states that Prune would drop are not summed and
  // the terms below the stage's floor are left out, both added to the plan's probability lost.
  void StoreLogStage(int k, Stage& prev, Stage& cur, DropPlan& plan);
  struct StateLeads;
  // The largest log-term, the candidates and the bound of every state of stage k (shape sh).
  void LeadsOfStage(int k, Stage& prev, const StageShape& sh, StateLeads& leads);
  // The tilt plus LogReachBound of a state: its tilted forward weight times the bound on its
  // backward weight is its stored log-probability plus this.
  Real StateLift(int k, Sum s2, Sum t) const;
  // The least log-term that a state (s2, t) of kept stage k was summed from: the terms below
  // it were left out by StoreLogStage (-inf where none were).
  Real TermFloor(int k, Sum s2, Sum t) const;
  // TermFloor of a kept state as its cell gives it: a log-term below lo lies below the floor, one
  // of at least hi does not, and only one in between needs TermFloor itself (lo = hi where the
  // cell gives the floor exactly, -inf where it needs none).
  struct FloorBand {
    Real lo, hi;
  };
  FloorBand TermFloorBand(int k, Sum s2, Sum t, const Cell& cc) const;
  void StoreEvery(std::uint64_t work_bytes_per_cell, const Progress& progress);
  void Prune(Stage& st, int k, DropPlan& plan);
  void Compact(Stage& st, bool keep_linear = false);
  void DropUnreached(int k);
  void KeptSlopes(int k, const StageShape& previous, const StageShape& sh, std::vector<Sum>& lo,
                  std::vector<Sum>& hi) const;
  void NarrowToKeptSlopes(int k, Sum s2, Sum ylo, Sum yhi, Sum& lo, Sum& hi) const;
  Sum CountFloor(int k) const { return cmin_.empty() ? 0 : cmin_[static_cast<std::size_t>(k)]; }
  bool CountCapped(int k) const { return !cmax_.empty() && cmax_[static_cast<std::size_t>(k)] < detail_kNoCap; }
  Sum CountCap(int k) const { return cmax_[static_cast<std::size_t>(k)]; }
  static constexpr Sum detail_kNoCap = std::numeric_limits<Sum>::max();

  std::vector<Real> beta_;   // the tilt: coefficients of Y, X = sum x y and U (the pinned sum)
  std::vector<Real> cumA_;   // sum over rows j <= k of their log normalisers
  std::vector<Real> eta_;    // natural parameter of each row
  std::vector<Sum> cmin_, cmax_;     // counts of each row that transitions take (empty: all)
  std::vector<Real> log_tail_;      // ln of the tilted probability of the counts outside them
  // By stage: the tilted weight (ln) below which a term was left out of a state's sum (-inf: none
  // was), and ln m for a state of m candidates.
  std::vector<Real> term_floor_, log_count_;
  // Bounds on the probability that the rows from r on lead to the end pair (lattice/dropping.h),
  // natural logs: suffix_log_total_[r][R] bounds ln P(y_r + ... + y_K = R) and
  // suffix_log_moment_[r][T] bounds ln P(sum_{j >= r} (x_K - x_j) y_j = T) (empty: not formed);
  // suffix_joint_[r] holds the Chernoff bounds of the joint probability of both (no points: none).
  std::vector<std::vector<double>> suffix_log_total_, suffix_log_moment_;
  std::vector<detail::ChernoffGrid> suffix_joint_;
  void SuffixBounds();
  void MarginalBounds();
  void JointBounds();
  double LogJointBound(std::size_t r, Sum R, Sum T) const;
  Real LogReachBound(int k, Sum s, Sum t) const;
  const std::vector<Cell>* kept_prev_ = nullptr;  // MakeShape: the kept cells of the stage before
  DropReport drop_report_;
  long double log_stage_cut_ = DefaultLogStageCut<typename V::Precision::Store>();
  long double log_term_margin_ = 16 * 0.693147180559945309417232121458176568L;
  bool joint_bound_ = !kLinear;

  int K_;
  Model model_;
  Guard guard_;
  Pin pin_;
  Report report_;
  std::vector<Sum> x_, n_, Y_, N_, S_, lowS0_, upS0_, lowS_, upS_;
  std::vector<Sum> row_step_;  // of each stage
  std::vector<Store> LF_;
  // Binomial: per row k, RL_[k][y] = ln(n[k]! / (n[k] - y)!) for y = 0 .. min(n[k], Y[K]).
  std::vector<std::vector<Store>> RL_;
  std::vector<Stage> stored_;  // StoreAllStages: stages 1..K-1
  std::vector<Predecessor<Real>> preds_;
  std::vector<Predecessor<Transition>> read_preds_;  // unused when Transition is Real
  std::vector<Real> weights_, log_weights_;
  std::vector<std::ptrdiff_t> column_cells_;  // Sweep: the column of the row being swept
  // StoredBackward: the linear states of the row being summed, their windows of the column and
  // their inputs times their scale.
  struct WindowState {
    std::size_t j0, j1;
    Sum count_at_0;  // the implied count at column entry 0 (that at entry j is this plus j)
  };
  std::vector<WindowState> window_states_;
  std::vector<Real> window_inputs_;
  // The column's log-probabilities as the stage stores them (a Store promoted to Real is exact,
  // so a log-term p + weight is the same as from a Real copy), and their relative probabilities.
  std::vector<Store> column_p_;
  std::vector<Real> column_lin_;
  std::vector<Real> column_values_;  // StoredForward: the input values of the column, entry by entry
  std::vector<Real> prune_tilted_;  // Prune: the tilted weights of a stage's cells
  std::vector<std::size_t> column_before_;  // DropUnreached: possible entries of the column before each
  Real weight_top_ = 0;
  MemoryMeter meter_;
  std::uint64_t limit_ = DefaultTableMemoryLimit();
};

}  // namespace console::lattice

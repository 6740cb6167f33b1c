// Exact conditional distributions of counts at ordered positions, given the total count and the
// position-weighted sum, on the lattice of the second cumulative sums
//   S[k] = S[k-1] + (x[k+1] - x[k]) * Y[k],   S[0] = 0,   Y[k] = y[1] + ... + y[k].
// Stage k (k = 1 .. K-1) holds the states (s, t) = (S[k], S[k+1]); stage K-1 is the end pair.
//
// One engine serves every program that needs it; what differs between them is chosen by policy
// types gathered in a Variant: the model (binomial or Poisson, or chosen at run time), the
// precision (what is stored and what is computed in), the guarded exponential, the lattice test
// of a step, the count test of a predecessor, the pinned sum, the first-stage messages and how a
// state's terms are summed (LinearSums, LogSums).
//
// Stage tables are jagged: row s holds exactly the lattice points of the next range of s, so a
// table holds the cells of its stage and nothing more; tables that would not fit into memory are
// refused before they are built (TablesTooLarge). The programs build every stage once and keep
// it (StoreAllStages), then sweep the kept stages forward and backward: the centred moments of
// every sum (CentredMomentsBackward) and the inside probabilities (StoredInsideProbability).
//
// With LinearSums a sweep sums a state's terms linearly where that sum stays in the exponential's
// range, else (and always with LogSums) relative to their largest one (log-sum-exp), so no term
// can over- or underflow there; the transition probabilities of a state summed so go through the
// variant's guarded exponential and are counted when they leave its range. Backward sweeps with
// linear sums gather each cell's share from the states of its column (StoredBackward).
//
// The tests' reference is the stage-by-stage recursion in lattice_reference.h (built into the
// tests and benchmarks only): one forward pass per target sum for the moments, and the inside
// probability carried along stages advanced one at a time.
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

#include "console/common/frame.h"
#include "console/common/lattice/tilt.h"
#include "platform/fortran_array.h"

namespace console::lattice {

using Sum = std::int64_t;

// Whether Engine::StoreAllStages keeps only the probable states (true, the default) or every
// reachable one. The programs never change it; the tests compare both ways.
bool& DroppingOfImprobableStates();

// Positions shifted and divided by the gcd g of the gaps: the test is the same, and the sums
// S[1..K-1] of the reduced positions are those of the data divided by g (S[K] differs, as
// x[K+1] = x[K] + 1 in both). The first position becomes 0, or the smallest 32-bit integer when
// the reduced positions would reach beyond the largest one ((x[K] - x[1]) / g >= 2^31, so that
// x[1] < 0 <= x[K]). The positions must increase strictly (CheckPositionCountData).
struct Reduction {
  platform::Vector<std::int32_t> x;  // rows 1..K, one spare cell
  std::int64_t g = 1;
};
Reduction ReducePositions(const platform::Vector<std::int32_t>& x, int K);

// ---------------------------------------------------------------- shared cell types

template <class Real>
struct p_type {
  Real p = 0;             // ln of the unnormalised probability of reaching the state
  bool possible = false;  // at least one path reaches the state
};

// ---------------------------------------------------------------- standardised sums

// The distribution of one sum S[j] given the end pair, taken about its observed value c (a value
// the sum takes): d = E[S[j]] - c, v = Var S[j], and spread, the largest |s - c| over the values s
// the sum takes. Everything the tests compare is formed from these centred quantities, so it does
// not change when the sums are shifted by a constant (a far first position adds its gap times the
// forced first count to every sum) and its rounding is that of the spread, not of the sums' size.
template <class Real>
struct CentredSum {
  Real d = 0;
  Real v = 0;
  Real spread = 0;
  bool Free() const { return v > 0; }
  // The standardised value (d - (s - c)) / sqrt(v) of the centred sum i = s - c.
  Real Z(Real i) const { return (d - i) / std::sqrt(v); }
  // The size, in units of the statistic, of the quantities a statistic here is formed from: the
  // rounding of the statistic is about the tie tolerance times this (0 where v is not positive).
  Real Scale() const { return Free() ? spread / std::sqrt(v) : Real(0); }
};

// The relative rounding allowed where a tie is decided, by the precision the lattice stores its
// probabilities in: the moments carry that precision's rounding, some million units of it at most.
template <class Store>
constexpr long double TieTolerance() {
  return sizeof(Store) > sizeof(double) ? 1e-12L : 1e-9L;
}

// The tie rule: a statistic `t` (formed at a position of scale `t_scale`) is greater than the
// maximum `best` (of scale `best_scale`) only when it exceeds it by more than their rounding, so
// that of values equal in exact arithmetic the first keeps the maximum.
template <class Real>
bool ExceedsBeyondRounding(Real t, Real t_scale, Real best, Real best_scale, Real tolerance) {
  return t > best + tolerance * (t_scale + best_scale);
}

// The boundary that a maximum zm (reached at a position of scale `max_scale`) sets at a free
// position, about its observed sum: a sum stays inside when its centred value i = s - c satisfies
// lower < i (concave, and the low side of two-sided) or i < upper (convex, and the high side), with
// lower = d - zm sqrt(v) + slack and upper = d + zm sqrt(v) - slack. The slack is `margin` plus the
// rounding of d and of zm sqrt(v), so that a sum whose statistic equals the maximum in exact
// arithmetic reaches the boundary wherever it lies.
template <class Real>
struct CentredBounds {
  Real lower = 0, upper = 0;
};
template <class Real>
CentredBounds<Real> BoundaryAbout(const CentredSum<Real>& m, Real zm, Real max_scale, Real margin, Real tolerance) {
  const Real root = std::sqrt(m.v);
  const Real reach = zm * root;
  const Real slack = margin + tolerance * (m.spread + (std::fabs(zm) + max_scale) * root);
  return {m.d - reach + slack, m.d + reach - slack};
}

// ---------------------------------------------------------------- lattice and count tests

inline bool IsOnLattice(Sum a, Sum b, Sum c, Sum d) { return (d - c) % (b - a) == 0; }
inline bool IsOnLatticeNonDecreasing(Sum a, Sum b, Sum c, Sum d) {
  return d >= c && (d - c) % (b - a) == 0;
}
// The count of the row at xb implied by three consecutive sums s, s2, t at xa, xb, xc
// (the change of slope); meaningful when both steps are on the lattice.
inline Sum ImpliedCount(Sum xa, Sum xb, Sum xc, Sum t, Sum s2, Sum s) {
  return (t - s2) / (xc - xb) - (s2 - s) / (xb - xa);
}
inline bool SecondDifferenceInRange(Sum xa, Sum xb, Sum xc, Sum n, Sum t, Sum s2, Sum s) {
  if (!IsOnLattice(xa, xb, s, s2) || !IsOnLattice(xb, xc, s2, t)) return false;
  const Sum c = ImpliedCount(xa, xb, xc, t, s2, s);
  return c >= 0 && c <= n;
}
inline bool SecondDifferenceNonNegative(Sum xa, Sum xb, Sum xc, Sum t, Sum s2, Sum s) {
  if (!IsOnLattice(xa, xb, s, s2) || !IsOnLattice(xb, xc, s2, t)) return false;
  return ImpliedCount(xa, xb, xc, t, s2, s) >= 0;
}
inline bool SecondDifferenceInModelRange(Sum xa, Sum xb, Sum xc, Sum n, Sum t, Sum s2, Sum s,
                                         bool binomial) {
  if (!IsOnLatticeNonDecreasing(xa, xb, s, s2) || !IsOnLatticeNonDecreasing(xb, xc, s2, t)) return false;
  const Sum c = ImpliedCount(xa, xb, xc, t, s2, s);
  return c >= 0 && (!binomial || c <= n);
}

// ---------------------------------------------------------------- policies

// Model.
struct Binomial {
  static constexpr bool IsBinomial() { return true; }
};
struct Poisson {
  static constexpr bool IsBinomial() { return false; }
};
struct ModelFlag {  // chosen at run time (true: binomial)
  bool binomial = false;
  bool IsBinomial() const { return binomial; }
};

// Precision: the type the tables store and the type every intermediate is computed in.
struct DoublePrecision {  // everything in double (64-bit builds)
  using Store = double;
  using Compute = double;
};
struct DoubleStoredExtendedPrecision {  // stored as double, evaluated in 80-bit (32-bit builds)
  using Store = double;
  using Compute = long double;
};
struct ExtendedPrecision {
  using Store = long double;
  using Compute = long double;
};

// Guarded exponentials, bound to the program's counter and channels.
// `Real` is the precision the guarded exponential computes in; the relative terms of an
// advance are exponentiated in the same precision.
struct GuardDbl {
  using Real = double;
  std::int32_t* counter;
  Console* console;
  long double operator()(long double x) const {
    return ExpGuardedDbl(static_cast<double>(x), *counter, *console);
  }
  // A transition probability is at most 1 (its exponent is not positive but for rounding); one
  // below the range of a double is 0, as in exact arithmetic to the precision of a double. A
  // substitute of 1e-10 would make probabilities above 1, and such a transition is no range event.
  long double Transition(long double x) const { return std::exp(static_cast<double>(x)); }
};
struct GuardExt {
  using Real = long double;
  std::int32_t* counter;
  Console* console;
  ResultsFile* file;
  long double operator()(long double x) const { return ExpGuardedExt(x, *counter, *console, *file); }
  // A transition probability below the guard's lower threshold is 0, as in exact arithmetic to
  // this precision, and no range event; above the upper threshold the guard still reports.
  long double Transition(long double x) const { return x < -11355.0L ? 0.0L : (*this)(x); }
};
struct GuardFpe {
  using Real = long double;
  std::int32_t* counter;
  Console* console;
  ResultsFile* file;
  long double operator()(long double x) const { return ExpGuardedFpe(x, *counter, *console, *file); }
  // As GuardExt::Transition, below this guard's lower threshold.
  long double Transition(long double x) const { return x < -11397.0L ? 0.0L : (*this)(x); }
};

// Lattice test of one step (a, b: positions; c, d: the sums there).
struct PlainLattice {
  static constexpr bool kNonDecreasing = false;
  static bool Test(Sum a, Sum b, Sum c, Sum d) { return IsOnLattice(a, b, c, d); }
};
struct NonDecreasingLattice {
  static constexpr bool kNonDecreasing = true;
  static bool Test(Sum a, Sum b, Sum c, Sum d) { return IsOnLatticeNonDecreasing(a, b, c, d); }
};

// Count test of a predecessor s of the state (s2, t); BoundedByTrials tells whether it bounds
// the implied count by the row's trials.
struct CountInRange {
  template <class M>
  static bool Test(const M&, Sum xa, Sum xb, Sum xc, Sum n, Sum t, Sum s2, Sum s) {
    return SecondDifferenceInRange(xa, xb, xc, n, t, s2, s);
  }
  template <class M>
  static bool BoundedByTrials(const M&) { return true; }
};
struct CountNonNegative {
  template <class M>
  static bool Test(const M&, Sum xa, Sum xb, Sum xc, Sum, Sum t, Sum s2, Sum s) {
    return SecondDifferenceNonNegative(xa, xb, xc, t, s2, s);
  }
  template <class M>
  static bool BoundedByTrials(const M&) { return false; }
};
struct CountInModelRange {
  template <class M>
  static bool Test(const M& m, Sum xa, Sum xb, Sum xc, Sum n, Sum t, Sum s2, Sum s) {
    return SecondDifferenceInModelRange(xa, xb, xc, n, t, s2, s, m.IsBinomial());
  }
  template <class M>
  static bool BoundedByTrials(const M& m) { return m.IsBinomial(); }
};

// The pinned sum S[P] = SKK0 of the confidence-set programs (P = 0: nothing pinned). Their form
// also checks the order s <= s2 <= t of every transition, reports pins outside a computed range,
// and waives the boundary conditions on S[P].
struct NoPin {
  static constexpr bool kPinForm = false;
  int P() const { return 0; }
  Sum SKK0() const { return 0; }
};
struct FennickPin {
  static constexpr bool kPinForm = true;
  int p = 0;
  Sum skk0 = 0;
  int P() const { return p; }
  Sum SKK0() const { return skk0; }
};

enum class FirstStageForm { Plain, Concave, Convex, TwoSided };
enum class InsideForm { Concave, Convex, TwoSided };
inline FirstStageForm FirstStageFormOf(InsideForm form) {
  return form == InsideForm::Concave  ? FirstStageForm::Concave
         : form == InsideForm::Convex ? FirstStageForm::Convex
                                      : FirstStageForm::TwoSided;
}

// Whether the sum v at position pos is inside the boundaries of the form: v - centre[pos]
// (centre empty: v itself, taken exactly as an integer before it is rounded) lies above lower(pos)
// (concave, and two-sided) and below upper(pos) (convex, and two-sided).
template <class B>
bool InsideAbout(InsideForm form, const platform::Vector<B>& lower, const platform::Vector<B>& upper,
                 const std::vector<Sum>& centre, int pos, Sum v) {
  const long double s = static_cast<long double>(centre.empty() ? v : v - centre[static_cast<std::size_t>(pos)]);
  switch (form) {
    case InsideForm::Concave: return s > static_cast<long double>(lower(pos));
    case InsideForm::Convex: return s < static_cast<long double>(upper(pos));
    case InsideForm::TwoSided:
      return s > static_cast<long double>(lower(pos)) && s < static_cast<long double>(upper(pos));
  }
  return false;
}

// Messages for a first-stage state with a negative implied count (empty: none).
struct NoMessages {
  static std::string_view NegativeCount(FirstStageForm) { return {}; }
};
struct PlainMessages {
  static std::string_view NegativeCount(FirstStageForm) { return "Negative y1/y2?"; }
};
struct FormMessages {
  static std::string_view NegativeCount(FirstStageForm form) {
    switch (form) {
      case FirstStageForm::Plain: return "Negative y1/y2 (C1)?";
      case FirstStageForm::Concave: return "Negative y1/y2 (concave)?";
      case FirstStageForm::Convex: return "Negative y1/y2 (convex)?";
      case FirstStageForm::TwoSided: return "Negative y1/y2 (C1B)?";
    }
    return {};
  }
};

// How a state's probability is summed from its predecessors'. LogSums: relative to the largest
// term, through the exponential of every term (the step-A programs, whose hand-over file carries
// their results to 15 digits, keep the rounding of this order). LinearSums: each predecessor's
// probability relative to the largest of its column times the count's weight relative to the
// row's largest, a multiply-add per predecessor, where the sum stays inside the range of the
// exponential; the states whose sums do not are summed as LogSums does.
struct LogSums {
  static constexpr bool kLinear = false;
};
struct LinearSums {
  static constexpr bool kLinear = true;
};

template <class ModelT, class PrecisionT, class GuardT, class LatticeT, class CountT, class PinT,
          class MessagesT, class SumsT = LogSums>
struct Variant {
  using Model = ModelT;
  using Precision = PrecisionT;
  using Guard = GuardT;
  using LatticeTest = LatticeT;
  using CountTest = CountT;
  using Pin = PinT;
  using Messages = MessagesT;
  using Sums = SumsT;
};

// The programs' variants. Step A: binomial or Poisson, stored as double; the precision is
// DoubleStoredExtendedPrecision in the 32-bit builds and DoublePrecision in the 64-bit builds.
template <class Precision = DoubleStoredExtendedPrecision>
using StepABinomialVariant =
    Variant<Binomial, Precision, GuardDbl, PlainLattice, CountInRange, NoPin, PlainMessages>;
template <class Precision = DoubleStoredExtendedPrecision>
using StepAPoissonVariant =
    Variant<Poisson, Precision, GuardDbl, PlainLattice, CountNonNegative, NoPin, NoMessages>;
// Max acc. t2 p-values.
using MaxAccT2BinomialVariant =
    Variant<Binomial, ExtendedPrecision, GuardFpe, PlainLattice, CountInRange, NoPin, PlainMessages, LinearSums>;
using MaxAccT2PoissonVariant =
    Variant<Poisson, ExtendedPrecision, GuardFpe, PlainLattice, CountNonNegative, NoPin, NoMessages, LinearSums>;
// Max acc. t2 confidence set (model chosen at run time, one sum pinned).
using ConfidenceSetVariant = Variant<ModelFlag, ExtendedPrecision, GuardExt, NonDecreasingLattice,
                                     CountInModelRange, FennickPin, FormMessages, LinearSums>;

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
// for every listed predecessor).
template <class Real>
struct Predecessor {
  std::size_t cell;
  Sum s;
  Real T;
};

// A reachable state (s2, t) of stage k with its cell in the current stage and its predecessors.
template <class Real>
struct StateView {
  int k;
  Sum s2, t;
  std::size_t cell;
  std::span<const Predecessor<Real>> preds;
};

struct Progress {
  std::function<void(int j, int k)> on_stage;  // before stage k of a sweep (j is 0)
};

// ---------------------------------------------------------------- the engine

template <class V>
class ReferenceRecursion;  // lattice_reference.h, for the tests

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

  // Kept stages, for computations that sweep the same lattice several times (forward, backward,
  // forward again): StoreAllStages builds stages 1..K-1 once and keeps their log-probabilities;
  // StoredStates(k, fn) then calls fn(const StateView<Real>&) for every reachable state of stage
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
  // The forward step of a kept stage k >= 2 (linear sums only): for every reachable state s of
  // stage k and v < kValues (at most six), out[kValues s + v] = the sum over its predecessors c,
  // in their order, of in[kValues c + v] T(c | s): the sums a sweep of StoredStates forms, without
  // listing the transitions.
  template <int kValues>
  void StoredForward(int k, const Real* in, Real* out);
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
  struct DropReport {
    int passes = 0;
    std::size_t kept_cells = 0, computed_cells = 0;
    long double log_bound = -std::numeric_limits<long double>::infinity();
  };
  const DropReport& LastDrop() const { return drop_report_; }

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
  // stage in preds_.
  // With linear sums a state is summed linearly (a multiply-add per predecessor, each
  // predecessor's relative probability `lin` times the weight of its count relative to the row's
  // largest) when that sum stays above LinearFloor(), so that no term that matters leaves the
  // range of the exponential; else, and with log sums always, its terms are summed relative to
  // the largest one through the exponential.
  enum class SweepMode { Store, Advance, Read };
  template <SweepMode kMode, class OnState, class Admit = bool (*)(Sum, Sum)>
  void Sweep(int k, Stage& prev, Stage& cur, OnState&& on_state, Admit&& admit = &AdmitAll);
  // The column of the previous stage that row i of kept stage k sums from: returns its number of
  // entries (0: none) and sets its first sum s_first and the row's last predecessor sum phi.
  std::size_t ColumnRange(int k, std::size_t i, Sum& s_first, Sum& phi) const;
  // The predecessors smin..smax (step d1) of the state (s2, t) of stage k in that column whose
  // implied counts are in range; false when there is none.
  bool WindowOf(int k, Sum s2, Sum t, Sum s_first, Sum phi, Sum& smin, Sum& smax) const;
  // The transition probabilities, from their log-terms, of the predecessors smin..smax of the
  // state (s2, t) of kept stage k whose log-probability is cp, into preds_; returns how many.
  std::size_t LogTransitions(int k, Sum s2, Sum t, Sum smin, Sum smax, Real cp);
  // The order s <= s2 <= t of a transition that the pinned form checks (with its message).
  bool InPinOrder(Sum s, Sum s2, Sum t) const;
  static bool AdmitAll(Sum, Sum) { return true; }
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
  Real TiltOf(int k, Sum s, Sum t) const;
  void CountWindows(Real log_tail);
  void ResetCountWindows();
  bool StoreKept(DropPlan& plan, const Progress& progress);
  void StoreEvery(std::uint64_t work_bytes_per_cell, const Progress& progress);
  void Prune(Stage& st, int k, DropPlan& plan);
  void Compact(Stage& st);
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
  // Bounds on the probability that the rows from r on lead to the end pair (lattice/dropping.h):
  // suffix_total_[r][R] bounds P(y_r + ... + y_K = R), suffix_moment_[r][T] bounds
  // P(sum_{j >= r} (x_K - x_j) y_j = T) (empty: not formed), each plus suffix_slack_[r].
  std::vector<std::vector<double>> suffix_total_, suffix_moment_;
  std::vector<double> suffix_slack_;
  void SuffixBounds();
  Real LogReachBound(int k, Sum s, Sum t) const;
  const std::vector<Cell>* kept_prev_ = nullptr;  // MakeShape: the kept cells of the stage before
  DropReport drop_report_;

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
  std::vector<Real> column_p_, column_lin_;
  Real weight_top_ = 0;
  MemoryMeter meter_;
  std::uint64_t limit_ = DefaultTableMemoryLimit();
};

// ---------------------------------------------------------------- centred moments of every sum

// The conditional distribution of every free sum given the end pair, from the kept stages
// (Engine::StoreAllStages): a backward sweep gives the probability pi of every cell of stage t
// given the end pair (t = K-2 down to 1, the probability of a cell being the sum over its
// successors of their probability times the transition probability); the distribution of S[t]
// is that of the first sum of those cells. Its moments are taken about the observed S[t], a value
// the sum takes, so that a mean is never the sum of a large value and a small one and a variance
// never the difference of two large numbers; a sum that takes one value has v = 0 exactly.
// on_target(t) comes before position t, on_position(t, shape, pi, centred) after its moments
// (pi indexed by the cells of `shape`). The two probability tables are counted in the engine's
// memory meter while they live. With linear sums each cell gathers its successors' shares
// (Engine::StoredBackward); else each state adds its share to its predecessors. Returns false when the end pair is not reached.
// Normalisation::Sum divides the moments by the sum of the probabilities of the stage (1 up to
// the rounding) and forms pi (e^2); Normalisation::None takes them as they are and forms
// (pi e) e: the max acc. t2 programs and step A have always rounded so, and their printed
// numbers stay as they were.
enum class Normalisation { Sum, None };
template <Normalisation kNorm, class Engine, class OnTarget, class OnPosition>
bool CentredMomentsBackward(Engine& engine, OnTarget&& on_target, OnPosition&& on_position) {
  using Real = typename Engine::Real;
  MemoryMeter& meter = engine.memory();
  std::vector<Real> next, cur;
  const std::size_t widest = engine.WidestStoredStage();
  auto keep = [&meter, widest](std::vector<Real>& v, std::size_t cells) { ZeroTable(meter, v, cells, widest); };
  const bool reached = engine.StoredEndReached();
  keep(next, 1);
  next[0] = reached ? Real(1) : Real(0);
  for (int k = engine.K() - 1; k >= 2; --k) {
    const int t = k - 1;
    on_target(t);
    keep(cur, engine.StoredCells(t));
    if constexpr (Engine::kLinear) {
      engine.template StoredBackward<1>(k, next.data(), cur.data());
    } else {
      engine.StoredStates(k, [&](const StateView<Real>& st) {
        const Real p = next[st.cell];
        if (p == 0) return;
        for (const auto& pr : st.preds) cur[pr.cell] += p * pr.T;
      });
    }
    const Real centre = static_cast<Real>(engine.S(t));
    const StageShape& shape = engine.StoredShape(t);
    CentredSum<Real> m;
    Real w = 0;
    shape.ForEachCell([&](Sum s, Sum, std::size_t c) {
      w += cur[c];
      m.d += cur[c] * (static_cast<Real>(s) - centre);
      if (cur[c] > 0) m.spread = std::max(m.spread, std::fabs(static_cast<Real>(s) - centre));
    });
    if constexpr (kNorm == Normalisation::Sum) {
      if (w > 0) {
        m.d /= w;
        shape.ForEachCell([&](Sum s, Sum, std::size_t c) {
          const Real e = (static_cast<Real>(s) - centre) - m.d;
          m.v += cur[c] * (e * e);
        });
        m.v /= w;
      }
    } else {
      shape.ForEachCell([&](Sum s, Sum, std::size_t c) {
        const Real e = (static_cast<Real>(s) - centre) - m.d;
        m.v += cur[c] * e * e;
      });
    }
    on_position(t, shape, static_cast<const std::vector<Real>&>(cur), static_cast<const CentredSum<Real>&>(m));
    next.swap(cur);
  }
  meter.Remove((next.capacity() + cur.capacity()) * sizeof(Real));
  return reached;
}

}  // namespace console::lattice

#include "console/common/lattice_impl.h"

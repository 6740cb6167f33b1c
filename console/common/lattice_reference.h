// The tests' reference for the lattice engine (lattice.h): the stage-by-stage recursion that the
// programs ran before the kept-stage sweeps, built into the tests and benchmarks only (target
// console_lattice_reference), never into a program.
//
// It holds a previous and a current stage and advances them one at a time with the engine's own
// sweep, so its stages, log-probabilities and transition probabilities are the engine's; what it
// gives again by another route is what the programs compute from the kept stages:
//   - RunTargets runs one forward pass per target j (stages j+1 .. K-1, from the seeding stage
//     j+1 kept in the pass before), with the caller's per-state work; ConditionalMoments carries
//     the first and second moment of S[j] so, in about K^2/2 stage advances. The reference for
//     the forward-backward moments (CentredMomentsBackward).
//   - InsideProbability carries the inside values beside the stages as they are advanced. The
//     reference for Engine::StoredInsideProbability.
//   - InitFirstStage, AdvanceStage and ShiftStage step the stages by hand; TransitionProb is the
//     transition probability of one predecessor, formed from its two cells.
//   - CellByCellBackward and StateByStateForward form the linear gathers of a kept stage
//     (Engine::StoredBackward, Engine::StoredForward) one cell and one value at a time, each sum
//     over every state or predecessor that takes part in it, in their order: the reference for
//     the engine's gathers, which share loads between sums, bit for bit. SetPossible marks a
//     kept cell unreached, as the dropping does.
// A ReferenceRecursion counts its stages in the engine's memory meter and releases them when it
// ends; it works on one engine, which it must not outlive.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "console/common/lattice.h"

namespace console::lattice {

template <class Real>
struct moment_type {
  Real m1 = 0;
  Real m2 = 0;
};

namespace detail {
// Whether a work wants the reachable states with their predecessors (default: yes).
template <class W>
constexpr bool WantsStates() {
  if constexpr (requires { W::kWantsStates; }) {
    return W::kWantsStates;
  } else {
    return true;
  }
}
// Whether a work wants the transition probabilities of the state (s2, t) of stage k (default:
// of every reachable state). The inside work takes those of inside states only: an outside
// state's value is 0 without them, so their range events are neither shown nor counted.
template <class W>
bool Admits(const W& w, int k, Sum s2, Sum t) {
  if constexpr (requires { w.Admits(k, s2, t); }) {
    return w.Admits(k, s2, t);
  } else {
    return true;
  }
}
}  // namespace detail

// Work done on every reachable state of the passes of RunTargets (duck-typed):
//   void BeginTarget(int j);                          before the pass for target j (stages j+1..K-1)
//   void BeginStage(int j, int k, std::size_t cells); the current work table: `cells` zero cells
//   void State(int j, int k, const View&);            fill the current cell of one reachable state
//                                                     (unreachable cells stay zero)
//   void EndStage(int j, int k);                      k < K-1: the current table becomes the previous
//   void EndTarget(int j, bool reached);              after stage K-1; its only cell (index 0)
//                                                     holds the end state when `reached`
template <class V>
class ReferenceRecursion {
 public:
  using EngineType = Engine<V>;
  using Real = typename EngineType::Real;
  using Store = typename EngineType::Store;
  using Cell = typename EngineType::Cell;
  using Transition = typename EngineType::Transition;
  using View = typename EngineType::View;

  explicit ReferenceRecursion(EngineType& engine) : e_(engine) {}
  ~ReferenceRecursion() {
    e_.Release(prev_);
    e_.Release(cur_);
    e_.Release(kept_);
  }
  ReferenceRecursion(const ReferenceRecursion&) = delete;
  ReferenceRecursion& operator=(const ReferenceRecursion&) = delete;

  // E[j] and V[j] = m2 - E[j]^2 for every target j = 1..K-2 (vectors resized to K).
  void ConditionalMoments(platform::Vector<Real>& E, platform::Vector<Real>& Var);

  // Fp: the conditional probability that every sum stays inside the boundaries (positions
  // 1..K): S[k] > lower[k] (concave), S[k] < upper[k] (convex), or both (two-sided); the
  // array a form does not use is not read. The caller's p-value is 1 - Fp.
  template <class B>
  Real InsideProbability(InsideForm form, const platform::Vector<B>& lower, const platform::Vector<B>& upper) {
    return InsideProbability(form, lower, upper, std::vector<Sum>{});
  }
  // The same with boundaries about centres: S[k] - centre[k] is compared with lower[k] and
  // upper[k] (centre indexed 1..K; empty: 0 everywhere), exactly as integers before rounding.
  template <class B>
  Real InsideProbability(InsideForm form, const platform::Vector<B>& lower, const platform::Vector<B>& upper,
                         const std::vector<Sum>& centre);

  // The passes of targets first..last (1 <= first <= last <= K-2) with the caller's per-state work.
  template <class Work>
  void RunTargets(Work& work, int first, int last);
  template <class Work>
  void RunTargets(Work& work) {
    RunTargets(work, 1, e_.K() - 2);
  }

  // Stepping by hand: stage 1, then stage k >= 2 from the previous one, then make the current
  // stage the previous one.
  void InitFirstStage();
  void AdvanceStage(int k);
  void ShiftStage() { e_.Adopt(prev_, std::move(cur_)); }
  // Stage k advanced from a copy of the engine's kept stage k - 1 (StoreAllStages), each state
  // summed alone with its terms listed; the engine's kept stages and their ranges stay as they
  // are. The current stage's scales (1 over its linear sum, 0 for a state summed by its
  // logarithms), and those of the engine's kept stage k.
  void AdvanceFromKept(int k);
  const std::vector<Real>& CurrentScales() const { return cur_.scale; }
  const std::vector<Real>& KeptScales(int k) const { return e_.stored_[static_cast<std::size_t>(k)].scale; }
  // The conditional probability that S[k-1] = s given the state (s2, t) of the current stage k.
  Real TransitionProb(int k, Sum s, Sum s2, Sum t);
  // The bounds on the backward weights that the dropping uses (lattice/dropping.h), formed by
  // FitReachBounds: the tilted rows' natural parameters, the bound of a state (s, t) of stage k,
  // and the Chernoff bound of the joint probability of the remaining total R and weighted sum T
  // of rows r.. alone (+inf: none).
  void FitReachBounds() {
    e_.FitTilt();
    e_.SuffixBounds();
  }
  Real NaturalParameter(int k) const { return e_.eta_[static_cast<std::size_t>(k)]; }
  Real LogReachBound(int k, Sum s, Sum t) const { return e_.LogReachBound(k, s, t); }
  double LogJointBound(int r, Sum R, Sum T) const { return e_.LogJointBound(static_cast<std::size_t>(r), R, T); }
  // The grid of Chernoff bounds of rows r.. that LogJointBound searches (no points: none).
  const detail::ChernoffGrid& JointGrid(int r) const {
    static const detail::ChernoffGrid none;
    const std::size_t i = static_cast<std::size_t>(r);
    return i < e_.suffix_joint_.size() ? e_.suffix_joint_[i] : none;
  }
  // The floor below which the store left out a term of the state (s2, t) of kept stage k, as
  // the engine forms it and as the band its cell gives; the kept cell itself, to be changed.
  Real TermFloor(int k, Sum s2, Sum t) const { return e_.TermFloor(k, s2, t); }
  std::pair<Real, Real> TermFloorBand(int k, Sum s2, Sum t, std::size_t cell) const {
    const auto band = e_.TermFloorBand(k, s2, t, e_.StoredCell(k, cell));
    return {band.lo, band.hi};
  }
  Cell& StoredCell(int k, std::size_t cell) { return e_.stored_[static_cast<std::size_t>(k)].cells[cell]; }
  const StageShape& CurrentShape() const { return cur_.shape; }
  const std::vector<Cell>& CurrentCells() const { return cur_.cells; }
  // The kept stages' gathers (see above), with the engine's bands callbacks.
  template <int kValues, class RowBands>
  void CellByCellBackward(int k, const Real* in, Real* out, RowBands&& row_bands);
  template <int kValues, class RowBands>
  void StateByStateForward(int k, const Real* in, Real* out, RowBands&& row_bands);
  void SetPossible(int k, std::size_t cell, bool possible) {
    e_.stored_[static_cast<std::size_t>(k)].cells[cell].possible = possible;
  }
  const StageShape& PreviousShape() const { return prev_.shape; }
  const std::vector<Cell>& PreviousCells() const { return prev_.cells; }

 private:
  using Stage = typename EngineType::Stage;
  struct NoWork;
  class MomentWork;
  template <class B>
  class InsideWork;

  // Kept stage k and the stage before it, the step of the first sum, and the last count of row
  // k + 1 with a weight (the engine's weights_, of row k + 1, formed here).
  struct Step {
    const Stage& cur;
    const Stage& prev;
    Sum d1, last_count;
  };
  Step KeptStep(int k) {
    e_.WeightTable(k + 1);
    return {e_.stored_[static_cast<std::size_t>(k)], e_.stored_[static_cast<std::size_t>(k) - 1],
            e_.x(k + 1) - e_.x(k), static_cast<Sum>(e_.weights_.size()) - 1};
  }
  // Stage k from the previous stage, with work->State for every reachable state it admits.
  template <class Work>
  void Advance(int k, int j, Work* work);
  // The `kept` transitions that Engine::Transitions left in the engine's preds_, in the type the
  // engine's read sweeps give them (a copy where it is not Real: each value is a double's, so the
  // copy is exact).
  std::span<const Predecessor<Transition>> TransitionsAsRead(std::size_t kept) {
    if constexpr (std::is_same_v<Transition, Real>) {
      return {e_.preds_.data(), kept};
    } else {
      read_.resize(kept);
      for (std::size_t q = 0; q < kept; ++q) {
        const Predecessor<Real>& pr = e_.preds_[q];
        read_[q] = {pr.cell, pr.s, static_cast<Transition>(pr.T)};
      }
      return {read_.data(), kept};
    }
  }

  EngineType& e_;
  // The previous and the current stage, and, between the passes of successive targets, the
  // seeding stage of the next one.
  Stage prev_, cur_, kept_;
  std::vector<Predecessor<Transition>> read_;  // TransitionsAsRead
};

template <class V>
struct ReferenceRecursion<V>::NoWork {
  void BeginStage(int, int, std::size_t) {}
  void State(int, int, const View&) {}
  void EndStage(int, int) {}
  static constexpr bool kWantsStates = false;
};

template <class V>
void ReferenceRecursion<V>::InitFirstStage() {
  e_.Release(prev_);
  e_.NewStage(cur_, 1, prev_.shape);
  e_.FillFirstStage(cur_, FirstStageForm::Plain, [](Sum, Sum, std::size_t) {});
}

template <class V>
void ReferenceRecursion<V>::AdvanceStage(int k) {
  NoWork none;
  Advance(k, 0, &none);
}

template <class V>
template <class Work>
void ReferenceRecursion<V>::Advance(int k, int j, Work* work) {
  e_.NewStage(cur_, k, prev_.shape);
  work->BeginStage(j, k, cur_.cells.size());
  e_.template Sweep<EngineType::SweepMode::Advance>(
      k, prev_, cur_, [&](Sum s2, Sum t, std::size_t cell, std::size_t m, Real scale) {
        if constexpr (detail::WantsStates<Work>()) {
          if (!detail::Admits(*work, k, s2, t)) return;
          const std::size_t kept = e_.Transitions(m, static_cast<Real>(cur_.cells[cell].p), s2, t, scale);
          work->State(j, k, View{k, s2, t, cell, TransitionsAsRead(kept)});
        }
      });
}

template <class V>
void ReferenceRecursion<V>::AdvanceFromKept(int k) {
  const std::size_t kk = static_cast<std::size_t>(k);
  const Stage& kept = e_.stored_[kk - 1];
  e_.Release(prev_);
  prev_.shape = kept.shape;
  prev_.cells = kept.cells;
  e_.meter_.Add(e_.StageBytes(prev_));
  // The new stage's range replaces the kept stage k's while it is built.
  const Sum low = e_.lowS_[kk], up = e_.upS_[kk];
  AdvanceStage(k);
  e_.lowS_[kk] = low;
  e_.upS_[kk] = up;
}

template <class V>
typename ReferenceRecursion<V>::Real ReferenceRecursion<V>::TransitionProb(int k, Sum s, Sum s2, Sum t) {
  if constexpr (EngineType::Pin::kPinForm) {
    if (!(s <= s2 && s2 <= t)) {
      if (e_.report_) e_.report_("Illegal call fp ?");
      return 0;
    }
  }
  const Sum d1 = e_.x(k + 1) - e_.x(k), d2 = e_.x(k + 2) - e_.x(k + 1);
  const Sum c = (t - s2) / d2 - (s2 - s) / d1;
  if (c < 0 || (e_.IsBinomial() && c > e_.n_[k + 1])) return 0;
  const std::ptrdiff_t pc = prev_.shape.Cell(s, s2);
  const std::ptrdiff_t cc = cur_.shape.Cell(s2, t);
  if (pc < 0 || cc < 0) return 0;
  const Cell& a = prev_.cells[static_cast<std::size_t>(pc)];
  const Cell& b = cur_.cells[static_cast<std::size_t>(cc)];
  if (!a.possible || !b.possible) return 0;
  Real w;
  if (!e_.Weight(k + 1, c, w)) return 0;
  return static_cast<Real>(detail::TransitionExp(e_.guard_, static_cast<Real>(a.p) + w - static_cast<Real>(b.p)));
}

template <class V>
template <class Work>
void ReferenceRecursion<V>::RunTargets(Work& work, int first, int last) {
  const int K = e_.K();
  if (first < 1) first = 1;
  if (last > K - 2) last = K - 2;
  if (first > last) return;
  InitFirstStage();
  ShiftStage();
  for (int k = 2; k <= first; ++k) {  // the stage before the first target's pass
    AdvanceStage(k);
    ShiftStage();
  }
  for (int j = first; j <= last; ++j) {
    if (j > first) e_.Adopt(prev_, std::move(kept_));
    work.BeginTarget(j);
    for (int k = j + 1; k <= K - 1; ++k) {
      Advance(k, j, &work);
      if (k == j + 2 && j < last) {
        e_.Adopt(kept_, std::move(prev_));  // the seeding stage j+1 starts the next target
      }
      if (k == K - 1) break;
      work.EndStage(j, k);
      ShiftStage();
    }
    const bool reached = cur_.cells.size() == 1 && cur_.cells[0].possible;
    work.EndTarget(j, reached);
  }
  e_.Release(prev_);
  e_.Release(cur_);
  e_.Release(kept_);
}

// Moments of one target sum: m1 = E[S[j] | state], m2 = E[S[j]^2 | state].
template <class V>
class ReferenceRecursion<V>::MomentWork {
 public:
  static constexpr bool kWantsStates = true;
  MomentWork(MemoryMeter& meter, platform::Vector<Real>& E, platform::Vector<Real>& Var)
      : meter_(meter), E_(E), V_(Var) {}
  ~MomentWork() {
    Drop(prev_);
    Drop(cur_);
  }
  void BeginTarget(int j) { seed_stage_ = j + 1; }
  void BeginStage(int, int, std::size_t cells) {
    Drop(cur_);
    cur_.assign(cells, moment_type<Store>{});
    meter_.Add(cur_.capacity() * sizeof(moment_type<Store>));
  }
  void State(int, int k, const View& st) {
    Real m1 = 0, m2 = 0;
    if (k == seed_stage_) {
      for (const auto& pr : st.preds) {
        const Real s = static_cast<Real>(pr.s);
        m1 += pr.T * s;
        m2 += pr.T * (s * s);
      }
    } else {
      for (const auto& pr : st.preds) {
        const moment_type<Store>& q = prev_[pr.cell];
        m1 += pr.T * static_cast<Real>(q.m1);
        m2 += pr.T * static_cast<Real>(q.m2);
      }
    }
    cur_[st.cell].m1 = static_cast<Store>(m1);
    cur_[st.cell].m2 = static_cast<Store>(m2);
  }
  void EndStage(int, int) {
    Drop(prev_);
    prev_.swap(cur_);
  }
  void EndTarget(int j, bool reached) {
    Real e = 0, m2 = 0;
    if (reached) {
      e = static_cast<Real>(cur_[0].m1);
      m2 = static_cast<Real>(cur_[0].m2);
    }
    E_(j) = e;
    V_(j) = m2 - e * e;
    Drop(prev_);
    Drop(cur_);
  }

 private:
  void Drop(std::vector<moment_type<Store>>& t) {
    meter_.Remove(t.capacity() * sizeof(moment_type<Store>));
    std::vector<moment_type<Store>>().swap(t);
  }
  MemoryMeter& meter_;
  platform::Vector<Real>& E_;
  platform::Vector<Real>& V_;
  int seed_stage_ = 0;
  std::vector<moment_type<Store>> prev_, cur_;
};

template <class V>
void ReferenceRecursion<V>::ConditionalMoments(platform::Vector<Real>& E, platform::Vector<Real>& Var) {
  E.assign(e_.K(), Real(0));
  Var.assign(e_.K(), Real(0));
  MomentWork work(e_.memory(), E, Var);
  RunTargets(work, 1, e_.K() - 2);
}

// The inside values of the current stage from those of the previous one.
template <class V>
template <class B>
class ReferenceRecursion<V>::InsideWork {
 public:
  using Bounds = typename EngineType::template InsideBounds<B>;
  static constexpr bool kWantsStates = true;
  InsideWork(MemoryMeter& meter, const Bounds& bounds, std::vector<Store>&& first)
      : meter_(meter), bounds_(bounds), prev_(std::move(first)) {}
  ~InsideWork() {
    Drop(prev_);
    Drop(cur_);
  }
  void BeginStage(int, int, std::size_t cells) {
    Drop(cur_);
    cur_.assign(cells, Store(0));
    meter_.Add(cur_.capacity() * sizeof(Store));
  }
  bool Admits(int k, Sum s2, Sum t) const { return bounds_.Ok(k, s2) && bounds_.Ok(k + 1, t); }
  void State(int, int k, const View& st) {
    if (!Admits(k, st.s2, st.t)) return;
    Real q = 0;
    for (const auto& pr : st.preds) q += static_cast<Real>(prev_[pr.cell]) * pr.T;
    cur_[st.cell] = static_cast<Store>(q);
  }
  void EndStage(int, int) {
    Drop(prev_);
    prev_.swap(cur_);
  }
  Real Final() const { return cur_.size() == 1 ? static_cast<Real>(cur_[0]) : Real(0); }

 private:
  void Drop(std::vector<Store>& t) {
    meter_.Remove(t.capacity() * sizeof(Store));
    std::vector<Store>().swap(t);
  }
  MemoryMeter& meter_;
  const Bounds& bounds_;
  std::vector<Store> prev_, cur_;
};

template <class V>
template <class B>
typename ReferenceRecursion<V>::Real ReferenceRecursion<V>::InsideProbability(InsideForm form,
                                                                              const platform::Vector<B>& lower,
                                                                              const platform::Vector<B>& upper,
                                                                              const std::vector<Sum>& centre) {
  int P = 0;
  if constexpr (EngineType::Pin::kPinForm) P = e_.pin_.P();
  const typename EngineType::template InsideBounds<B> bounds{form, lower, upper, centre, P};
  // Stage 1 with its inside values: 1 for a state of the lattice inside the boundaries, else 0.
  std::vector<Store> first;
  e_.Release(prev_);
  e_.NewStage(cur_, 1, prev_.shape);
  first.assign(cur_.shape.cells(), Store(0));
  e_.memory().Add(first.capacity() * sizeof(Store));
  e_.FillFirstStage(cur_, FirstStageFormOf(form), [&](Sum s, Sum t, std::size_t cell) {
    first[cell] = bounds.Ok(1, s) && bounds.Ok(2, t) ? Store(1) : Store(0);
  });
  ShiftStage();
  InsideWork<B> work(e_.memory(), bounds, std::move(first));
  Real fp = 0;
  const int K = e_.K();
  for (int k = 2; k <= K - 1; ++k) {
    Advance(k, 0, &work);
    if (k == K - 1) break;
    work.EndStage(0, k);
    ShiftStage();
  }
  if (cur_.cells.size() == 1 && cur_.cells[0].possible) fp = work.Final();
  e_.Release(prev_);
  e_.Release(cur_);
  return fp;
}

template <class V>
template <int kValues, class RowBands>
void ReferenceRecursion<V>::CellByCellBackward(int k, const Real* in, Real* out, RowBands&& row_bands) {
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  const auto [cur, prev, d1, last_count] = KeptStep(k);
  const StageShape& sh = cur.shape;
  typename EngineType::template BackwardBands<kValues> bands;
  struct Linear {
    std::size_t cell;
    Sum count_at_0, jlo, jhi;
    unsigned summed;
  };
  std::vector<Linear> states;
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    const Sum s2 = sh.Row(i);
    Sum s_first = 0, phi = 0;
    const std::size_t entries = e_.ColumnRange(k, i, s_first, phi);
    if (entries == 0 || !row_bands(s2, bands)) continue;
    const auto rw = e_.RowWindowsOf(k, s2, s_first, phi);
    states.clear();
    // The row's states in the order of t; those summed by their logarithms add their
    // transitions at once, as the engine's do.
    e_.ForRowWindows(k, cur, i, rw, [&](Sum t, std::size_t cell, Sum g, Sum jlo, Sum jhi) {
      const unsigned summed = detail::ValuesHolding(bands.t_lo, bands.t_hi, t);
      jhi = std::min(jhi, last_count - g + rw.G);
      if (summed == 0 || jlo > jhi) return;
      if (!(cur.scale[cell] > 0)) {
        const std::size_t m = e_.LogTransitions(k, s2, t, s_first + jlo * d1, s_first + jhi * d1,
                                                static_cast<Real>(cur.cells[cell].p));
        for (std::size_t q = 0; q < m; ++q) {
          for (std::size_t v = 0; v < n; ++v) {
            if (summed >> v & 1u) out[n * e_.preds_[q].cell + v] += in[n * cell + v] * e_.preds_[q].T;
          }
        }
        return;
      }
      states.push_back({cell, g - rw.G, jlo, jhi, summed});
    });
    // Each cell of the column: value v summed over every linear state whose window holds it.
    for (std::size_t j = 0; j < entries; ++j) {
      const std::ptrdiff_t pc = prev.shape.CellOnLattice(s_first + static_cast<Sum>(j) * d1, s2);
      if (pc < 0) continue;
      const std::size_t c = static_cast<std::size_t>(pc);
      Real a[kValues] = {};
      bool any = false;
      for (const Linear& st : states) {
        if (static_cast<Sum>(j) < st.jlo || static_cast<Sum>(j) > st.jhi) continue;
        any = true;
        const Real w = e_.weights_[static_cast<std::size_t>(st.count_at_0 + static_cast<Sum>(j))];
        for (std::size_t v = 0; v < n; ++v) {
          if (st.summed >> v & 1u) a[v] += in[n * st.cell + v] * cur.scale[st.cell] * w;
        }
      }
      if (!any) continue;
      const Real lin = prev.cells[c].possible ? prev.lin[c] : Real(0);
      for (std::size_t v = 0; v < n; ++v) out[n * c + v] += a[v] * lin;
    }
  }
}

template <class V>
template <int kValues, class RowBands>
void ReferenceRecursion<V>::StateByStateForward(int k, const Real* in, Real* out, RowBands&& row_bands) {
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  const auto [cur, prev, d1, last_count] = KeptStep(k);
  const StageShape& sh = cur.shape;
  typename EngineType::template ForwardBands<kValues> bands;
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    const Sum s2 = sh.Row(i);
    if (sh.lo[i] > sh.hi[i] || !row_bands(s2, bands)) continue;
    Sum s_first = 0, phi = 0;
    const std::size_t entries = e_.ColumnRange(k, i, s_first, phi);
    if (entries == 0) continue;
    // Value v may be nonzero at the entries whose first sum lies in its band; it is summed at a
    // state only where the column holds such an entry.
    auto carries = [&](std::size_t v, Sum j) {
      const Sum s = s_first + j * d1;
      return bands.s_lo[v] <= s && s <= bands.s_hi[v];
    };
    std::array<bool, n> in_column{};
    for (std::size_t v = 0; v < n; ++v) {
      for (Sum j = 0; j < static_cast<Sum>(entries) && !in_column[v]; ++j) in_column[v] = carries(v, j);
    }
    const auto rw = e_.RowWindowsOf(k, s2, s_first, phi);
    e_.ForRowWindows(k, cur, i, rw, [&](Sum t, std::size_t cell, Sum g, Sum jlo, Sum jhi) {
      const unsigned wanted = detail::ValuesHolding(bands.t_lo, bands.t_hi, t);
      const Real scale = cur.scale[cell];
      std::size_t m = 0;
      if (!(scale > 0)) {
        m = e_.LogTransitions(k, s2, t, s_first + jlo * d1, s_first + jhi * d1, static_cast<Real>(cur.cells[cell].p));
      }
      const Sum c0 = g - rw.G + jlo;
      const Sum jlast = std::min(jhi, jlo + (last_count - c0));
      for (std::size_t v = 0; v < n; ++v) {
        if (!(wanted >> v & 1u) || !in_column[v]) continue;
        Real a = 0;
        if (!(scale > 0)) {
          for (std::size_t q = 0; q < m; ++q) a += in[n * e_.preds_[q].cell + v] * e_.preds_[q].T;
        } else {
          for (Sum j = jlo; j <= jlast; ++j) {
            if (!carries(v, j)) continue;
            const std::ptrdiff_t pc = prev.shape.CellOnLattice(s_first + j * d1, s2);
            const bool reached = pc >= 0 && prev.cells[static_cast<std::size_t>(pc)].possible;
            const Real lin = reached ? prev.lin[static_cast<std::size_t>(pc)] : Real(0);
            const Real T = lin * e_.weights_[static_cast<std::size_t>(c0 + (j - jlo))] * scale;
            if (T > 0) a += in[n * static_cast<std::size_t>(pc) + v] * T;
          }
        }
        out[n * cell + v] = a;
      }
    });
  }
}

}  // namespace console::lattice

#include "console/cumchi/stepa.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "console/common/lattice.h"
#include "console/common/listing.h"
#include "console/common/reader.h"
#include "console/cumchi/extended10.h"

namespace stepa {

using console::FormatFixed;
using console::FormatInt;
using console::FormatReal;
namespace lat = console::lattice;

std::string HandOverLine(double p_max_t, int position, double cd1, double cd2, double df, double delta2) {
  std::string line = FormatReal(p_max_t) + " " + FormatInt(position, 4) + " ";
  for (double v : {cd1, cd2, df, delta2}) {
    const std::string text = FormatReal(v);
    if (!text.empty() && text[0] == '-') line += ' ';
    line += text;
  }
  return line;
}

// ---------------------------------------------------------------- rounding rules

// Two |z| that are equal in exact arithmetic (mirror-image data, or a sum that reaches the
// maximum from the other side) differ here by the rounding of their means and variances; the
// lattice's tie rule decides them relative to the spread of the sums they are formed from, with
// the tolerance of the stored doubles (the same rule in both builds).
inline constexpr double kTieTolerance = static_cast<double>(lat::TieTolerance<double>());

// kappa2 = E[u^2] - E[u]^2 with u = sum over the free positions of (z^2 - 1), which is 0 in exact
// arithmetic for every solution when (chi+)^2 takes one value only; there the rounding of u
// leaves E[u^2] some 1e-25 of eta2. A kappa2 below this fraction of eta2 stands for 0 (df is not
// finite, counted as not positive); a real one this small would give a df above 10^14.
inline constexpr double kKappa2Zero = 1e-14;

namespace {

// ---------------------------------------------------------------- the computation

// The sums of the squared statistics carried along the stages: over the positions passed so far,
// p2 = sum z^4, e2 = sum_{i<j} z_i^2 z_j^2, a24 = sum_{i<j} z_i^2 z_j^4, a42 = sum_{i<j} z_i^4 z_j^2,
// e3 = sum_{i<j<l} z_i^2 z_j^2 z_l^2, and u1, u2, u3, the powers of u = sum (z^2 - 1) over the free
// positions (so that sum z^2 = u + their number). A state holds their conditional means given it;
// the end state's are the means over all solutions (sum22 = e2, sum24 = a24, sum42 = a42,
// sum222 = e3, and kappa2, kappa3 from u, which is 0 on average: no cancellation of large terms).
struct Sums {
  double p2, e2, a24, a42, e3, u1, u2, u3;
};

template <class Real>
struct Position {
  bool free = false;  // V > 0
  Real centre = 0;    // the observed S[t] (reduced units): always a value the sum takes
  Real d = 0;         // E[t] - centre
  Real v = 0;         // V[t]
  Real sd = 0;        // sqrt(V[t])
  Real spread = 0;    // the largest |s - centre| over the values s the sum takes
  lat::CentredBounds<Real> band;  // a free sum stays inside strictly between these (about centre)
  // z_t(s) = (E[t] - s)/sqrt(V[t]), 0 where V[t] = 0.
  Real Z(lat::Sum s) const { return free ? (d - (static_cast<Real>(s) - centre)) / sd : Real(0); }
  bool Inside(lat::Sum s) const {
    if (!free) return true;
    const Real i = static_cast<Real>(s - static_cast<lat::Sum>(centre));
    return band.lower < i && i < band.upper;
  }
  lat::CentredSum<Real> Centred() const { return {d, v, spread}; }
  Real Scale() const { return free ? spread / sd : Real(0); }
};

// The positions of one computation with the lattice they are computed on, the results and the
// bytes of the work tables (counted in the engine's meter).
template <class Variant>
struct Run {
  using Engine = lat::Engine<Variant>;
  using Real = typename Engine::Real;
  Engine& engine;
  const StepAEvents& ev;
  double unit;  // the gcd of the gaps: sums in the data's units are the reduced ones times this
  int K, T;
  std::vector<Position<Real>> pos;  // 1..K-2
  StepAResult& r;

  void Keep(std::vector<Real>& v, std::size_t cells) {
    lat::ZeroTable(engine.memory(), v, cells, engine.WidestStoredStage());
  }
};

// The conditional mean and variance of every sum (about its observed value, from the backward
// sweep of the lattice engine) and the first moments of its standardized statistic.
template <class Variant>
void PositionMoments(Run<Variant>& run) {
  using Real = typename Run<Variant>::Real;
  StepAResult& r = run.r;
  lat::CentredMomentsBackward<lat::Normalisation::None>(
      run.engine, [](int) {},
      [&](int t, const lat::StageShape& sh, const std::vector<Real>& pi, const lat::CentredSum<Real>& c) {
        Position<Real>& P = run.pos[static_cast<std::size_t>(t)];
        P.centre = static_cast<Real>(run.engine.S(t));
        P.d = c.d;
        P.spread = c.spread;
        P.v = c.v;
        P.free = c.v > 0;
        P.sd = std::sqrt(c.v);
        Real m1 = 0, m2 = 0, m4 = 0, m6 = 0;
        if (P.free) {
          sh.ForEachCell([&](lat::Sum s, lat::Sum, std::size_t cell) {
            const Real z = P.Z(s), z2 = z * z;
            m1 += pi[cell] * z;
            m2 += pi[cell] * z2;
            m4 += pi[cell] * (z2 * z2);
            m6 += pi[cell] * (z2 * z2 * z2);
          });
        }
        const std::size_t ti = static_cast<std::size_t>(t);
        r.E[ti] = static_cast<double>((P.centre + c.d) * run.unit);
        r.V[ti] = static_cast<double>(c.v * run.unit * run.unit);
        r.m1[ti] = static_cast<double>(m1);
        r.m2[ti] = static_cast<double>(m2);
        r.m4[ti] = static_cast<double>(m4);
        r.m6[ti] = static_cast<double>(m6);
      });
}

// The standardized statistics, (chi+)^2 and the maximum of |z| with its position (the lattice's
// tie rule: the first of tied positions keeps it); then the bands E -/+ zm sqrt(V) of the listing
// and, about the observed sums, the boundaries a free sum must stay strictly inside. Returns
// (chi+)^2.
template <class Variant>
typename Run<Variant>::Real MaximumAndBands(Run<Variant>& run) {
  using Real = typename Run<Variant>::Real;
  StepAResult& r = run.r;
  const int T = run.T, K = run.K;
  Real chi2 = 0, zmax = -999999, zmax_scale = 0;
  int at = 0;
  for (int t = 1; t <= T; ++t) {
    const Position<Real>& P = run.pos[static_cast<std::size_t>(t)];
    const Real z = P.Z(run.engine.S(t));
    chi2 += z * z;
    r.z[static_cast<std::size_t>(t)] = static_cast<double>(z);
    if (lat::ExceedsBeyondRounding(std::fabs(z), P.Scale(), zmax, zmax_scale, static_cast<Real>(kTieTolerance))) {
      zmax = std::fabs(z);
      zmax_scale = P.Scale();
      at = t;
    }
  }
  r.zm = static_cast<double>(zmax);
  r.chi2 = static_cast<double>(chi2);
  r.position_of_max = at;
  // A sum reaches the maximum when |S - E| is at least zm sqrt(V) less the rounding of the two
  // (the lattice's boundary rule).
  for (int t = 1; t <= T; ++t) {
    Position<Real>& P = run.pos[static_cast<std::size_t>(t)];
    const std::size_t ti = static_cast<std::size_t>(t);
    const Real half = zmax * P.sd;
    if (P.free) P.band = lat::BoundaryAbout(P.Centred(), zmax, zmax_scale, Real(1e-10), static_cast<Real>(kTieTolerance));
    r.lower[ti] = static_cast<double>((P.centre + P.d - half) * run.unit + static_cast<Real>(1e-10));
    r.upper[ti] = static_cast<double>((P.centre + P.d + half) * run.unit - static_cast<Real>(1e-10));
  }
  for (int t = K - 1; t <= K; ++t) {
    const double S = t == K - 1 ? static_cast<double>(run.engine.S(t)) * run.unit
                                : static_cast<double>(run.engine.S(K - 1)) * run.unit +
                                      static_cast<double>(run.engine.Y(K));
    r.lower[static_cast<std::size_t>(t)] = S - 1e-5;
    r.upper[static_cast<std::size_t>(t)] = S + 1e-5;
  }
  return chi2;
}

// p(max-t): 1 less the probability that every free sum stays strictly nearer its mean than the
// maximum, one forward sweep over the kept stages; in [0, 1].
template <class Variant>
double PMaxT(Run<Variant>& run) {
  using Real = typename Run<Variant>::Real;
  auto inside = [&](int k, lat::Sum v) { return k > run.T || run.pos[static_cast<std::size_t>(k)].Inside(v); };
  std::vector<Real> q, q_next;
  run.Keep(q, run.engine.StoredCells(1));
  run.engine.StoredShape(1).ForEachCell([&](lat::Sum s, lat::Sum t, std::size_t c) {
    q[c] = inside(1, s) && inside(2, t) ? Real(1) : Real(0);
  });
  for (int k = 2; k <= run.K - 1; ++k) {
    if (run.ev.second_step) run.ev.second_step(k);
    run.Keep(q_next, run.engine.StoredCells(k));
    run.engine.StoredStates(
        k,
        [&](const typename Run<Variant>::Engine::View& st) {
          Real v = 0;
          for (const auto& pr : st.preds) v += q[pr.cell] * pr.T;  // T promoted to Real, exactly
          q_next[st.cell] = v;
        },
        [&](lat::Sum s2, lat::Sum t) { return inside(k, s2) && inside(k + 1, t); });
    q.swap(q_next);
  }
  const Real fp = q.size() == 1 ? q[0] : Real(0);
  run.engine.memory().Remove((q.capacity() + q_next.capacity()) * sizeof(Real));
  // A probability: where the observed maximum is the most extreme, the inside mass rounds to 1 or
  // just above it, and 1 - fp must not leave [0, 1].
  return std::clamp(static_cast<double>(1 - fp), 0.0, 1.0);
}

// The statistic of the position a stage leaves behind at one value of its sum: w2 = z^2,
// w4 = z^4 and the powers of v = z^2 - 1 (0 where the sum is not free).
template <class Real>
struct RowTerms {
  Real w2, w4, v, v2, v3;
};

// The row terms of position k at every row of stage k (whose rows are the values of S[k]).
template <class Real>
void FillRowTerms(std::vector<RowTerms<Real>>& terms, const Position<Real>& P, const lat::StageShape& sh) {
  terms.assign(sh.rows(), RowTerms<Real>{0, 0, 0, 0, 0});
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    RowTerms<Real>& rt = terms[i];
    const Real w = P.Z(sh.Row(i));
    rt.w2 = w * w;
    rt.w4 = rt.w2 * rt.w2;
    const Real v = P.free ? rt.w2 - 1 : Real(0);
    rt.v = v;
    rt.v2 = v * v;
    rt.v3 = v * v * v;
  }
}

// What a cell contributes to each of the eight sums of a successor, per unit of transition: its
// Sums o extended by the statistic rt of the position its successors leave behind (its own first
// sum), with f the number of free positions before that position. They depend on the cell only,
// so they are formed once per cell, in Real, and each of its successors adds T times them.
enum Part : std::size_t { kP2, kA42, kE3, kU1, kE2, kA24, kU2, kU3, kParts };
template <class Real>
struct Parts {
  Real v[kParts];
};

// A cell's parts as the work tables hold them: doubles as they are, long doubles in ten bytes.
template <class Real>
struct StoredParts {
  Real v[kParts];
  void Set(const Parts<Real>& q) {
    for (std::size_t j = 0; j < kParts; ++j) v[j] = q.v[j];
  }
  Real Get(std::size_t j) const { return v[j]; }
};
template <>
struct StoredParts<long double> {
  Extended10 v[kParts];
  void Set(const Parts<long double>& q) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kParts; ++j) Store(v[j], q.v[j]);
  }
  long double Get(std::size_t j) const { return Load(v[j]); }
};

template <class Real>
Parts<Real> PartsOf(const Sums& o, const RowTerms<Real>& rt, Real f) {
  Parts<Real> q;
  q.v[kP2] = o.p2 + rt.w4;
  q.v[kA42] = o.a42 + o.p2 * rt.w2;
  q.v[kE3] = o.e3 + o.e2 * rt.w2;
  q.v[kU1] = o.u1 + rt.v;
  const Real e1 = static_cast<Real>(o.u1) + f;  // sum z^2 of the cell
  q.v[kE2] = o.e2 + e1 * rt.w2;
  q.v[kA24] = o.a24 + e1 * rt.w4;
  // (u + v)^2 and (u + v)^3 of the cell's u
  const Real ou1 = o.u1, ou2 = o.u2;
  q.v[kU2] = o.u2 + 2 * ou1 * rt.v + rt.v2;
  q.v[kU3] = o.u3 + 3 * ou2 * rt.v + 3 * ou1 * rt.v2 + rt.v3;
  return q;
}

// The sums First .. First + Count - 1 of a state over its predecessors, in their order:
// acc[j] += T * part j of the predecessor's cell, the transition promoted to Real, exactly.
template <std::size_t First, std::size_t Count, class Real, class Transition>
void SumParts(std::span<const lat::Predecessor<Transition>> preds, const StoredParts<Real>* from, Real* acc) {
  Real a[Count] = {};
  for (const auto& pr : preds) {
    const StoredParts<Real>& q = from[pr.cell];
    const Real T = static_cast<Real>(pr.T);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < Count; ++j) a[j] += T * q.Get(First + j);
  }
#pragma GCC unroll 8
  for (std::size_t j = 0; j < Count; ++j) acc[First + j] = a[j];
}

// A state's Sums: the parts of its predecessors weighted by the transitions. In long double
// (x87, eight registers) the sums are taken in two runs of four, which keep their sums, the
// transition and the product in registers; in double, all in one run.
template <class Real, class Transition>
Sums ExtendedSums(std::span<const lat::Predecessor<Transition>> preds, const StoredParts<Real>* from) {
  Real acc[kParts];
  if constexpr (std::is_same_v<Real, double>) {
    SumParts<0, kParts>(preds, from, acc);
  } else {
    SumParts<0, 4>(preds, from, acc);
    SumParts<4, 4>(preds, from, acc);
  }
  auto d = [&acc](Part i) { return static_cast<double>(acc[i]); };
  return Sums{d(kP2), d(kE2), d(kA24), d(kA42), d(kE3), d(kU1), d(kU2), d(kU3)};
}

// The bytes per cell of the work tables of SquaredMoments, the largest of step A's.
template <class Real>
inline constexpr std::uint64_t kMomentWorkBytes = std::max(sizeof(Sums), sizeof(StoredParts<Real>));

// The moments of the squared statistics: one forward sweep, each state extending the sums of its
// predecessors by the statistic of the position it leaves behind (k - 1 at stage k). A state's
// Sums are turned into its cell's parts as soon as they are formed, with the statistic of its own
// first sum, which the next stage leaves behind. Returns the sums of the end state, the means over
// all solutions.
template <class Variant>
Sums SquaredMoments(Run<Variant>& run) {
  using Real = typename Run<Variant>::Real;
  auto& engine = run.engine;
  const int K = run.K;
  Sums end{0, 0, 0, 0, 0, 0, 0, 0};
  // The parts of the cells of the previous and of the current stage: two tables of the widest
  // stage, reused. A cell is read only when its state is reachable, and every reachable state is
  // written, so they need no clearing.
  std::size_t widest = 0;
  for (int k = 1; k <= K - 1; ++k) widest = std::max(widest, engine.StoredCells(k));
  std::unique_ptr<StoredParts<Real>[]> prev(new StoredParts<Real>[widest]), cur(new StoredParts<Real>[widest]);
  engine.memory().Add(2 * widest * sizeof(StoredParts<Real>));
  // The row terms of the position whose value is the first sum of the current stage's cells.
  std::vector<RowTerms<Real>> terms;
  int passed = 0;  // free positions before the first sum of the current stage
  // The row of a stage's first sum, by a division only where the rows' step is not 1.
  auto with_row_of = [&](const lat::StageShape& sh, auto&& fn) {
    const RowTerms<Real>* const rows = terms.data();
    const lat::Sum low = sh.low, row_step = sh.row_step;
    if (row_step == 1) {
      fn([rows, low](lat::Sum s) -> const RowTerms<Real>& { return rows[static_cast<std::size_t>(s - low)]; });
    } else {
      fn([rows, low, row_step](lat::Sum s) -> const RowTerms<Real>& {
        return rows[static_cast<std::size_t>((s - low) / row_step)];
      });
    }
  };
  // Stage 1: every Sums is 0.
  {
    const lat::StageShape& sh = engine.StoredShape(1);
    FillRowTerms(terms, run.pos[1], sh);
    const Sums zero{0, 0, 0, 0, 0, 0, 0, 0};
    StoredParts<Real>* const to = prev.get();
    with_row_of(sh, [&](auto&& row_of) {
      sh.ForEachCell([&](lat::Sum s, lat::Sum, std::size_t cell) { to[cell].Set(PartsOf(zero, row_of(s), Real(0))); });
    });
    if (run.pos[1].free) ++passed;
  }
  for (int k = 2; k <= K - 1; ++k) {
    if (run.ev.last_step) run.ev.last_step(k - 1);
    const StoredParts<Real>* const from = prev.get();
    if (k == K - 1) {  // the end state's Sums, no parts
      if (engine.StoredCells(k) == 1) {
        engine.StoredStates(k, [&](const typename Run<Variant>::Engine::View& st) { end = ExtendedSums(st.preds, from); });
      }
      break;
    }
    const Position<Real>& P = run.pos[static_cast<std::size_t>(k)];
    const lat::StageShape& sh = engine.StoredShape(k);
    FillRowTerms(terms, P, sh);
    const Real f = static_cast<Real>(passed);
    StoredParts<Real>* const to = cur.get();
    with_row_of(sh, [&](auto&& row_of) {
      engine.StoredStates(k, [&](const typename Run<Variant>::Engine::View& st) {
        to[st.cell].Set(PartsOf(ExtendedSums(st.preds, from), row_of(st.s2), f));
      });
    });
    if (P.free) ++passed;
    prev.swap(cur);
  }
  engine.memory().Remove(2 * widest * sizeof(StoredParts<Real>));
  return end;
}

// The cumulants of (chi+)^2 and the constants of its scaled chi-squared approximation.
template <class Variant>
void Cumulants(Run<Variant>& run, const Sums& end, typename Run<Variant>::Real chi2) {
  using Real = typename Run<Variant>::Real;
  StepAResult& r = run.r;
  Real sum4 = 0, sum6 = 0;
  int free = 0;
  for (int t = 1; t <= run.T; ++t) {
    sum4 += r.m4[static_cast<std::size_t>(t)];
    sum6 += r.m6[static_cast<std::size_t>(t)];
    free += run.pos[static_cast<std::size_t>(t)].free ? 1 : 0;
  }
  const Real sum22 = end.e2, sum24 = end.a24, sum42 = end.a42, sum222 = end.e3;
  const Real eta1 = free;
  const Real eta2 = 2 * sum22 + sum4;
  const Real eta3 = 3 * (sum24 + sum42) + sum6 + 6 * sum222;
  const Real kappa1 = eta1;
  const Real U1 = end.u1, U2 = end.u2, U3 = end.u3;
  Real kappa2 = U2 - U1 * U1;
  if (std::fabs(kappa2) <= static_cast<Real>(kKappa2Zero) * std::fabs(eta2)) kappa2 = 0;
  const Real kappa3 = U3 - 3 * U1 * U2 + 2 * U1 * U1 * U1;
  const Real d = static_cast<Real>(0.5) * kappa2 / kappa1;
  const Real df = 2 * kappa1 * kappa1 / kappa2;
  const Real h = static_cast<Real>(0.5) * kappa1 * kappa3 / (kappa2 * kappa2) - 1;
  const Real delta2 = 2 * df * h / ((df + 2) * 3 * (df + 4));
  r.sum4 = static_cast<double>(sum4);
  r.sum6 = static_cast<double>(sum6);
  r.sum22 = static_cast<double>(sum22);
  r.sum24 = static_cast<double>(sum24);
  r.sum42 = static_cast<double>(sum42);
  r.sum222 = static_cast<double>(sum222);
  r.eta1 = static_cast<double>(eta1);
  r.eta2 = static_cast<double>(eta2);
  r.eta3 = static_cast<double>(eta3);
  r.kappa1 = static_cast<double>(kappa1);
  r.kappa2 = static_cast<double>(kappa2);
  r.kappa3 = static_cast<double>(kappa3);
  r.d = static_cast<double>(d);
  r.df = static_cast<double>(df);
  r.delta2 = static_cast<double>(delta2);
  r.outcome = Outcome::Computed;
  r.computed = true;
  if (r.df > 0 && std::isfinite(r.df)) {
    r.cd1 = static_cast<double>(chi2 / d);
    r.cd2 = static_cast<double>(chi2 / (2 * d));
    r.handed_over = true;
  }
}

template <class Variant>
StepAResult Compute(const Build& build, const platform::Vector<std::int32_t>& x,
                    const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                    const StepAEvents& ev) {
  using Engine = lat::Engine<Variant>;
  using Real = typename Engine::Real;
  const bool binomial = build.model == Model::Binomial;
  StepAResult r;
  auto only_one = [&r] {
    r.outcome = Outcome::OnlyOneSolution;
    r.only_one_solution = true;
    return r;
  };
  if (K >= 1) {
    if (std::optional<std::string> refusal = console::CheckPositionCountData(K, x, y, n, binomial)) {
      r.outcome = Outcome::Refused;
      r.refusal = std::move(*refusal);
      return r;
    }
  }
  if (K < 3) return only_one();  // no sum is free

  // The test does not change when the positions are shifted or scaled: the lattice works on the
  // reduced positions, whose sums are those of the data divided by g, the gcd of the gaps.
  const lat::Reduction reduced = lat::ReducePositions(x, K);
  const platform::Vector<std::int32_t>& xr = reduced.x;
  const double unit = static_cast<double>(reduced.g);

  typename Engine::Report report;
  if (binomial && ev.message) report = ev.message;
  // The double guard serves only transitions here, which underflow to 0 without a range event:
  // it has no counter or console to report to.
  Engine engine(K, xr, y, n, typename Engine::Model{}, typename Engine::Guard{nullptr, nullptr}, typename Engine::Pin{},
                report);

  // The log-probabilities of every stage, kept for the sweeps below.
  lat::Progress forward;
  forward.on_stage = [&ev](int, int k) {
    if (ev.first_step) ev.first_step(k - 1);
  };
  engine.StoreAllStages(kMomentWorkBytes<Real>, forward);
  if (!engine.StoredEndReached()) return only_one();

  const int T = K - 2;
  r.E.assign(static_cast<std::size_t>(K) + 1, 0.0);
  r.V = r.z = r.lower = r.upper = r.m1 = r.m2 = r.m4 = r.m6 = r.E;
  Run<Variant> run{engine, ev, unit, K, T, std::vector<Position<Real>>(static_cast<std::size_t>(K) + 1), r};
  PositionMoments(run);

  // The standardized statistics need a free sum and no negative variance.
  Real var_sum = 0;
  for (int t = 1; t <= T; ++t) var_sum += r.V[static_cast<std::size_t>(t)];
  if (var_sum == 0) return only_one();
  for (int t = 1; t <= T; ++t) {
    if (r.V[static_cast<std::size_t>(t)] < 0) {
      r.outcome = Outcome::NegativeVariance;
      r.negative_variance = true;
      r.negative_at = t;
      return r;
    }
  }
  const Real chi2 = MaximumAndBands(run);
  if (ev.maximum) ev.maximum(r);
  r.p_max_t = PMaxT(run);
  if (ev.third_pass) ev.third_pass();
  const Sums end = SquaredMoments(run);
  r.table_bytes_peak = engine.memory().peak;
  engine.ReleaseStored();
  Cumulants(run, end, chi2);
  return r;
}


}  // namespace

StepAResult ComputeStepA(const Build& build, const platform::Vector<std::int32_t>& x,
                         const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                         const StepAEvents& events) {
  try {
    if (build.model == Model::Binomial) {
      if (build.arithmetic == Arithmetic::Extended)
        return Compute<lat::StepABinomialVariant<lat::DoubleStoredExtendedPrecision>>(build, x, y, n, K, events);
      return Compute<lat::StepABinomialVariant<lat::DoublePrecision>>(build, x, y, n, K, events);
    }
    if (build.arithmetic == Arithmetic::Extended)
      return Compute<lat::StepAPoissonVariant<lat::DoubleStoredExtendedPrecision>>(build, x, y, n, K, events);
    return Compute<lat::StepAPoissonVariant<lat::DoublePrecision>>(build, x, y, n, K, events);
  } catch (const std::bad_alloc&) {
    // The engine refuses tables that would not fit before it builds them (every stage is
    // estimated first); memory that runs out all the same while they grow ends the same way.
    StepAResult r;
    r.outcome = Outcome::TooLarge;
    r.too_large = true;
    return r;
  }
}

// ---------------------------------------------------------------- the listings

namespace {

// Results lines reach the file as they are written, so that a long run shows its progress and a
// run that is stopped keeps what it computed.
void Flush(console::ResultsFile& f) { f.Flush(); }

// The data listing: K, the header and one line per row with the prefix sums (in the data's units).
void WriteDataListing(bool binomial, const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                      const platform::Vector<std::int32_t>& n, int K, console::Console& con,
                      console::ResultsFile& csv) {
  std::int64_t Y = 0, N = 0, S = 0;
  csv.Line("K," + FormatInt(K, 4));
  csv.Line();
  std::vector<std::vector<std::int64_t>> rows;
  for (int k = 1; k <= K; ++k) {
    Y += y(k);
    N += binomial ? n(k) : 0;
    const std::int64_t next = k < K ? std::int64_t{x(k + 1)} : std::int64_t{x(k)} + 1;  // x[K+1] = x[K] + 1
    S += (next - x(k)) * Y;
    std::vector<std::int64_t> cells = {k, x(k), y(k)};
    if (binomial) cells.push_back(n(k));
    cells.push_back(Y);
    if (binomial) cells.push_back(N);
    cells.push_back(S);
    rows.push_back(std::move(cells));
  }
  const std::string dashes = "  " + std::string(binomial ? 56 : 40, '-');
  const console::RowListingTexts texts{
      binomial ? "k,x[k],y[k],n[k],Y[k],N[k],S[k]" : "k,x[k],y[k],Y[k],S[k]",
      binomial ? "       k     x[k]    y[k]    n[k]    Y[k]    N[k]    S[k]"
               : "       k    x[k]    y[k]    Y[k]    S[k]",
      dashes, dashes};
  console::WriteRowListing(texts, rows, "Now calculating ........... ", con, csv);
  Flush(csv);
}

void WriteMaximum(const StepAResult& r, int K, console::Console& con, console::ResultsFile& csv) {
  con.Line();
  con.Line("max at K = " + FormatInt(r.position_of_max, 6));
  con.Line();
  csv.Line();
  csv.Line("zm =," + FormatFixed(r.zm, 10, 6));
  csv.Line("max at K =," + FormatInt(r.position_of_max, 6));
  csv.Line();
  for (int t = 1; t <= K - 2; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    csv.Line("d*," + FormatInt(t, 4) + "," + FormatFixed(r.lower[i], 10, 6) + "," + FormatFixed(r.upper[i], 10, 4));
  }
  Flush(csv);
}

void WriteCumulants(bool binomial, const StepAResult& r, int K, console::ResultsFile& csv) {
  csv.Line();
  csv.Line("k,m1,m2,m4,m6");
  for (int t = 1; t <= K - 2; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    csv.Line(FormatInt(t, 6) + "," + FormatFixed(r.m1[i], 20, 6) + "," + FormatFixed(r.m2[i], 20, 6) + "," +
             FormatFixed(r.m4[i], 20, 6) + "," + FormatFixed(r.m6[i], 20, 6));
  }
  csv.Line();
  if (binomial) {
    csv.Line("sum4, " + FormatFixed(r.sum4, 12, 6));
    csv.Line("sum6, " + FormatFixed(r.sum6, 12, 6));
    csv.Line("sum22, " + FormatFixed(r.sum22, 12, 6));
    csv.Line("sum24, " + FormatFixed(r.sum24, 12, 6));
    csv.Line("sum42, " + FormatFixed(r.sum42, 12, 6));
    csv.Line("sum222, " + FormatFixed(r.sum222, 12, 6));
  }
  csv.Line("eta1, " + FormatFixed(r.eta1, 12, 6));
  csv.Line("eta2, " + FormatFixed(r.eta2, 12, 6));
  csv.Line("eta3, " + FormatFixed(r.eta3, 12, 6));
  csv.Line("kappa1, " + FormatFixed(r.kappa1, 12, 6));
  csv.Line("kappa2, " + FormatFixed(r.kappa2, 12, 6));
  csv.Line("kappa3, " + FormatFixed(r.kappa3, 12, 6));
  csv.Line("(chi+)2," + FormatFixed(r.chi2, 12, 6) + ",(test statistic)");
}

void WriteOutcome(bool binomial, const StepAResult& r, const platform::Vector<std::int32_t>& y, int K,
                  console::Console& con, console::ResultsFile& csv, console::ResultsFile& tmp,
                  console::RangeEventCounters& counters) {
  switch (r.outcome) {
    case Outcome::Refused:
    case Outcome::TooLarge: {
      const std::string line = r.outcome == Outcome::Refused ? r.refusal : std::string(kTablesTooLarge);
      con.Line(line);
      csv.Line();
      csv.Line(line);
      break;
    }
    case Outcome::OnlyOneSolution:
      con.Line("Only one solution !");
      csv.Line();
      csv.Line("Only one solution !");
      console::WriteCountsLine(y, K, con, csv);
      csv.Line();
      break;
    case Outcome::NegativeVariance:
      console::WriteNegativeVarianceLines(r.negative_at, y, K, con, csv);
      break;
    case Outcome::Computed:
      WriteCumulants(binomial, r, K, csv);
      if (!r.handed_over) {
        ++counters.negative_df;
        break;
      }
      tmp.Line(HandOverLine(r.p_max_t, r.position_of_max, r.cd1, r.cd2, r.df, r.delta2));
      con.Line();
      con.Line("--- Results ---");
      con.Line();
      con.Line("df         : " + FormatFixed(r.df, 12, 6));
      con.Line("d          : " + FormatFixed(r.d, 12, 6));
      csv.Line();
      csv.Line("--- Results ---");
      csv.Line();
      csv.Line("df," + FormatFixed(r.df, 12, 6));
      csv.Line("d," + FormatFixed(r.d, 12, 6));
      break;
  }
  Flush(csv);
}

}  // namespace

StepAResult CumChi2StepA(const Build& build, const platform::Vector<std::int32_t>& x,
                         const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                         console::Console& con, console::ResultsFile& csv, console::ResultsFile& tmp,
                         console::RangeEventCounters& counters) {
  const bool binomial = build.model == Model::Binomial;
  WriteDataListing(binomial, x, y, n, K, con, csv);
  StepAEvents ev;
  ev.message = [&con](std::string_view m) { console::ReportErrorStepA(con, m); };
  ev.first_step = [&con](int t) { con.Line("1st step : k= " + FormatInt(t, 4)); };
  ev.maximum = [&](const StepAResult& r) { WriteMaximum(r, K, con, csv); };
  ev.second_step = [&con](int k) { con.Line("2nd step : k= " + FormatInt(k, 4)); };
  ev.third_pass = [&con] { con.Line(); };
  ev.last_step = [&con](int t) { con.Line("Last step: k= " + FormatInt(t, 4)); };
  const StepAResult r = ComputeStepA(build, x, y, n, K, ev);
  WriteOutcome(binomial, r, y, K, con, csv, tmp, counters);
  return r;
}

}  // namespace stepa

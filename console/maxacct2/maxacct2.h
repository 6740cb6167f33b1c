// The max acc. t2 test for an ordered binomial or Poisson sequence: for every inner position j the
// second cumulative sum S[j] is standardised by its exact conditional mean and variance given the
// end pair; the statistic is the largest standardised value (concave, convex or two-tailed) and
// its p-value the exact conditional probability that some S[j] reaches the boundary that the
// observed maximum defines.
//
// This file holds the p-value programs (jovane: binomial, nettary: Poisson) and the pieces that
// the confidence-set programs (fennick, istrel) share with them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/common/frame.h"
#include "console/common/lattice.h"
#include "platform/fortran_array.h"

namespace maxacct2 {

using Real = long double;
namespace lat = console::lattice;

// The decimal constant that stands for "no value" and for "no constraint".
inline constexpr Real kHuge = 1.797693134862e308L;
inline constexpr int kCapacity = 100;

// The refusal of data whose lattice tables would not fit into this machine's memory (the same
// line as the step-A programs').
inline constexpr std::string_view kTablesTooLarge =
    "Error : the ranges of the sums are too wide for the memory of this machine.";

// ---------------------------------------------------------------- shared pieces

// Y[k], N[k] (binomial) and S[k] for k = 0..K (index 0 holds 0), with x[K+1] = x[K] + 1.
struct Sums {
  std::vector<std::int64_t> Y, N, S;
};
Sums SumsOf(const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
            const platform::Vector<std::int32_t>& n, int K, bool binomial);

// The positions reduced by the lattice engine's rule (lattice.h). Sums, moments and boundaries
// are computed on the reduced positions and written in the data's units (a mean times g, a
// variance times g^2).
using lat::Reduction;
using lat::ReducePositions;

enum class Form { Concave, Convex, TwoTailed };

// Conditional means and variances of S[1..K] (platform vectors of K cells), and the same about the
// observed sums (indexed 1..K, K + 1 cells), from which the statistics and boundaries are formed.
struct Moments {
  platform::Vector<Real> E, V;
  std::vector<lat::CentredSum<Real>> centred;
  void Reset(int K) {
    E.assign(K, 0);
    V.assign(K, 0);
    centred.assign(static_cast<std::size_t>(std::max(K, 0)) + 1, lat::CentredSum<Real>{});
  }
};

// Conditional means and variances of S[1..K-2] given the end pair, in two sweeps over the kept
// stages: a forward one (the log-probabilities of the states) and a backward one, in which the
// probability of a state of stage k-1 given the end pair is the sum over its successors of their
// probability times the transition probability. The distribution of S[t] is that of the first
// sum of the states of stage t (t = K-2 down to 1, in this order, each announced by
// on_target(t)). The moments are taken about the observed S[t], a value the sum takes, so that a
// variance is never the difference of two large numbers and a sum that takes a single value has
// a variance of exactly 0. Equal, to the rounding, to the target-by-target recursion that the
// tests keep as the reference (ReferenceRecursion, console/common/lattice_reference.h), which
// takes about K^2/2 stage advances instead of 2K. The stages stay kept for the inside
// probabilities (engine.ReleaseStored() frees them); their memory is checked before they are
// built, with `work_bytes_per_cell` for each of the two work tables of the sweeps that follow.
template <class Engine>
void ForwardBackwardMoments(Engine& engine, Moments& m, const std::function<void(int t)>& on_target = {},
                            std::uint64_t work_bytes_per_cell = 2 * sizeof(Real)) {
  m.Reset(engine.K());
  engine.StoreAllStages(work_bytes_per_cell);
  lat::CentredMomentsBackward<lat::Normalisation::Sum>(
      engine, [&](int t) { if (on_target) on_target(t); },
      [&](int t, const lat::StageShape&, const std::vector<Real>&, const lat::CentredSum<Real>& c) {
        m.E(t) = static_cast<Real>(engine.S(t)) + c.d;
        m.V(t) = c.v;
        m.centred[static_cast<std::size_t>(t)] = c;
      });
}

// The statistic of the form at a position, from its centred moments: (E - S)/sqrt(V) (concave;
// two-tailed, whose maximum takes its absolute value) or (S - E)/sqrt(V) (convex) when V > 0,
// else `fill`.
Real Statistic(Form form, const lat::CentredSum<Real>& m, Real fill);

struct Maximum {
  Real zm = 0;
  int position = 0;
};

// The largest statistic over positions 1..T, from `start` at position 0; a later position takes
// the maximum only when its value is greater (two-tailed: its absolute value) by more than the
// rounding of the two (the lattice's tie rule), so the first of tied positions keeps it.
Maximum FindMaximum(Form form, const Moments& m, int T, Real start, Real fill);

// Relative rounding allowed for the moments where a tie with the maximum is decided.
inline constexpr Real kTieTolerance = lat::TieTolerance<Real>();

// Boundaries of the sums over positions 1..K about the observed sums (`centre`, indexed 1..K): a
// path stays inside where S[k] - centre[k] lies above `lower` (concave, two-sided) and below
// `upper` (convex, two-sided). Both arrays always hold K cells; a form leaves the other array at
// no constraint.
struct Band {
  platform::Vector<Real> lower, upper;
  std::vector<lat::Sum> centre;
  // The boundary in the sums' own units.
  Real Lower(int k) const { return static_cast<Real>(centre[static_cast<std::size_t>(k)]) + lower(k); }
  Real Upper(int k) const { return static_cast<Real>(centre[static_cast<std::size_t>(k)]) + upper(k); }
};

// The boundary that the maximum `max` of `form` defines: at a position j with V[j] > 0 the sum
// stays inside when it lies beyond E[j] -/+ zm*sqrt(V[j]) by more than the slack 1e-10 and by
// more than the rounding of that boundary (the lattice's boundary rule), so a sum whose statistic
// equals the maximum in exact arithmetic reaches it wherever it lies; a position whose V is not
// positive places no constraint; the end pair (K-1 and K) is bounded by the observed sums -/+
// `end_margin`.
Band Boundary(Form form, const Moments& m, const Sums& sums, const Maximum& max, int K, Real end_margin);

struct PValues {
  Real concave = 1, convex = 1, two_tailed = 1;
};

// The three inside probabilities over stages 2..K-1 (concave with the lower, convex with the
// upper, two-sided with both boundaries), in one forward sweep over the kept stages, and their
// p-values 1 - Fp.
template <class Engine>
PValues InsidePValues(Engine& engine, const Band& concave, const Band& convex, const Band& two_tailed,
                      const lat::Progress& p_concave = {}, const lat::Progress& p_convex = {},
                      const lat::Progress& p_two = {}) {
  using Band3 = typename Engine::InsideBand;
  const std::array<Real, 3> fp = engine.StoredInsideProbabilities(
      {Band3{lat::InsideForm::Concave, &concave.lower, &concave.upper, &concave.centre, p_concave},
       Band3{lat::InsideForm::Convex, &convex.lower, &convex.upper, &convex.centre, p_convex},
       Band3{lat::InsideForm::TwoSided, &two_tailed.lower, &two_tailed.upper, &two_tailed.centre, p_two}});
  PValues p;
  p.concave = 1 - fp[0];
  p.convex = 1 - fp[1];
  p.two_tailed = 1 - fp[2];
  return p;
}

// The stop at the first negative variance: counted; console: an empty line, "Error : V[" j
// "] < 0 ?", the counts and a wait; results file: an empty line, the message, the counts and an
// empty line.
void NegativeVarianceStop(int j, const platform::Vector<std::int32_t>& y, int K, console::Console& con,
                          console::ResultsFile& csv, console::RangeEventCounters& counters);
// The stop when the two-tailed statistic has no maximum.
void NoMaximumStop(const platform::Vector<std::int32_t>& y, int K, console::Console& con, console::ResultsFile& csv);
// The refusal of data the lattice cannot work on: one line on the console and in the file.
void Refuse(std::string_view line, console::Console& con, console::ResultsFile& csv);

// ---------------------------------------------------------------- the p-value programs

enum class Model { Binomial, Poisson };

// What one computation found (for the tests; the report goes to the console and the file).
struct PValueResult {
  PValues p;
  bool refused = false;            // bad data or tables beyond the memory
  bool only_one_solution = false;
  bool negative_variance = false;
  bool computed = false;           // the three p-values come from the lattice
  Moments moments;
  Maximum concave, convex, two_tailed;
  std::size_t table_bytes_peak = 0;
};

// The computation of both models: x[1..K+1], y, n (binomial) 1-based; writes its part of the
// console report and of the results file.
PValueResult MaxAccT2PValue(Model model, const platform::Vector<std::int32_t>& x,
                            const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                            console::Console& con, console::ResultsFile& csv, console::RangeEventCounters& counters);
PValueResult MaxAccT2PValueBinomial(const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                                    const platform::Vector<std::int32_t>& n, int K, console::Console& con,
                                    console::ResultsFile& csv, console::RangeEventCounters& counters);
PValueResult MaxAccT2PValuePoisson(const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                                   int K, console::Console& con, console::ResultsFile& csv,
                                   console::RangeEventCounters& counters);

// The main block of both models, and of each program (jovane: binomial, nettary: Poisson).
// Returns the exit status.
int MaxAccT2PValueMain(Model model, int argc, const char* const* argv, console::Console& con);
int MaxAccT2PValueBinomialMain(int argc, const char* const* argv, console::Console& con);
int MaxAccT2PValuePoissonMain(int argc, const char* const* argv, console::Console& con);

}  // namespace maxacct2

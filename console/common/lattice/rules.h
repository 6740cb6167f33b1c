// The shared types of the lattice over the second cumulative sums, the reduction of the positions,
// the standardised sums with the tie and boundary rules, and the lattice and count tests of a step.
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
  // What the sweeps that read the state need of the floor below which its store left out terms
  // (Engine::TermFloor), kept in the padding after `possible`, so that a cell takes no more
  // memory: every_term, p sums every candidate term of the state's window (no floor); else
  // floor_less_p, that floor less p rounded to float (NaN where it is not known).
  bool every_term = false;
  float floor_less_p = std::numeric_limits<float>::quiet_NaN();
};
static_assert(sizeof(p_type<double>) == 2 * sizeof(double), "the floor takes no room of its own");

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

// The sums v of lo..hi that InsideAbout admits at pos, as {first, last} (first > last when none).
// Each bound of a form is a threshold on v (above lower, below upper), so they form one interval;
// its ends are found by bisection on the test itself, which keeps its exact comparisons.
template <class B>
std::pair<Sum, Sum> InsideRange(InsideForm form, const platform::Vector<B>& lower, const platform::Vector<B>& upper,
                                const std::vector<Sum>& centre, int pos, Sum lo, Sum hi) {
  if (lo > hi) return {lo, hi};
  auto above = [&](Sum v) { return InsideAbout(InsideForm::Concave, lower, upper, centre, pos, v); };
  auto below = [&](Sum v) { return InsideAbout(InsideForm::Convex, lower, upper, centre, pos, v); };
  Sum first = lo, last = hi;
  if (form != InsideForm::Convex) {  // the least v above lower, if any
    if (!above(hi)) return {hi + 1, hi};
    Sum a = lo, b = hi;  // above(b); the least such v lies in a..b
    while (a < b) {
      const Sum m = a + (b - a) / 2;
      if (above(m)) b = m; else a = m + 1;
    }
    first = a;
  }
  if (form != InsideForm::Concave) {  // the largest v below upper, if any
    if (!below(first)) return {first, first - 1};
    Sum a = first, b = hi;  // below(a); the largest such v lies in a..b
    while (a < b) {
      const Sum m = b - (b - a) / 2;
      if (below(m)) a = m; else b = m - 1;
    }
    last = a;
  }
  return {first, last};
}

}  // namespace console::lattice

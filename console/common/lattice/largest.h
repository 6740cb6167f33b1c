// The largest of a state's log-terms, found in doubles first. The first pass of the log sums
// (StoreLogStage) needs the largest log-term of every state; the terms in the compute precision,
// compared one after the other, cost more than forming them. Their double sums, two lanes at a
// time, give the largest up to a rounding that is bounded, and only the terms whose double sum
// lies within that bound of the largest are formed and compared in the compute precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace console::lattice::detail {

// The largest of p[q] + w[q] over q < n in doubles; -inf when there is none or every sum is -inf
// or NaN (a NaN sum is never the larger). Each lane keeps the larger of its value and its next sum:
// each sum is the double sum and the larger of two doubles is one of them, so the order in which
// they are compared changes nothing but which of two equal sums (+0 and -0) is kept.
inline double LargestDoubleSum(const double* p, const double* w, std::size_t n) {
  typedef double Pair __attribute__((vector_size(16)));
  constexpr double kLow = -std::numeric_limits<double>::infinity();
  Pair m0 = {kLow, kLow}, m1 = m0;
  std::size_t q = 0;
  for (; q + 4 <= n; q += 4) {
    Pair a0, a1, b0, b1;
    std::memcpy(&a0, p + q, sizeof a0);
    std::memcpy(&a1, p + q + 2, sizeof a1);
    std::memcpy(&b0, w + q, sizeof b0);
    std::memcpy(&b1, w + q + 2, sizeof b1);
    const Pair s0 = a0 + b0, s1 = a1 + b1;
    m0 = s0 > m0 ? s0 : m0;
    m1 = s1 > m1 ? s1 : m1;
  }
  m0 = m1 > m0 ? m1 : m0;
  double m = m0[1] > m0[0] ? m0[1] : m0[0];
  for (; q < n; ++q) {
    const double s = p[q] + w[q];
    if (s > m) m = s;
  }
  return m;
}

// A table of log-probabilities or log-weights in doubles, with the largest magnitude of its finite
// entries; for a column, -inf where an entry has no cell and the number of entries with a cell
// before each entry.
struct DoubleTerms {
  std::vector<double> value;
  std::vector<std::uint32_t> before;
  double magnitude = 0;

  template <class Real>
  void Gather(const Real* v, std::size_t size) {
    value.resize(size);
    magnitude = 0;
    for (std::size_t j = 0; j < size; ++j) {
      value[j] = static_cast<double>(v[j]);
      if (std::isfinite(value[j])) magnitude = std::max(magnitude, std::fabs(value[j]));
    }
  }
  template <class Real>
  void GatherColumn(const std::ptrdiff_t* cells, const Real* p, std::size_t entries) {
    value.resize(entries);
    before.resize(entries + 1);
    magnitude = 0;
    std::uint32_t count = 0;
    for (std::size_t j = 0; j < entries; ++j) {
      before[j] = count;
      if (cells[j] < 0) {
        value[j] = -std::numeric_limits<double>::infinity();
        continue;
      }
      ++count;
      value[j] = static_cast<double>(p[j]);
      if (std::isfinite(value[j])) magnitude = std::max(magnitude, std::fabs(value[j]));
    }
    before[entries] = count;
  }
};

// The largest of the terms p[q] + w[q], in Real, over the q < n with cells[q] >= 0, as comparing
// them in order from -inf gives it (of equal terms the first; a NaN never), from their double sums
// pd[q] + wd[q] (pd is -inf where there is no cell). A term of Real p (a double) and w differs from
// its double sum by at most 2^-50 (|p| + |w|) (the rounding of w to a double and of both sums), so
// the largest term's double sum lies within twice that of the largest double sum, and the terms
// whose double sums lie below it less `slack`, at least 4 times that bound for every entry, are not
// the largest. In doubles the double sums are the terms: the largest is theirs, but for a largest
// of 0, whose sign depends on which of equal terms comes first.
template <class Real, class P>
Real LargestLogTerm(const double* pd, const double* wd, double slack, const std::ptrdiff_t* cells, const P* p,
                    const Real* w, std::size_t n) {
  const double top = LargestDoubleSum(pd, wd, n);
  if constexpr (std::is_same_v<Real, double>) {
    if (top != 0) return top;
  }
  const double least = top - slack;
  Real largest = -std::numeric_limits<Real>::infinity();
  auto compare = [&](std::size_t q) {
    if (!(pd[q] + wd[q] >= least) || cells[q] < 0) return;
    largest = std::max(largest, static_cast<Real>(p[q]) + w[q]);
  };
  // Pairs of double sums first, each pair looked at only when one of them passes.
  typedef double Pair __attribute__((vector_size(16)));
  const Pair low = {least, least};
  std::size_t q = 0;
  for (; q + 2 <= n; q += 2) {
    Pair a, b;
    std::memcpy(&a, pd + q, sizeof a);
    std::memcpy(&b, wd + q, sizeof b);
    const auto passes = a + b >= low;
    if (passes[0] | passes[1]) {
      compare(q);
      compare(q + 1);
    }
  }
  if (q < n) compare(q);
  return largest;
}

// The slack of LargestLogTerm for a column and weights of these largest magnitudes: 2^-44 times
// their sum (16 times the bound of both roundings), and the least normal double for the sums that
// round to subnormals.
inline double LargestTermSlack(double column_magnitude, double weight_magnitude) {
  return 0x1p-44 * (column_magnitude + weight_magnitude) + std::numeric_limits<double>::min();
}

}  // namespace console::lattice::detail

// The largest log-term found from the double sums is the one that comparing every term in order
// gives, bit for bit: on random windows with missing cells, on terms whose double sums are ordered
// otherwise than the terms, and on equal terms of zero of either sign.
#include "console/common/lattice/largest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace console::lattice::detail {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The terms of a window: a double log-probability (none where the cell is -1) and a weight.
template <class Real>
struct Window {
  std::vector<std::ptrdiff_t> cells;
  std::vector<Real> p, w;
};

// Every term compared in order from -inf, as the first pass compared them.
template <class Real>
Real EveryTerm(const Window<Real>& x) {
  Real largest = -std::numeric_limits<Real>::infinity();
  for (std::size_t q = 0; q < x.cells.size(); ++q) {
    if (x.cells[q] >= 0) largest = std::max(largest, x.p[q] + x.w[q]);
  }
  return largest;
}

template <class Real>
Real FromDoubles(const Window<Real>& x) {
  DoubleTerms column, weights;
  column.GatherColumn(x.cells.data(), x.p.data(), x.cells.size());
  weights.Gather(x.w.data(), x.w.size());
  const double slack = LargestTermSlack(column.magnitude, weights.magnitude);
  return LargestLogTerm(column.value.data(), weights.value.data(), slack, x.cells.data(), x.p.data(), x.w.data(),
                        x.cells.size());
}

template <class Real>
bool SameBits(Real a, Real b) {
  if constexpr (sizeof(Real) == sizeof(double)) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  } else {
    // the 64 bits of the significand and the 16 of sign and exponent, without the padding
    return std::memcmp(&a, &b, 10) == 0;
  }
}

// Random windows of log-probabilities and log-weights at the magnitudes of the lattices, with
// missing cells, -inf entries, and low bits of the weights beyond a double's.
template <class Real>
void CompareRandomWindows(std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> value(-3000, 200), frac(0, 1);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t n = 1 + rng() % 90;
    Window<Real> x;
    for (std::size_t q = 0; q < n; ++q) {
      x.cells.push_back(rng() % 5 == 0 ? -1 : static_cast<std::ptrdiff_t>(q));
      const double p = rng() % 40 == 0 ? -kInf : (i % 3 == 0 ? std::round(value(rng)) : value(rng));
      x.p.push_back(p);
      // near ties: a few distinct sums, weights with bits below a double's
      const Real base = i % 2 == 0 ? static_cast<Real>(std::round(frac(rng) * 4)) : static_cast<Real>(value(rng));
      x.w.push_back(base + static_cast<Real>(frac(rng)) * std::numeric_limits<Real>::epsilon() * base - p);
    }
    const Real want = EveryTerm(x), got = FromDoubles(x);
    ASSERT_TRUE(SameBits(want, got)) << "window " << i << ": " << static_cast<double>(want) << " "
                                     << static_cast<double>(got);
  }
}

TEST(LargestLogTerm, RandomWindowsInExtendedPrecision) { CompareRandomWindows<long double>(20261216); }

TEST(LargestLogTerm, RandomWindowsInDoubles) { CompareRandomWindows<double>(20261217); }

// Two terms whose double sums are ordered the other way (u = 2^-52): 0 + (1 + 0.375 u) rounds to 1
// and -0.4375 u + (1 + 0.6875 u, a double 1 + u) to 1 + u, though the second term is 1 + 0.25 u.
TEST(LargestLogTerm, TermsOrderedOtherwiseThanTheirDoubleSums) {
  const long double u = 0x1p-52L;
  Window<long double> x{{0, 1, -1}, {0.0L, -0.4375L * u, 5.0L}, {1 + 0.375L * u, 1 + 0.6875L * u, 1.0L}};
  // the premise: the double sums 1 and 1 + u
  EXPECT_EQ(static_cast<double>(x.p[0]) + static_cast<double>(x.w[0]), 1.0);
  EXPECT_EQ(static_cast<double>(x.p[1]) + static_cast<double>(x.w[1]), 1.0 + 0x1p-52);
  EXPECT_TRUE(SameBits(FromDoubles(x), 1 + 0.375L * u));
  std::swap(x.p[0], x.p[1]);
  std::swap(x.w[0], x.w[1]);
  EXPECT_TRUE(SameBits(FromDoubles(x), 1 + 0.375L * u));
}

// Equal largest terms -0 and +0: the first one counts, in either precision (in doubles the two
// zeros fall into different lanes of the double sums).
TEST(LargestLogTerm, OfEqualZerosTheFirst) {
  Window<double> d{{0, 1, 2, 3}, {-1.0, 0.0, -0.0, -1.0}, {0.0, 0.0, -0.0, 0.0}};
  EXPECT_FALSE(std::signbit(FromDoubles(d)));
  std::swap(d.p[1], d.p[2]);
  std::swap(d.w[1], d.w[2]);
  EXPECT_TRUE(std::signbit(FromDoubles(d)));
  Window<long double> e{{0, 1, 2, 3}, {-1.0, -0.0, 0.0, -1.0}, {0.0L, -0.0L, 0.0L, 0.0L}};
  EXPECT_TRUE(std::signbit(FromDoubles(e)));
}

// No candidate, or only -inf terms: -inf; the counts of cells before each entry of a column.
TEST(LargestLogTerm, EmptyAndImpossibleWindows) {
  const Window<long double> none{{-1, -1}, {0.0L, 0.0L}, {1.0L, 2.0L}};
  EXPECT_EQ(FromDoubles(none), -std::numeric_limits<long double>::infinity());
  const Window<long double> low{{0, -1, 2}, {-kInf, 3.0, -kInf}, {1.0L, 2.0L, 3.0L}};
  EXPECT_EQ(FromDoubles(low), -std::numeric_limits<long double>::infinity());
  DoubleTerms column;
  column.GatherColumn(low.cells.data(), low.p.data(), 3);
  EXPECT_EQ(column.before, (std::vector<std::uint32_t>{0, 1, 1, 2}));
  EXPECT_EQ(column.value[1], -kInf);
  EXPECT_EQ(column.magnitude, 0);
}

}  // namespace
}  // namespace console::lattice::detail

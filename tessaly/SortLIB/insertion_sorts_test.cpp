/*
 * Checks the SORTLIB insertion sorts and comparison functions against hand-worked tables and
 * against std::sort. Vec copies a std::vector into a 1-based platform::Vector, and std() reads
 * results back. The sort tests cover both directions for both key widths, with counts below 2 and
 * beyond the array. The comparison tests cover signs, clamping, NaN and signed zero, and the
 * blank-padded byte order of texts.
 */
#include "tessaly/SortLIB/insertion_sorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace SORTLIB;

template <class T>
platform::Vector<T> Vec(const std::vector<T>& v) {
  // Sizes d to v and assigns v through std(), the same accessor the tests read results from.
  platform::Vector<T> d(static_cast<int>(v.size()));
  d.std() = v;
  return d;
}

using I2 = std::int16_t;
using I4 = std::int32_t;

TEST(InsertionSorts, TableOfCases) {
  struct Case {
    std::vector<I4> in;
    int n;
    std::vector<I4> ascending, descending;
  };
  const Case cases[] = {
      {{5, 3, 9, 1, 3, 7, 2}, 7, {1, 2, 3, 3, 5, 7, 9}, {9, 7, 5, 3, 3, 2, 1}},
      {{5, 3, 1}, 2, {3, 5, 1}, {5, 3, 1}},          // only the first N take part
      {{4, 2}, 1, {4, 2}, {4, 2}},                   // N = 1: untouched
      {{4, 2}, 0, {4, 2}, {4, 2}},
      {{4, 2}, -5, {4, 2}, {4, 2}},
      {{1, 2, 3, 4}, 4, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {{2, 1}, 9, {1, 2}, {2, 1}},                   // a count beyond the array stops at its end
  };
  for (const Case& c : cases) {
    auto a4 = Vec(c.in), d4 = Vec(c.in);
    INSERTSORT_I4(a4, c.n);
    INSERTSORT2_I4(d4, c.n);
    EXPECT_EQ(a4.std(), c.ascending) << "N = " << c.n;
    EXPECT_EQ(d4.std(), c.descending) << "N = " << c.n;
    // The same cases rerun with 16-bit keys; every value fits, so the expectations carry over
    // unchanged.
    std::vector<I2> in2(c.in.begin(), c.in.end()), up2(c.ascending.begin(), c.ascending.end()),
        down2(c.descending.begin(), c.descending.end());
    auto a2 = Vec(in2), d2 = Vec(in2);
    INSERTSORT_I2(a2, c.n);
    INSERTSORT2_I2(d2, c.n);
    EXPECT_EQ(a2.std(), up2) << "N = " << c.n;
    EXPECT_EQ(d2.std(), down2) << "N = " << c.n;
  }
}

TEST(InsertionSorts, SignedOrderOfTheExtremes) {
  // Signed order: -32768 sorts first even though its bit pattern has the top bit set.
  auto a = Vec<I2>({-32768, 32767, 0, -1}), d = a;
  INSERTSORT_I2(a, 4);
  INSERTSORT2_I2(d, 4);
  EXPECT_EQ(a.std(), (std::vector<I2>{-32768, -1, 0, 32767}));
  EXPECT_EQ(d.std(), (std::vector<I2>{32767, 0, -1, -32768}));
  const I4 lo = std::numeric_limits<I4>::min(), hi = std::numeric_limits<I4>::max();
  auto a4 = Vec<I4>({hi, lo, 0, -1}), d4 = a4;
  INSERTSORT_I4(a4, 4);
  INSERTSORT2_I4(d4, 4);
  EXPECT_EQ(a4.std(), (std::vector<I4>{lo, -1, 0, hi}));
  EXPECT_EQ(d4.std(), (std::vector<I4>{hi, 0, -1, lo}));
}

// Both sorts of one key width against the standard library's sort; the tail beyond N stays.
template <class T>
void ExpectSortedLikeStd(const std::vector<T>& v, int n, void (*up)(platform::Vector<T>&, int),
                         void (*down)(platform::Vector<T>&, int)) {
  // std::sort on the first n elements only; the tail keeps v's order and the sorts must not touch
  // it.
  std::vector<T> ascending = v, descending = v;
  std::sort(ascending.begin(), ascending.begin() + n);
  std::sort(descending.begin(), descending.begin() + n, std::greater<T>());
  auto a = Vec(v), d = Vec(v);
  up(a, n);
  down(d, n);
  ASSERT_EQ(a.std(), ascending);
  ASSERT_EQ(d.std(), descending);
}

TEST(InsertionSorts, RandomArraysAgainstStdSort) {
  std::mt19937 g(7);
  for (int trial = 0; trial < 300; ++trial) {
    const int size = static_cast<int>(g() % 40);
    // n lies in 0..size, so counts equal to the array size occur.
    const int n = size == 0 ? 0 : static_cast<int>(g() % static_cast<unsigned>(size + 1));
    std::vector<I4> v(static_cast<std::size_t>(size));
    // Most trials draw from -5..5, giving many duplicates; every third trial adds a large random
    // offset that spreads keys over the 32-bit range.
    for (I4& x : v) x = static_cast<I4>(g() % 11) - 5 + (trial % 3 == 0 ? static_cast<I4>(g()) : 0);
    ExpectSortedLikeStd(v, n, &INSERTSORT_I4, &INSERTSORT2_I4);
    std::vector<I2> v2(v.size());
    // The remainder of 30000 keeps each value within 16 bits and keeps its sign.
    for (std::size_t k = 0; k < v.size(); ++k) v2[k] = static_cast<I2>(v[k] % 30000);
    ExpectSortedLikeStd(v2, n, &INSERTSORT_I2, &INSERTSORT2_I2);
  }
}

TEST(Comparisons, SixteenBitDifference) {
  const struct {
    I2 a, b, result;
  } cases[] = {
      {5, 2, 3}, {2, 5, -3}, {7, 7, 0}, {-32768, 0, -32768}, {32767, 0, 32767}, {0, -32767, 32767},
      // differences beyond 16 bits keep their sign at the limit of the range
      {0, -32768, 32767}, {32767, -32768, 32767}, {-32768, 32767, -32768}, {-2, 32767, -32768},
  };
  // For example, 0 - (-32768) = 32768 does not fit in 16 bits and comes back as 32767.
  for (const auto& c : cases) EXPECT_EQ(COMP_I2(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(Comparisons, IntegersAndReals) {
  const I4 lo = std::numeric_limits<I4>::min(), hi = std::numeric_limits<I4>::max();
  EXPECT_EQ(COMP_I4(lo, hi), -1);
  EXPECT_EQ(COMP_I4(hi, lo), 1);
  EXPECT_EQ(COMP_I4(-1, -1), 0);

  const double nan = std::nan(""), inf = INFINITY;
  const struct {
    double a, b;
    int result;
  } cases[] = {
      {nan, 1, 0},   {1, nan, 0},   {nan, nan, 0}, {-0.0, 0.0, 0}, {-inf, inf, -1},
      {inf, -inf, 1}, {1.5, 2.5, -1}, {2.5, 1.5, 1}, {0x1p-1074, 0.0, 1}, {3, 3, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(COMP_R8(c.a, c.b), c.result) << c.a << " " << c.b;
    // 2^-1074 converts to 0 in single precision, so that case compares equal there.
    EXPECT_EQ(COMP_R4(static_cast<float>(c.a), static_cast<float>(c.b)),
              c.a == 0x1p-1074 ? 0 : c.result)  // the smallest double is 0 in single precision
        << c.a << " " << c.b;
    EXPECT_EQ(COMP_R16(static_cast<__float128>(c.a), static_cast<__float128>(c.b)), c.result)
        << c.a << " " << c.b;
  }
  // Quadruple precision separates values that are equal as doubles.
  const __float128 one = 1, tiny = static_cast<__float128>(0x1p-100);
  // 1 + 2^-100 differs from 1 in quadruple precision but would round to 1 as a double.
  EXPECT_EQ(COMP_R16(one, one + tiny), -1);
  EXPECT_EQ(COMP_R16(one + tiny, one), 1);
  EXPECT_EQ(COMP_R16(static_cast<__float128>(std::numeric_limits<double>::quiet_NaN()), one), 0);
  EXPECT_EQ(COMP_R16(-static_cast<__float128>(0), static_cast<__float128>(0)), 0);
}

TEST(Comparisons, TextOrder) {
  const struct {
    std::string a, b;
    int result;
  } cases[] = {
      {"abc", "abc   ", 0},
      {"", " ", 0},
      {"", "", 0},
      {"ab", "ab\t", 1},  // a tab comes before the blank that pads the shorter text
      {"B", "a", -1},
      {"abc", "ab", 1},
      {"a\xe9", "az", 1},  // bytes above 127 come after every ASCII code
      {"Z", "a", -1},
      {"9", "A", -1},
      {" ", "0", -1},
      {"ab", "abc", -1},
      {std::string("a\0", 2), "a", -1},  // a NUL byte is before the padding blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(COMP_C(c.a, c.b), c.result) << "[" << c.a << "] [" << c.b << "]";
    // Swapping the arguments must negate the result.
    EXPECT_EQ(COMP_C(c.b, c.a), -c.result) << "[" << c.b << "] [" << c.a << "]";
  }
}

}  // namespace

/*
 * Checks the Shell sort members against hand-traced results. It covers the gap table and ascending
 * (SORT) and descending (SORT2) order for integer, real and text keys. It also checks where equal
 * keys, signed zeros and NaN end up after the gapped passes, the leading-N limit, and the fatal
 * error for a count past an array. Vec and Std convert between std::vector and the 1-based
 * vectors; Index runs an index member and returns IX.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tessaly/SortLIB/SortLIB.h"
#include "tessaly/SortLIB/shell_sort.h"

namespace {

using namespace SORTLIB;

template <class T>
platform::Vector<T> Vec(std::vector<T> v) {
  platform::Vector<T> out(static_cast<int>(v.size()));
  for (int i = 1; i <= out.size(); ++i) out(i) = v[static_cast<std::size_t>(i - 1)];
  return out;
}
template <class T>
std::vector<T> Std(const platform::Vector<T>& v) { return v.std(); }

using IndexSort = void (*)(const RealVector&, IntVector&, const int&);

// IX starts as -7 everywhere, so any entry the sort never wrote stays visible in the returned
// vector.
std::vector<int> Index(IndexSort sort, std::vector<double> keys) {
  RealVector d = Vec(keys);
  IntVector ix(d.size(), -7);
  const int n = d.size();
  sort(d, ix, n);
  EXPECT_EQ(Std(d), keys) << "the index sorts never write the keys";
  return Std(ix);
}

TEST(ShellGapTable, GapsAtMostN) {
  std::array<std::int32_t, 32> nx{};
  // Gaps follow floor(2.25·h) + 1. For N = 100 they run 1, 3, 7, 16, 37, 84, and the next, 190,
  // exceeds N; N = 190 keeps it.
  const struct { std::int64_t n; std::vector<int> gaps; } cases[] = {
      {-5, {1}}, {0, {1}}, {1, {1}}, {2, {1}}, {3, {1, 3}}, {15, {1, 3, 7}}, {16, {1, 3, 7, 16}},
      {100, {1, 3, 7, 16, 37, 84}}, {190, {1, 3, 7, 16, 37, 84, 190}}};
  for (const auto& c : cases) {
    const int k = ShellGapTable(c.n, nx);
    EXPECT_EQ(std::vector<int>(nx.begin(), nx.begin() + k), c.gaps) << "N = " << c.n;
  }
  // The 27th gap is the last below 2^31: the largest 32-bit count uses 27 gaps.
  EXPECT_EQ(ShellGapTable(INT_MAX, nx), 27);
  EXPECT_EQ(nx[26], 2106834323);
  // Continuing from 190, the gaps are 428, 964 and 2170, so the tenth gap, nx[9], is 2170.
  EXPECT_EQ(nx[9], 2170);
}

TEST(ShellSort, RealKeysOfTheReference) {
  const std::vector<double> keys = {5, 3, 9, 1, 3, 7, 2};
  RealVector d = Vec(keys);
  SORT_R8(d, 7);
  EXPECT_EQ(Std(d), (std::vector<double>{1, 2, 3, 3, 5, 7, 9}));
  // N = 7 uses the gaps 3 and 1. The gap-3 pass leaves IX as 4, 2, 6, 7, 5, 3, 1. The gap-1 pass
  // finishes at 4, 7, 2, 5, 1, 6, 3, with the equal keys 3 at positions 2 and 5 keeping their
  // order.
  EXPECT_EQ(Index(SORTIX_R8, keys), (std::vector<int>{4, 7, 2, 5, 1, 6, 3}));
  EXPECT_EQ(Index(SORT2IX_R8, keys), (std::vector<int>{3, 6, 1, 2, 5, 7, 4}));
  SingleVector f = Vec(std::vector<float>{5, 3, 9, 1, 3, 7, 2});
  SORT2_R8(f, 7);
  EXPECT_EQ(Std(f), (std::vector<float>{9, 7, 5, 3, 3, 2, 1}));
}

TEST(ShellSort, EqualKeysEndInTheOrderOfThePasses) {
  // The gap-3 pass moves the last zero ahead of the other two.
  EXPECT_EQ(Index(SORTIX_R8, {1, 0, 0, 0}), (std::vector<int>{4, 2, 3, 1}));
  IntVector ix(4);
  SORTIX_I4(Vec(std::vector<std::int32_t>{1, 0, 0, 0}), ix, 4);
  EXPECT_EQ(Std(ix), (std::vector<int>{4, 2, 3, 1}));
  EXPECT_EQ(Index(SORTIX_R8, {2, 2, 2, 2, 2}), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Index(SORTIX_R8, {5, 4, 3, 2, 1}), (std::vector<int>{5, 4, 3, 2, 1}));
  // N = 2 or 3: a plain insertion sort, equal keys in their first order.
  EXPECT_EQ(Index(SORTIX_R8, {1, 0, 0}), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(Index(SORT2IX_R8, {0, 1, 1}), (std::vector<int>{2, 3, 1}));
}

TEST(ShellSort, SignedZerosAreEqualKeys) {
  // Under > the zeros of either sign are equal, so only the -1 moves: the gap-3 pass takes it to
  // place 2, and the gap-1 pass to the front.
  EXPECT_EQ(Index(SORTIX_R8, {0.0, -0.0, 0.0, -0.0, -1.0}), (std::vector<int>{5, 1, 3, 4, 2}));
  RealVector d = Vec(std::vector<double>{1.0, +0.0, -0.0, +0.0});
  // The gap-3 pass exchanges 1 with the last +0; after that the zeros never pass one another, so
  // the -0 stays third.
  SORT_R8(d, 4);
  EXPECT_FALSE(std::signbit(d(1)));
  EXPECT_FALSE(std::signbit(d(2)));
  EXPECT_TRUE(std::signbit(d(3)));
  EXPECT_EQ(d(3), 0.0);
  EXPECT_EQ(d(4), 1.0);
}

TEST(ShellSort, NaNNeverMovesAndStopsTheHeldKey) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto sorted = [&](std::vector<double> v) {
    RealVector d = Vec(v);
    SORT_R8(d, d.size());
    std::vector<std::string> out;
    for (double x : Std(d)) out.push_back(std::isnan(x) ? "NaN" : std::to_string(static_cast<int>(x)));
    return out;
  };
  EXPECT_EQ(sorted({nan, 1, 0}), (std::vector<std::string>{"NaN", "0", "1"}));
  EXPECT_EQ(sorted({1, nan, 0}), (std::vector<std::string>{"1", "NaN", "0"}));
  // The gap-3 pass moves 2 to the end and 0 to place 2. In the gap-1 pass the held 2 meets NaN,
  // where > is false, and stops behind it.
  EXPECT_EQ(sorted({3, 2, 1, nan, 0}), (std::vector<std::string>{"0", "1", "3", "NaN", "2"}));
}

TEST(ShellSort, IntegerKeysInSignedOrder) {
  IntVector d = Vec(std::vector<std::int32_t>{INT_MAX, INT_MIN, 0, -1});
  SORT_I4(d, 4);
  // Keys are compared, never subtracted, so the two extremes are ordered without overflow.
  EXPECT_EQ(Std(d), (std::vector<std::int32_t>{INT_MIN, -1, 0, INT_MAX}));
  SORT2_I4(d, 4);
  EXPECT_EQ(Std(d), (std::vector<std::int32_t>{INT_MAX, 0, -1, INT_MIN}));
  IntVector ix(4);
  SORT2IX_I4(Vec(std::vector<std::int32_t>{INT_MAX, INT_MIN, 0, -1}), ix, 4);
  EXPECT_EQ(Std(ix), (std::vector<int>{1, 3, 4, 2}));
}

TEST(ShellSort, TextsByUnsignedBytes) {
  const std::vector<std::string> keys = {"b ", "a ", "B ", "a ", "A "};
  TextVector d = Vec(keys);
  SORT_C(d, 5);
  EXPECT_EQ(Std(d), (std::vector<std::string>{"A ", "B ", "a ", "a ", "b "}));
  IntVector ix(5);
  SORTIX_C(Vec(keys), ix, 5);
  EXPECT_EQ(Std(ix), (std::vector<int>{5, 3, 4, 2, 1}));
  SORT2IX_C(Vec(keys), ix, 5);
  // Smaller moves a key up only past a strictly smaller one, so the equal texts at 2 and 4 keep
  // that order in the descending result.
  EXPECT_EQ(Std(ix), (std::vector<int>{1, 2, 4, 3, 5}));
  SORT2_C(d, 5);
  EXPECT_EQ(Std(d), (std::vector<std::string>{"b ", "a ", "a ", "B ", "A "}));

  // Capitals and a digit, then small letters followed by a tab, a blank, z and the byte 233.
  const std::vector<std::string> three = {"ab\xE9", "abz", "AB1", "ab ", "ab\t"};
  d = Vec(three);
  SORT_C(d, 5);
  // The third byte decides among the texts starting "ab"; read unsigned, a byte above 127 comes
  // after z rather than first.
  EXPECT_EQ(Std(d), (std::vector<std::string>{"AB1", "ab\t", "ab ", "abz", "ab\xE9"}));

  // Texts of length 0 are all equal keys.
  IntVector ix4(4);
  SORTIX_C(Vec(std::vector<std::string>(4)), ix4, 4);
  EXPECT_EQ(Std(ix4), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ShellSort, TextOrderPadsTheShorterWithBlanks) {
  EXPECT_EQ(TextOrder("ab", "ab  "), 0);
  EXPECT_LT(TextOrder("ab", "ab!"), 0);   // '!' (33) follows the blank
  EXPECT_GT(TextOrder("ab", "ab\t"), 0);  // a tab (9) precedes it
  EXPECT_GT(TextOrder("\xE9", "z"), 0);
}

TEST(ShellSort, SinglePrecisionKeysMoveUnchanged) {
  SingleVector f = Vec(std::vector<float>{0.1f, 2.5f, -1.0f});
  SORT2_R8(f, 3);
  EXPECT_EQ(Std(f), (std::vector<float>{2.5f, 0.1f, -1.0f}));
}

TEST(ShellSort, OnlyTheLeadingNElementsTakePart) {
  RealVector d = Vec(std::vector<double>{3, 2, 1, 0});
  // Only positions 1..3 are sorted; the 0 at position 4 is never read.
  SORT_R8(d, 3);
  EXPECT_EQ(Std(d), (std::vector<double>{1, 2, 3, 0}));
  IntVector ix = Vec(std::vector<std::int32_t>{9, 9, 9, 9});
  SORTIX_R8(Vec(std::vector<double>{3, 2, 1, 0}), ix, 2);
  EXPECT_EQ(Std(ix), (std::vector<int>{2, 1, 9, 9}));
  // ShellSortIndex returns before writing anything for N <= 0; N = 1 below writes only IX(1).
  SORTIX_R8(d, ix, 0);
  EXPECT_EQ(Std(ix), (std::vector<int>{2, 1, 9, 9}));
  SORTIX_R8(d, ix, -3);
  EXPECT_EQ(Std(ix), (std::vector<int>{2, 1, 9, 9}));
  SORTIX_R8(d, ix, 1);
  EXPECT_EQ(Std(ix), (std::vector<int>{1, 1, 9, 9}));
  SORT_R8(d, -1);
  EXPECT_EQ(Std(d), (std::vector<double>{1, 2, 3, 0}));
}

TEST(ShellSort, RandomKeysEndOrderedAndPermuted) {
  std::mt19937 rng(15);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = static_cast<int>(rng() % 300);
    std::vector<double> keys(static_cast<std::size_t>(n));
    for (double& k : keys) k = static_cast<double>(rng() % 20);  // many ties
    const std::vector<int> up = Index(SORTIX_R8, keys), down = Index(SORT2IX_R8, keys);
    std::vector<int> seen = up;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    for (int i = 1; i < n; ++i) {
      ASSERT_LE(keys[up[i - 1] - 1], keys[up[i] - 1]);
      ASSERT_GE(keys[down[i - 1] - 1], keys[down[i] - 1]);
    }
    RealVector d = Vec(keys);
    SORT_R8(d, n);
    // Any ascending arrangement of the same keys is the same sequence, so the in-place result must
    // match the keys read in index order.
    for (int i = 0; i < n; ++i) ASSERT_EQ(d(i + 1), keys[up[i] - 1]);
  }
}

TEST(ShellSortDeathTest, CountBeyondTheArrayIsAFatalError) {
  RealVector d(3);
  IntVector ix(2);
  EXPECT_EXIT(SORT_R8(d, 4), testing::ExitedWithCode(2), "count exceeds the array in SORT_R8");
  // D holds 3 elements, so this call fails on IX, whose extent is 2; the message names the routine
  // passed to CheckCount.
  EXPECT_EXIT(SORTIX_R8(d, ix, 3), testing::ExitedWithCode(2), "count exceeds the array in SORTIX_R8");
}

}  // namespace

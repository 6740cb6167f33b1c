#include "tessaly/SortLIB/quicksorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tessaly/SortLIB/quicksort_scheme.h"

namespace {

using namespace SORTLIB;
using I4 = std::int32_t;

template <class T>
platform::Vector<T> Vec(const std::vector<T>& v) {
  platform::Vector<T> d(static_cast<int>(v.size()));
  d.std() = v;
  return d;
}

std::vector<I4> Iota(int n) {
  std::vector<I4> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 1);
  return v;
}

TEST(Quicksorts, IndexPermutationsOfTheTable) {
  const struct {
    std::vector<I4> keys;
    std::vector<I4> ix;
  } cases[] = {
      {{5, 3, 9, 1, 3, 7, 2}, {4, 7, 5, 2, 1, 6, 3}},  // equal keys at 2 and 5 come out as 5, 2
      {{4, 4, 4, 4, 4}, {3, 4, 5, 2, 1}},
      {{1, 2, 3, 4, 5, 6}, Iota(6)},
      {{5, 4, 3, 2, 1}, {5, 4, 3, 2, 1}},
      {{8}, {1}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.keys.size());
    auto d = Vec(c.keys);
    platform::Vector<I4> ix(n, -7);
    QUICKSORTIX_I4(d, ix, n);
    EXPECT_EQ(ix.std(), c.ix);
    EXPECT_EQ(d.std(), c.keys);
    // The same permutation for the same keys as doubles and as texts of one character.
    std::vector<double> r(c.keys.begin(), c.keys.end());
    platform::Vector<I4> ixr(n, -7), ixc(n, -7);
    QUICKSORTIX_R8(Vec(r), ixr, n);
    EXPECT_EQ(ixr.std(), c.ix);
    std::vector<std::string> t;
    for (I4 k : c.keys) t.push_back(std::string(1, static_cast<char>('0' + k)));
    QUICKSORTIX_C(Vec(t), ixc, n);
    EXPECT_EQ(ixc.std(), c.ix);
    // The direct members give the keys in ascending order.
    auto sorted = c.keys;
    std::sort(sorted.begin(), sorted.end());
    QUICKSORT_I4(d, n);
    EXPECT_EQ(d.std(), sorted);
  }
}

TEST(Quicksorts, KeysOfEachKind) {
  auto r = Vec<double>({2.5, 1.25, 3.75, 0.5});
  QUICKSORT_R8(r, 4);
  EXPECT_EQ(r.std(), (std::vector<double>{0.5, 1.25, 2.5, 3.75}));

  const I4 lo = std::numeric_limits<I4>::min(), hi = std::numeric_limits<I4>::max();
  auto i = Vec<I4>({hi, lo, 0, -1});
  QUICKSORT_I4(i, 4);
  EXPECT_EQ(i.std(), (std::vector<I4>{lo, -1, 0, hi}));

  // Capitals first; of the two equal texts, position 4 before 2.
  const std::vector<std::string> t = {"b ", "a ", "B ", "a ", "A "};
  platform::Vector<I4> ix(5);
  QUICKSORTIX_C(Vec(t), ix, 5);
  EXPECT_EQ(ix.std(), (std::vector<I4>{5, 3, 4, 2, 1}));
  auto c = Vec(t);
  QUICKSORT_C(c, 5);
  EXPECT_EQ(c.std(), (std::vector<std::string>{"A ", "B ", "a ", "a ", "b "}));

  // Unsigned bytes: blank, digits, capitals, small letters, then codes above 127.
  auto bytes = Vec<std::string>({"\xe9x", "ax", "Ax", "0x", " x", "\x7fx", "\x80x"});
  QUICKSORT_C(bytes, 7);
  EXPECT_EQ(bytes.std(), (std::vector<std::string>{" x", "0x", "Ax", "ax", "\x7fx", "\x80x", "\xe9x"}));

  // Texts of length 0 are all equal.
  auto empty = Vec<std::string>({"", "", ""});
  QUICKSORT_C(empty, 3);
  EXPECT_EQ(empty.std(), (std::vector<std::string>{"", "", ""}));

  // -0 and +0 are equal keys.
  auto z = Vec<double>({0.0, -0.0, -1.0});
  QUICKSORT_R8(z, 3);
  EXPECT_EQ(z(1), -1.0);
  EXPECT_EQ(z(2), 0.0);
  EXPECT_EQ(z(3), 0.0);
}

TEST(Quicksorts, OnlyTheFirstNTakePart) {
  for (int n : {-3, 0}) {
    auto d = Vec<I4>({3, 2, 1});
    platform::Vector<I4> ix(3, 99);
    QUICKSORTIX_I4(d, ix, n);
    QUICKSORT_I4(d, n);
    EXPECT_EQ(d.std(), (std::vector<I4>{3, 2, 1}));
    EXPECT_EQ(ix.std(), (std::vector<I4>{99, 99, 99}));
  }
  auto d = Vec<I4>({3, 2, 1});
  platform::Vector<I4> ix(3, 99);
  QUICKSORTIX_I4(d, ix, 1);
  EXPECT_EQ(ix.std(), (std::vector<I4>{1, 99, 99}));
  QUICKSORTIX_I4(d, ix, 2);
  EXPECT_EQ(ix.std(), (std::vector<I4>{2, 1, 99}));
  QUICKSORT_I4(d, 2);
  EXPECT_EQ(d.std(), (std::vector<I4>{2, 3, 1}));
  // A count beyond the arrays stops at their end.
  auto s = Vec<std::string>({"c", "a"});
  QUICKSORT_C(s, 40);
  EXPECT_EQ(s.std(), (std::vector<std::string>{"a", "c"}));
  platform::Vector<I4> small(2);
  QUICKSORTIX_R8(Vec<double>({3, 2, 1}), small, 3);
  EXPECT_EQ(small.std(), (std::vector<I4>{2, 1}));
}

// Random keys with many ties: sorted, a permutation, the keys untouched by the index members.
TEST(Quicksorts, RandomKeysAgainstStdSort) {
  std::mt19937 g(11);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = static_cast<int>(g() % 60);
    const unsigned spread = trial % 2 == 0 ? 5u : 1000000u;
    std::vector<I4> v(static_cast<std::size_t>(n));
    for (I4& x : v) x = static_cast<I4>(g() % spread) - 2;
    auto sorted = v;
    std::sort(sorted.begin(), sorted.end());

    auto d = Vec(v);
    platform::Vector<I4> ix(n);
    QUICKSORTIX_I4(d, ix, n);
    ASSERT_EQ(d.std(), v);
    auto perm = ix.std();
    std::sort(perm.begin(), perm.end());
    ASSERT_EQ(perm, Iota(n));
    for (int k = 1; k < n; ++k) ASSERT_LE(d(ix(k)), d(ix(k + 1)));
    QUICKSORT_I4(d, n);
    ASSERT_EQ(d.std(), sorted);

    std::vector<double> r(v.begin(), v.end());
    auto dr = Vec(r);
    QUICKSORT_R8(dr, n);
    ASSERT_EQ(dr.std(), std::vector<double>(sorted.begin(), sorted.end()));

    std::vector<std::string> t;
    for (I4 x : v) t.push_back(std::to_string(x + 1000000000));  // all of one length
    auto dt = Vec(t);
    auto st = t;
    std::sort(st.begin(), st.end());
    QUICKSORT_C(dt, n);
    ASSERT_EQ(dt.std(), st);
  }
}

// The largest number of pending ranges: 1 + k, k the largest whole number with
// 3 * 2^(k-1) - 1 <= N, reached when all keys are equal.
TEST(Quicksorts, RangeStackDepth) {
  auto bound = [](long long n) {
    int k = 0;
    while (3LL * (1LL << k) - 1 <= n) ++k;  // k + 1 satisfies 3 * 2^k - 1 <= n
    return 1 + k;
  };
  EXPECT_EQ(bound(4), 2);
  EXPECT_EQ(bound(5), 3);
  EXPECT_EQ(bound(10), 3);
  EXPECT_EQ(bound(11), 4);
  EXPECT_EQ(bound(190), 7);
  EXPECT_EQ(bound(191), 8);
  EXPECT_EQ(bound(std::numeric_limits<I4>::max()), 31);
  auto ge = [](int a, int b) { return a >= b; };
  auto le = [](int a, int b) { return a <= b; };
  auto self = [](const int& e) -> const int& { return e; };
  for (int n : {1, 2, 4, 5, 10, 11, 22, 23, 100, 189, 190, 191, 382, 383, 1000}) {
    platform::Vector<int> equal(n, 3);
    int peak = 0;
    detail::Quicksort(equal, n, self, ge, le, &peak);
    EXPECT_EQ(peak, bound(n)) << "N = " << n;
    std::mt19937 g(static_cast<unsigned>(n));
    platform::Vector<int> random(n);
    for (int k = 1; k <= n; ++k) random(k) = static_cast<int>(g() % 7);
    detail::Quicksort(random, n, self, ge, le, &peak);
    EXPECT_LE(peak, bound(n)) << "N = " << n;
  }
}

// NaN keys: every sort ends and returns a permutation; the index checks of the sanitizer build
// catch a scan that leaves the range.
TEST(Quicksorts, NaNKeysStayInsideTheRange) {
  const double nan = std::nan("");
  std::mt19937 g(5);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(g() % 30);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = g() % 3 == 0 ? nan : static_cast<double>(g() % 5);
    if (trial % 4 == 0) v.back() = nan;  // a NaN pivot first
    platform::Vector<double> inner(n);
    inner.std() = v;
    QUICKSORT_R8(inner, n);
    platform::Vector<I4> ix(n);
    QUICKSORTIX_R8(Vec(v), ix, n);
    auto perm = ix.std();
    std::sort(perm.begin(), perm.end());
    ASSERT_EQ(perm, Iota(n));
    auto count_nan = [](const std::vector<double>& x) {
      return std::count_if(x.begin(), x.end(), [](double y) { return std::isnan(y); });
    };
    ASSERT_EQ(count_nan(inner.std()), count_nan(v));
    std::vector<double> a = inner.std(), b = v;
    std::erase_if(a, [](double y) { return std::isnan(y); });
    std::erase_if(b, [](double y) { return std::isnan(y); });
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
  }
}

}  // namespace

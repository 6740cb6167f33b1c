/*
 * Tests the two Gray-code generators of k-subsets of 1..n, GENCOMBGRAYSMC and GENCOMBGRAYRD, which
 * write subsets into an ObjectTable and report a row count. Generate runs one generator on a table
 * sized by NCOMB and reads the rows back. Digits turns packed decimal literals into expected rows,
 * and RevolvingDoor builds the reference order recursively. The checks cover the written examples,
 * every subset appearing exactly once with one slot replaced between rows, an exact match with a
 * rotated revolving-door list, and refusals that zero the count and write nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/MathLIB/generators_test_util.h"

namespace {

using namespace MATHLIB;
using namespace mathlib_test;

using Generator = void (*)(const std::int32_t&, const std::int32_t&, ObjectTable&, std::int32_t&);

// The table keeps at least one row even when NCOMB gives 0. Cells start at -1, and the count
// starts at -9, a value no valid run reports.
Rows Generate(Generator gen, int n, int k, int* count = nullptr) {
  ObjectTable cc(std::max(NCOMB(n, k), 1), k, -1);
  int c = -9;
  gen(n, k, cc, c);
  if (count) *count = c;
  return TableRows(cc, c, k);
}

// Each literal is read as k decimal digits, the last digit going to the last column: 154 with k =
// 3 gives {1, 5, 4}. Only single-digit entries can be written this way.
Rows Digits(std::initializer_list<int> packed, int k) {
  Rows out;
  for (int p : packed) {
    Row r(static_cast<std::size_t>(k));
    for (int i = k - 1; i >= 0; --i, p /= 10) r[static_cast<std::size_t>(i)] = p % 10;
    out.push_back(r);
  }
  return out;
}

// The revolving-door sequence: G(n, n) = (1..n), G(n, 0) = (empty set), and G(n, k) = G(n - 1, k)
// followed by G(n - 1, k - 1) reversed, n appended to each.
Rows RevolvingDoor(int n, int k) {
  // These two base cases end the recursion, since each recursive call lowers n by one.
  if (k == 0) return {Row{}};
  if (k == n) {
    Row r;
    for (int i = 1; i <= n; ++i) r.push_back(i);
    return {r};
  }
  Rows out = RevolvingDoor(n - 1, k);
  // Example for G(3, 2): G(2, 2) = {12}, and G(2, 1) = {1, 2} reversed with 3 appended gives 23
  // and 13, so the result is 12, 23, 13.
  Rows tail = RevolvingDoor(n - 1, k - 1);
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    Row r = *it;
    r.push_back(n);
    out.push_back(r);
  }
  return out;
}

// Order is ignored and repeats collapse, so a set smaller than k reveals a repeated element.
std::set<int> AsSet(const Row& r) { return std::set<int>(r.begin(), r.end()); }

// Elements in the first set but not in the second.
int Leaving(const Row& a, const Row& b) {
  // For two sets of equal size, a result of 1 means exactly one element was swapped for another.
  const std::set<int> sa = AsSet(a), sb = AsSet(b);
  return static_cast<int>(std::count_if(sa.begin(), sa.end(), [&](int x) { return !sb.count(x); }));
}

TEST(Gencombgraysmc, TheWrittenExamples) {
  // Rows keep the replaced element's slot rather than sorting, so 43 appears instead of 34.
  EXPECT_EQ(Generate(GENCOMBGRAYSMC, 4, 2), Digits({12, 13, 14, 24, 23, 43}, 2));
  EXPECT_EQ(Generate(GENCOMBGRAYSMC, 5, 3), Digits({123, 124, 125, 135, 134, 154, 254, 234, 235, 435}, 3));
  EXPECT_EQ(Generate(GENCOMBGRAYSMC, 6, 3),
            Digits({123, 124, 125, 126, 136, 135, 134, 154, 164, 165, 265, 264, 254, 234, 235, 236, 436, 435, 635, 645},
                   3));
}

TEST(Gencombgraysmc, EverySubsetOnceOneElementExchangedInPlace) {
  for (int n = 1; n <= 13; ++n) {
    for (int k = 1; k <= n; ++k) {
      int count = 0;
      const Rows rows = Generate(GENCOMBGRAYSMC, n, k, &count);
      // A correct count, together with no subset seen twice, means every k-subset appears exactly
      // once.
      ASSERT_EQ(count, Binomial(n, k)) << n << " " << k;
      std::set<std::set<int>> seen;
      for (const Row& r : rows) {
        const std::set<int> s = AsSet(r);
        ASSERT_EQ(static_cast<int>(s.size()), k) << "repeated element, n " << n << " k " << k;
        ASSERT_GE(*s.begin(), 1);
        ASSERT_LE(*s.rbegin(), n);
        seen.insert(s);
      }
      EXPECT_EQ(seen.size(), rows.size()) << "a subset came twice, n " << n << " k " << k;
      Row first;
      for (int i = 1; i <= k; ++i) first.push_back(i);
      EXPECT_EQ(rows.front(), first);
      Row last;
      for (int i = n - k + 1; i <= n; ++i) last.push_back(i);
      // The last row is compared as a set because in-place replacement can leave it unsorted, as
      // in 43 for n = 4, k = 2.
      EXPECT_EQ(AsSet(rows.back()), AsSet(last)) << n << " " << k;
      for (std::size_t r = 1; r < rows.size(); ++r) {
        int changed = 0;
        // This counts slots that differ, which is stricter than set difference: the other k - 1
        // elements must stay in their positions.
        for (int i = 0; i < k; ++i) changed += rows[r][static_cast<std::size_t>(i)] != rows[r - 1][static_cast<std::size_t>(i)];
        ASSERT_EQ(changed, 1) << "rows " << r << ", " << r + 1 << " of n " << n << " k " << k;
      }
    }
  }
}

TEST(Gencombgrayrd, TheWrittenExamplesAndKOne) {
  EXPECT_EQ(Generate(GENCOMBGRAYRD, 5, 3), Digits({134, 234, 124, 145, 245, 345, 135, 235, 125, 123}, 3));
  EXPECT_EQ(Generate(GENCOMBGRAYRD, 4, 2), Digits({23, 13, 34, 24, 14, 12}, 2));
  // With k = 1 the two orders differ: the revolving door starts at 2 and ends with 1.
  EXPECT_EQ(Generate(GENCOMBGRAYRD, 5, 1), Digits({2, 3, 4, 5, 1}, 1));
  EXPECT_EQ(Generate(GENCOMBGRAYSMC, 5, 1), Digits({1, 2, 3, 4, 5}, 1));
}

TEST(Gencombgrayrd, TheRevolvingDoorFromItsSecondRowWithTheFirstLast) {
  for (int n = 1; n <= 13; ++n) {
    for (int k = 1; k <= n; ++k) {
      Rows expected = RevolvingDoor(n, k);
      std::rotate(expected.begin(), expected.begin() + 1, expected.end());
      int count = 0;
      const Rows rows = Generate(GENCOMBGRAYRD, n, k, &count);
      ASSERT_EQ(count, Binomial(n, k)) << n << " " << k;
      ASSERT_EQ(rows, expected) << n << " " << k;
      // Each row ascends; consecutive rows, the last and the first included, exchange one element.
      for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(std::is_sorted(rows[r].begin(), rows[r].end()));
        if (rows.size() > 1) {
          // The modulo wraps the last row onto the first. A single row (k = n) is skipped, since
          // it would be compared with itself and give 0.
          ASSERT_EQ(Leaving(rows[r], rows[(r + 1) % rows.size()]), 1) << n << " " << k << " " << r;
        }
      }
    }
  }
}

TEST(GencombGray, RefusalsLeaveTheTableUntouched) {
  // Rejected cases include k out of 1..n, n out of range, a table one row or column short, n =
  // 32768 past the entry limit, and a count too large for 32 bits.
  const struct { int n, k, rows, cols; } cases[] = {
      {5, 0, 10, 5}, {5, 6, 10, 6}, {0, 0, 10, 5}, {-3, 1, 10, 5}, {5, -1, 10, 5},
      {5, 2, 9, 2},   // one row short
      {5, 2, 10, 1},  // one column short
      {32768, 1, 32768, 1},
      {40, 20, 10, 20},  // C(40, 20) beyond 32 bits
  };
  for (Generator gen : {GENCOMBGRAYSMC, GENCOMBGRAYRD}) {
    for (const auto& c : cases) {
      // The cells are prefilled with 7 and the count with 99, so any write or a missing reset
      // shows up.
      ObjectTable cc(c.rows, c.cols, 7);
      int count = 99;
      gen(c.n, c.k, cc, count);
      EXPECT_EQ(count, 0) << c.n << " " << c.k;
      // Zero rows and zero columns are allowed to differ, so every cell must still hold 7.
      EXPECT_TRUE(UntouchedOutside(cc, 0, 0, 7)) << c.n << " " << c.k;
    }
    // A larger table keeps its other rows and columns; k = n gives the one row.
    ObjectTable cc(12, 4, 7);
    int count = 0;
    gen(5, 3, cc, count);
    EXPECT_EQ(count, 10);
    // Only the 10 rows by 3 columns written may change; rows 11 and 12 and column 4 must keep 7.
    EXPECT_TRUE(UntouchedOutside(cc, 10, 3, 7));
    gen(4, 4, cc, count);
    EXPECT_EQ(count, 1);
    // The same table is reused, and k = n yields the single ascending row.
    EXPECT_EQ(TableRows(cc, 1, 4), (Rows{{1, 2, 3, 4}}));
    // The largest values an entry holds.
    ObjectTable big(32767, 1);
    // 32767 is the largest value an int16 entry holds, so n = 32767 is accepted with one column.
    gen(32767, 1, big, count);
    EXPECT_EQ(count, 32767);
  }
}

}  // namespace
